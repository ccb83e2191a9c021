#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "CameraList.h"
#include "SignIn.h"
#include "platform/WinMessage.h"

class QCheckBox;
class CVekEdit;
struct CloudSession;

// The sign-in dialog (template 314). Ends with OK only after a successful sign-in and the first
// camera-list fetch; the opener then takes the account values and the camera list.
class CCloudLoginDlg : public MessageWindow<QDialog> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 314;
    static constexpr int kIdEmail = 1210;
    static constexpr int kIdPassword = 1211;
    static constexpr int kIdEmailLabel = 1247;
    static constexpr int kIdPasswordLabel = 1248;
    static constexpr int kIdCreateAccount = 1107;
    static constexpr int kIdPasswordReset = 1101;
    static constexpr int kIdSave = 1229;

    enum Pending : uint8_t { kDevList = 0, kSignIn = 1, kReset = 2, kIdle = 0xFF };

    explicit CCloudLoginDlg(QWidget* parent);

    // Opens account creation (button 1107) modally over the dialog. The creation dialog lives
    // with the other account dialogs, above this module, so the opener hands it in.
    using CreateAccountOpener = std::function<void(QWidget* parent)>;
    void SetCreateAccountOpener(CreateAccountOpener opener) { createAccount_ = std::move(opener); }

    // Filled by the opener before the dialog is shown.
    void SetCredentials(const QString& email, const QString& password, bool save);
    // The saved sign-in, offered only when its password was saved too: an e-mail alone stays
    // out of the dialog.
    void OfferSavedSignIn(const CloudSession& session);

    QString email() const;
    QString password() const;
    bool saveTicked() const;
    const LoginReply& account() const { return account_; }
    std::unique_ptr<CameraList> TakeCameraList() { return std::move(list_); }
    int pending() const { return pending_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void reject() override;

private:
    void OnSignIn();
    void OnPasswordReset();
    void SendSignIn(const std::optional<QByteArray>& logoutId);
    void FetchCameraList();
    void OnReply(Message& m);
    void OnSignInSuccess(const QByteArray& body);
    void OnForcedLogout(const QByteArray& body);

    CVekEdit* email_ = nullptr;
    CVekEdit* password_ = nullptr;
    QCheckBox* save_ = nullptr;
    uint8_t pending_ = kIdle;
    QByteArray emailUtf8_;  // of the request under way
    LoginReply account_;
    std::unique_ptr<CameraList> list_;
    CreateAccountOpener createAccount_;
};
