#pragma once

#include "service/CServiceDialog.h"

class CVekEdit;

// Account creation (template 315): e-mail, password and confirmation, then the terms agreement,
// then the request to the account server. Ends with OK after a successful creation.
class CCreateUserDlg : public CServiceDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 315;
    static constexpr int kIdEmail = 1210;
    static constexpr int kIdPassword = 1211;
    static constexpr int kIdConfirm = 1212;
    static constexpr int kIdEmailLabel = 1247;
    static constexpr int kIdPasswordLabel = 1248;
    static constexpr int kIdConfirmLabel = 1249;

    explicit CCreateUserDlg(QWidget* parent);

    void SetInput(const QString& email, const QString& password, const QString& confirm);

protected:
    void OnCommand(int id) override;
    void OnDecision(const ReplyDecision& d, const ServiceReply& reply) override;

private:
    CVekEdit* email_ = nullptr;
    CVekEdit* password_ = nullptr;
    CVekEdit* confirm_ = nullptr;
};
