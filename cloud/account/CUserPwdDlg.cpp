/*
 * Changes the account password: checks the three entries locally, sends the digests of the old and
 * new passwords, and takes over the token the service answers with. OnCommand keeps the new
 * password in sentPassword_ while the request is under way, and OnDecision moves it into the
 * session only after a success whose body starts with the token prefix. The session and the saved
 * sign-in are then updated together, before the dialog closes with OK.
 */
#include "CUserPwdDlg.h"

#include <QLabel>

#include "controls/CVekBut.h"
#include "controls/CVekEdit.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"
#include "service/CloudSession.h"
#include "service/SignIn.h"
#include "settings/Settings.h"

namespace {

constexpr int kPasswordLimit = 32;
constexpr int kShortestPassword = 5;
constexpr char kTokenPrefix[] = "user_token:";

// 200 is judged by its body: only one that carries the new token is a success.
const ReplyRow kChangeRows[] = {
    {200, nullptr, kReplySuccess},
    {400, "password_confirm_fail"},
};
const ReplyOptions kChangeOptions{"user_password_change_fail", "password_confirm_fail"};

}  // namespace

CUserPwdDlg::CUserPwdDlg(QWidget* parent, CloudSession& session)
    : CServiceDialog(parent), session_(session) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GetText(QStringLiteral("cloud_pw_change"), kLable));
    dialogkit::Skin(this);
    setFixedSize(420, 170);

    QList<QWidget*> labels;
    labels << Static(this, kIdOldLabel, GetText(QStringLiteral("cloud_password_old"), kLable),
                     {20, 20, 150, 24});
    labels << Static(this, kIdNewLabel, GetText(QStringLiteral("cloud_password_new"), kLable),
                     {20, 52, 150, 24});
    labels << Static(this, kIdConfirmLabel,
                     GetText(QStringLiteral("cloud_password_new_confirm"), kLable),
                     {20, 84, 150, 24});
    old_ = new CVekEdit(kIdOld, this, kPasswordLimit, EditFilters::PrintableAscii);
    new_ = new CVekEdit(kIdNew, this, kPasswordLimit, EditFilters::PrintableAscii);
    confirm_ = new CVekEdit(kIdConfirm, this, kPasswordLimit, EditFilters::PrintableAscii);
    int y = 20;
    for (CVekEdit* e : {old_, new_, confirm_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setGeometry(174, y, 226, 24);
        // The step of 32 keeps the edits level with their labels at 20, 52 and 84.
        y += 32;
    }
    Button(this, this, kIdChange, GetText(QStringLiteral("password_change"), kLable),
           {240, 126, 160, 23});
    dialogkit::FitColumn(this, labels);
    old_->setFocus();
}

// Only fills the fields; the checks and the request wait for the kIdChange command.
void CUserPwdDlg::SetInput(const QString& current, const QString& fresh, const QString& confirm) {
    old_->setText(current);
    new_->setText(fresh);
    confirm_->setText(confirm);
}

void CUserPwdDlg::OnCommand(int id) {
    if (id != kIdChange)
        return;
    const QString current = old_->text();
    const QString fresh = new_->text();
    const QString again = confirm_->text();
    // The checks run in field order and stop at the first failure, so the user sees one message at
    // a time and nothing is sent.
    if (current.isEmpty()) {
        ShowMessageKey(this, "old_password_error_msg");
        return;
    }
    // Compared with the password held in the session, so a mistyped one is caught without a
    // request.
    if (current != session_.password) {
        ShowMessageKey(this, "password_confirm_fail");
        return;
    }
    if (fresh.isEmpty()) {
        ShowMessageKey(this, "new_password_error_msg");
        return;
    }
    // Four characters are refused and five pass; the upper limit of 32 is given to the edits
    // instead.
    if (fresh.size() < kShortestPassword) {
        ShowMessageKey(this, "password_is_5_limit");
        return;
    }
    if (again.isEmpty()) {
        ShowMessageKey(this, "re_new_password_error_msg");
        return;
    }
    if (again != fresh) {
        ShowMessageKey(this, "password_confirm_fail");
        return;
    }
    // OnDecision reads the password from here and not from the edit, so text changed after sending
    // cannot be stored by mistake.
    sentPassword_ = fresh;
    // The email is encoded because a plain "+" in a form body would be read as a space.
    const QByteArray form = "email=" + UrlEncodeA(session_.email) +
                            "&old_passwd=" + PasswordDigest(current) +
                            "&new_passwd=" + PasswordDigest(fresh);
    Send(WasUrl(session_, "/app/user_change_passwd.php"), form, kChangeRows, kChangeOptions);
}

void CUserPwdDlg::OnDecision(const ReplyDecision& d, const ServiceReply& reply) {
    // Taken and cleared before any return, so a refused change leaves no password behind in the
    // member.
    const QString fresh = sentPassword_;
    sentPassword_.clear();
    if (d.signsOut) {
        QDialog::reject();
        return;
    }
    if (d.action != kReplySuccess)
        return;
    if (!reply.body.startsWith(kTokenPrefix)) {
        ShowMessageKey(this, "password_confirm_fail");
        return;
    }
    // sizeof counts the closing zero, so 12 - 1 = 11 characters are skipped: "user_token:abc"
    // gives "abc".
    TakeNewToken(reply.body.mid(static_cast<int>(sizeof kTokenPrefix) - 1));
    session_.password = fresh;
    SaveSignInAttempt(QString::fromUtf8(session_.email), fresh, true);
    ShowMessageKey(this, "user_password_change_success");
    accept();
}

void CUserPwdDlg::TakeNewToken(const QByteArray& token) {
    session_.user_token = token;
    // The service voids the old token at once, so the saved sign-in takes the new one as well:
    // a restart with the old token would only meet a 401 and sign the user out.
    LoginReply saved;
    // The server addresses and ports are copied unchanged from the session, so the saved record
    // stays complete and only its token differs.
    saved.user_token = session_.user_token;
    saved.was_server = session_.was_server;
    saved.was_port = session_.was_port;
    saved.gps_server = session_.gps_server;
    saved.gps_port = session_.gps_port;
    SaveSignInSuccess(saved);
}
