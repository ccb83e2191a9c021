/*
 * Shows the signed-in account's details as seven caption and value rows and fills them from a
 * single service request. The constructor lays out the rows and takes the email from the session;
 * the first show event sends the request, and OnDecision writes the other six values from the
 * reply. A value label is found by its control id minus kIdEmail, so the ids, the captions and the
 * row heights must keep the same order.
 */
#include "CUserInfoDlg.h"

#include <algorithm>

#include <QLabel>

#include "AccountInfo.h"
#include "controls/CVekBut.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"
#include "service/CloudSession.h"
#include "settings/Settings.h"

namespace {

const ReplyRow kInfoRows[] = {{200, nullptr, kReplySuccess}};
const ReplyOptions kInfoOptions{"account_info_fail", "account_info_fail"};

constexpr int kLabelX = 20;
constexpr int kLabelWidth = 230;
constexpr int kValueX = 258;
constexpr int kValueWidth = 360;
constexpr int kRowHeights[7] = {26, 44, 26, 44, 26, 26, 26};

}  // namespace

CUserInfoDlg::CUserInfoDlg(QWidget* parent, CloudSession& session)
    : CServiceDialog(parent), session_(session) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GetText(QStringLiteral("account_info"), kLable));
    dialogkit::Skin(this);

    static const char* const kLabels[7] = {
        "email",
        "accountinfo_live_usage",
        "live_view_add_on_remaining_time",
        "accountinfo_vod_usage",
        "accountinfo_cloud_usage",
        "registered_cameras_current_max",
        "accountinfo_joined_date",
    };
    int y = 20;
    for (int i = 0; i < 7; ++i) {
        auto* label =
            Static(this, kIdFirstLabel + i, GetText(QString::fromLatin1(kLabels[i]), kLable),
                   {kLabelX, y, kLabelWidth, kRowHeights[i]});
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        // A caption that wraps to more lines than the row has makes the row taller.
        const int height = std::max(kRowHeights[i], label->heightForWidth(kLabelWidth));
        label->resize(kLabelWidth, height);
        values_[i] = Static(this, kIdEmail + i, QString(), {kValueX, y, kValueWidth, height});
        values_[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Each row starts below the real height of the one before: a first row of 26 puts the
        // second at 20 + 26 + 8 = 54.
        y += height + 8;
    }
    values_[0]->setText(QString::fromUtf8(session_.email));
    Button(this, this, IDOK, GetText(QStringLiteral("str_yes"), kLable),
           {kValueX + kValueWidth - 120, y + 4, 120, 23});
    setFixedSize(kValueX + kValueWidth + 20, y + 4 + 23 + 20);
}

QString CUserInfoDlg::staticText(int id) const {
    // Id 1243 gives index 3, the VOD row; an id outside 1240..1246 gives an empty string.
    const int i = id - kIdEmail;
    return i >= 0 && i < 7 ? values_[i]->text() : QString();
}

void CUserInfoDlg::showEvent(QShowEvent* e) {
    CServiceDialog::showEvent(e);
    // The only request goes out as soon as the dialog is up.
    if (started_)
        return;
    // Set before sending, so hiding and showing the dialog again does not repeat the request.
    started_ = true;
    Send(WasUrl(session_, "/app/account_info.php"), SessionForm(session_), kInfoRows, kInfoOptions);
}

void CUserInfoDlg::OnCommand(int id) {
    if (id == IDOK)
        accept();
}

void CUserInfoDlg::OnDecision(const ReplyDecision& d, const ServiceReply& reply) {
    if (d.signsOut) {
        // The qualified call runs QDialog's own reject and skips any override of it.
        QDialog::reject();
        return;
    }
    if (d.action != kReplySuccess)
        return;
    const auto texts = ReadAccountInfo(reply.body);
    // An unreadable body leaves the six values as they were and the dialog open; the trace gets
    // the size, not the content.
    if (!texts) {
        Trace("CUserInfoDlg::OnDecision", __LINE__, "reply is not a JSON object (%d bytes)\n",
              static_cast<int>(reply.body.size()));
        return;
    }
    values_[kIdLive - kIdEmail]->setText(texts->live);
    values_[kIdTicket - kIdEmail]->setText(texts->ticket);
    values_[kIdVod - kIdEmail]->setText(texts->vod);
    values_[kIdCloud - kIdEmail]->setText(texts->cloud);
    values_[kIdCameras - kIdEmail]->setText(texts->cameras);
    values_[kIdJoined - kIdEmail]->setText(texts->joined);
}
