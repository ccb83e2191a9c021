/*
 * The tests send or post the window messages that a user's clicks would cause, then compare what
 * the windows, the files on disk and the simulator show. Answers from the service arrive later
 * through the event loop, so a test waits on a condition with WaitFor before it asserts. Message
 * boxes do not block: the fixture's responder records their text in messages_ and takes Yes or No
 * from answers_, while modal dialogs go to the function set by SetDialogHandler. One simulator
 * serves the whole suite, so whatever a test changes there or in the settings reaches later tests
 * unless SetUp or the end of the test puts it back.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRadioButton>
#include <QTest>

#include "ViewerFixture.h"
#include "app/CMainFrame.h"
#include "app/CMainView.h"
#include "app/CSetAppDlg.h"
#include "app/CToolBarDlg.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"
#include "files/CFileListDlg.h"
#include "platform/Dialogs.h"
#include "player/CDispCtrlDlg.h"
#include "service/CCloudLoginDlg.h"
#include "service/CDevListDlg.h"
#include "service/SignIn.h"
#include "settings/RegistryStore.h"
#include "settings/Settings.h"

// Signing in, the camera list and the account's toolbar, driven through the real windows
// against the simulator over TLS.
namespace {

using AccountTest = ViewerTest;

// One dialog goes through all the rows, so each attempt also shows that the refusal before it left
// the dialog usable. A wrong password and an unknown address must give the same message.
TEST_F(AccountTest, SignInDialogRefusalsKeepItOpenWithTheirMessage) {
    CCloudLoginDlg dlg(nullptr);
    const struct {
        QString email, password;
        const char* key;
    } cases[] = {
        {QString(), kPassword, "empty_email_password"},
        {QStringLiteral("demo@tamsorin"), kPassword, "email_type_fail"},
        {kDemo, QStringLiteral("wrong-password"), "login_fail_message"},
        {QStringLiteral("nobody@tamsorin.test"), kPassword, "login_fail_message"},
    };
    for (const auto& c : cases) {
        messages_.clear();
        SignInWith(dlg, c.email, c.password);
        // The whole list is compared, so a missing message or a second one fails the row just as a
        // wrong text does.
        EXPECT_EQ(messages_, QStringList{Msg(c.key)}) << c.key;
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        // The wait state has to be over after a refusal, whether the input was turned down at once
        // or by the service.
        EXPECT_FALSE(IsWaiting());
    }
}

// The credentials are correct in both rows; only the account's state in the simulator differs. The
// second row sets verified back to true so that the black list is the sole reason for its refusal.
// SetUp of the next test resets both flags.
TEST_F(AccountTest, AccountStatesRefuseTheSignIn) {
    const struct {
        const char* control;
        QString text;
    } cases[] = {
        {R"({"email":"demo@tamsorin.test","verified":false})", Msg("not_email_certification")},
        {R"({"email":"demo@tamsorin.test","verified":true,"black_listed":true})",
         QStringLiteral("Black List")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(sim->Control("/control/account", c.control), 200u);
        CCloudLoginDlg dlg(nullptr);
        messages_.clear();
        SignInWith(dlg, kDemo, kPassword);
        EXPECT_EQ(messages_, QStringList{c.text});
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
}

// The same question is answered No and then Yes on one dialog. No must leave the dialog unaccepted
// and ready for another try; Yes must sign in here and end the other session.
TEST_F(AccountTest, ForcedSignOutOfAnotherDeviceAskedFirst) {
    // Signing in under another device id gives the service a session to ask about. The token is
    // kept to test at the end whether that session still works.
    const QByteArray otherToken = OtherDeviceToken();
    ASSERT_FALSE(otherToken.isEmpty());
    CCloudLoginDlg dlg(nullptr);

    answers_ = {IDNO};
    SignInWith(dlg, kDemo, kPassword);
    EXPECT_EQ(messages_, QStringList{Msg("forced_logout_msg")});
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    messages_.clear();
    answers_ = {IDYES};
    dlg.SetCredentials(kDemo, kPassword, false);
    SendMessage(&dlg, WM_COMMAND, IDOK, 0);
    // Waits for the accepted result and not for kIdle as SignInWith does, because a refused
    // attempt reaches kIdle as well.
    ASSERT_TRUE(WaitFor([&] { return dlg.result() == QDialog::Accepted; }));
    EXPECT_EQ(messages_, QStringList{Msg("forced_logout_msg")});
    // The list must be there as soon as the dialog is accepted, with no further wait. It holds 3
    // cameras of the 4 allowed, the numbers the list header shows as (3/4).
    auto list = dlg.TakeCameraList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->limit, 4);
    EXPECT_FALSE(dlg.account().user_token.isEmpty());

    // The other device's session is over.
    const SimReply r =
        SimCall(HttpTransfer, sim->Url("was") + QStringLiteral("/app/device_list.php"),
                "email=demo%40tamsorin%2Etest&user_token=" + otherToken);
    EXPECT_EQ(r.status, 401u);
}

// The order of the rows matters. The second and third use the same address: the first request
// sends the mail, and the repeat is answered with the already-sent message. The first of the two
// therefore needs an address for which this simulator has had no earlier reset request.
TEST_F(AccountTest, PasswordResetMailAndItsRepeat) {
    CCloudLoginDlg dlg(nullptr);
    const struct {
        QString email;
        const char* key;
    } cases[] = {
        {QString(), "empty_email"},
        {QStringLiteral("neighbour@tamsorin.test"), "password_reset_email_msg"},
        {QStringLiteral("neighbour@tamsorin.test"), "password_reset_email_sended"},
        {QStringLiteral("unknown@tamsorin.test"), "not_registration_email"},
    };
    for (const auto& c : cases) {
        messages_.clear();
        // The password stays empty in every row, since a reset needs only the e-mail address.
        dlg.SetCredentials(c.email, QString(), false);
        SendMessage(&dlg, WM_COMMAND, CCloudLoginDlg::kIdPasswordReset, 0);
        ASSERT_TRUE(WaitFor([&] { return dlg.pending() == CCloudLoginDlg::kIdle; }));
        EXPECT_EQ(messages_, QStringList{Msg(c.key)}) << c.key;
    }
}

TEST_F(AccountTest, SignInShowsTheCamerasAndKeepsNoSecretInClear) {
    OpenSignedIn();
    CToolBarDlg* bar = view_->toolBar();
    EXPECT_TRUE(bar->signedIn());
    EXPECT_EQ(bar->emailText(), kDemo);
    // Both menus depend on the sign-in state: 4 and 4 entries here, 2 and 3 once signed out, as
    // the sign-out test checks.
    EXPECT_EQ(bar->userMenu()->count(), 4);
    EXPECT_EQ(bar->infoMenu()->count(), 4);
    EXPECT_EQ(Rows()->ColumnText(0),
              GetText(QStringLiteral("my_camera"), kTooltip) + QStringLiteral(" (3/4)"));
    ASSERT_EQ(Rows()->GetItemCount(), 3);
    EXPECT_EQ(Rows()->GetItemText(0, 0), QStringLiteral("Family car [ T42R ]"));
    EXPECT_EQ(Rows()->GetItemImage(0), 1);
    EXPECT_EQ(Rows()->GetItemImage(1), 1);
    EXPECT_EQ(Rows()->GetItemImage(2), 0);  // Old sedan is offline
    EXPECT_EQ(view_->devList()->ownView(), 1);

    // The trace has the sign-in request without its password digest.
    QFile trace(App().tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    // Shows that the sign-in request did reach the trace; without it, the absence of the digest in
    // the next check would prove nothing.
    EXPECT_TRUE(traced.contains("CCloudLoginDlg::Login"));
    EXPECT_FALSE(traced.contains(PasswordDigest(kPassword)));

    // Password and token are on disk, but not readable.
    QFile store(RegistryStorePath());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray disk = store.readAll();
    // The e-mail address is stored in clear, which shows that the sign-in was saved and that the
    // search for the password looks at the right data.
    EXPECT_TRUE(disk.contains("demo@tamsorin.test"));
    EXPECT_FALSE(disk.contains(kPassword.toUtf8()));
    // Checked before the search because QByteArray::contains finds an empty array in any data, so
    // an empty token would fail the next line for the wrong reason.
    EXPECT_FALSE(view_->session().user_token.isEmpty());
    EXPECT_FALSE(disk.contains(view_->session().user_token));
}

// Each row plays an earlier run, a restart and a click on the sign-in entry. With savePassword
// false the dialog must come up with no e-mail either, although that run signed in successfully;
// with it true, all three fields are filled.
TEST_F(AccountTest, SignInDialogOffersASavedSignInOnlyWithItsPassword) {
    // What an earlier run left in the store, and what the toolbar's sign-in dialog then shows.
    const struct {
        const char* what;
        bool signedInBefore;
        bool savePassword;
        QString email;
        QString password;
        bool ticked;
    } cases[] = {
        {"nothing saved", false, false, QString(), QString(), false},
        {"e-mail saved, password not", true, false, QString(), QString(), false},
        {"e-mail and password saved", true, true, kDemo, kPassword, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once per test and not once per row, so each row has to empty the store
        // itself.
        ClearSavedSignIn();
        QFile::remove(RegistryStorePath());
        OpenFrame();
        if (c.signedInBefore) {
            AnswerSignIn(kPassword, c.savePassword);
            PostMessage(view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuSignIn);
            ASSERT_TRUE(WaitFor([&] { return view_->toolBar()->signedIn(); }));
            // Signing out removes the saved token, so the next start stays signed out and the menu
            // entry opens the dialog. The saved e-mail and password must survive this, as the
            // third row expects.
            PostMessage(view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuSignOut);
            ASSERT_TRUE(WaitFor([&] { return !view_->toolBar()->signedIn(); }));
            // Lets the wait state of the sign-out end before the window is destroyed.
            WaitFor([] { return !IsWaiting(); });
            frame_.reset();
            OpenFrame();  // the next start takes the session from the store
        }
        bool shown = false;
        QString email, password;
        bool ticked = false;
        // Reads the fields while the dialog exists and returns Rejected, which stands for Cancel,
        // so that looking at the dialog signs nobody in.
        SetDialogHandler([&](QDialog* d) {
            if (auto* login = qobject_cast<CCloudLoginDlg*>(d)) {
                shown = true;
                email = login->email();
                password = login->password();
                ticked = login->saveTicked();
            }
            return int(QDialog::Rejected);
        });
        PostMessage(view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuSignIn);
        // Needed because two rows expect empty fields and no tick, which are also the starting
        // values of the locals: without this wait they would pass with no dialog opened.
        ASSERT_TRUE(WaitFor([&] { return shown; }));
        EXPECT_EQ(email, c.email);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(ticked, c.ticked);
        // The window goes before the next row clears the store.
        frame_.reset();
    }
}

TEST_F(AccountTest, DoubleClickOnEmptySpaceClearsTheCameraSelection) {
    OpenSignedIn();
    ASSERT_EQ(Rows()->GetItemCount(), 3);
    auto* liveView = dialogkit::Find<CVekBut>(view_->devList(), CDevListDlg::kIdLiveView);
    const QRect first = Rows()->visualItemRect(Rows()->topLevelItem(0));
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // the same coordinates, so the centre can be passed on unchanged.
    QTest::mouseClick(Rows()->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(WaitFor([&] { return view_->devList()->selectedRow() == 0; }));
    EXPECT_TRUE(liveView->isEnabled());  // the first camera is online

    const QRect last = Rows()->visualItemRect(Rows()->topLevelItem(2));
    // A point 40 pixels below the third and last row lies on no item. The assertion after it makes
    // sure the point is still inside the viewport, as otherwise the double click would not test
    // the list's empty area.
    const QPoint empty(last.center().x(), last.bottom() + 40);
    ASSERT_LT(empty.y(), Rows()->viewport()->height());
    QTest::mouseDClick(Rows()->viewport(), Qt::LeftButton, {}, empty);
    // No selection is -1 in both the pane and the list control. The two are checked separately,
    // together with the serial and the button that depend on them.
    EXPECT_TRUE(WaitFor([&] { return view_->devList()->selectedRow() == -1; }));
    EXPECT_TRUE(view_->devList()->selectedPsn().isEmpty());
    EXPECT_EQ(Rows()->GetSelectedRow(), -1);
    EXPECT_FALSE(liveView->isEnabled());
    EXPECT_FALSE(view_->devList()->HasLiveMarker());
}

// Destroying the frame and opening a new one stands for a restart: the store stays, and
// AnswerSignIn ticks save by default, so the session is in it.
TEST_F(AccountTest, RestartSignsInFromTheSavedSession) {
    OpenSignedIn();
    frame_.reset();
    SetDialogHandler([this](QDialog*) {
        ++dialogs_;
        return int(QDialog::Rejected);
    });
    // The sign-in in OpenSignedIn has already counted one dialog; from here on any dialog would
    // mean that the saved session was not used.
    dialogs_ = 0;
    OpenFrame();
    ASSERT_TRUE(WaitFor([&] { return view_->toolBar()->signedIn(); }));
    EXPECT_EQ(Rows()->GetItemCount(), 3);
    EXPECT_EQ(view_->toolBar()->emailText(), kDemo);
    EXPECT_EQ(dialogs_, 0);
    // The list was not cleared after the first sign-in, so this covers both runs.
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(AccountTest, ExpiredTokenAtStartReopensTheSignInAfterTheMessage) {
    OpenSignedIn();
    frame_.reset();
    OtherDeviceToken(MobileUuid());  // this machine signs in again: the saved token is void
    messages_.clear();
    // Message boxes and dialogs go into one list, because separate records could not show which
    // came first.
    QStringList order;
    onMessage_ = [&](const QString& text) { order << text; };
    SetDialogHandler([&](QDialog* d) {
        order << QStringLiteral("dialog:%1").arg(d->objectName());
        return int(QDialog::Rejected);
    });
    OpenFrame();
    // Waits for two entries, then compares the exact list: the message must be the first and the
    // sign-in dialog the second. The handler rejects the dialog, so the window stays signed out
    // for the last checks.
    ASSERT_TRUE(WaitFor([&] { return order.size() >= 2; }));
    EXPECT_EQ(order, (QStringList{Msg("other_user_using_msg"),
                                  QStringLiteral("dialog:%1").arg(CCloudLoginDlg::kTemplateId)}));
    EXPECT_FALSE(view_->toolBar()->signedIn());
    EXPECT_EQ(Rows()->GetItemCount(), 0);
}

TEST_F(AccountTest, SignOutEndsTheSessionHereAndAtTheService) {
    OpenSignedIn();
    // Copied while signed in, to be offered to the service after the sign-out.
    const QByteArray token = view_->session().user_token;
    PostMessage(view_->toolBar(), WM_MENUSEL, 0, CToolBarDlg::kMenuSignOut);
    ASSERT_TRUE(WaitFor([&] { return !view_->toolBar()->signedIn(); }));
    ASSERT_TRUE(WaitFor([&] { return Rows()->GetItemCount() == 0; }));
    EXPECT_EQ(view_->toolBar()->userMenu()->count(), 2);
    EXPECT_EQ(view_->toolBar()->infoMenu()->count(), 3);
    EXPECT_TRUE(view_->toolBar()->emailText().isEmpty());
    CloudSession saved;
    // Reads back what the next start would find: without a usable session it cannot sign in by
    // itself.
    LoadSavedSignIn(saved);
    EXPECT_FALSE(saved.IsUsable());
    EXPECT_TRUE(saved.user_token.isEmpty());
    const SimReply r =
        SimCall(HttpTransfer, sim->Url("was") + QStringLiteral("/app/device_list.php"),
                "email=demo%40tamsorin%2Etest&user_token=" + token);
    // Clearing the token on this machine would not be enough; the 401 shows that the service has
    // ended the session too.
    EXPECT_EQ(r.status, 401u);
}

// Removes the second camera, declines to remove the first, then removes the first. The pane's
// selected row and the row a menu command acts on are separate, which lets the test unregister a
// camera that is not selected.
TEST_F(AccountTest, UnregisterKeepsTheSelectionUnlessItGoes) {
    OpenSignedIn();
    CDevListDlg* pane = view_->devList();
    Rows()->SetSelectedRow(0);
    ASSERT_TRUE(WaitFor([&] { return view_->fileList()->camera().has_value(); }));
    EXPECT_EQ(view_->fileList()->camera()->psn, QStringLiteral("TSDEMO000001"));
    // The third record moves up to index 1 when the second goes. Its port is remembered to show
    // that the whole record moved and not just its serial.
    const int rtmpPort = view_->cameraList()->records[2].lb_rtmp_port;

    // A camera other than the selected one: both questions answered Yes.
    answers_ = {IDYES, IDYES};
    Rows()->SetMenuRow(1);
    PostMessage(pane, WM_MENUSEL, 0, CDevListDlg::kMenuUnregister);
    // The list shrinks only after both questions are answered Yes, so this wait covers the
    // questions as well as the request.
    ASSERT_TRUE(WaitFor([&] { return Rows()->GetItemCount() == 2; }));
    EXPECT_EQ(messages_.value(0),
              Msg("selected_camera_delete_message")
                  .replace(QStringLiteral("%s"), QStringLiteral("Delivery van")));
    EXPECT_EQ(messages_.value(1), Msg("camera_delete_warning_msg"));
    EXPECT_EQ(pane->selectedPsn(), QStringLiteral("TSDEMO000001"));
    EXPECT_EQ(view_->cameraList()->count(), 2);
    EXPECT_EQ(view_->cameraList()->records[1].psn, QStringLiteral("TSDEMO000003"));
    EXPECT_EQ(view_->cameraList()->records[1].lb_rtmp_port, rtmpPort);
    // The count in brackets with its leading space is 6 characters long, so the caption in front
    // of it does not matter here.
    EXPECT_EQ(Rows()->ColumnText(0).right(6), QStringLiteral(" (2/4)"));

    // No at the second question keeps the camera.
    answers_ = {IDYES, IDNO};
    Rows()->SetMenuRow(0);
    PostMessage(pane, WM_MENUSEL, 0, CDevListDlg::kMenuUnregister);
    // A refusal changes nothing that could be waited for, so the test gives an unwanted removal a
    // fixed time to show up.
    QTest::qWait(200);
    EXPECT_EQ(Rows()->GetItemCount(), 2);

    // The selected camera: the selection and the file list's camera go.
    answers_ = {IDYES, IDYES};
    // Row 0 is still TSDEMO000001, the selected camera, so this time the selection has to go with
    // it.
    Rows()->SetMenuRow(0);
    PostMessage(pane, WM_MENUSEL, 0, CDevListDlg::kMenuUnregister);
    ASSERT_TRUE(WaitFor([&] { return Rows()->GetItemCount() == 1; }));
    EXPECT_TRUE(pane->selectedPsn().isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !view_->fileList()->camera().has_value(); }));

    // Gives the demo account its two cameras back, since other tests in the suite count on three.
    for (const char* psn : {"TSDEMO000001", "TSDEMO000002"}) {
        sim->Control("/control/camera",
                     QByteArray(R"({"owner":"demo@tamsorin.test","psn":")") + psn + "\"}");
    }
}

TEST_F(AccountTest, SettingsDialogWritesSetupAndChangesTheLanguageOnScreen) {
    OpenFrame();
    // Taken while the language is still English, for comparison with the button after the change.
    const QString englishSetup = GetText(QStringLiteral("setup"), kLable);
    const QString oldFolder = App().movePath;
    SetDialogHandler([](QDialog* d) {
        auto* dlg = qobject_cast<CSetAppDlg*>(d);
        if (!dlg)
            return int(QDialog::Rejected);
        auto* combo = dialogkit::Find<QComboBox>(dlg, CSetAppDlg::kIdLanguage);
        // The index comes from LanguageNames, so the combo box must list the languages in that
        // same order.
        combo->setCurrentIndex(static_cast<int>(LanguageNames().indexOf(QStringLiteral("korea"))));
        dialogkit::Find<QRadioButton>(dlg, CSetAppDlg::kIdMph)->setChecked(true);
        // SendMessage handles OK before it returns, so the result can be read on the next line.
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
        return dlg->result();
    });
    SendMessage(view_->toolBar(), WM_COMMAND, CToolBarDlg::kIdSetup, 0);
    QTest::qWait(100);
    // Read from the settings file and not from App(), which would show only the values in memory.
    EXPECT_EQ(ReadProfileString(QStringLiteral("setup"), QStringLiteral("language"), QString(),
                                App().settingsPath),
              QStringLiteral("korea"));
    EXPECT_EQ(ReadProfileString(QStringLiteral("setup"), QStringLiteral("speedunit"), QString(),
                                App().settingsPath),
              QStringLiteral("1"));
    EXPECT_EQ(App().movePath, oldFolder);
    const auto* setup = dialogkit::Find<CVekBut>(view_->toolBar(), CToolBarDlg::kIdSetup);
    ASSERT_TRUE(setup);
    // Both comparisons are needed. GetText follows the current language, so equality alone would
    // also hold if the language had never changed.
    EXPECT_NE(setup->text(), englishSetup);
    EXPECT_EQ(setup->text(), GetText(QStringLiteral("setup"), kLable));  // from korea.dat

    // Cancel changes nothing.
    SetDialogHandler([](QDialog*) { return int(QDialog::Rejected); });
    SendMessage(view_->toolBar(), WM_COMMAND, CToolBarDlg::kIdSetup, 0);
    EXPECT_EQ(App().language, QStringLiteral("korea"));
    // SetUp resets the language but not the speed unit, so both are put back and saved here for
    // the tests that follow.
    App().language = QStringLiteral("english");
    App().speedUnit = 0;
    SaveSettings();
}

TEST_F(AccountTest, SettingsDialogNamesTheConfiguredMapChoices) {
    // Builds a new dialog on each call, so the captions reflect the settings file as it is at that
    // moment.
    const auto captions = [] {
        CSetAppDlg dlg(nullptr);
        return QStringList{dialogkit::Find<QRadioButton>(&dlg, CSetAppDlg::kIdMap0)->text(),
                           dialogkit::Find<QRadioButton>(&dlg, CSetAppDlg::kIdMap1)->text()};
    };
    // The simulator's own tiles, as its setup.ini keys name them.
    EXPECT_EQ(captions(),
              (QStringList{QStringLiteral("Demo day map"), QStringLiteral("Demo night map")}));

    const auto set = [](const char* key, const QString& value) {
        WriteProfileString(QStringLiteral("map"), QString::fromLatin1(key), value,
                           App().settingsPath);
    };
    // The simulator's own values are kept, because this test overwrites them in the settings file
    // that later tests also use.
    const QString day = ReadProfileString(QStringLiteral("map"), QStringLiteral("name0"), QString(),
                                          App().settingsPath);
    const QString night = ReadProfileString(QStringLiteral("map"), QStringLiteral("name1"),
                                            QString(), App().settingsPath);
    const QString tiles1 = ReadProfileString(QStringLiteral("map"), QStringLiteral("tiles1"),
                                             QString(), App().settingsPath);
    set("name0", QStringLiteral("Stadtplan \u00fcber Tag"));
    set("name1", QStringLiteral("\u591c\u95f4\u5730\u56fe"));
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("Stadtplan \u00fcber Tag"),
                                       QStringLiteral("\u591c\u95f4\u5730\u56fe")}));

    // A tile address that is refused takes its name with it: the caption is the default's.
    set("tiles1", QStringLiteral("http://tiles.example.test/{z}/{x}/{y}.png"));
    const QStringList refused = captions();
    // The refusal concerns only the second map; the first keeps its configured name. For the
    // second, only a different and non-empty caption is required, so the default's wording may
    // change.
    EXPECT_EQ(refused.value(0), QStringLiteral("Stadtplan \u00fcber Tag"));
    EXPECT_NE(refused.value(1), QStringLiteral("\u591c\u95f4\u5730\u56fe"));
    EXPECT_FALSE(refused.value(1).isEmpty());

    // The saved choice is checked, and OK hands back the other one.
    App().mapChoice = 1;
    {
        CSetAppDlg dlg(nullptr);
        EXPECT_TRUE(dialogkit::Find<QRadioButton>(&dlg, CSetAppDlg::kIdMap1)->isChecked());
        dialogkit::Find<QRadioButton>(&dlg, CSetAppDlg::kIdMap0)->setChecked(true);
        SendMessage(&dlg, WM_COMMAND, IDOK, 0);
        // The dialog starts from App().mapChoice and leaves the user's choice in its own member,
        // here 0 after starting from 1.
        EXPECT_EQ(dlg.mapChoice, 0);
    }
    App().mapChoice = 0;
    set("name0", day);
    set("name1", night);
    set("tiles1", tiles1);
}

// The pin names a camera that is not one of the account's own three, so going live depends on
// details fetched from the service. The second half sends a pin after the session has been taken
// over and checks the order of events.
TEST_F(AccountTest, MapPinOfASharedCameraFetchesItsDetailsThenGoesLive) {
    OpenSignedIn();
    PostMessageWith(view_, WM_DEVSEL, 2, 0, QStringLiteral("TSNEIGH00001"));
    ASSERT_TRUE(WaitFor([&] { return !view_->panel()->livePsn().isEmpty(); }));
    EXPECT_EQ(view_->panel()->livePsn(), QStringLiteral("TSNEIGH00001"));
    EXPECT_EQ(view_->panel()->liveShared(), 1);
    EXPECT_EQ(view_->panel()->liveShowName(), 1);
    EXPECT_FALSE(view_->layoutState().panelCollapsed());
    EXPECT_TRUE(messages_.isEmpty());

    // The session taken over elsewhere: the message first, then signed out. (Live view is closed
    // first: the relay ends a stream whose token is gone, which has a message of its own.)
    SendMessage(view_->panel(), WM_COMMAND, CDispCtrlDlg::kIdClose, 0);
    ASSERT_TRUE(WaitFor([&] { return view_->layoutState().panelCollapsed(); }));
    // Signing in under this machine's own device id replaces the session, so the token held by the
    // window is void at its next request.
    OtherDeviceToken(MobileUuid());
    bool signedInAtMessage = false;
    // Records the toolbar's state at the moment the message appears. It starts as false, so the
    // last check fails both when no message comes and when the sign-out happens before it.
    onMessage_ = [&](const QString&) { signedInAtMessage = view_->toolBar()->signedIn(); };
    PostMessageWith(view_, WM_DEVSEL, 2, 0, QStringLiteral("TSDEMO000002"));
    ASSERT_TRUE(WaitFor([&] { return !view_->toolBar()->signedIn(); }));
    EXPECT_EQ(messages_, QStringList{Msg("other_user_using_msg")});
    EXPECT_TRUE(signedInAtMessage);
}

}  // namespace
