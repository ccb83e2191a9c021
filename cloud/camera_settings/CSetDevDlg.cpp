/*
 * Runs the dialog's exchange with the camera as a chain of steps. Showing the dialog sends
 * kVersion, whose good reply leads to kConfig; later the editor's WM_SETUPCHANGED brings the
 * edited text and starts kUpload, followed by kReboot. Send starts a step and OnReply decides from
 * step_ and the status whether to go on, report or close. busy_ covers a single request, while
 * waiting_ covers the wait state, which stays on from one step to the next.
 */
#include "camera_settings/CSetDevDlg.h"

#include <QTabWidget>

#include "camera_settings/CSetFwDlg.h"
#include "controls/DialogKit.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "service/CameraList.h"
#include "service/CloudSession.h"
#include "service/ReplyMessage.h"
#include "service/ServiceRequest.h"
#include "settings/Settings.h"

namespace {

constexpr int kInset = 12;
constexpr int kWidth = 660;
constexpr int kHeight = 640;

}  // namespace

// record and session are kept as plain pointers and used without a null check when the addresses
// are built, so both must be valid for as long as the dialog lives.
CSetDevDlg::CSetDevDlg(QWidget* parent, CameraRecord* record, CloudSession* session)
    : CDevPageHost(parent), record_(record), session_(session) {
    setWindowTitle(GetText(QStringLiteral("camera_setting"), kTooltip));
    dialogkit::Skin(this);
    setFixedSize(kWidth, kHeight);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QString::number(kIdTabs));
    tabs_->setGeometry(kInset, kInset, kWidth - 2 * kInset, kHeight - 2 * kInset);
    privacy_ = new CSetPriDlg(this, record_, session_);
    tabs_->addTab(privacy_, GetText(QStringLiteral("camera_share_setting"), kLable));
    tabs_->setCurrentIndex(0);
    // The editor waits, hidden, for the camera's file; its tab appears when the file has come.
    editor_ = new CSetFwDlg(this, this);
    editor_->hide();
    // Connected last, so the signal Qt sends for the first tab does not reach OnTabChanged.
    connect(tabs_, &QTabWidget::currentChanged, this, &CSetDevDlg::OnTabChanged);
}

// The exchange starts once the dialog is on screen, so the wait can capture the mouse.
void CSetDevDlg::showEvent(QShowEvent* e) {
    CDevPageHost::showEvent(e);
    // A dialog can be shown more than once; the mark keeps the exchange from starting again.
    if (!started_) {
        started_ = true;
        Send(kVersion, ConfigUrl("version.bin"));
    }
}

// HttpMain is shared with the rest of the program, so it is closed only while this dialog's own
// request is under way.
CSetDevDlg::~CSetDevDlg() {
    if (busy_)
        WHttpClose(&HttpMain);  // the reply would come to a window that is gone
    EndWaitState();
}

bool CSetDevDlg::editorShown() const {
    return tabs_->indexOf(editor_) >= 0;
}

// The values are percent-encoded, so nothing in an address, e-mail or serial number can change
// what the request asks for.
QString CSetDevDlg::ConfigUrl(const char* fileName) const {
    return RelayUrl(*record_, "/proc/get_config") + u'?' +
           QString::fromLatin1(
               CameraFileForm(*session_, record_->psn, QString::fromLatin1(fileName)));
}

// uploadText is appended as it is, so it must come already percent-encoded.
QString CSetDevDlg::UploadUrl(const QByteArray& uploadText) const {
    return RelayUrl(*record_, "/proc/set_config") + u'?' +
           QString::fromLatin1(
               CameraFileForm(*session_, record_->psn, QStringLiteral("config.ini")) +
               "&data=" + uploadText);
}

QString CSetDevDlg::RebootUrl() const {
    return RelayUrl(*record_, "/proc/device_reboot") + u'?' +
           QString::fromLatin1(CameraFileForm(*session_, record_->psn));
}

// step_ is set before anything can fail, because the error branch below judges by the new step.
// longQuery is written on each call, so the reboot request after an upload turns it off again.
void CSetDevDlg::Send(Step step, const QString& url, bool longQuery) {
    step_ = step;
    // A follow-up step finds the wait already on and must not begin it twice, since EndWaitState
    // ends it once.
    if (!waiting_) {
        BeginWait(this);
        waiting_ = true;
    }
    // The settings file travels in the query, which may be longer than other requests'.
    HttpMain.longQuery = longQuery;
    const uint32_t error = StartServiceRequest(HttpMain, this, url);
    if (error != 0) {
        // Judged at once as a failed request.
        HttpMain.longQuery = false;
        busy_ = false;
        EndWaitState();
        // kUpload and kReboot are the saving half of the steps. A failed fetch is silent and just
        // leaves the editor's tab out.
        if (step_ >= kUpload)
            ShowMessageKey(this, "set_camera_setting_info_fail");
        return;
    }
    busy_ = true;
}

// May be called at any time: the mark makes a second call do nothing.
void CSetDevDlg::EndWaitState() {
    if (waiting_) {
        EndWait(this);
        waiting_ = false;
    }
}

// The branches that start a next step return with the wait still on. The others end it before they
// show a message or close the dialog. A null key at the end means that nothing is shown.
void CSetDevDlg::OnReply(Message& m) {
    const auto own = TakeOwnReply(m, busy_);
    if (!own)
        return;
    const ServiceReply& reply = *own;
    const char* key = nullptr;
    // A connection that ended without any reply (status 0) failed as much as one that broke
    // off with an error: after a save the user must hear that the camera didn't get the file.
    if (reply.error != 0 || reply.status == 0) {
        if (step_ >= kUpload)
            key = "set_camera_setting_info_fail";
    } else {
        switch (reply.status) {
            case 200:
                switch (step_) {
                    // The version details reach the editor before config.ini is even asked for, so
                    // they are there when StoreConfigFile runs.
                    case kVersion:
                        editor_->ParseVersionInfo(reply.body);
                        Send(kConfig, ConfigUrl("config.ini"));
                        return;
                    // The editor's tab goes in only if the file could be stored; otherwise the
                    // privacy page stays the only one.
                    case kConfig:
                        EndWaitState();
                        if (!editor_->StoreConfigFile(reply.body)) {
                            ShowMessageKey(this, "conf_file_error");
                            return;
                        }
                        tabs_->insertTab(1, editor_,
                                         GetText(QStringLiteral("FW_SETTING_TITLE"), kLable));
                        return;
                    // A stored file is not the end: the camera is asked to reboot under the same
                    // wait.
                    case kUpload:
                        Send(kReboot, RebootUrl());
                        return;
                    // Only kReboot is left here, so the save is complete and the dialog closes.
                    default:
                        EndWaitState();
                        ShowMessageKey(this, "device_reboot_msg");
                        accept();
                        return;
                }
            // The mark is set before closing, so that whoever opened the dialog can read
            // signedOut() afterwards and end the session.
            case 401:
                EndWaitState();
                MarkSignedOut();
                ShowMessageKey(this, "other_user_using_msg");
                accept();
                return;
            // These are reported only for a save, while the statuses from 420 on that have a text
            // are reported at any step.
            case 400:
            case 409:
            case 423:
            case 424:
                if (step_ >= kUpload)
                    key = "set_camera_setting_info_fail";
                break;
            case 420:
                key = "can_not_camera_setting_msg";
                break;
            case 421:
                key = "camera_busy";
                break;
            case 422:
                key = "conf_file_error";
                break;
            case 450:
                key = "camera_reg_count_over";
                break;
            case 500:
                key = "error_server_error";
                break;
            case 503:
                key = "server_check";
                break;
            default:
                break;
        }
    }
    EndWaitState();
    if (key)
        ShowMessageKey(this, key);
}

// Takes ownership of the posted text, which is freed on return in every case. A text that comes
// while a request is under way is dropped, as only one may run.
void CSetDevDlg::OnSetDev(Message& m) {
    const std::unique_ptr<QByteArray> text = m.take<QByteArray>();
    if (!text || text->isEmpty()) {
        Trace("CSetDevDlg::OnSetDev", __LINE__, "for set config.ini, make failed\n");
        return;
    }
    if (busy_)
        return;
    Send(kUpload, UploadUrl(*text), true);
}

// Asks nothing of the user: unsaved edits bring a message and a refusal.
bool CSetDevDlg::MayLeaveEditor() {
    if (!editor_->HasChanges())
        return true;
    ShowMessageKey(this, "wifi_config_checking_needed");
    return false;
}

// Qt reports the change after it has happened, so leaving the editor is undone rather than
// prevented. shownTab_ still holds 1 then, and blocking the signals keeps setCurrentIndex from
// calling back in here.
void CSetDevDlg::OnTabChanged(int index) {
    if (index == 0 && shownTab_ == 1 && editorShown() && !MayLeaveEditor()) {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(1);
        return;
    }
    shownTab_ = index;
}

void CSetDevDlg::reject() {
    // A reply under way belongs to this dialog; and unsaved edits need the user's decision.
    if (busy_)
        return;
    // Once signed out, the edits can't hold the dialog open. accept() does not come through here,
    // so the closing steps in OnReply skip these checks.
    if (!signedOut() && tabs_->currentWidget() == editor_ && !MayLeaveEditor())
        return;
    QDialog::reject();
}

LRESULT CSetDevDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_HTTP_RESULT:
            OnReply(m);
            return 0;
        // Here the message carries the editor's finished file, to be sent to the camera.
        case WM_SETUPCHANGED:
            OnSetDev(m);
            return 0;
        default:
            return CDevPageHost::OnMessage(m);
    }
}

// Lets the caller open the dialog through its base type, without knowing this class.
CDevPageHost* MakeCameraSettingsDialog(QWidget* parent, CameraRecord* record,
                                       CloudSession* session) {
    return new CSetDevDlg(parent, record, session);
}
