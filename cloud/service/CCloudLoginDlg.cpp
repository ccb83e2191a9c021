/*
 * Runs the cloud sign-in as a chain of HTTP requests, each answered by a WM_HTTP_RESULT message. A
 * good sign-in reply stores the account and posts WM_LOGIN_DEVLIST, which fetches the camera list;
 * only that second reply closes the dialog with OK. pending_ names the request under way, keeps
 * the buttons from starting another, and tells OnReply which table of reply rows to judge by. Two
 * side paths lead back into the chain: a refused camera list signs in again, and an account in use
 * elsewhere can be signed out there first.
 */
#include "CCloudLoginDlg.h"

#include <QCheckBox>
#include <QLabel>

#include "CloudSession.h"
#include "DevListReader.h"
#include "ReplyMessage.h"
#include "ServiceRequest.h"
#include "controls/CVekBut.h"
#include "controls/CVekEdit.h"
#include "controls/DialogKit.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"

namespace {

// Action codes of this dialog's own, counted up from kReplyOwnAction; OnReply's switch acts on
// them.
constexpr int kReSignIn = kReplyOwnAction;
constexpr int kForcedLogout = kReplyOwnAction + 1;
constexpr int kPasswordLimit = 32;

// The sign-in dialog answers 401 and 503 itself, so the common rows are turned off here.
const ReplyRow kDevListRows[] = {
    {kRequestFailed, "login_fail_message"},
    {400, "login_fail_message"},
    {401, nullptr, kReSignIn},
    {503, nullptr},
};
// 406 means the account is in use elsewhere; its body holds the id that OnForcedLogout reads.
const ReplyRow kSignInRows[] = {
    {kRequestFailed, "login_fail_message"},
    {400, "login_fail_message"},
    {401, nullptr},
    {403, "not_email_certification"},
    {406, nullptr, kForcedLogout},
    {498, "Black List", kReplyNoAction, false, true},
    {503, nullptr},
};
// Here 200 has a message of its own, since the dialog stays open and the user must be told that
// the mail is on its way.
const ReplyRow kResetRows[] = {
    {kRequestFailed, "password_reset_fail"},
    {200, "password_reset_email_msg"},
    {400, "not_registration_email"},
    {401, nullptr},
    {420, "not_registration_email"},
    {421, "password_reset_email_sended"},
    {503, nullptr},
};

}  // namespace

CCloudLoginDlg::CCloudLoginDlg(QWidget* parent) : MessageWindow<QDialog>(parent) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(QStringLiteral("Cloud ") + GetText(QStringLiteral("log_in"), kTooltip));
    dialogkit::Skin(this);
    setFixedSize(380, 212);

    const QList<QWidget*> labels = {
        Static(this, kIdEmailLabel, GetText(QStringLiteral("email"), kLable), {20, 20, 110, 24}),
        Static(this, kIdPasswordLabel, GetText(QStringLiteral("password"), kLable),
               {20, 54, 110, 24})};
    email_ = new CVekEdit(kIdEmail, this);
    email_->setGeometry(134, 20, 226, 24);
    password_ = new CVekEdit(kIdPassword, this, kPasswordLimit, EditFilters::PrintableAscii);
    password_->setEchoMode(QLineEdit::Password);
    password_->setGeometry(134, 54, 226, 24);
    save_ = Check(this, kIdSave, GetText(QStringLiteral("save_id_and_password"), kTooltip),
                  {134, 86, 226, 22});

    Button(this, this, kIdCreateAccount, GetText(QStringLiteral("account_create"), kLable),
           {20, 122, 165, 26});
    auto* reset = Button(this, this, kIdPasswordReset,
                         GetText(QStringLiteral("password_reset"), kLable), {195, 122, 165, 26});
    auto* ok =
        Button(this, this, IDOK, GetText(QStringLiteral("log_in"), kTooltip), {110, 168, 120, 28});
    Button(this, this, IDCANCEL, GetText(QStringLiteral("str_no"), kLable), {240, 168, 120, 28});
    ok->setFocusPolicy(Qt::StrongFocus);
    FitColumn(this, labels);
    FitColumn(this, {reset});
    FitColumn(this, {ok});
    email_->setFocus();
}

void CCloudLoginDlg::SetCredentials(const QString& email, const QString& password, bool save) {
    email_->setText(email);
    password_->setText(password);
    save_->setChecked(save);
}

// Without a saved password nothing is filled in, and the save box is left as it was.
void CCloudLoginDlg::OfferSavedSignIn(const CloudSession& session) {
    if (session.password.isEmpty())
        return;
    SetCredentials(QString::fromUtf8(session.email), session.password, true);
}

QString CCloudLoginDlg::email() const {
    return email_->text();
}

QString CCloudLoginDlg::password() const {
    return password_->text();
}

bool CCloudLoginDlg::saveTicked() const {
    return save_->isChecked();
}

// Qt sends Esc and the window's close button here too, so this one test covers them along with the
// cancel button.
void CCloudLoginDlg::reject() {
    // No leaving while a request is under way: its reply belongs to this dialog.
    if (pending_ != kIdle)
        return;
    QDialog::reject();
}

LRESULT CCloudLoginDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            switch (m.wParam) {
                case IDOK:
                    OnSignIn();
                    break;
                case IDCANCEL:
                    reject();
                    break;
                case kIdPasswordReset:
                    OnPasswordReset();
                    break;
                case kIdCreateAccount:
                    // Does nothing if the opener handed in no function; calling an empty
                    // std::function would throw.
                    if (pending_ == kIdle && createAccount_)
                        createAccount_(this);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_LOGIN_DEVLIST:
            FetchCameraList();
            return 0;
        case WM_HTTP_RESULT:
            OnReply(m);
            return 0;
        default:
            return 0;
    }
}

// Checks the fields locally before anything is saved or sent. It also runs again when the camera
// list answers 401, with whatever the fields hold by then.
void CCloudLoginDlg::OnSignIn() {
    if (pending_ != kIdle)
        return;
    const QString mail = email_->text();
    const QString pass = password_->text();
    if (mail.isEmpty() || pass.isEmpty()) {
        ShowMessageKey(this, "empty_email_password");
        return;
    }
    if (!IsValidEmail(mail)) {
        ShowMessageKey(this, "email_type_fail");
        return;
    }
    BeginWait(this);
    // Saved before the request goes out, so the attempt is stored even if the sign-in fails; the
    // account values are saved separately in OnSignInSuccess.
    SaveSignInAttempt(mail, pass, save_->isChecked());
    SendSignIn(std::nullopt);
}

// Sends the sign-in form. Without logoutId it is a plain sign-in; with one it asks the service to
// sign the other device out, and a second, plain sign-in must follow.
void CCloudLoginDlg::SendSignIn(const std::optional<QByteArray>& logoutId) {
    // Kept for FetchCameraList, so that the list is asked for with the same address that signed
    // in, even if the field has changed since.
    emailUtf8_ = email_->text().toUtf8();
    const LoginForm form =
        BuildLoginForm(emailUtf8_, password_->text(), MobileUuid(), MobileName(), App().versionText,
                       TimeInterval(App().localTimeOffset), logoutId);
    Trace("CCloudLoginDlg::Login", __LINE__, "%s\n", form.traced.constData());
    pending_ = kSignIn;
    const uint32_t error = StartServiceRequest(
        HttpMain, this, AccountServerBase() + QStringLiteral("/app/user_login.php"), form.body);
    // A request that did not start is judged on the spot with status 0, and pending_ goes back to
    // idle; otherwise the buttons and reject() would stay blocked.
    if (error != 0) {
        pending_ = kIdle;
        ShowReplyMessage(this, JudgeReply(error, 0, kSignInRows, {}));
    }
}

// Needs account_ and emailUtf8_ from the sign-in just made: server, port and token all come from
// that reply.
void CCloudLoginDlg::FetchCameraList() {
    BeginWait(this);
    pending_ = kDevList;
    // The last two values go in through a single arg() call on purpose. Placed one after the
    // other, an escape in the address such as %2B would be read as place marker %2, and the token
    // would land there instead of at %4.
    const QString url = QStringLiteral("https://%1:%2/app/device_list.php?email=%3&user_token=%4")
                            .arg(account_.was_server)
                            .arg(account_.was_port)
                            .arg(QString::fromLatin1(UrlEncodeA(emailUtf8_)),
                                 QString::fromLatin1(UrlEncodeA(account_.user_token)));
    const uint32_t error = StartServiceRequest(HttpMain, this, url);
    if (error != 0) {
        pending_ = kIdle;
        ShowReplyMessage(this, JudgeReply(error, 0, kDevListRows, {}));
    }
}

// Needs only the e-mail; the password field is not looked at.
void CCloudLoginDlg::OnPasswordReset() {
    if (pending_ != kIdle)
        return;
    const QString mail = email_->text();
    if (mail.isEmpty()) {
        ShowMessageKey(this, "empty_email");
        return;
    }
    if (!IsValidEmail(mail)) {
        ShowMessageKey(this, "email_type_fail");
        return;
    }
    BeginWait(this);
    pending_ = kReset;
    const QByteArray form = "email=" + UrlEncodeA(mail.toUtf8()) + "&mobile_lang=eng";
    const uint32_t error = StartServiceRequest(
        HttpMain, this, AccountServerBase() + QStringLiteral("/app/init_passwd.php"), form);
    if (error != 0) {
        pending_ = kIdle;
        ShowReplyMessage(this, JudgeReply(error, 0, kResetRows, {}));
    }
}

void CCloudLoginDlg::OnReply(Message& m) {
    bool busy = pending_ != kIdle;
    const auto own = TakeOwnReply(m, busy);
    if (!own)
        return;
    const ServiceReply& reply = *own;
    // Copied before pending_ is cleared: the handlers below may start the next request, which sets
    // pending_ anew.
    const uint8_t op = pending_;
    pending_ = kIdle;
    std::span<const ReplyRow> rows = kSignInRows;
    if (op == kDevList)
        rows = kDevListRows;
    else if (op == kReset)
        rows = kResetRows;
    const ReplyDecision d = JudgeReply(reply.error, reply.status, rows, {});
    ShowReplyMessage(this, d);

    // A password reset has no step of its own here; its message, already shown, is the whole
    // result.
    switch (d.action) {
        case kReplySuccess:
            if (op == kSignIn) {
                OnSignInSuccess(reply.body);
            } else if (op == kDevList) {
                auto list = std::make_unique<CameraList>();
                GetDevListInfo(reply.body, *list);
                // Stored before accept(), so the list is there for TakeCameraList once the dialog
                // has ended.
                list_ = std::move(list);
                accept();
            }
            break;
        case kReSignIn:
            // Posted, not called, so this reply is finished with before the new sign-in starts.
            PostMessage(this, WM_COMMAND, IDOK);
            break;
        case kForcedLogout:
            OnForcedLogout(reply.body);
            break;
        default:
            break;
    }
}

// Takes two kinds of good reply: the answer to a forced logout, which leads to a plain sign-in,
// and the account itself. A reply that does not parse leaves the dialog open and idle.
void CCloudLoginDlg::OnSignInSuccess(const QByteArray& body) {
    if (IsLogoutIdReply(body)) {
        // The other device is out; sign in for real now.
        BeginWait(this);
        SendSignIn(std::nullopt);
        return;
    }
    const auto reply = ParseLoginReply(body);
    if (!reply)
        return;
    // An account without a token could not fetch the camera list, so it counts as a failed sign-in
    // and account_ keeps its old value.
    if (reply->user_token.isEmpty()) {
        ShowMessageKey(this, "login_fail_message");
        return;
    }
    account_ = *reply;
    SaveSignInSuccess(account_);
    PostMessage(this, WM_LOGIN_DEVLIST);
}

// Asks before signing the other device out. Any answer but yes, or a body without an id, sends
// nothing and leaves the dialog open for another try.
void CCloudLoginDlg::OnForcedLogout(const QByteArray& body) {
    if (ShowMessage(this, GetText(QStringLiteral("forced_logout_msg"), kMessage), MB_YESNO) !=
        IDYES) {
        return;
    }
    const auto id = ParseLogoutId(body);
    if (!id)
        return;
    BeginWait(this);
    SendSignIn(*id);
}
