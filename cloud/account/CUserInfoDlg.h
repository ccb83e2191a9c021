#pragma once

#include "service/CServiceDialog.h"

struct CloudSession;
class QLabel;

// Account information (template 324): usage and limits of the signed-in account, fetched as
// soon as the dialog opens. A 401 ends it with the signed-out mark: the opener then signs out.
class CUserInfoDlg : public CServiceDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 324;
    static constexpr int kIdEmail = 1240;
    static constexpr int kIdLive = 1241;
    static constexpr int kIdTicket = 1242;
    static constexpr int kIdVod = 1243;
    static constexpr int kIdCloud = 1244;
    static constexpr int kIdCameras = 1245;
    static constexpr int kIdJoined = 1246;
    static constexpr int kIdFirstLabel = 1247;  // 1247..1253

    CUserInfoDlg(QWidget* parent, CloudSession& session);

    // The text of one of the statics 1240..1246.
    QString staticText(int id) const;

protected:
    void showEvent(QShowEvent* e) override;
    void OnCommand(int id) override;
    void OnDecision(const ReplyDecision& d, const ServiceReply& reply) override;

private:
    CloudSession& session_;
    QLabel* values_[7] = {};  // 1240..1246
    bool started_ = false;
};
