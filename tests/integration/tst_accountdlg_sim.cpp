/*
 * Drives the account dialogs the way a user would and checks the messages, the dialog results, the
 * session and what the simulator recorded. A test fills the on...  hooks, then Menu or Press sends
 * a command; a modal dialog opened by it lands in Run, which lets the matching hook operate it and
 * hands its result back to the code that opened it. The hooks therefore run inside that call, and
 * the outcome can be checked as soon as it returns. opened_ and messages_ keep growing across
 * calls, so tests clear them before the step they measure. Replies scripted with Next must be
 * queued before the request they answer, while AccountState and LastParams read the simulator's
 * side afterwards.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QTabBar>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdlib>

#include "ViewerFixture.h"
#include "account/AccountInfo.h"
#include "account/CCreateUserDlg.h"
#include "account/CInfoWebDlg.h"
#include "account/CUserInfoDlg.h"
#include "account/CUserPwdDlg.h"
#include "account/CUserWebDlg.h"
#include "account/ServicePages.h"
#include "controls/CVekBut.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"

// The account dialogs (creation, terms, password, account information, service pages) driven
// through the toolbar and the sign-in dialog against the simulator.
namespace {

// Chromium refuses to run as root with its sandbox; set before the application starts.
const bool kWebEngineFlags = [] {
    // The last argument 0 leaves a value already in the environment alone, so a run can bring its
    // own flags.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    return true;
}();

// Expectations built from a text key instead of fixed words hold in whatever language the fixture
// selects.
QString Lable(const char* key) {
    return GetText(QString::fromLatin1(key), kLable);
}

// Takes a UTC time such as "2027-1-1 0:0:0" and converts it when the test runs, so the expected
// texts hold in any time zone of the test machine.
QString Utf8Local(const char* utc) {
    return UtcToLocalText(QString::fromLatin1(utc));
}

// Answers modal dialogs without a user. A test sets the hook for the dialog it cares about; the
// others get the default treatment in Run. Hooks usually capture locals of the test by reference,
// so a hook must be cleared or replaced before those locals go out of scope if a dialog or message
// can still come.
class AccountDialogTest : public ViewerTest {
protected:
    // The handler is installed after the base set-up, so nothing done there can replace it.
    void SetUp() override {
        ViewerTest::SetUp();
        SetDialogHandler([this](QDialog* d) { return Run(d); });
    }

    void TearDown() override {
        // Drop scripted replies a failing test may have left.
        SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/next"), {});
        ViewerTest::TearDown();
    }

    // Every modal dialog the windows open comes here; opened_ keeps their template numbers.
    int Run(QDialog* d) {
        // The object name holds the template number in decimal; a name that is no number would be
        // recorded as 0. The number is added before the dialog is operated, so a dialog opened
        // from within another one follows it in the list.
        opened_ << d->objectName().toInt();
        // open() shows the dialog and returns at once, unlike exec(), so the code below can
        // operate it while it is on screen.
        d->open();
        if (auto* login = qobject_cast<CCloudLoginDlg*>(d)) {
            // A hook replaces the default sign-in completely; a hook that does not submit leaves
            // the dialog to be rejected at the end.
            if (onLogin_)
                onLogin_(login);
            else {
                // Without a hook the demo account signs in. The wait lets the reply arrive and
                // close the dialog; if it is still open afterwards, it ends as rejected below.
                login->SetCredentials(kDemo, kPassword, true);
                SendMessage(login, WM_COMMAND, IDOK, 0);
                WaitFor([&] { return !login->isVisible(); });
            }
        } else if (auto* terms = qobject_cast<CUserWebDlg*>(d)) {
            // With agreeTerms_ false nothing is clicked, so the dialog falls through to the
            // rejection below, which stands for a user who declines.
            if (agreeTerms_) {
                // One click on "agree to all" ticks the three single boxes as well, which is what
                // lets the OK that follows take effect.
                dialogkit::Find<QCheckBox>(terms, CUserWebDlg::kIdAgreeAll)->click();
                SendMessage(terms, WM_COMMAND, IDOK, 0);
            }
        } else if (auto* create = qobject_cast<CCreateUserDlg*>(d)) {
            if (onCreate_)
                onCreate_(create);
        } else if (auto* pwd = qobject_cast<CUserPwdDlg*>(d)) {
            if (onPassword_)
                onPassword_(pwd);
        } else if (auto* info = qobject_cast<CUserInfoDlg*>(d)) {
            // The hook reads labels that the reply fills, so the request has to be finished first.
            // This also holds without a hook, so the reply is handled before the dialog is
            // dismissed.
            WaitFor([&] { return !info->busy(); });
            if (onInfo_)
                onInfo_(info);
        } else if (auto* web = qobject_cast<CInfoWebDlg*>(d)) {
            if (onWeb_)
                onWeb_(web);
        }
        // A dialog that ended itself keeps its own result. One that is still open is rejected, so
        // no dialog outlives this call and the opener gets an answer in every case.
        if (d->isVisible())
            d->done(QDialog::Rejected);
        return d->result();
    }

    // Signed in through the toolbar, with this fixture's dialog answers in place.
    void OpenSignedIn() {
        // Signing in is complete when the list has rows. The records are cleared last, so the
        // sign-in dialog itself does not show up in what a test counts afterwards.
        OpenFrame();
        Menu(CToolBarDlg::kMenuSignIn);
        ASSERT_TRUE(WaitFor([&] { return Rows()->GetItemCount() > 0; }));
        opened_.clear();
        messages_.clear();
    }

    // A modal dialog opened by the command has already been through Run when SendMessage returns;
    // the wait then covers a request that is still under way.
    void Menu(int command) {
        SendMessage(view_->toolBar(), WM_MENUSEL, 0, command);
        WaitFor([] { return !IsWaiting(); });
    }

    // Presses a button of a request dialog and waits for its reply to be handled.
    static void Press(CServiceDialog* dlg, int id) {
        // Input that is refused locally sends nothing, so the dialog is not busy and the wait ends
        // at once. That lets the same helper serve both input checks and real requests.
        SendMessage(dlg, WM_COMMAND, id, 0);
        WaitFor([&] { return !dlg->busy(); });
    }

    // Looks the account up in the simulator's state, ignoring case in the address. An empty object
    // means there is no such account, which tests use as proof that nothing was created.
    static QJsonObject AccountState(const QString& email) {
        const SimReply r =
            SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/state"));
        for (const QJsonValue v : QJsonDocument::fromJson(r.body)["accounts"].toArray()) {
            if (v["email"].toString().compare(email, Qt::CaseInsensitive) == 0)
                return v.toObject();
        }
        return {};
    }

    // The decoded parameters of the last request the simulator received for path.
    static QJsonObject LastParams(const char* path) {
        // The log is in order of arrival, so the search runs from the end and the first match is
        // the newest request. With no match the result is an empty object, whose fields read as
        // empty strings.
        const SimReply r =
            SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/requests"));
        const QJsonArray entries = QJsonDocument::fromJson(r.body).array();
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const QJsonObject entry = entries.at(i).toObject();
            if (entry.value(QStringLiteral("path")).toString() == QLatin1String(path))
                return entry.value(QStringLiteral("params")).toObject();
        }
        return {};
    }

    // The next reply of an endpoint, scripted.
    static void Next(const QByteArray& rule) {
        // ASSERT_EQ returns from the enclosing function without a value, so this helper has to
        // stay void. A rule that the simulator refuses shows up here instead of as a puzzling
        // reply later.
        ASSERT_EQ(sim->Control("/control/next", rule), 200u);
    }

    // Order matters: signing in, creating an account from there and reaching the terms gives three
    // numbers, outermost dialog first.
    QList<int> opened_;
    // Read at the moment the terms dialog opens, so a test can set it at any time before that.
    bool agreeTerms_ = true;
    std::function<void(CCloudLoginDlg*)> onLogin_;
    std::function<void(CCreateUserDlg*)> onCreate_;
    std::function<void(CUserPwdDlg*)> onPassword_;
    // Called after the account reply has been handled, so the labels are final.
    std::function<void(CUserInfoDlg*)> onInfo_;
    std::function<void(CInfoWebDlg*)> onWeb_;
};

// --- account creation -----------------------------------------------------------------------

TEST_F(AccountDialogTest, CreationChecksTheInputBeforeTheTerms) {
    // The dialog is not shown and serves all rows, so each row also proves that the refused one
    // before it left the dialog usable.
    CCreateUserDlg dlg(nullptr);
    // The rows pin down the limits: "abcd" with 4 characters is too short and "abcde" with 5
    // passes. "new@tamsorin" fails because the part after the @ has no dot, and an empty address
    // gets the same message as a malformed one, not the one for empty fields.
    const struct {
        const char* email;
        const char* password;
        const char* confirm;
        const char* key;  // null: passes to the terms
    } rows[] = {
        {"new@tamsorin.test", "", "abcde", "empty_email_password"},
        {"new@tamsorin.test", "abcde", "", "empty_email_password"},
        {"", "abcde", "abcde", "email_type_fail"},
        {"new@tamsorin", "abcde", "abcde", "email_type_fail"},
        {"new@tamsorin.test", "abcd", "abcd", "password_is_5_limit"},
        {"new@tamsorin.test", "abcde", "abcdf", "password_confirm_fail"},
        {"new@tamsorin.test", "abcde", "abcde", nullptr},
    };
    agreeTerms_ = false;  // the terms dialog is declined: nothing is sent
    for (const auto& r : rows) {
        messages_.clear();
        opened_.clear();
        dlg.SetInput(QLatin1String(r.email), QLatin1String(r.password), QLatin1String(r.confirm));
        Press(&dlg, IDOK);
        if (r.key) {
            // Comparing the whole list demands exactly one message, so a second complaint about
            // the same input would fail too.
            EXPECT_EQ(messages_, QStringList{Msg(r.key)}) << r.password;
            EXPECT_TRUE(opened_.isEmpty()) << r.password;
        } else {
            EXPECT_TRUE(messages_.isEmpty());
            // The terms dialog opening is the sign that the input passed. It is declined, so even
            // this row does not end in acceptance.
            EXPECT_EQ(opened_, QList<int>{CUserWebDlg::kTemplateId});
        }
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(AccountState(QStringLiteral("new@tamsorin.test")).isEmpty());
}

// Each row uses its own address, so an account created by one row cannot turn the next into
// "already registered". The rows cover refusals by the service, a dropped connection and one
// success; the certificate case follows separately because it needs another server setting.
TEST_F(AccountDialogTest, CreationRepliesAsTheUserSeesThem) {
    const struct {
        const char* email;
        const char* rule;  // scripted reply, or null for the simulator's own
        const char* key;
        bool accepted;
    } rows[] = {
        {"demo@tamsorin.test", nullptr, "user_reg_error_already_reg", false},
        {"maildown@tamsorin.test",
         R"({"endpoint":"user_add.php","status":500,"body":"Error: failed to send confirm mail"})",
         "failed_to_send_confirm_mail", false},
        {"fault@tamsorin.test", R"({"endpoint":"user_add.php","status":500,"body":"Error: db"})",
         "error_server_error", false},
        {"maint@tamsorin.test", R"({"endpoint":"user_add.php","status":503})", "server_check",
         false},
        {"bad@tamsorin.test", R"({"endpoint":"user_add.php","status":400})", "password_fail",
         false},
        {"gone@tamsorin.test", R"({"endpoint":"user_add.php","status":401})", nullptr, false},
        // A connection dropped without an answer has no status: nothing to say.
        {"down@tamsorin.test", R"({"endpoint":"user_add.php","drop":true})", nullptr, false},
        {"fresh@tamsorin.test", nullptr, "account_creation_success", true},
    };
    for (const auto& r : rows) {
        // The script must be in place before Press sends the request.
        if (r.rule)
            Next(r.rule);
        // A new dialog for each row keeps result and visibility from carrying over. It is opened
        // here because the visibility check below would mean nothing for a dialog that was not on
        // screen.
        CCreateUserDlg dlg(nullptr);
        dlg.open();
        messages_.clear();
        // Both entries match and have 7 characters, so the local checks pass and the row really
        // tests the reply.
        dlg.SetInput(QLatin1String(r.email), QStringLiteral("secret5"), QStringLiteral("secret5"));
        Press(&dlg, IDOK);
        // Rows without a key expect an empty list: status 401 and a dropped connection end without
        // any message.
        EXPECT_EQ(messages_, r.key ? QStringList{Msg(r.key)} : QStringList{}) << r.email;
        EXPECT_EQ(dlg.result() == QDialog::Accepted, r.accepted) << r.email;
        // After a refusal the dialog stays open with the input, so the user can try again; only
        // success closes it.
        EXPECT_EQ(dlg.isVisible(), !r.accepted) << r.email;
        EXPECT_FALSE(IsWaiting());
    }
    // A request that fails (a certificate we refuse) has its own message.
    const QString server = AccountServerBase();
    // The setting is shared with later requests, so the old value is kept in server and written
    // back below. The checks in between are EXPECT and not ASSERT, so a failure there does not
    // skip the restoring.
    WriteProfileString(QStringLiteral("service"), QStringLiteral("account_server"),
                       sim->Url("untrusted"), App().settingsPath);
    {
        CCreateUserDlg dlg(nullptr);
        messages_.clear();
        dlg.SetInput(QStringLiteral("later@tamsorin.test"), QStringLiteral("secret5"),
                     QStringLiteral("secret5"));
        Press(&dlg, IDOK);
        EXPECT_EQ(messages_, QStringList{Msg("account_creation_fail")});
    }
    WriteProfileString(QStringLiteral("service"), QStringLiteral("account_server"), server,
                       App().settingsPath);

    // The new account holds the password's digest, never the password.
    const QJsonObject made = AccountState(QStringLiteral("fresh@tamsorin.test"));
    ASSERT_FALSE(made.isEmpty());
    // The default true makes a missing or non-boolean field fail the check, instead of passing as
    // "not verified".
    EXPECT_FALSE(made["verified"].toBool(true));
    // The attempt for later@ came after this one but was stopped at the certificate, so the newest
    // request the simulator has recorded is still the one for fresh@.
    const QJsonObject sent = LastParams("/app/user_add.php");
    EXPECT_EQ(sent["email"].toString(), QStringLiteral("fresh@tamsorin.test"));
    EXPECT_EQ(sent["passwd"].toString(),
              QString::fromLatin1(PasswordDigest(QStringLiteral("secret5"))));
    EXPECT_EQ(sent["mobile_lang"].toString(), GetLanguageCode());
}

TEST_F(AccountDialogTest, SignInDialogOpensAccountCreation) {
    OpenFrame();
    bool created = false;
    // The sign-in dialog stays open while the creation runs inside this SendMessage, and Run
    // rejects it once the hook returns.
    onLogin_ = [&](CCloudLoginDlg* login) {
        SendMessage(login, WM_COMMAND, CCloudLoginDlg::kIdCreateAccount, 0);
    };
    onCreate_ = [&](CCreateUserDlg* create) {
        create->SetInput(QStringLiteral("viasignin@tamsorin.test"), QStringLiteral("secret5"),
                         QStringLiteral("secret5"));
        Press(create, IDOK);
        // The result is copied inside the hook, while the dialog certainly still exists.
        created = create->result() == QDialog::Accepted;
    };
    Menu(CToolBarDlg::kMenuSignIn);
    // The nesting shows in the order: sign-in, creation, then the terms opened by the creation.
    EXPECT_EQ(opened_, (QList<int>{CCloudLoginDlg::kTemplateId, CCreateUserDlg::kTemplateId,
                                   CUserWebDlg::kTemplateId}));
    EXPECT_TRUE(created);
    // Creating an account does not sign in by itself.
    EXPECT_FALSE(view_->toolBar()->signedIn());

    // The toolbar's own menu item opens it too.
    opened_.clear();
    // Without a hook Run rejects the creation dialog at once, so no terms dialog follows and one
    // number is expected. Clearing it also drops the reference to created.
    onCreate_ = nullptr;
    Menu(CToolBarDlg::kMenuCreate);
    EXPECT_EQ(opened_, QList<int>{CCreateUserDlg::kTemplateId});
}

// --- terms agreement ------------------------------------------------------------------------

TEST_F(AccountDialogTest, TermsBoxesFollowEachOtherAndGateOk) {
    CUserWebDlg dlg(nullptr);
    dlg.show();
    QCheckBox* one[3];
    // The three box ids are consecutive, starting at kIdAgreeApp; the loop relies on that.
    for (int i = 0; i < 3; ++i)
        one[i] = dialogkit::Find<QCheckBox>(&dlg, CUserWebDlg::kIdAgreeApp + i);
    auto* all = dialogkit::Find<QCheckBox>(&dlg, CUserWebDlg::kIdAgreeAll);
    auto* ok = dialogkit::Find<CVekBut>(&dlg, IDOK);
    ASSERT_TRUE(all && ok && one[0] && one[1] && one[2]);
    // Packs the dialog's state into one string so a failure shows it whole. "xx-_no" reads: first
    // two boxes ticked, third not, "agree to all" not ticked, OK disabled.
    auto state = [&] {
        QString s;
        for (QCheckBox* b : one)
            s += b->isChecked() ? QLatin1Char('x') : QLatin1Char('-');
        s += all->isChecked() ? QLatin1Char('X') : QLatin1Char('_');
        s += ok->isEnabled() ? QStringLiteral("ok") : QStringLiteral("no");
        return s;
    };
    EXPECT_EQ(state(), QStringLiteral("---_no"));
    // One click at a time: the box clicked, then what all four and OK show.
    const struct {
        int box;  // 0..2, 3 = agree to all
        const char* after;
    } clicks[] = {
        {0, "x--_no"}, {1, "xx-_no"}, {2, "xxxXok"}, {1, "x-x_no"}, {1, "xxxXok"},
        {3, "---_no"}, {3, "xxxXok"}, {0, "-xx_no"}, {3, "xxxXok"},
    };
    // The rows build on each other. From "---", clicks on 0, 1 and 2 reach "xxx", which ticks
    // "all" by itself; unticking 1 drops "all" but leaves 0 and 2. Clicking "all" when it is
    // ticked clears everything, and clicking it from "-xx" fills the gap instead of clearing the
    // rest.
    for (const auto& c : clicks) {
        (c.box == 3 ? all : one[c.box])->click();
        EXPECT_EQ(state(), QLatin1String(c.after)) << "click on " << c.box;
    }
    // OK only ends the dialog while everything is agreed.
    one[2]->click();
    // The message goes straight to the dialog and bypasses the disabled button, so this checks
    // that the command handler tests the boxes itself.
    SendMessage(&dlg, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(dlg.isVisible());
    one[2]->click();
    SendMessage(&dlg, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(AccountDialogTest, TermsPagesAreTheShippedFiles) {
    CUserWebDlg dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), Lable("terms_app"));
    dlg.show();
    const char* const titles[] = {"Terms of Service", "Privacy Policy", "Location-Based Services"};
    const int ids[] = {CUserWebDlg::kIdBrowserApp, CUserWebDlg::kIdBrowserPersonal,
                       CUserWebDlg::kIdBrowserLbs};
    for (int i = 0; i < 3; ++i) {
        auto* view = dialogkit::Find<QWebEngineView>(&dlg, ids[i]);
        ASSERT_TRUE(view);
        // browser(i) and the control ids have to agree on the order of the pages, since other
        // tests use the index.
        EXPECT_EQ(view, dlg.browser(i));
        // The title comes from the page's own content, so a match proves that the file was loaded.
        // The limit is a minute because the first page also has to start the browser engine.
        ASSERT_TRUE(WaitFor([&] { return view->title() == QLatin1String(titles[i]); }, 60000))
            << "page " << i << " shows " << view->title().toStdString();
        EXPECT_EQ(view->url(), TermsPage(i));
    }
    // The language path is rebuilt before the second dialog is constructed, so that the dialog
    // takes its texts from the new language.
    App().language = QStringLiteral("korea");
    BuildLanguagePath();
    CUserWebDlg korean(nullptr);
    // A fixed text is compared here, not a lookup, because a lookup would also agree with itself
    // if the language had not switched.
    EXPECT_EQ(korean.windowTitle(), QStringLiteral("이용 약관"));
}

// --- password change ------------------------------------------------------------------------

TEST_F(AccountDialogTest, PasswordChangeInputChecks) {
    OpenSignedIn();
    // The first row leaves the current password empty although the new one is valid, and the
    // second has it wrong; a wrong one gives the same message as two new entries that differ. A
    // missing confirmation has its own message, and 1 and 4 characters both fall under the limit
    // of 5.
    const struct {
        const char *current, *fresh, *confirm, *key;
    } rows[] = {
        {"", "newpass1", "newpass1", "old_password_error_msg"},
        {"wrong-one", "newpass1", "newpass1", "password_confirm_fail"},
        {"demo1234", "", "", "new_password_error_msg"},
        {"demo1234", "abcd", "abcd", "password_is_5_limit"},
        {"demo1234", "a", "a", "password_is_5_limit"},
        {"demo1234", "newpass1", "", "re_new_password_error_msg"},
        {"demo1234", "newpass1", "newpass2", "password_confirm_fail"},
    };
    // One dialog takes all rows in turn, which works because no refusal closes it.
    onPassword_ = [&](CUserPwdDlg* dlg) {
        for (const auto& r : rows) {
            messages_.clear();
            dlg->SetInput(QLatin1String(r.current), QLatin1String(r.fresh),
                          QLatin1String(r.confirm));
            Press(dlg, CUserPwdDlg::kIdChange);
            EXPECT_EQ(messages_, QStringList{Msg(r.key)}) << r.current << " " << r.fresh;
            EXPECT_TRUE(dlg->isVisible());
        }
    };
    // Taken before the attempts, so the comparison below shows that none of them touched the
    // session.
    const QByteArray token = view_->session().user_token;
    Menu(CToolBarDlg::kMenuPassword);
    EXPECT_EQ(opened_.last(), CUserPwdDlg::kTemplateId);
    EXPECT_EQ(view_->session().user_token, token);
    EXPECT_TRUE(view_->toolBar()->signedIn());
}

// Runs a change that only looks successful, then a real one, then checks that the new token is
// used and how both values are stored, and finally changes back. The steps depend on each other:
// the real change starts from the old password, which holds only because the first attempt altered
// nothing.
TEST_F(AccountDialogTest, PasswordChangeTakesTheNewTokenAndKeepsThePasswordProtected) {
    OpenSignedIn();
    const QString fresh = QStringLiteral("fresh-pass5");
    const QByteArray oldToken = view_->session().user_token;

    // 200 without the token is no success: nothing changes.
    Next(R"({"endpoint":"user_change_passwd.php","status":200,"body":"ok"})");
    onPassword_ = [&](CUserPwdDlg* dlg) {
        dlg->SetInput(kPassword, fresh, fresh);
        Press(dlg, CUserPwdDlg::kIdChange);
        EXPECT_TRUE(dlg->isVisible());
    };
    Menu(CToolBarDlg::kMenuPassword);
    EXPECT_EQ(messages_, QStringList{Msg("password_confirm_fail")});
    EXPECT_EQ(view_->session().user_token, oldToken);
    EXPECT_EQ(view_->session().password, kPassword);

    // The real change.
    messages_.clear();
    // Has to be read in the hook: Run rejects a dialog that is still open, so afterwards it would
    // always look closed.
    bool closedItself = false;
    onPassword_ = [&](CUserPwdDlg* dlg) {
        dlg->SetInput(kPassword, fresh, fresh);
        Press(dlg, CUserPwdDlg::kIdChange);
        closedItself = dlg->result() == QDialog::Accepted && !dlg->isVisible();
    };
    Menu(CToolBarDlg::kMenuPassword);
    EXPECT_EQ(messages_, QStringList{Msg("user_password_change_success")});
    EXPECT_TRUE(closedItself);
    const QByteArray newToken = view_->session().user_token;
    EXPECT_NE(newToken, oldToken);
    EXPECT_FALSE(newToken.isEmpty());
    EXPECT_EQ(view_->session().password, fresh);

    const QJsonObject change = LastParams("/app/user_change_passwd.php");
    // Both passwords travel as digests, and the simulator's record shows which value went into
    // which field.
    EXPECT_EQ(change["old_passwd"].toString(), QString::fromLatin1(PasswordDigest(kPassword)));
    EXPECT_EQ(change["new_passwd"].toString(), QString::fromLatin1(PasswordDigest(fresh)));

    // The next request goes with the new token and is answered.
    messages_.clear();
    // The same menu command that signs in opens the account information once a session exists.
    // With no onInfo_ set, Run just waits for the reply and dismisses the dialog.
    Menu(CToolBarDlg::kMenuSignIn);  // account information
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_TRUE(view_->toolBar()->signedIn());
    EXPECT_EQ(LastParams("/app/account_info.php")["user_token"].toString().toUtf8(), newToken);

    // Saved: the new password, protected, and the new token.
    CloudSession saved;
    // Reading into an empty session shows what a later start would find, independent of what the
    // window holds in memory.
    LoadSavedSignIn(saved);
    EXPECT_EQ(saved.password, fresh);
    EXPECT_EQ(saved.user_token, newToken);
    QFile store(RegistryStorePath());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    // The raw bytes are searched because loading the values back proves that they are stored, but
    // not that they are unreadable on disk.
    const QByteArray disk = store.readAll();
    EXPECT_FALSE(disk.contains(fresh.toUtf8()));
    EXPECT_FALSE(disk.contains(newToken));

    // Back to the scenario's password for the other tests.
    onPassword_ = [&](CUserPwdDlg* dlg) {
        // The current password is now fresh, so the arguments are the reverse of the change above.
        dlg->SetInput(fresh, kPassword, kPassword);
        Press(dlg, CUserPwdDlg::kIdChange);
    };
    Menu(CToolBarDlg::kMenuPassword);
    EXPECT_EQ(view_->session().password, kPassword);
}

// A 401 to either request means the session was taken over. The dialog must close, the message
// must appear while the session still counts as signed in, and only then may the sign-out empty
// the list.
TEST_F(AccountDialogTest, SessionTakenOverInsideADialogSignsOutAfterTheMessage) {
    const struct {
        int command;
        const char* endpoint;
    } rows[] = {
        {CToolBarDlg::kMenuPassword, "user_change_passwd.php"},
        {CToolBarDlg::kMenuSignIn, "account_info.php"},
    };
    for (const auto& r : rows) {
        // The row before ended signed out with its frame destroyed, so each row opens and signs in
        // anew.
        OpenSignedIn();
        messages_.clear();
        // The pieces join into, for example, {"endpoint":"account_info.php","status":401}.
        Next(QByteArray(R"({"endpoint":")") + r.endpoint + R"(","status":401})");
        // Takes part in the password row only; the other command opens the information dialog, for
        // which no hook is set.
        onPassword_ = [&](CUserPwdDlg* dlg) {
            dlg->SetInput(kPassword, QStringLiteral("another5"), QStringLiteral("another5"));
            Press(dlg, CUserPwdDlg::kIdChange);
            EXPECT_FALSE(dlg->isVisible());
            EXPECT_TRUE(dlg->signedOut());
        };
        bool signedInAtMessage = false;
        // Runs at the time of the message, which is the one moment where the order of message and
        // sign-out can be observed.
        onMessage_ = [&](const QString&) { signedInAtMessage = view_->toolBar()->signedIn(); };
        Menu(r.command);
        EXPECT_EQ(messages_, QStringList{Msg("other_user_using_msg")}) << r.endpoint;
        EXPECT_TRUE(signedInAtMessage) << r.endpoint;
        EXPECT_FALSE(view_->toolBar()->signedIn()) << r.endpoint;
        ASSERT_TRUE(WaitFor([&] { return Rows()->GetItemCount() == 0; })) << r.endpoint;
        // The hook refers to a variable of this loop pass, so it is removed before the frame is
        // destroyed and the variable goes away.
        onMessage_ = nullptr;
        frame_.reset();
    }
}

// --- account information --------------------------------------------------------------------

TEST_F(AccountDialogTest, AccountInformationOfTheDemoAccount) {
    OpenSignedIn();
    QStringList texts;
    onInfo_ = [&](CUserInfoDlg* dlg) {
        // The label ids form an unbroken range from e-mail to joining date, so texts ends up in
        // the order of the expected list below.
        for (int id = CUserInfoDlg::kIdEmail; id <= CUserInfoDlg::kIdJoined; ++id)
            texts << dlg->staticText(id);
        // Index 1 is the live usage. value() yields an empty string if the list is too short,
        // where an index operator would stop the program.
        EXPECT_EQ(dialogkit::Find<QLabel>(dlg, CUserInfoDlg::kIdLive)->text(), texts.value(1));
    };
    Menu(CToolBarDlg::kMenuSignIn);
    EXPECT_EQ(opened_.last(), CUserInfoDlg::kTemplateId);
    EXPECT_TRUE(messages_.isEmpty());
    const QString used = Lable("used");
    const QString reset = Lable("reset");
    // The figures follow from the demo account: 30 of 60 minutes is 50%, and 3 of 100 is 3%. 8.5
    // MiB is 0.0083 GiB, shown as 0.01, and 0.17% of 5 GiB, shown as 0%. A percent sign followed
    // by a space is no place marker, so arg() leaves it in the text.
    const QStringList expected = {
        kDemo,
        QStringLiteral("00:30:00 / 01:00:00 ( 50% %1 )\r\n( %2 : %3 )")
            .arg(used, reset, Utf8Local("2027-1-1 0:0:0")),
        QStringLiteral("00:10:00 (%1)").arg(GetText(QStringLiteral("hh_mm_ss"), kTooltip)),
        QStringLiteral("3 / 100 ( 3% %1 )\r\n( %2 : %3 )")
            .arg(used, reset, Utf8Local("2027-1-1 0:0:0")),
        // 8.5 MiB of recordings in the cloud out of 5 GiB.
        QStringLiteral("0.01 / 5.00 GB ( 0% %1 )").arg(used),
        QStringLiteral("3 / 4"),
        Utf8Local("2026-3-14 9:26:53"),
    };
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(view_->toolBar()->signedIn());
}

// Shows that good, odd and failed replies leave the user signed in and that unusable ones leave
// the usage labels empty. 1073741824 of 2147483648 bytes gives "1.00 / 2.00 GB" and 50%. A limit
// of 0 gives 0% instead of a division by zero, and missing camera fields count as 0. A body that
// is no JSON object clears the labels without a message.
TEST_F(AccountDialogTest, AccountInformationReplies) {
    OpenSignedIn();
    const struct {
        const char* rule;
        const char* key;      // message, or null
        const char* cloud;    // text of 1244 afterwards
        const char* cameras;  // text of 1245 afterwards
    } rows[] = {
        {R"({"endpoint":"account_info.php","body":"{\"cloud_usage\":1073741824,\"cloud_limit\":2147483648,\"camera_reg_cnt\":1,\"camera_limit\":2}"})",
         nullptr, "1.00 / 2.00 GB ( 50% used )", "1 / 2"},
        {R"({"endpoint":"account_info.php","body":"{\"cloud_usage\":1073741824,\"cloud_limit\":0}"})",
         nullptr, "1.00 / 0.00 GB ( 0% used )", "0 / 0"},
        {R"({"endpoint":"account_info.php","body":"[1,2,3]"})", nullptr, "", ""},
        {R"({"endpoint":"account_info.php","body":"<html>"})", nullptr, "", ""},
        {R"({"endpoint":"account_info.php","status":400})", "account_info_fail", "", ""},
        {R"({"endpoint":"account_info.php","drop":true})", nullptr, "", ""},
        {R"({"endpoint":"account_info.php","status":500})", "error_server_error", "", ""},
        {R"({"endpoint":"account_info.php","status":503})", "server_check", "", ""},
        {R"({"endpoint":"account_info.php","status":404})", nullptr, "", ""},
    };
    for (const auto& r : rows) {
        Next(r.rule);
        messages_.clear();
        // Declared anew for each row, so texts from the row before cannot satisfy the checks.
        QString cloud, cameras;
        onInfo_ = [&](CUserInfoDlg* dlg) {
            cloud = dlg->staticText(CUserInfoDlg::kIdCloud);
            cameras = dlg->staticText(CUserInfoDlg::kIdCameras);
            // The e-mail is there after failed replies too, so it does not depend on the reply.
            EXPECT_EQ(dlg->staticText(CUserInfoDlg::kIdEmail), kDemo);
        };
        Menu(CToolBarDlg::kMenuSignIn);
        EXPECT_EQ(messages_, r.key ? QStringList{Msg(r.key)} : QStringList{}) << r.rule;
        // The table is written with the English word, which is exchanged here for the text in use;
        // on the empty rows the replacement changes nothing.
        EXPECT_EQ(cloud,
                  QString::fromLatin1(r.cloud).replace(QStringLiteral("used"), Lable("used")))
            << r.rule;
        EXPECT_EQ(cameras, QLatin1String(r.cameras)) << r.rule;
        EXPECT_TRUE(view_->toolBar()->signedIn());
    }
}

// --- service pages --------------------------------------------------------------------------

TEST_F(AccountDialogTest, TermsPagesWithTabsHomeButtonAndLayout) {
    CInfoWebDlg dlg(nullptr, CInfoWebDlg::kTerms);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), Lable("term_and_conditions"));
    QTabBar* tabs = dialogkit::Find<QTabBar>(&dlg, CInfoWebDlg::kIdTabs);
    auto* browser = dialogkit::Find<QWebEngineView>(&dlg, CInfoWebDlg::kIdBrowser);
    auto* home = dialogkit::Find<CVekImgBut>(&dlg, CInfoWebDlg::kIdHome);
    ASSERT_TRUE(tabs && browser && home);
    // Checked with ASSERT because the loops below index the tabs up to 3.
    ASSERT_EQ(tabs->count(), 4);
    const QStringList captions = {Lable("terms_app"), Lable("terms_personal_info"),
                                  Lable("terms_lbs"), Lable("license")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    // The order is that of the tabs, so a tab's index is also the index of its page.
    const std::vector<QUrl> pages = {TermsPage(0), TermsPage(1), TermsPage(2), LicensePage()};
    EXPECT_EQ(dlg.pages(), pages);
    EXPECT_EQ(home->image(), CInfoWebDlg::kHomeImage);
    EXPECT_EQ(home->imageList(), SkinList::Img23b);

    // The tab control covers the whole dialog, with the browser below its 23-pixel row of tabs. At
    // 900 by 640 the browser is at (1, 23) with 896 by 616, and the button at x = 876. The
    // expectations use the dialog's real size, so they hold even if a request is adjusted.
    for (const QSize size : {QSize(900, 640), QSize(500, 300)}) {
        dlg.resize(size);
        const int w = dlg.width(), h = dlg.height();
        EXPECT_EQ(tabs->geometry(), QRect(0, 0, w, h));
        EXPECT_EQ(browser->geometry(), QRect(1, 23, w - 4, h - 24));
        EXPECT_EQ(home->geometry(), QRect(w - 23 - 1, 1, 23, 23));
    }

    // Each tab shows its page; the home button only on the licence tab.
    for (int i : {1, 2, 3, 0, 3}) {
        // Starts at 1 because tab 0 is already selected. Ending on 3 after 0 shows the button
        // hiding and coming back.
        tabs->setCurrentIndex(i);
        EXPECT_EQ(dlg.currentPage(), pages[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(home->isVisible(), i == 3) << i;
    }
    // Home goes back to the licence from wherever the page led.
    tabs->setCurrentIndex(3);
    // Loading directly into the browser leaves the tab as it is, like following a link on the page
    // would.
    browser->load(TermsPage(2));
    ASSERT_TRUE(WaitFor([&] { return browser->url() == TermsPage(2); }, 60000));
    SendMessage(&dlg, WM_COMMAND, CInfoWebDlg::kIdHome, 0);
    EXPECT_EQ(dlg.currentPage(), LicensePage());
    EXPECT_EQ(tabs->currentIndex(), 3);

    // The shipped pages load in the browser.
    tabs->setCurrentIndex(1);
    ASSERT_TRUE(
        WaitFor([&] { return browser->title() == QLatin1String("Privacy Policy"); }, 60000));
    EXPECT_EQ(browser->url(), TermsPage(1));
}

TEST_F(AccountDialogTest, NoticeAndGivenPagesFillTheDialog) {
    CInfoWebDlg news(nullptr, CInfoWebDlg::kNotice);
    news.show();
    EXPECT_EQ(news.windowTitle(), Lable("news"));
    // The lookup gives null for a control that is absent, so this variant is expected to have
    // neither tabs nor home button.
    EXPECT_FALSE(dialogkit::Find<QTabBar>(&news, CInfoWebDlg::kIdTabs));
    EXPECT_FALSE(dialogkit::Find<CVekImgBut>(&news, CInfoWebDlg::kIdHome));
    EXPECT_EQ(news.browser()->geometry(), news.rect());
    EXPECT_EQ(news.currentPage(),
              QUrl(sim->Url("web") + QStringLiteral("/web/notice_inquire.php")));
    news.resize(700, 400);
    EXPECT_EQ(news.browser()->geometry(), QRect(0, 0, 700, 400));
    // The service's page loads: its certificate chains to the CA of setup.ini's ca_file.
    ASSERT_TRUE(WaitFor([&] { return news.browser()->title() == QLatin1String("Notices"); }, 60000))
        << news.browser()->title().toStdString();

    // The notifications page through the toolbar, with the session's e-mail and token.
    OpenSignedIn();
    QUrl shown;
    QString title;
    QString pageTitle;
    onWeb_ = [&](CInfoWebDlg* web) {
        // The address and caption are taken before waiting, as the page asked for. The title
        // follows after the wait; a timeout is not checked here but shows up in the comparison
        // below.
        shown = web->currentPage();
        title = web->windowTitle();
        WaitFor([&] { return web->browser()->title() == QLatin1String("Notifications"); }, 60000);
        pageTitle = web->browser()->title();
    };
    Menu(CToolBarDlg::kMenuNotifications);
    const CloudSession& s = view_->session();
    // E-mail and token go in through one arg() call, which does not search inserted text again, so
    // the %40 of the encoded address cannot be taken for a place marker.
    EXPECT_EQ(shown,
              QUrl(QStringLiteral("https://%1:%2/web/alarm_inquire.php?email=%3&user_token=%4")
                       .arg(s.was_server)
                       .arg(s.was_port)
                       .arg(QStringLiteral("demo%40tamsorin.test"),
                            QString::fromLatin1(UrlEncodeA(s.user_token)))));
    EXPECT_EQ(title, Lable("notifications"));
    EXPECT_EQ(pageTitle, QStringLiteral("Notifications"));

    // Terms and news from the menu are modal.
    onWeb_ = nullptr;
    // The signed-in steps above have added entries, so the list is emptied to count just these
    // two.
    opened_.clear();
    Menu(CToolBarDlg::kMenuTerms);
    Menu(CToolBarDlg::kMenuNews);
    EXPECT_EQ(opened_, (QList<int>{CInfoWebDlg::kTemplateId, CInfoWebDlg::kTemplateId}));
}

// Follows one help window through its life: opened once, reused on a second press, kept in step
// with the language, and destroyed after closing so that a new one can be opened. It is reached
// through the toolbar's pointer because it does not pass through Run.
TEST_F(AccountDialogTest, ModelessHelpFollowsTheLanguageAndClosesThroughTheToolbar) {
    OpenFrame();
    CToolBarDlg* bar = view_->toolBar();
    Menu(CToolBarDlg::kMenuHelp);
    CInfoWebDlg* help = bar->helpDialog();
    ASSERT_TRUE(help);
    // The guide document is shown in place, not handed to a download.
    bool downloaded = false, loaded = false;
    // The help dialog is the context object of both connections, so they end with it and cannot
    // reach these locals after it is destroyed.
    QObject::connect(help->browser()->page()->profile(), &QWebEngineProfile::downloadRequested,
                     help, [&](QWebEngineDownloadRequest*) { downloaded = true; });
    QObject::connect(help->browser(), &QWebEngineView::loadFinished, help,
                     [&](bool ok) { loaded = ok; });
    // The first load may have ended before the signals were connected, so it is repeated. Waiting
    // for either outcome lets a download fail at once at the check below instead of running into
    // the time limit.
    help->browser()->reload();
    ASSERT_TRUE(WaitFor([&] { return loaded || downloaded; }, 60000));
    EXPECT_FALSE(downloaded);
    EXPECT_TRUE(opened_.isEmpty());  // not modal
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), Lable("help"));
    EXPECT_TRUE(help->windowFlags() & Qt::WindowMinimizeButtonHint);
    ASSERT_EQ(help->tabs()->count(), 2);
    EXPECT_EQ(help->tabs()->tabText(0), Lable("guide"));
    EXPECT_EQ(help->tabs()->tabText(1), Lable("video_tutorials"));
    const QString maker = sim->Url("maker");
    EXPECT_TRUE(help->currentPage().toString().startsWith(maker));
    EXPECT_TRUE(help->currentPage().toString().endsWith(QStringLiteral("_en_ver.2.00.pdf")));
    EXPECT_FALSE(help->homeButton()->isVisible());
    help->tabs()->setCurrentIndex(1);
    EXPECT_EQ(help->currentPage(), TutorialPage());
    EXPECT_TRUE(help->homeButton()->isVisible());

    // A second press keeps the one help.
    Menu(CToolBarDlg::kMenuHelp);
    // The same pointer means that no second window was created.
    EXPECT_EQ(bar->helpDialog(), help);

    // Language change on the tutorial tab: the guide address follows, the page stays.
    App().language = QStringLiteral("russian");
    BuildLanguagePath();
    // Stands for what follows a language change: the open help takes its new addresses from here.
    bar->ReloadTexts();
    // The address list is checked because the guide tab is not the one showing, so currentPage()
    // could not tell.
    EXPECT_TRUE(help->pages()[0].toString().endsWith(QStringLiteral("_ru_ver.1.00.pdf")));
    EXPECT_EQ(help->currentPage(), TutorialPage());
    // On the guide tab it is reloaded.
    help->tabs()->setCurrentIndex(0);
    App().language = QStringLiteral("korea");
    BuildLanguagePath();
    bar->ReloadTexts();
    EXPECT_TRUE(help->currentPage().toString().endsWith(QStringLiteral("_ko_ver.2.00.pdf")));

    // Closing tells the toolbar, which destroys it.
    QPointer<CInfoWebDlg> watch(help);
    help->close();
    // Closing does not destroy the dialog on the spot; it still exists here and goes once events
    // are processed. Code that closes it can therefore finish with a valid object.
    EXPECT_TRUE(watch);
    ASSERT_TRUE(WaitFor([&] { return watch.isNull(); }, 5000));
    // The toolbar must drop its pointer as well, or the next press would reach for a destroyed
    // dialog.
    EXPECT_EQ(bar->helpDialog(), nullptr);
    Menu(CToolBarDlg::kMenuHelp);
    EXPECT_TRUE(bar->helpDialog());
    EXPECT_NE(bar->helpDialog(), nullptr);
}

TEST_F(AccountDialogTest, PagesOfOtherCertificatesStayRefused) {
    // An unknown CA, and our CA's certificate for another host name.
    for (const char* role : {"untrusted", "wrong_host"}) {
        CInfoWebDlg dlg(nullptr, QUrl(sim->Url(role) + QStringLiteral("/web/notice_inquire.php")));
        // ok starts as true, so only a load reported as failed can satisfy the check; finished
        // tells that report apart from no report at all.
        bool finished = false, ok = true;
        QObject::connect(dlg.browser(), &QWebEngineView::loadFinished, [&](bool success) {
            finished = true;
            ok = success;
        });
        dlg.show();
        ASSERT_TRUE(WaitFor([&] { return finished; }, 60000)) << role;
        EXPECT_FALSE(ok) << role;
    }
}

// --- pictures -------------------------------------------------------------------------------

// Share of the pixels of an area that are near white, and whether anything dark is drawn on it.
struct PageInk {
    double white = 0;
    bool text = false;
};
// Coordinates count as picture pixels, so the area must lie inside the image, and widget
// coordinates fit when the device pixel ratio is 1.
PageInk Ink(const QImage& image, const QRect& area) {
    int white = 0, total = 0;
    bool dark = false;
    // bottom() and right() of a QRect are the last row and column inside it, hence <= and not <.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++total;
            // Lightness runs from 0 to 255. A pixel of 250 counts as white and one of 60 as dark;
            // one of 150 adds to the total alone, so smoothed edges of letters lower the share a
            // little without passing for text.
            if (c.lightness() > 240)
                ++white;
            if (c.lightness() < 90)
                dark = true;
        }
    }
    // An empty area gives a share of 0 instead of a division by zero. The conversion to double
    // keeps the fraction: 3 of 4 pixels give 0.75, not 0.
    return {total ? double(white) / total : 0, dark};
}

// The dialogs as the user sees them, kept as pictures beside the test binary.
TEST_F(AccountDialogTest, DialogsRenderTheirTextsAndPages) {
    const QString folder = QStringLiteral(TAMSORIN_BINARY_DIR "/screenshots");
    // Succeeds when the folder exists already, so repeated runs overwrite their pictures.
    QDir().mkpath(folder);

    CUserWebDlg terms(nullptr);
    terms.show();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(WaitFor(
            [&] {
                // Until a page has set its title, the view can report none or the address itself;
                // both count as not loaded yet.
                return !terms.browser(i)->title().isEmpty() &&
                       terms.browser(i)->title() != terms.browser(i)->url().toString();
            },
            60000));
    dialogkit::Find<QCheckBox>(&terms, CUserWebDlg::kIdAgreeApp)->click();
    QTest::qWait(1500);  // the pages paint after they load
    const QImage shot = terms.grab().toImage();
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/account-terms.png")));
    for (int i = 0; i < 3; ++i) {
        // Two pixels are cut off on each side so that a border does not count as page content.
        const QRect area = terms.browser(i)->geometry().adjusted(2, 2, -2, -2);
        const PageInk ink = Ink(shot, area);
        // The two checks belong together: a blank white page fails for lack of text, and a black
        // area fails for lack of white.
        EXPECT_GT(ink.white, 0.5) << "page " << i;
        EXPECT_TRUE(ink.text) << "page " << i;
    }

    CInfoWebDlg pages(nullptr, CInfoWebDlg::kTerms);
    pages.resize(760, 520);
    pages.show();
    ASSERT_TRUE(WaitFor(
        [&] { return pages.browser()->title() == QLatin1String("Terms of Service"); }, 60000));
    QTest::qWait(1500);
    const QImage tabbed = pages.grab().toImage();
    EXPECT_TRUE(tabbed.save(folder + QStringLiteral("/account-terms-tabs.png")));
    const PageInk page = Ink(tabbed, pages.browser()->geometry().adjusted(2, 2, -2, -2));
    EXPECT_GT(page.white, 0.5);
    EXPECT_TRUE(page.text);

    OpenSignedIn();
    onInfo_ = [&](CUserInfoDlg* dlg) {
        // Gives the labels a moment to paint after the reply has filled them.
        QTest::qWait(100);
        const QImage info = dlg->grab().toImage();
        EXPECT_TRUE(info.save(folder + QStringLiteral("/account-info.png")));
        // Light text on the dark dialog where the live usage is written.
        const QRect live = dialogkit::Find<QLabel>(dlg, CUserInfoDlg::kIdLive)->geometry();
        // One pixel lighter than 150 is enough, since the background is dark; both loops stop at
        // the first one found.
        bool light = false;
        for (int y = live.top(); y <= live.bottom() && !light; ++y)
            for (int x = live.left(); x <= live.right() && !light; ++x)
                light = info.pixelColor(x, y).lightness() > 150;
        EXPECT_TRUE(light);
    };
    // The picture is taken and checked inside this call, when Run passes the open dialog to the
    // hook.
    Menu(CToolBarDlg::kMenuSignIn);
}

}  // namespace
