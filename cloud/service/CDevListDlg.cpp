/*
 * Shows the account's cameras as rows and turns clicks, menu choices and server replies into
 * messages to the main view. The list itself comes in through SetList; each row carries just a
 * psn, which is looked up in that list whenever a record is needed. Refresh and unregister share
 * one request slot: busy_ blocks a second request and pending_ tells OnReply which of the two was
 * answered. filling_ mutes OnRowSelected while the code itself changes the rows. live_ holds the
 * state of the Live View button and is kept apart from the selection.
 */
#include "CDevListDlg.h"

#include <QPainter>
#include <memory>

#include "CDevAdminDlgs.h"
#include "CloudSession.h"
#include "DevListReader.h"
#include "ReplyMessage.h"
#include "ServiceRequest.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"
#include "skin/Palette.h"

namespace {

constexpr int kRefreshIcon = 14;
constexpr int kLiveIcon = 17;
constexpr int kRegisterIcon = 20;
constexpr int kViewIcon = 23;
constexpr int kSwitchWidth = 80;
constexpr int kButtonHeight = 23;

// OnReply compares the decision's action with this value, so it has to stay distinct from
// kReplySuccess.
constexpr int kSignOut = kReplyOwnAction;

const ReplyRow kRows[] = {{401, "other_user_using_msg", kSignOut}};
const ReplyOptions kRefreshOptions{"get_camera_list_fail", "get_camera_list_fail"};
const ReplyOptions kUnregisterOptions{"camera_delete_fail", "camera_delete_invalid_param_fail"};

// The two-argument arg() fills both places in one pass, so a camera name that itself contains "%2"
// is shown as it is. Name "Front" with model "X1" gives "Front [ X1 ]".
QString RowText(const CameraRecord& r) {
    return QStringLiteral("%1 [ %2 ]").arg(r.dev_name, r.model);
}

// The caption names the view a click leads to, not the one in use: with ownView at 1 the button
// reads "Public".
QString ViewCaption(int ownView) {
    return ownView ? QStringLiteral("Public") : QStringLiteral("My Cam");
}

}  // namespace

CDevListDlg::CDevListDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    setAttribute(Qt::WA_OpaquePaintEvent);

    list_ = new CVekListCtrl(kIdList, this);
    list_->setOwner(this);
    list_->InsertColumn(0, HeadingText(), Qt::AlignLeft, 100);
    connect(list_, &CVekListCtrl::selectedRowChanged, this, &CDevListDlg::OnRowSelected);
    connect(list_, &CVekListCtrl::rowDoubleClicked, this, &CDevListDlg::OnRowDoubleClicked);

    menu_ = new CVekMenu(this, 4, kMenuSetting);
    menu_->setOwner(this);
    list_->SetPopupMenu(menu_);

    refresh_ = new CVekTextBut(kIdRefresh, this, QStringLiteral("Refresh"), kRefreshIcon);
    liveView_ = new CVekTextBut(kIdLiveView, this, QStringLiteral("Live View"), kLiveIcon);
    viewSwitch_ = new CVekTextBut(kIdViewSwitch, this, ViewCaption(0), kViewIcon);
    register_ = new CVekTextBut(kIdRegister, this, QString(), kRegisterIcon);
    for (CVekTextBut* b : {refresh_, liveView_, viewSwitch_, register_}) {
        b->setOwner(this);
        b->setEnabled(false);
    }
    // Has to come last: it writes to list_, menu_ and register_ and then lays out all the buttons,
    // so every child must exist by now.
    ResetHeaderTexts();
}

// Without a list both numbers are 0. Three cameras with a limit of 5 give "(3/5)" after the
// translated text.
QString CDevListDlg::HeadingText() const {
    const int count = cameras_ ? cameras_->count() : 0;
    const int limit = cameras_ ? cameras_->limit : 0;
    return GetText(QStringLiteral("my_camera"), kTooltip) +
           QStringLiteral(" (%1/%2)").arg(count).arg(limit);
}

void CDevListDlg::ResetHeaderTexts() {
    RefreshHeading();
    register_->setText(GetText(QStringLiteral("new_camera_registration"), kLable));
    // The keys follow the order of the kMenu constants, which count up from the kMenuSetting value
    // handed to the menu. A new or moved item needs the keys, the constants and the count of 4
    // changed together.
    const char* keys[] = {"camera_setting", "camera_info", "rename", "unregister_camera"};
    for (int i = 0; i < 4; ++i)
        menu_->setItemText(i, GetText(QString::fromLatin1(keys[i]), kTooltip));
    DoLayout();
}

void CDevListDlg::RefreshHeading() {
    list_->SetColumnText(0, HeadingText());
}

void CDevListDlg::SetList(CameraList* list, int enabled) {
    cameras_ = list;
    for (CVekTextBut* b : {refresh_, viewSwitch_, register_})
        b->setEnabled(enabled != 0);
    // Until the first layout has run, the stored pointer and the button states are enough:
    // DoLayout fills the rows from cameras_ itself.
    if (!laidOut_)
        return;
    RefreshHeading();
    FillRows();
    // A signed-in account with at least one camera starts in its own view; an empty list or a
    // signed-out pane starts with 0.
    ownView_ = (enabled && cameras_ && cameras_->count() > 0) ? 1 : 0;
    viewSwitch_->setText(ViewCaption(ownView_));
    if (!enabled)
        liveView_->setEnabled(false);
    PlaceViewSwitch();
}

// Goes by the psn stored in the row, not by the row number, so a row still finds its camera when
// rows and records are not in step. Row -1, a missing list and an unknown psn give null.
const CameraRecord* CDevListDlg::RecordOfRow(int row) const {
    if (!cameras_ || row < 0)
        return nullptr;
    const QString psn = list_->GetItemData(row).toString();
    for (const CameraRecord& r : cameras_->records) {
        if (r.psn == psn)
            return &r;
    }
    return nullptr;
}

void CDevListDlg::FillRows() {
    // SetSelectedRow and the deletions below may emit selectedRowChanged; while this flag is set
    // OnRowSelected ignores it, so a refill posts no selection to the main view.
    filling_ = true;
    const int before = selectedRow_;
    list_->setUpdatesEnabled(false);
    selectedRow_ = -1;
    list_->SetMenuRow(-1);
    list_->DeleteAllItems();
    // With no list the remembered psn goes too, so the next list starts without a selected row.
    if (!cameras_)
        selectedPsn_.clear();
    if (cameras_) {
        for (int i = 0; i < cameras_->count(); ++i) {
            const CameraRecord& r = cameras_->records[static_cast<size_t>(i)];
            const int row = list_->InsertItem(i, RowText(r), r.active ? 1 : 0);
            list_->SetItemData(row, r.psn);
            // The selection follows the camera, not the position: if the selected psn was in row 2
            // and the new list has it first, selectedRow_ becomes 0. If it is gone, selectedRow_
            // stays -1.
            if (!selectedPsn_.isEmpty() && r.psn == selectedPsn_)
                selectedRow_ = row;
        }
    }
    list_->SetSelectedRow(selectedRow_);
    list_->setUpdatesEnabled(true);
    if (before != selectedRow_)
        list_->viewport()->update();
    filling_ = false;
}

// Kind 0 reports a changed selection and kind 1 a change of live view. A message without a record
// means that nothing is selected, or that live view was turned off.
void CDevListDlg::PostSelection(WPARAM kind, const CameraRecord* record) {
    if (record) {
        PostMessageWith(mainView_, WM_DEVSEL, kind, 0, *record);
    } else {
        PostMessage(mainView_, WM_DEVSEL, kind, 0);
    }
}

void CDevListDlg::ClearSelectionAndNotify() {
    selectedRow_ = -1;
    selectedPsn_.clear();
    // While live view is on the button stays enabled, so that it can still be turned off with no
    // camera selected.
    if (!live_)
        liveView_->setEnabled(false);
    PostSelection(0, nullptr);
}

void CDevListDlg::DropSelection() {
    ClearSelectionAndNotify();
    liveView_->setEnabled(false);
    filling_ = true;
    list_->SetSelectedRow(-1);
    filling_ = false;
}

void CDevListDlg::OnRowSelected(int row) {
    if (filling_ || row < 0)
        return;
    const CameraRecord* record = RecordOfRow(row);
    if (!record) {
        DropSelection();
        return;
    }
    // A repeated signal for the row already selected is not posted again, but the button below is
    // still brought up to date with the camera's online state.
    if (row != selectedRow_) {
        selectedRow_ = row;
        selectedPsn_ = record->psn;
        PostSelection(0, record);
    }
    if (!live_)
        liveView_->setEnabled(record->active != 0);
}

void CDevListDlg::OnRowDoubleClicked(int row) {
    const CameraRecord* record = RecordOfRow(row);
    if (!record) {
        // A row without a camera, or the empty space below the rows.
        DropSelection();
        return;
    }
    if (!record->active)
        return;
    // With live view already on, the marker stays as it is and the post below just names the
    // camera to show now.
    if (!live_) {
        live_ = 1;
        liveView_->setToggled(true);
        liveView_->setEnabled(true);
    }
    PostSelection(1, record);
}

void CDevListDlg::OnLiveView() {
    live_ = live_ ? 0 : 1;
    liveView_->setToggled(live_ != 0);
    if (live_) {
        PostSelection(1, RecordOfRow(selectedRow_));
        return;
    }
    // Turning off is posted without a record. Afterwards the button has to follow the selection
    // again, since its state was left alone while live view was on; an offline or missing camera
    // disables it.
    PostSelection(1, nullptr);
    const CameraRecord* record = RecordOfRow(selectedRow_);
    liveView_->setEnabled(record && record->active);
}

// Posts nothing, unlike OnLiveView: the change came from outside this pane, so only the button and
// live_ catch up.
void CDevListDlg::ClearLiveMarker() {
    live_ = 0;
    liveView_->setToggled(false);
    const CameraRecord* record = RecordOfRow(selectedRow_);
    liveView_->setEnabled(record && record->active);
}

void CDevListDlg::SetLiveMarker() {
    live_ = 1;
    liveView_->setToggled(true);
    liveView_->setEnabled(true);
}

void CDevListDlg::OnViewSwitch() {
    ownView_ = ownView_ ? 0 : 1;
    viewSwitch_->setText(ViewCaption(ownView_));
    PlaceViewSwitch();
    PostMessage(mainView_, WM_SETUPCHANGED, 0, ownView_);
}

void CDevListDlg::OnRefresh() {
    if (busy_ || !session_)
        return;
    BeginWait(this);
    // OnReply picks the message texts and the follow-up step by this value, so it must not change
    // until the reply is in; the busy_ checks here and in Unregister see to that.
    pending_ = kRefresh;
    const QString url = WasUrl(*session_, "/app/device_list.php");
    const QByteArray form = SessionForm(*session_);
    const uint32_t error = StartServiceRequest(HttpMain, this, url, form);
    if (error != 0) {
        ShowReplyMessage(this, JudgeReply(error, 0, kRows, kRefreshOptions));
        return;
    }
    // Set only once the request has started. After a failed start no reply would come to end the
    // busy state, and the pane would refuse further requests.
    busy_ = true;
}

void CDevListDlg::OnMenu(int command) {
    // Commands act on the row the menu was opened for, which need not be the selected one.
    const int row = list_->GetMenuRow();
    const CameraRecord* record = RecordOfRow(row);
    if (record) {
        switch (command) {
            case kMenuUnregister:
                deleteRow_ = row;
                deletePsn_ = record->psn;
                Unregister();
                break;
            case kMenuSetting:
                OpenSettings(*record);
                break;
            case kMenuInfo: {
                CDevInfoDlg dlg(this, *record);
                ExecDialog(&dlg);
                break;
            }
            case kMenuRename:
                Rename(*record);
                break;
            default:
                break;
        }
    }
    list_->SetMenuRow(-1);
}

CameraRecord* CDevListDlg::RecordByPsn(const QString& psn) {
    if (!cameras_)
        return nullptr;
    for (CameraRecord& r : cameras_->records) {
        if (r.psn == psn)
            return &r;
    }
    return nullptr;
}

int CDevListDlg::RowByPsn(const QString& psn) const {
    for (int i = 0; i < list_->GetItemCount(); ++i) {
        if (list_->GetItemData(i).toString() == psn)
            return i;
    }
    return -1;
}

void CDevListDlg::RegisterCamera() {
    CDevRegDlg dlg(this, session_);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    // The new camera is not added here; a refresh fetches it from the server. If the session ended
    // in the dialog, the main view is told instead.
    if (dlg.signedOut())
        PostMessage(mainView_, WM_CAMERA_LIST, 0, 1);
    else
        OnRefresh();
}

// The dialogs edit a copy; the list may have been replaced meanwhile, so the result goes back
// to the camera with the same serial number.
void CDevListDlg::Rename(const CameraRecord& record) {
    CameraRecord edited = record;
    CDevNameDlg dlg(this, &edited, session_);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;
    if (dlg.signedOut()) {
        PostMessage(mainView_, WM_CAMERA_LIST, 0, 1);
        return;
    }
    if (CameraRecord* live = RecordByPsn(edited.psn)) {
        live->dev_name = edited.dev_name;
        // The row text is changed in place, so the selection and the order of the rows stay
        // untouched.
        const int row = RowByPsn(edited.psn);
        if (row >= 0)
            list_->SetItemText(row, 0, RowText(*live));
    }
}

namespace {
// One maker serves every pane in the program. It stays null until SetSettingsDialog is called, and
// until then OpenSettings just writes a trace line.
CDevListDlg::SettingsDialogMaker settingsMaker = nullptr;
}  // namespace

void CDevListDlg::SetSettingsDialog(SettingsDialogMaker maker) {
    settingsMaker = maker;
}

void CDevListDlg::OpenSettings(const CameraRecord& record) {
    if (!settingsMaker) {
        Trace("CDevListDlg::OpenSettings", __LINE__, "no camera settings dialog\n");
        return;
    }
    // Declared before the dialog because the dialog is given its address: the copy must outlive
    // it.
    CameraRecord edited = record;
    std::unique_ptr<CDevPageHost> dlg(settingsMaker(this, &edited, session_));
    ExecDialog(dlg.get());
    // Read before the dialog is destroyed on the next line.
    const bool signedOut = dlg->signedOut();
    dlg.reset();
    if (signedOut) {
        PostMessage(mainView_, WM_CAMERA_LIST, 0, 1);
        return;
    }
    if (CameraRecord* live = RecordByPsn(edited.psn)) {
        // The sharing switches are taken over however the dialog was closed, since its result is
        // not looked at. The other members of the live record stay as they are.
        live->share_video = edited.share_video;
        live->share_audio = edited.share_audio;
        live->share_dev_name = edited.share_dev_name;
        live->share_gps = edited.share_gps;
    }
}

void CDevListDlg::Unregister() {
    const CameraRecord* record = RecordOfRow(deleteRow_);
    if (!record || !session_ || busy_)
        return;
    // The name is put in by plain text replacement, not by formatting, so percent signs in a
    // camera name do no harm.
    const QString question = GetText(QStringLiteral("selected_camera_delete_message"), kMessage)
                                 .replace(QStringLiteral("%s"), record->dev_name);
    if (ShowMessage(this, question, MB_YESNO) != IDYES)
        return;
    if (ShowMessage(this, GetText(QStringLiteral("camera_delete_warning_msg"), kMessage),
                    MB_YESNO) != IDYES) {
        return;
    }
    BeginWait(this);
    pending_ = kUnregister;
    const QString url = WasUrl(*session_, "/app/device_delete.php");
    // The psn is encoded because it becomes a form value; a raw "&" or "=" in it would break up
    // the fields.
    const QByteArray form = SessionForm(*session_) + "&psn=" + UrlEncodeA(record->psn.toUtf8());
    const uint32_t error = StartServiceRequest(HttpMain, this, url, form);
    if (error != 0) {
        ShowReplyMessage(this, JudgeReply(error, 0, kRows, kUnregisterOptions));
        return;
    }
    busy_ = true;
}

void CDevListDlg::OnReply(Message& m) {
    const auto own = TakeOwnReply(m, busy_);
    if (!own)
        return;
    const ServiceReply& reply = *own;
    const bool refresh = pending_ == kRefresh;
    const ReplyDecision d = JudgeReply(reply.error, reply.status, kRows,
                                       refresh ? kRefreshOptions : kUnregisterOptions);
    ShowReplyMessage(this, d);
    if (d.action == kSignOut) {
        // The session is over; with no list yet (automatic sign-in) the dialog opens again.
        PostMessage(mainView_, WM_CAMERA_LIST, 0, cameras_ ? 1 : 2);
        return;
    }
    // After a failed request the rows and records stay as they were; the message shown above is
    // all that happens.
    if (d.action != kReplySuccess)
        return;
    if (!refresh) {
        OnUnregistered();
        return;
    }
    // The main view's list is refilled in place, so its pointer stays valid and no message is
    // needed. A body that is not JSON leaves the list unchanged, and the rows are rebuilt from the
    // old records.
    if (cameras_) {
        GetDevListInfo(reply.body, *cameras_);
        RefreshHeading();
        FillRows();
        return;
    }
    // There is no list to fill yet, so a new one is handed to the main view with the message. This
    // pane's cameras_ stays null until SetList is called.
    CameraList list;
    GetDevListInfo(reply.body, list);
    ownView_ = 1;
    viewSwitch_->setText(ViewCaption(ownView_));
    PostMessageWith(mainView_, WM_CAMERA_LIST, 2, 0, std::move(list));
}

void CDevListDlg::OnUnregistered() {
    if (!cameras_)
        return;
    // The row may have moved since the question (a refresh in between): find it by psn.
    const int row = RowByPsn(deletePsn_);
    // Deleting a row can move the list's own selection; the flag keeps that from being taken for a
    // click.
    filling_ = true;
    if (row >= 0)
        list_->DeleteItem(row);
    if (deletePsn_ == selectedPsn_) {
        filling_ = false;
        list_->SetSelectedRow(-1);
        ClearSelectionAndNotify();
    } else if (row >= 0 && selectedRow_ > row) {
        // Rows below the deleted one move up by one: with row 3 selected and row 1 deleted, the
        // same camera is now in row 2.
        --selectedRow_;
    }
    filling_ = false;
    std::vector<CameraRecord> kept;
    kept.reserve(cameras_->records.size());
    for (CameraRecord& r : cameras_->records) {
        if (r.psn != deletePsn_)
            kept.push_back(std::move(r));
    }
    cameras_->records = std::move(kept);
    deleteRow_ = -1;
    deletePsn_.clear();
    // Has to follow the change of the records, because the count in the heading is taken from
    // them.
    RefreshHeading();
}

LRESULT CDevListDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            switch (m.wParam) {
                case kIdRefresh:
                    OnRefresh();
                    break;
                case kIdLiveView:
                    OnLiveView();
                    break;
                case kIdViewSwitch:
                    OnViewSwitch();
                    break;
                case kIdRegister:
                    RegisterCamera();
                    break;
                default:
                    break;
            }
            return 0;
        case WM_MENUSEL:
            // A zero lParam carries no command, so the menu's row mark is just removed. OnMenu
            // removes it itself when its command is done.
            if (m.lParam != 0)
                OnMenu(static_cast<int>(m.lParam));
            else
                list_->SetMenuRow(-1);
            return 0;
        case WM_HTTP_RESULT:
            OnReply(m);
            return 0;
        default:
            return 0;
    }
}

void CDevListDlg::PlaceViewSwitch() {
    viewSwitch_->setGeometry(width() - kSwitchWidth - 3, 3, kSwitchWidth, kButtonHeight);
}

void CDevListDlg::DoLayout() {
    const int w = width();
    const int h = height();
    if (w <= 0)
        return;
    refresh_->fitToText();
    refresh_->move(3, 3);
    liveView_->fitToText();
    liveView_->move((w - liveView_->width()) / 2, 3);
    PlaceViewSwitch();
    // With a height of 400 the list runs from 29 to 373, below the top buttons that end at 26, and
    // the register button from 374 to 397. Changing kButtonHeight means changing 29, 56 and 26 as
    // well.
    list_->setGeometry(3, 29, w - 6, h - 56);
    list_->SetColumnWidth(0, w - 28);
    register_->setGeometry(3, h - 26, w - 6, kButtonHeight);
    // The first layout that has a width also shows whatever list is already set; later ones just
    // move things.
    if (!laidOut_) {
        laidOut_ = true;
        RefreshHeading();
        FillRows();
    }
}

void CDevListDlg::resizeEvent(QResizeEvent*) {
    DoLayout();
}

void CDevListDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Must cover the whole rectangle: with WA_OpaquePaintEvent Qt does not clear the background
    // first, and a gap would keep old pixels.
    p.fillRect(rect(), Palette::black);
}
