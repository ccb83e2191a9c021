/*
 * Collects an e-mail and password for a new account and sends them to the account server.
 * OnCommand checks the fields in turn and stops at the first problem with its message, so the
 * terms dialog opens only for input that passed. Accepting the terms sends the form, and the
 * outcome, chosen by kCreateRows, comes back in OnDecision. Only success closes the dialog there;
 * after a failure the typed values stay for another try.
 */
#include "CCreateUserDlg.h"

#include <QLabel>

#include "CUserWebDlg.h"
#include "controls/CVekBut.h"
#include "controls/CVekEdit.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"
#include "service/SignIn.h"
#include "settings/Settings.h"

namespace {

constexpr int kPasswordLimit = 32;
constexpr int kShortestPassword = 5;
// Marks a reply whose message OnDecision picks itself, which is why the 500 row has no message
// key.
constexpr int kServerError = kReplyOwnAction;
// Compared byte for byte with the start of the reply body, so the wording must stay exactly as the
// service sends it.
constexpr char kMailDown[] = "Error: failed to send confirm mail";

// Nobody is signed in to create an account, so a 401 means nothing here.
const ReplyRow kCreateRows[] = {
    {kRequestFailed, "account_creation_fail"},
    {200, "account_creation_success", kReplySuccess},
    {400, "password_fail"},
    {401, nullptr},
    {472, "user_reg_error_already_reg"},
    {500, nullptr, kServerError},
};

}  // namespace

CCreateUserDlg::CCreateUserDlg(QWidget* parent) : CServiceDialog(parent) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GetText(QStringLiteral("account_create"), kLable));
    dialogkit::Skin(this);
    setFixedSize(400, 170);

    const QList<QWidget*> labels = {
        Static(this, kIdEmailLabel, GetText(QStringLiteral("email"), kLable), {20, 20, 130, 24}),
        Static(this, kIdPasswordLabel, GetText(QStringLiteral("password"), kLable),
               {20, 52, 130, 24}),
        Static(this, kIdConfirmLabel, GetText(QStringLiteral("password_confirm"), kLable),
               {20, 84, 130, 24})};
    email_ = new CVekEdit(kIdEmail, this);
    email_->setGeometry(154, 20, 226, 24);
    password_ = new CVekEdit(kIdPassword, this, kPasswordLimit, EditFilters::PrintableAscii);
    password_->setGeometry(154, 52, 226, 24);
    confirm_ = new CVekEdit(kIdConfirm, this, kPasswordLimit, EditFilters::PrintableAscii);
    confirm_->setGeometry(154, 84, 226, 24);
    for (CVekEdit* e : {password_, confirm_})
        e->setEchoMode(QLineEdit::Password);
    Button(this, this, IDOK, GetText(QStringLiteral("str_yes"), kLable), {130, 126, 120, 23});
    Button(this, this, IDCANCEL, GetText(QStringLiteral("str_no"), kLable), {260, 126, 120, 23});
    FitColumn(this, labels);
    email_->setFocus();
}

// Fills the fields without checking them; the checks wait for OK.
void CCreateUserDlg::SetInput(const QString& email, const QString& password,
                              const QString& confirm) {
    email_->setText(email);
    password_->setText(password);
    confirm_->setText(confirm);
}

void CCreateUserDlg::OnCommand(int id) {
    if (id != IDOK)
        return;
    const QString mail = email_->text();
    const QString pass = password_->text();
    const QString again = confirm_->text();
    // Emptiness is tested before length, so a blank password gets its own message and not the one
    // about 5 characters.
    if (pass.isEmpty() || again.isEmpty()) {
        ShowMessageKey(this, "empty_email_password");
        return;
    }
    if (!IsValidEmail(mail)) {
        ShowMessageKey(this, "email_type_fail");
        return;
    }
    if (pass.size() < kShortestPassword) {
        ShowMessageKey(this, "password_is_5_limit");
        return;
    }
    if (again != pass) {
        ShowMessageKey(this, "password_confirm_fail");
        return;
    }
    // Any result but Accepted ends the attempt with nothing sent and the fields left as they are.
    CUserWebDlg terms(this);
    if (ExecDialog(&terms) != QDialog::Accepted)
        return;

    // The e-mail and language go through UrlEncodeA because a raw & would start a new form field
    // and a raw + would be read as a space. The confirmation has done its work in the comparison
    // above and isn't sent.
    const QByteArray form = "email=" + UrlEncodeA(mail.toUtf8()) +
                            "&passwd=" + PasswordDigest(pass) +
                            "&mobile_lang=" + UrlEncodeA(GetLanguageCode().toUtf8());
    Send(AccountServerBase() + QStringLiteral("/app/user_add.php"), form, kCreateRows, {});
}

void CCreateUserDlg::OnDecision(const ReplyDecision& d, const ServiceReply& reply) {
    if (d.action == kServerError) {
        // The service answers 500 both for its own faults and for a confirmation mail it
        // could not send; only the body tells them apart.
        ShowMessageKey(this, reply.body.startsWith(kMailDown) ? "failed_to_send_confirm_mail"
                                                              : "error_server_error");
    } else if (d.action == kReplySuccess) {
        accept();
    }
}
