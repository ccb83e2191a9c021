/*
 * Holds the dialogs that register, rename, describe and share a camera. Registering and renaming
 * check their fields, build a form from the session and pass it to Send; the judged reply comes
 * back in OnDecision, which closes the dialog on success or on a lost sign-in and otherwise leaves
 * it open for another try. The privacy page is a widget inside a host dialog and handles its own
 * requests and replies, one at a time. The camera record is changed only after the service has
 * agreed, so it keeps matching what the service holds.
 */
#include "CDevAdminDlgs.h"

#include <QCheckBox>
#include <QLabel>

#include "CloudSession.h"
#include "controls/CVekBut.h"
#include "controls/CVekEdit.h"
#include "controls/DialogKit.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

namespace {

constexpr int kSignedOutOk = kReplyOwnAction;  // 401: close with OK and the signed-out mark

QString Lable(const char* key) {
    return GetText(QString::fromLatin1(key), kLable);
}

const char* OnOff(bool on) {
    return on ? "on" : "off";
}

// 200 and 401 carry the two actions that close the dialog; the other rows only give a message, and
// the typed values stay for correction.
const ReplyRow kRegisterRows[] = {
    {200, "camera_reg_success", kReplySuccess},
    {401, "other_user_using_msg", kSignedOutOk, true},
    {402, "maximum_number_of_cameras"},
    {420, "camera_reg_error_already_reg"},
    {421, "camera_reg_error_msg"},
    {447, "please_purchase_extra_camera_slot"},
};
const ReplyOptions kRegisterOptions{"camera_reg_fail", "camera_reg_error_msg"};

const ReplyRow kRenameRows[] = {
    {200, "camera_name_change_success", kReplySuccess},
    {401, "other_user_using_msg", kSignedOutOk, true},
    {420, "psn_invalid"},
};
const ReplyOptions kRenameOptions{"camera_name_change_fail",
                                  "camera_names_cannot_include_these_characters"};

// 200 has no message because two requests share this table: OnReply adds one for a save, while a
// GPS grant shows in the page itself.
const ReplyRow kPrivacyRows[] = {{200, nullptr, kReplySuccess}};
const ReplyOptions kPrivacyOptions{"camera_share_setting_fail", "camera_share_setting_fail"};

}  // namespace

// --- registration -------------------------------------------------------------------------

CDevRegDlg::CDevRegDlg(QWidget* parent, CloudSession* session)
    : CServiceDialog(parent), session_(session) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(Lable("new_camera_registration"));
    dialogkit::Skin(this);
    setFixedSize(440, 300);
    const QList<QWidget*> labels = {
        Static(this, 1247, Lable("serial_num"), {20, 20, 130, 24}),
        Static(this, 1248, Lable("cloud_secrite_num"), {20, 54, 130, 24})};
    serial_ = new CVekEdit(kIdSerial, this, 31);
    serial_->setGeometry(160, 20, 260, 24);
    code_ = new CVekEdit(kIdCloudCode, this, 31);
    code_->setGeometry(160, 54, 260, 24);
    QLabel* header = Static(this, 1240, Lable("warning_geo_info_usage_header"), {20, 96, 400, 22});
    header->setFont(::Skin::Get().boldFont());
    // The second round gives id 1242 at y 160, below the first text at y 120.
    for (int i = 0; i < 2; ++i) {
        QLabel* body =
            Static(this, 1241 + i,
                   Lable(i == 0 ? "warning_geo_info_usage_body1" : "warning_geo_info_usage_body2"),
                   {20, 120 + i * 40, 400, 38});
        body->setWordWrap(true);
    }
    shareGps_ = Check(this, kIdShareGps, Lable("share_gps"), {20, 204, 400, 22});
    auto* ok = Button(this, this, IDOK, Lable("options_register"), {180, 250, 115, 28});
    Button(this, this, IDCANCEL, Lable("str_no"), {305, 250, 115, 28});
    FitColumn(this, labels);
    FitColumn(this, {ok});
}

// Nothing is sent without a session, with an empty field, or before the user confirms the
// question.
void CDevRegDlg::OnCommand(int id) {
    if (id != IDOK || !session_)
        return;
    const QString psn = serial_->text();
    const QString code = code_->text();
    if (psn.isEmpty() || code.isEmpty()) {
        ShowMessageKey(this, "camera_reg_error_msg");
        return;
    }
    if (ShowMessage(this, GetText(QStringLiteral("do_you_want_to_register_camera"), kMessage),
                    MB_YESNO) != IDYES) {
        return;
    }
    // The typed values are escaped, so a character such as & in them cannot start a new form
    // field.
    const QByteArray form = SessionForm(*session_) + "&psn=" + UrlEncodeA(psn.toUtf8()) +
                            "&cldn=" + UrlEncodeA(code.toUtf8()) +
                            "&share_gps=" + OnOff(shareGps_->isChecked());
    Send(WasUrl(*session_, "/app/device_register2.php"), form, kRegisterRows, kRegisterOptions);
}

// Both outcomes close with OK, so the result code alone does not tell the opener whether the
// camera was registered or the sign-in was lost.
void CDevRegDlg::OnDecision(const ReplyDecision& d, const ServiceReply&) {
    if (d.action == kReplySuccess || d.action == kSignedOutOk)
        accept();
}

// --- renaming ----------------------------------------------------------------------------

CDevNameDlg::CDevNameDlg(QWidget* parent, CameraRecord* record, CloudSession* session)
    : CServiceDialog(parent), record_(record), session_(session) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GetText(QStringLiteral("rename"), kTooltip));
    dialogkit::Skin(this);
    setFixedSize(360, 130);
    name_ = new CVekEdit(kIdName, this, kNameLimit, EditFilters::CameraName);
    name_->setGeometry(20, 24, 320, 24);
    // Without a record the field starts empty, and OnCommand then ignores the OK button.
    name_->setText(record_ ? record_->dev_name : QString());
    Button(this, this, IDOK, Lable("str_yes"), {100, 80, 115, 28});
    Button(this, this, IDCANCEL, Lable("str_no"), {225, 80, 115, 28});
}

void CDevNameDlg::OnCommand(int id) {
    if (id != IDOK || !record_ || !session_)
        return;
    const QString name = name_->text();
    if (name.isEmpty()) {
        ShowMessageKey(this, "change_camera_name_message");
        return;
    }
    // Names run from 5 characters up to the field's limit of 30: "cam1" is refused, "cam12"
    // passes.
    if (name.size() <= 4) {
        ShowMessageKey(this, "camera_name_wrong");
        return;
    }
    // The service takes the name escaped per character (codes up to 255 as one %XX each, the
    // rest as their raw UTF-8 bytes) and at most 63 bytes of it. A longer one is refused here
    // rather than cut, which could split an escape or a character.
    const QByteArray encoded = UrlEncodeW(name).toUtf8();
    // Where each character becomes a three-byte escape, 21 characters make 63 bytes and pass; 22
    // make 66 and are refused, although the field itself takes 30.
    if (encoded.size() > kNameBytes) {
        ShowMessageKey(this, "camera_names_cannot_include_these_characters");
        return;
    }
    // Kept so that the record later gets exactly the name that was sent, not what the field holds
    // when the reply comes.
    sentName_ = name;
    // The name is already escaped and goes in as it is; escaping it again would turn each % into
    // %25.
    const QByteArray form = SessionForm(*session_) + "&psn=" + UrlEncodeA(record_->psn.toUtf8()) +
                            "&dev_name=" + encoded;
    Send(WasUrl(*session_, "/app/device_change_name.php"), form, kRenameRows, kRenameOptions);
}

// A lost sign-in also closes the dialog, but leaves the old name in the record. record_ cannot be
// null here, since OnCommand sends nothing without one.
void CDevNameDlg::OnDecision(const ReplyDecision& d, const ServiceReply&) {
    if (d.action == kReplySuccess) {
        record_->dev_name = sentName_;
        accept();
    } else if (d.action == kSignedOutOk) {
        accept();
    }
}

// --- details -----------------------------------------------------------------------------

CDevInfoDlg::CDevInfoDlg(QWidget* parent, const CameraRecord& record)
    : MessageWindow<QDialog>(parent) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    setWindowTitle(GetText(QStringLiteral("camera_info"), kTooltip));
    dialogkit::Skin(this);
    setFixedSize(400, 200);
    // labels and values run in parallel: entry i of both makes row i, so a new row needs an entry
    // in each and a higher loop count.
    const char* labels[] = {"fw_upgrade_model_name", "camera_name", "serial_num",
                            "fw_upgrade_firmware_version"};
    const QString values[] = {record.model, record.dev_name, record.psn, record.fw_ver};
    QList<QWidget*> column;
    // Rows are 30 apart. The last one, i = 3, sits at y 110 with label id 1250 and value id 1243,
    // so the two id ranges do not meet.
    for (int i = 0; i < 4; ++i) {
        column << Static(this, 1247 + i, Lable(labels[i]), {20, 20 + i * 30, 150, 24});
        Static(this, 1240 + i, values[i], {180, 20 + i * 30, 200, 24});
    }
    Button(this, this, IDOK, QStringLiteral("OK"), {265, 150, 115, 28});
    FitColumn(this, column);
}

LRESULT CDevInfoDlg::OnMessage(Message& m) {
    if (m.msg == WM_COMMAND && (m.wParam == IDOK || m.wParam == IDCANCEL))
        done(m.wParam == IDOK ? Accepted : Rejected);
    return 0;
}

// --- privacy page ------------------------------------------------------------------------

LRESULT CDevPageHost::OnMessage(Message& m) {
    if (m.msg == WM_CLOSE)
        reject();
    return 0;
}

// The record is read right away and must not be null; session and host are used later without a
// test, so all three have to outlive the page.
CSetPriDlg::CSetPriDlg(CDevPageHost* parent, CameraRecord* record, CloudSession* session)
    : MessageWindow<QWidget>(parent), host_(parent), record_(record), session_(session) {
    using namespace dialogkit;
    setObjectName(QString::number(kTemplateId));
    // The order video, audio, name is shared by keys, values, boxes_ and the ids from kIdVideo on;
    // OnBoxChanged, OnSave and OnReply rely on it by index.
    const char* keys[] = {"share_video", "share_audio", "share_dev_name"};
    const int values[] = {record_->share_video, record_->share_audio, record_->share_dev_name};
    for (int i = 0; i < 3; ++i) {
        boxes_[i] = Check(this, kIdVideo + i, Lable(keys[i]), {20, 20 + i * 28, 360, 22});
        boxes_[i]->setChecked(values[i] != 0);
        // clicked comes only from the user, not from setChecked, so the audio box cleared in
        // OnBoxChanged does not call back into it.
        connect(boxes_[i], &QCheckBox::clicked, this, [this, i] { OnBoxChanged(i == 0); });
    }
    // Audio can be shared only together with video.
    boxes_[1]->setEnabled(boxes_[0]->isChecked());
    // Two lines' room for the state and the warnings: most languages need them.
    gpsState_ = Static(this, kIdGpsState, QString(), {20, 104, 272, 40});
    gpsState_->setWordWrap(true);
    allow_ = Button(this, this, kIdAllow, Lable("allow"), {300, 111, 80, 26});
    for (int i = 0; i < 2; ++i) {
        QLabel* warning = Static(
            this, 1241 + i,
            Lable(i == 0 ? "camera_privacy_settings_warning1" : "camera_privacy_settings_warning2"),
            {20, 152 + i * 42, 360, 40});
        warning->setWordWrap(true);
    }
    ok_ = Button(this, this, IDOK, Lable("str_yes"), {140, 248, 115, 28});
    Button(this, this, IDCANCEL, Lable("str_no"), {265, 248, 115, 28});
    FitColumn(this, {allow_});
    ok_->setEnabled(false);
    ShowGpsState();
}

// The allow button is shown only while the grant is missing; the page offers no way to take a
// grant back.
void CSetPriDlg::ShowGpsState() {
    const bool allowed = record_->share_gps != 0;
    gpsState_->setText(
        Lable(allowed ? "dashcam_gps_is_allowed_by_app" : "dashcam_gps_is_not_allowed_by_app"));
    allow_->setVisible(!allowed);
}

// Unticking video also clears and locks audio. Ticking video again unlocks audio but does not
// bring its tick back.
void CSetPriDlg::OnBoxChanged(bool videoClicked) {
    if (videoClicked) {
        boxes_[1]->setEnabled(boxes_[0]->isChecked());
        if (!boxes_[0]->isChecked())
            boxes_[1]->setChecked(false);
    }
    // Compared with the record rather than noted per click, so undoing a change by hand turns the
    // OK button off again. With video and audio both shared, unticking and reticking video still
    // counts as a change, because audio stays cleared.
    changed_ = boxes_[0]->isChecked() != (record_->share_video != 0) ||
               boxes_[1]->isChecked() != (record_->share_audio != 0) ||
               boxes_[2]->isChecked() != (record_->share_dev_name != 0);
    ok_->setEnabled(changed_);
}

// Starts one request for either a save or a grant. busy_ is set only once the request has started;
// from then on OnMessage ignores the page's buttons, cancel included.
void CSetPriDlg::Send(const char* path, const QByteArray& form) {
    BeginWait(this);
    const uint32_t error = StartServiceRequest(HttpMain, this, WasUrl(*session_, path), form);
    if (error != 0) {
        // Cleared when the start fails, or the reply to a later save would be taken for a GPS
        // grant.
        gpsGrantPending_ = false;
        ShowReplyMessage(this, JudgeReply(error, 0, kPrivacyRows, kPrivacyOptions));
        return;
    }
    busy_ = true;
}

// Sends all three settings each time, not just the changed ones.
void CSetPriDlg::OnSave() {
    const QByteArray form = SessionForm(*session_) + "&psn=" + UrlEncodeA(record_->psn.toUtf8()) +
                            "&video=" + OnOff(boxes_[0]->isChecked()) +
                            "&audio=" + OnOff(boxes_[1]->isChecked()) +
                            "&dev_name=" + OnOff(boxes_[2]->isChecked());
    Send("/app/sharing_settings.php", form);
}

void CSetPriDlg::OnAllow() {
    // Set before Send, which clears it again if the request does not start.
    gpsGrantPending_ = true;
    Send("/app/gps_agree_set.php",
         SessionForm(*session_) + "&psn=" + UrlEncodeA(record_->psn.toUtf8()));
}

void CSetPriDlg::OnReply(Message& m) {
    const auto own = TakeOwnReply(m, busy_);
    if (!own)
        return;
    const ServiceReply& reply = *own;
    // Tells which of the two requests this reply answers. It is read and cleared at once, so none
    // of the exits below can leave it set for the next one.
    const bool grant = gpsGrantPending_;
    gpsGrantPending_ = false;
    ReplyDecision d = JudgeReply(reply.error, reply.status, kPrivacyRows, kPrivacyOptions);
    if (d.action == kReplySuccess && !grant)
        d.key = "camera_share_info_save_success";
    ShowReplyMessage(this, d);
    // The mark is set before the close is posted, so it is in place when the host's dialog ends.
    // The record stays as it was.
    if (d.signsOut) {
        host_->MarkSignedOut();
        PostMessage(host_, WM_CLOSE);
        return;
    }
    if (d.action != kReplySuccess)
        return;
    // A grant touches only the GPS value; box changes not yet saved remain, and so does the state
    // of the OK button.
    if (grant) {
        record_->share_gps = 1;
        ShowGpsState();
        return;
    }
    // The saved ticks become the new base for OnBoxChanged. The page stays open, with nothing left
    // to save.
    record_->share_video = boxes_[0]->isChecked();
    record_->share_audio = boxes_[1]->isChecked();
    record_->share_dev_name = boxes_[2]->isChecked();
    changed_ = false;
    ok_->setEnabled(false);
}

LRESULT CSetPriDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            if (busy_)
                return 0;
            // OK counts only with something to save. Cancel goes to the host, since the page is a
            // plain widget and cannot end the dialog itself.
            if (m.wParam == IDOK && changed_)
                OnSave();
            else if (m.wParam == kIdAllow)
                OnAllow();
            else if (m.wParam == IDCANCEL)
                PostMessage(host_, WM_CLOSE);
            return 0;
        case WM_HTTP_RESULT:
            OnReply(m);
            return 0;
        default:
            return 0;
    }
}
