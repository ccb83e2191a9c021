#pragma once

#include "service/CServiceDialog.h"

struct CloudSession;
class CVekEdit;

// Password change (template 316) for the signed-in account. On success the session takes the
// new token and password. A 401 ends it with the signed-out mark: the opener then signs out.
class CUserPwdDlg : public CServiceDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 316;
    static constexpr int kIdOld = 1210;
    static constexpr int kIdNew = 1211;
    static constexpr int kIdConfirm = 1212;
    static constexpr int kIdOldLabel = 1247;
    static constexpr int kIdNewLabel = 1248;
    static constexpr int kIdConfirmLabel = 1249;
    static constexpr int kIdChange = 1101;

    CUserPwdDlg(QWidget* parent, CloudSession& session);

    void SetInput(const QString& current, const QString& fresh, const QString& confirm);

protected:
    void OnCommand(int id) override;
    void OnDecision(const ReplyDecision& d, const ServiceReply& reply) override;

private:
    void TakeNewToken(const QByteArray& token);

    CloudSession& session_;
    CVekEdit* old_ = nullptr;
    CVekEdit* new_ = nullptr;
    CVekEdit* confirm_ = nullptr;
    QString sentPassword_;  // the new password of the request under way
};
