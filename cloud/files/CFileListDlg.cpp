/*
 * Shows one camera's recordings in three tabs (camera, cloud and local folder) and lets the user
 * open, copy, verify or delete them. SetCamera empties the two remote lists and starts a timer;
 * its tick leads through RequestList and StartRequest to the shared HttpMain channel, and the
 * reply comes back as a message to OnReply and Complete, which fill a list or hand an opened
 * recording to the main view. Names from any source go into names_, and RefillList turns them into
 * rows through the shared filter. requestCamera_, pending_, openedName_ and openTab_ describe the
 * request in flight, so they must be set before it starts.
 */
#include "CFileListDlg.h"

#include <QFontMetrics>
#include <QPainter>

#include "CFileCtrlDlg.h"
#include "LocalFolder.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "http/WHttpRequest.h"
#include "map/track/TrackExportPrompt.h"
#include "mp4/verify/CFileVerifyDlg.h"
#include "platform/Dialogs.h"
#include "player/PlayPanelRequest.h"
#include "service/CloudSession.h"
#include "service/JsonReply.h"
#include "service/RecordingName.h"
#include "service/ReplyMessage.h"
#include "service/ServiceRequest.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "skin/Palette.h"

namespace {

constexpr int kRefreshIcon = 14;
constexpr int kOpenIcon = 17;
constexpr int kFilterImage = 0;  // F R N E P M at 0, 2, 4, ... of the 23 x 23 list
constexpr int kButtonHeight = 23;
constexpr int kFolderWidth = 17;
constexpr int kUsageWidth = 135;
// OnFolderButton accepts a path of 259 characters and refuses one of 260.
constexpr int kMaxFolderLength = 259;

// These three tables are indexed by tab, like tabs_, lists_ and names_, so their order must match
// kCamera, kCloud and kLocalDisk. The tab labels are fixed texts; the header keys go through
// GetText and follow the language.
const char* const kTabLabels[3] = {"Tamsorin", "Cloud", "Local Disk"};
const char* const kHeaderKeys[3] = {"camera_files", "Cloud", "disk_files"};
const char* const kFilterLetters[FileFilter::kCount] = {"F", "R", "N", "E", "P", "M"};

constexpr int kSignOut = kReplyOwnAction;

// The list requests share their rows; only the failure key differs. "Open" has none.
const ReplyRow kCameraListRows[] = {{405, "get_file_list_fail_camera"},
                                    {409, "get_file_list_fail_camera"},
                                    {401, "other_user_using_msg", kSignOut, true}};
const ReplyRow kCloudListRows[] = {{405, "get_file_list_fail_cloud"},
                                   {409, "get_file_list_fail_cloud"},
                                   {401, "other_user_using_msg", kSignOut, true}};
const ReplyRow kOpenRows[] = {{401, "other_user_using_msg", kSignOut, true}};
const ReplyOptions kCameraListOptions{"get_file_list_fail_camera", "get_file_list_fail_camera"};
const ReplyOptions kCloudListOptions{"get_file_list_fail_cloud", "get_file_list_fail_cloud"};
const ReplyOptions kOpenOptions{};

// Outcomes after which a pending cloud list is no longer asked for.
bool IsFailure(const ServiceReply& reply) {
    // An error of the transfer itself counts before any status, as no usable status need exist
    // then. With error 0 just the listed statuses count: 409 cancels the pending cloud list, while
    // 404 leaves it pending.
    if (reply.error != 0)
        return true;
    switch (reply.status) {
        case 400:
        case 401:
        case 405:
        case 409:
        case 500:
        case 503:
            return true;
        default:
            return false;
    }
}

// A member the pane reads as text; any other JSON type reads as missing.
QString TextMember(const Json::Value& object, const char* name, const QString& fallback,
                   const char* where) {
    // A null value takes the fallback silently, and a value of another type takes it with a trace
    // line. The number 5 where a text is expected therefore yields the fallback, not "5".
    const Json::Value& value = jsonreply::member(object, name);
    if (value.isString())
        return QString::fromUtf8(value.asCString());
    if (!value.isNull())
        Trace(where, __LINE__, "\"%s\" is not a text; read as missing\n", name);
    return fallback;
}

// For values placed into a query string, where a raw "&" would start another parameter. The text
// is turned into UTF-8 first because the escapes stand for bytes.
QString Encoded(const QString& value) {
    return QString::fromLatin1(UrlEncodeA(value.toUtf8()));
}

}  // namespace

// Builds the controls for all three tabs at once; later tab switches just show and hide them.
// mainView is both the Qt parent and the window that gets the posted requests. The session is held
// by pointer and has to outlive the pane.
CFileListDlg::CFileListDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    // Qt no longer erases the background with this attribute, so paintEvent has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);

    for (int i = 0; i < 3; ++i) {
        tabs_[i] = new CVekTabBut(kIdTab[i], this, QString::fromLatin1(kTabLabels[i]));
        tabs_[i]->setOwner(this);

        lists_[i] = new CVekListCtrl(kIdList[i], this);
        lists_[i]->setOwner(this);
        lists_[i]->SetCheckColumn(true);
        lists_[i]->InsertColumn(0, QString(), Qt::AlignLeft, 100);
        // Only the cloud list has a second column: its header carries the storage usage, its cells
        // the expiry texts.
        if (i == kCloud)
            lists_[i]->InsertColumn(1, QString(), Qt::AlignHCenter, kUsageWidth);
        lists_[i]->setVisible(i == kCamera);
        // i is captured by value, so every list reports its own tab number. A reference to the
        // loop variable would dangle once the constructor's loop has ended.
        connect(lists_[i], &CVekListCtrl::selectedRowChanged, this,
                [this, i](int row) { OnRowSelected(i, row); });
        connect(lists_[i], &CVekListCtrl::rowDoubleClicked, this,
                [this, i](int row) { OnRowDoubleClicked(i, row); });
    }
    tabs_[kCamera]->setToggled(true);
    localMenu_ = new CVekMenu(this, 1, kFirstTrackItem);
    lists_[kLocalDisk]->SetPopupMenu(localMenu_);

    for (int i = 0; i < FileFilter::kCount; ++i) {
        // The button id and the image both follow the filter index: index 3, "E", gets id
        // kIdFilterFirst + 3 and image 6. OnCommand turns the id back into the index.
        filters_[i] = new CVekChkBut(kIdFilterFirst + i, this, kFilterImage + 2 * i);
        filters_[i]->setOwner(this);
        filters_[i]->setToolTip(QString::fromLatin1(kFilterLetters[i]));
        filters_[i]->setTicked(true);
    }

    refresh_ = new CVekTextBut(kIdRefresh, this, QStringLiteral("Refresh"), kRefreshIcon);
    open_ = new CVekTextBut(kIdOpen, this, QStringLiteral("Open"), kOpenIcon);
    folder_ = new CVekTextBut(kIdFolder, this, QStringLiteral("..."));
    action1_ = new CVekTextBut(kIdAction1, this);
    action2_ = new CVekTextBut(kIdAction2, this);
    for (CVekTextBut* b : {refresh_, open_, folder_, action1_, action2_})
        b->setOwner(this);
    for (CVekTextBut* b : {refresh_, open_, action1_, action2_})
        b->setEnabled(false);
    folder_->hide();

    listTimer_.setSingleShot(true);
    listTimer_.setInterval(kListDelayMs);
    // The tick is passed on as WM_TIMER, so it enters through OnMessage like the other events of
    // the pane.
    connect(&listTimer_, &QTimer::timeout, this,
            [this] { SendMessage(this, WM_TIMER, kTimerList, 0); });

    SetActionLabels();
    for (int i = 0; i < 3; ++i)
        SetHeader(i);
    localMenu_->setItemText(0, GetText(QStringLiteral("export_gps_track"), kLable));
    // Comes last because filling a list touches the buttons, the filter and the headers, which
    // must exist by then. It needs no camera or session.
    LoadLocalFiles();
}

CFileListDlg::~CFileListDlg() {
    // A reply must not come back to a pane that is gone.
    AbandonRequest();
}

// ---- what the main view calls -------------------------------------------------------------

void CFileListDlg::ResetOpenButton() {
    // Puts the button back to "Open" without posting WM_PLAYPANEL, unlike a click on "Close" in
    // OnOpenButton. It is meant for a caller that has already dealt with the player.
    openState_ = false;
    open_->setText(QStringLiteral("Open"));
    open_->fitToText();
    DoLayout();
    UpdateOpenButton();
}

void CFileListDlg::RescanLocal() {
    LoadLocalFiles();
}

// Renews the texts that come from GetText. The tab names and the Refresh, Open and Close labels
// are fixed and stay; the rows are not rebuilt, so selection and ticks survive.
void CFileListDlg::ReloadTexts() {
    localMenu_->setItemText(0, GetText(QStringLiteral("export_gps_track"), kLable));
    for (int i = 0; i < 3; ++i)
        SetHeader(i);
    SetActionLabels();
    DoLayout();
}

void CFileListDlg::Clear() {
    SetCamera(nullptr);
}

// Makes record the current camera, or none when it is null. The lists are not requested here but
// after kListDelayMs: another call stops and restarts the timer, so stepping quickly through
// several cameras asks only for the last one. The local list does not depend on the camera and is
// left alone.
void CFileListDlg::SetCamera(const CameraRecord* record) {
    // A list still on its way belongs to the camera before: it must not fill this one's lists.
    AbandonRequest();
    listTimer_.stop();
    if (record)
        camera_ = *record;
    else
        camera_.reset();

    ClearList(kCamera);
    ClearList(kCloud);
    cloudUsage_.clear();
    lists_[kCloud]->SetColumnText(1, QString());

    if (camera_) {
        // An active camera gets its own list first, and Complete then asks for the cloud list; an
        // inactive one goes straight to the cloud list in OnListTimer. This must follow
        // AbandonRequest, which may clear the flag.
        refreshCloudAfter_ = camera_->active != 0;
        listTimer_.start();
    } else {
        refreshCloudAfter_ = false;
    }
    // The same rule as in SwitchTab: the local tab can be refreshed at any time, the cloud tab
    // with any camera chosen, the camera tab only while that camera is active. Change both places
    // together.
    refresh_->setEnabled(tab_ == kLocalDisk || (camera_ && (tab_ == kCloud || camera_->active)));
    UpdateOpenButton();
    UpdateActionButtons();
}

QString CFileListDlg::cloudUsageText() const {
    return lists_[kCloud]->ColumnText(1);
}

// ---- messages -----------------------------------------------------------------------------

LRESULT CFileListDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            OnCommand(static_cast<int>(m.wParam));
            return 0;
        case WM_TIMER:
            if (m.wParam == kTimerList)
                OnListTimer();
            return 0;
        case WM_HTTP_RESULT:
            OnReply(m);
            return 0;
        case WM_MENUSEL:
            OnLocalMenu(static_cast<int>(m.lParam));
            return 0;
        default:
            return 0;
    }
}

// Tabs and lists are matched by their id tables and filters by an id range, before the single
// buttons. The id kIdFilterFirst + 2 becomes filter index 2, "N".
void CFileListDlg::OnCommand(int id) {
    for (int i = 0; i < 3; ++i) {
        if (id == kIdTab[i]) {
            SwitchTab(i);
            return;
        }
        if (id == kIdList[i]) {  // a tick changed
            UpdateActionButtons();
            return;
        }
    }
    if (id >= kIdFilterFirst && id < kIdFilterFirst + FileFilter::kCount) {
        ToggleFilter(id - kIdFilterFirst);
        return;
    }
    switch (id) {
        case kIdRefresh:
            OnRefresh();
            break;
        case kIdOpen:
            OnOpenButton();
            break;
        case kIdFolder:
            OnFolderButton();
            break;
        case kIdAction1:
            OnFirstAction();
            break;
        case kIdAction2:
            OnSecondAction();
            break;
        default:
            break;
    }
}

// The old tab is put away before tab_ changes and the new one shown after it. The button updates
// read tab_, so they have to come later still. A request in flight goes on: its reply finds its
// list through pending_ and, for an opened recording, through openTab_.
void CFileListDlg::SwitchTab(int tab) {
    if (tab == tab_ || tab < 0 || tab > 2)
        return;
    tabs_[tab_]->setToggled(false);
    lists_[tab_]->hide();
    tab_ = tab;
    tabs_[tab_]->setToggled(true);
    lists_[tab_]->show();
    UpdateOpenButton();
    switch (tab_) {
        case kCamera:
            refresh_->setEnabled(camera_ && camera_->active);
            break;
        case kCloud:
            refresh_->setEnabled(camera_.has_value());
            break;
        default:
            refresh_->setEnabled(true);
            break;
    }
    folder_->setVisible(tab_ == kLocalDisk);
    SetActionLabels();
    UpdateActionButtons();
    update();
}

// One filter serves all three tabs, so the hidden lists are refilled as well. Rows are rebuilt
// from names_, which costs no request, but their ticks are not carried over.
void CFileListDlg::ToggleFilter(int index) {
    filter_.on[index] = !filter_.on[index];
    filters_[index]->setTicked(filter_.on[index]);
    // Starts a wait only when none is shown, and ends only the one started here. Ending a wait
    // that belongs to a running request would show the pane as ready too early.
    const bool wait = !IsWaiting();
    if (wait)
        BeginWait(this);
    RefillAll();
    if (wait)
        EndWait(this);
}

void CFileListDlg::OnRefresh() {
    if (tab_ == kLocalDisk) {
        LoadLocalFiles();
        return;
    }
    if (!camera_ || !session_ || busy_)
        return;
    if (tab_ == kCamera && !camera_->active)
        return;
    // The list is emptied before the request, so after a failure it stays empty and does not show
    // outdated rows.
    ClearList(tab_);
    RequestList(tab_ == kCamera ? kPendingCameraList : kPendingCloudList);
}

void CFileListDlg::OnListTimer() {
    if (!camera_ || !session_)
        return;
    // HttpMain is shared: a request of another window (one wait state at a time) goes first.
    if (IsWaiting() && !busy_) {
        // The timer is single-shot and has to be started again to try once more after another
        // delay. Without this the lists of the chosen camera would not be requested at all.
        listTimer_.start();
        return;
    }
    RequestList(camera_->active ? kPendingCameraList : kPendingCloudList);
}

// ---- rows ---------------------------------------------------------------------------------

QString CFileListDlg::RowName(int tab, int row) const {
    // The item data holds the name as it was listed, while the cell text is in capitals. Lookups
    // in names_, file paths and requests need the former, so take names from here and not from the
    // cell.
    return lists_[tab]->GetItemData(row).toString();
}

void CFileListDlg::OnRowSelected(int tab, int row) {
    // filling_ is set while this class itself deletes or inserts rows. Selection changes in that
    // time say nothing about the user, and the methods that set it update the Open button
    // themselves when needed.
    if (filling_ || row < 0)
        return;
    if (tab == tab_)
        UpdateOpenButton();
}

void CFileListDlg::OnRowDoubleClicked(int tab, int row) {
    if (tab != tab_ || row < 0)
        return;
    // If a recording is already open the button reads "Close" and needs no change; the row is
    // opened directly, without a closing message in between.
    if (!openState_) {
        openState_ = true;
        open_->setText(QStringLiteral("Close"));
        open_->fitToText();
        DoLayout();
    }
    UpdateOpenButton();
    OpenRow(row);
}

void CFileListDlg::OnOpenButton() {
    if (openState_) {
        openState_ = false;
        open_->setText(QStringLiteral("Open"));
        open_->fitToText();
        DoLayout();
        // A first parameter of 0 asks the main view to close the player. OpenLocal and
        // TakeOpenReply post the same message with 1 and a PlayPanelRequest.
        PostMessage(mainView_, WM_PLAYPANEL, 0, 0);
        UpdateOpenButton();
        return;
    }
    const int row = lists_[tab_]->GetSelectedRow();
    if (row < 0)
        return;
    openState_ = true;
    open_->setText(QStringLiteral("Close"));
    open_->fitToText();
    DoLayout();
    OpenRow(row);
}

void CFileListDlg::OpenRow(int row) {
    const QString name = RowName(tab_, row);
    if (name.isEmpty())
        return;
    // A local file is posted to the main view at once and needs neither camera nor session. The
    // other two tabs must first ask for an address or token, and that has to wait while a request
    // of this pane is running.
    if (tab_ == kLocalDisk) {
        OpenLocal(name);
        return;
    }
    if (!camera_ || !session_ || busy_)
        return;
    RequestOpen(name);
}

// A local recording's track in the recordings folder: named without the lens letter, as both
// lenses share it.
static QString LocalTrackPath(const QString& name) {
    return App().movePath + QLatin1Char('/') + TrackBaseName(name) +
           QLatin1String(kRecordingExts[kExtGps]);
}

void CFileListDlg::OpenLocal(const QString& name) {
    // "FILE" marks the GPS source as a local path.
    PlayPanelRequest request;
    request.gpsSource = QStringLiteral("FILE") + LocalTrackPath(name);
    request.videoSource =
        App().movePath + QLatin1Char('/') + name + QLatin1String(kRecordingExts[kExtMp4]);
    request.videoSource.replace(QLatin1Char('\\'), QLatin1Char('/'));
    Trace("CFileListDlg::OnOpen", __LINE__, "Open %s\n", qUtf8Printable(request.videoSource));
    // The request is moved away here, so the trace that reads it has to come first.
    PostMessageWith(mainView_, WM_PLAYPANEL, 1, 0, std::move(request));
}

// A right click on a local recording: its shared ".gps" (named without the lens letter) as GPX or
// KML. lParam 0 is the menu closing without a choice.
void CFileListDlg::OnLocalMenu(int item) {
    CVekListCtrl* list = lists_[kLocalDisk];
    const int row = list->GetMenuRow();
    // The row is read and then reset before any return, so a menu closed without a choice leaves
    // no row behind for the next one.
    list->SetMenuRow(-1);
    if (item != kFirstTrackItem || row < 0)
        return;
    const QString name = RowName(kLocalDisk, row);
    // The name becomes part of a file path below, so a name that fails this check ends the export.
    if (!IsPlainRecordingName(name))
        return;
    GpsTrack track;
    ReadGpsTrackFile(LocalTrackPath(name), track);  // a missing track is traced and reads as no positions
    ExportTrackWithPrompt(this, track, name);
}

// Returns the names in list order. RemoveDeletedRows depends on that order, since it matches the
// batch's flags to ticked rows by position. Rows hidden by the filter are not in the list and so
// never count.
QStringList CFileListDlg::CheckedNames(int tab) const {
    QStringList names;
    for (int i = 0; i < lists_[tab]->GetItemCount(); ++i) {
        if (lists_[tab]->GetCheck(i))
            names << RowName(tab, i);
    }
    return names;
}

// Copies to the local folder from the camera and cloud tabs, and verifies on the local tab. The
// split must agree with SetActionLabels.
void CFileListDlg::OnFirstAction() {
    if (tab_ != kLocalDisk) {
        RunTransfer(tab_ == kCamera ? TransferMode::CameraToLocal : TransferMode::CloudToLocal);
        return;
    }
    const QStringList names = CheckedNames(kLocalDisk);
    if (names.isEmpty())
        return;
    CFileVerifyDlg dlg(names, App().movePath, this);
    ExecDialog(&dlg);
    // The ticks are left as they are. The buttons come back through UpdateActionButtons, on the
    // next tick change, tab switch or refill.
    action1_->setEnabled(false);
    action2_->setEnabled(false);
}

void CFileListDlg::OnSecondAction() {
    if (tab_ == kCamera) {
        RunTransfer(TransferMode::CameraToCloud);
        return;
    }
    // Tested before the question, so that nobody is asked to confirm a deletion of nothing.
    // Copying to the cloud, handled above, asks no question.
    if (CheckedNames(tab_).isEmpty())
        return;
    if (ShowMessage(this, GetText(QStringLiteral("file_delete_message"), kMessage), MB_YESNO) !=
        IDYES) {
        return;
    }
    if (tab_ == kCloud)
        RunTransfer(TransferMode::DeleteCloud);
    else
        DeleteLocalChecked();
    action1_->setEnabled(false);
    action2_->setEnabled(false);
}

// Runs one batch over the ticked rows of the current camera or cloud list, then brings the
// lists up to date with what it did, whether it finished, stopped or was cancelled.
void CFileListDlg::RunTransfer(TransferMode mode) {
    // The list follows from the mode, which must therefore fit the tab: the two camera modes read
    // the camera list, the other two the cloud list.
    const int tab = mode == TransferMode::CameraToLocal || mode == TransferMode::CameraToCloud
                        ? kCamera
                        : kCloud;
    const QStringList names = CheckedNames(tab);
    if (names.isEmpty() || !camera_)
        return;
    std::vector<SourceRow> source;
    CVekListCtrl* list = lists_[tab];
    // Takes every row of the list, ticked or not, with its tick. The list holds what the filter
    // lets through, so a recording hidden by the filter is missing from source too.
    for (int i = 0; i < list->GetItemCount(); ++i)
        source.push_back({RowName(tab, i), list->GetCheck(i)});
    // source is moved away, but names is still needed for the trace below. The dialog keeps its
    // own copy of the camera, while the session is held by reference and must last until the
    // dialog is gone.
    CFileCtrlDlg dlg(mode, names, std::move(source), *camera_, *session_, App().movePath, this);
    const int result = ExecDialog(&dlg);
    Trace("CFileListDlg::Transfer", __LINE__, "Batch %d ended: %d, %d of %lld done\n",
          static_cast<int>(mode), result, dlg.succeeded(), static_cast<long long>(names.size()));
    // The account is in use elsewhere, so the lists are not brought up to date; the main view gets
    // the same message as for a reply that signs out in Complete.
    if (dlg.accountTakenOver()) {
        PostMessage(mainView_, WM_CAMERA_LIST, 0, 1);
    } else {
        switch (mode) {
            case TransferMode::CameraToLocal:
            case TransferMode::CloudToLocal:
                // Copies that made it are listed even when others failed or the user cancelled.
                if (dlg.succeeded() > 0 || result == QDialog::Accepted)
                    LoadLocalFiles();
                break;
            case TransferMode::CameraToCloud:
                if (result == QDialog::Accepted) {
                    ShowMessage(this,
                                GetText(QStringLiteral("copy_to_cloud_success_msg"), kMessage));
                }
                // The copies now in the cloud show in its list.
                if (dlg.succeeded() > 0 && camera_ && !busy_)
                    RequestList(kPendingCloudList);
                break;
            case TransferMode::DeleteCloud:
                RemoveDeletedRows(dlg.deleted());
                break;
        }
    }
    // For a deletion the ticks are the link between rows and flags, so RemoveDeletedRows clears
    // them itself. Clearing them before it runs would leave it nothing to match.
    if (mode != TransferMode::DeleteCloud) {
        for (int i = 0; i < list->GetItemCount(); ++i)
            list->SetCheck(i, false);
    }
    action1_->setEnabled(false);
    action2_->setEnabled(false);
}

// After a cloud deletion: rows whose recording went are removed with their entries (and expiry
// texts); ticked rows that stayed are unticked. The flags follow the ticked rows in list order.
void CFileListDlg::RemoveDeletedRows(const std::vector<bool>& deleted) {
    CVekListCtrl* list = lists_[kCloud];
    std::vector<int> ticked;
    for (int i = 0; i < list->GetItemCount(); ++i) {
        if (list->GetCheck(i))
            ticked.push_back(i);
    }
    filling_ = true;
    // Runs from the last row to the first so that a deletion does not shift rows still to be
    // handled. With rows 1, 4 and 6 ticked and flags true, false, true, row 6 goes, row 4 is
    // unticked, then row 1 goes; forwards, deleting row 1 would have moved row 6 to 5. The test
    // before the decrement stops the unsigned k at 0.
    for (size_t k = ticked.size(); k-- > 0;) {
        const int row = ticked[k];
        // A ticked row without a flag counts as not deleted and keeps its entry.
        if (k < deleted.size() && deleted[k]) {
            // Looked up by name because the filter makes row numbers differ from positions in
            // names_. This has to happen before DeleteItem, as the name is read from the row.
            const int index = names_[kCloud].IndexOf(RowName(kCloud, row));
            if (index >= 0)
                names_[kCloud].RemoveAt(index);
            list->DeleteItem(row);
        } else {
            list->SetCheck(row, false);
        }
    }
    filling_ = false;
    SetHeader(kCloud);
    if (tab_ == kCloud)
        UpdateOpenButton();
}

void CFileListDlg::DeleteLocalChecked() {
    const bool wait = !IsWaiting();
    if (wait)
        BeginWait(this);
    const QString folder = App().movePath;
    for (const QString& name : CheckedNames(kLocalDisk))
        DeleteLocalRecording(folder, name);
    if (wait)
        EndWait(this);
    // The list is read from the disk again, not edited, so a recording that could not be deleted
    // shows up again. The wait above has ended by now; LoadLocalFiles starts its own.
    LoadLocalFiles();
}

void CFileListDlg::OnFolderButton() {
    const QString current = App().movePath;
    const QString picked =
        PickFolder(this, GetText(QStringLiteral("copy_to_localdisk_path"), kLable), current);
    // An empty result means that no folder was chosen. Picking the current folder again changes
    // nothing and skips the scan.
    if (picked.isEmpty() || picked == current)
        return;
    if (picked.size() > kMaxFolderLength) {
        // A cut path would name another folder.
        Trace("CFileListDlg::OnFolder", __LINE__, "Folder name too long (%lld characters)\n",
              static_cast<long long>(picked.size()));
        return;
    }
    // Takes effect before it is saved. If the settings file cannot be written, this run still uses
    // the new folder and the failure is only traced.
    App().movePath = picked;
    if (!WriteProfileString(QStringLiteral("setup"), QStringLiteral("movepath"), picked,
                            App().settingsPath)) {
        Trace("CFileListDlg::OnFolder", __LINE__, "%s write failed\n",
              qUtf8Printable(App().settingsPath));
    }
    // Repaints the strip that shows the folder.
    update();
    LoadLocalFiles();
}

// ---- requests -----------------------------------------------------------------------------

QString CFileListDlg::RelayUrl(const char* path) const {
    // Uses requestCamera_, the camera the request was made for, and not camera_. The leading ::
    // picks the free function; without it the name would resolve to this method, which takes one
    // argument.
    return ::RelayUrl(requestCamera_, path);
}

QByteArray CFileListDlg::RequestForm(const QString& fileName) const {
    return CameraFileForm(*session_, requestCamera_.psn, fileName);
}

QString CFileListDlg::QueryOf(const QString& fileName) const {
    return QStringLiteral("?") + QString::fromLatin1(RequestForm(fileName));
}

// Needs a camera and a session, which the callers check. The camera is copied first because the
// address and form builders read requestCamera_. The camera list carries its parameters in the
// query and has an empty form, which makes it a GET; the cloud list sends them as a POST form.
void CFileListDlg::RequestList(int pending) {
    requestCamera_ = *camera_;
    if (pending == kPendingCameraList) {
        StartRequest(pending, RelayUrl("/proc/vod_list") + QueryOf(QString()), QByteArray());
    } else {
        StartRequest(pending, WasUrl(*session_, "/app/s3_filelist2.php"), RequestForm());
    }
}

void CFileListDlg::RequestOpen(const QString& name) {
    requestCamera_ = *camera_;
    // Name and tab are kept because the user may select another row or tab before the reply;
    // TakeOpenReply builds the addresses from these two.
    openedName_ = name;
    openTab_ = tab_;
    const QString file = name + QLatin1String(kRecordingExts[kExtMp4]);
    if (tab_ == kCamera) {
        StartRequest(kPendingOpen, RelayUrl("/app/vod_play_req.php"), RequestForm(file));
    } else {
        StartRequest(kPendingOpen, WasUrl(*session_, "/app/user_s3_presigned_url.php"),
                     RequestForm(file));
    }
}

// Starts one request, or finishes it at once if it cannot start. Callers can ignore the result,
// since a failed start goes through Complete like any failed reply.
bool CFileListDlg::StartRequest(int pending, const QString& url, const QByteArray& form) {
    pending_ = pending;
    BeginWait(this);
    Trace("CFileListDlg::Request", __LINE__, "%s %s %s\n", form.isEmpty() ? "GET" : "POST",
          qUtf8Printable(MaskSecrets(url)), MaskSecrets(form).constData());
    const uint32_t error = StartServiceRequest(HttpMain, this, url, form);
    if (error != 0) {
        // The non-zero error makes IsFailure clear refreshCloudAfter_, so Complete cannot start
        // another request from inside this one.
        Complete(ServiceReply{error, 0, {}});
        return false;
    }
    busy_ = true;
    return true;
}

// Ends the pane's own request, if it is still the channel's: no reply of it arrives after this.
void CFileListDlg::AbandonRequest() {
    // With no request of this pane running there is nothing to end, so this may be called at any
    // time, and repeatedly.
    if (!busy_)
        return;
    busy_ = false;
    // The channel is shared. It is closed only while it still reports to this pane, as otherwise
    // another window's request would be cut off. The pane is taken out as receiver before the
    // close.
    if (HttpMain.notifyWindow == this) {
        HttpMain.notifyWindow = nullptr;
        WHttpClose(&HttpMain);
        Trace("CFileListDlg::SetCamera", __LINE__, "Request for %s abandoned\n",
              qUtf8Printable(requestCamera_.psn));
    }
    // The cloud list was to follow the request that has just been dropped, so it is dropped as
    // well. SetCamera sets the flag anew for the next camera.
    refreshCloudAfter_ = false;
    EndWait(this);
}

void CFileListDlg::OnReply(Message& m) {
    const auto own = TakeOwnReply(m, busy_);
    if (own)
        Complete(*own);
}

// Every request ends here, whether a reply came or the start failed. The order matters: judge the
// reply, drop it if the camera changed, take the content, then either go on to the cloud list or
// show the message.
void CFileListDlg::Complete(const ServiceReply& reply) {
    // Copied because RequestList below overwrites pending_.
    const int pending = pending_;
    const std::span<const ReplyRow> rows =
        pending == kPendingCameraList  ? std::span<const ReplyRow>(kCameraListRows)
        : pending == kPendingCloudList ? std::span<const ReplyRow>(kCloudListRows)
                                       : std::span<const ReplyRow>(kOpenRows);
    const ReplyOptions& options = pending == kPendingCameraList  ? kCameraListOptions
                                  : pending == kPendingCloudList ? kCloudListOptions
                                                                 : kOpenOptions;
    const ReplyDecision decision = JudgeReply(reply.error, reply.status, rows, options);
    // While the flag is set, the method returns before ShowReplyMessage. Clearing it on a failure
    // is what lets the message appear: 409 for the camera list shows its text and the cloud list
    // is not requested.
    if (IsFailure(reply))
        refreshCloudAfter_ = false;

    // A reply is used only for the camera it was asked for, compared by psn. Otherwise the wait
    // ends without a message.
    if (!camera_ || camera_->psn != requestCamera_.psn) {
        Trace("CFileListDlg::OnReply", __LINE__, "Reply for %s dropped: camera changed\n",
              qUtf8Printable(requestCamera_.psn));
        refreshCloudAfter_ = false;
        EndWait(this);
        return;
    }
    if (decision.action == kReplySuccess) {
        if (pending == kPendingOpen)
            TakeOpenReply(reply.body);
        else
            TakeList(pending == kPendingCameraList ? kCamera : kCloud, reply.body);
    }
    if (refreshCloudAfter_) {
        // Cleared before the request, or the cloud list's own reply would find it set and ask for
        // the list again and again.
        refreshCloudAfter_ = false;
        RequestList(kPendingCloudList);  // stays busy
        return;
    }
    ShowReplyMessage(this, decision);
    if (decision.signsOut)
        PostMessage(mainView_, WM_CAMERA_LIST, 0, 1);
}

// Reads a list reply into names_ and the rows. The camera sends an array of names, the cloud an
// array of objects with "filename" and "exp". A body that is not JSON leaves the list as it is,
// while a single entry of the wrong type is skipped and the others are kept.
void CFileListDlg::TakeList(int tab, const QByteArray& body) {
    const char* where = tab == kCamera ? "CFileListDlg::CameraList" : "CFileListDlg::CloudList";
    Json::Value root;
    if (!jsonreply::parseJson(body.constData(), static_cast<size_t>(body.size()), root)) {
        Trace(where, __LINE__, "Reply is not JSON (%lld bytes)\n",
              static_cast<long long>(body.size()));
        return;
    }
    const Json::Value& files = jsonreply::member(root, "filelist");
    std::vector<FileEntry> entries;
    if (files.isArray()) {
        entries.reserve(files.size());
        QString name;
        for (const Json::Value& item : files) {
            QString fileName;
            QString expiry;
            if (tab == kCamera) {
                if (!item.isString()) {
                    Trace(where, __LINE__, "A \"filelist\" entry is not a text; skipped\n");
                    continue;
                }
                fileName = QString::fromUtf8(item.asCString());
            } else {
                if (!item.isObject()) {
                    Trace(where, __LINE__, "A \"filelist\" entry is not an object; skipped\n");
                    continue;
                }
                fileName = TextMember(item, "filename", QString(), where);
                expiry = TextMember(item, "exp", QString(), where);
            }
            // ListedName decides whether an entry is listed and writes the name to use into name,
            // which is shared by all rounds of the loop. It may be read only after a true result.
            if (ListedName(fileName, name, where))
                entries.push_back({name, expiry});
        }
    } else if (!files.isNull()) {
        Trace(where, __LINE__, "\"filelist\" is not a list; read as missing\n");
    }
    names_[tab].InsertAll(std::move(entries));
    SetHeader(tab);
    if (tab == kCloud) {
        // Both figures are shown as the texts the server sent: "1.25" and "10.00" give "( 1.25 /
        // 10.00 GB )". A missing figure, or one sent as a JSON number, shows as 0.00. Passing both
        // to one arg call keeps a "%2" inside the first text from being replaced.
        const QString zero = QStringLiteral("0.00");
        cloudUsage_ = QStringLiteral("( %1 / %2 GB )")
                          .arg(TextMember(root, "s3_usage", zero, where),
                               TextMember(root, "s3_usage_limit", zero, where));
        lists_[kCloud]->SetColumnText(1, cloudUsage_);
    }
    RefillList(tab);
}

// Turns the reply to RequestOpen into the two addresses the player needs, and posts them. openTab_
// says which form the reply has: a JSON object with a token from the camera, a bare address from
// the cloud. A reply that does not fit is traced and nothing is posted.
void CFileListDlg::TakeOpenReply(const QByteArray& body) {
    const bool fromCamera = openTab_ == kCamera;
    PlayPanelRequest request;
    const QString track = TrackBaseName(openedName_) + QLatin1String(kRecordingExts[kExtGps]);
    const QString mp4 = openedName_ + QLatin1String(kRecordingExts[kExtMp4]);
    if (fromCamera) {
        Json::Value root;
        // A JSON null is accepted like an empty object; the token is then empty and the address
        // ends in "&vod_token=".
        if (!jsonreply::parseJson(body.constData(), static_cast<size_t>(body.size()), root) ||
            !(root.isObject() || root.isNull())) {
            Trace("CFileListDlg::OnOpen", __LINE__, "vod_play_req reply is not a JSON object\n");
            return;
        }
        const QString token = TextMember(root, "vod_token", QString(), "CFileListDlg::OnOpen");
        request.videoSource = RelayUrl("/proc/vod_file") + QueryOf(mp4) +
                              QStringLiteral("&vod_token=") + Encoded(token);
        request.gpsSource = RelayUrl("/proc/vod_file") + QueryOf(track);
    } else {
        // The reply is the address itself; only an https address is handed to the player.
        const QString address = QString::fromUtf8(body).trimmed();
        if (!address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            Trace("CFileListDlg::OnOpen", __LINE__, "Presigned reply is not an https address\n");
            return;
        }
        request.videoSource = address;
        // This is not the track's own address but a query to the same service page that returned
        // the video's address, this time for the ".gps" name.
        request.gpsSource = WasUrl(*session_, "/app/user_s3_presigned_url.php") + QueryOf(track);
    }
    Trace("CFileListDlg::OnOpen", __LINE__, "Open %s\n",
          qUtf8Printable(MaskSecrets(request.videoSource)));
    PostMessageWith(mainView_, WM_PLAYPANEL, 1, 0, std::move(request));
}

// ---- lists --------------------------------------------------------------------------------

void CFileListDlg::LoadLocalFiles() {
    const bool wait = !IsWaiting();
    if (wait)
        BeginWait(this);
    // Emptied first, so files that have left the folder also leave the list.
    names_[kLocalDisk].Clear();
    names_[kLocalDisk].InsertAll(ScanRecordingFolder(App().movePath));
    SetHeader(kLocalDisk);
    RefillList(kLocalDisk);
    if (wait)
        EndWait(this);
    if (tab_ == kLocalDisk) {
        UpdateOpenButton();
        update();
    }
}

void CFileListDlg::ClearList(int tab) {
    names_[tab].Clear();
    // Deleting rows can change the selection; the flag keeps OnRowSelected from reacting to a
    // half-cleared list.
    filling_ = true;
    lists_[tab]->DeleteAllItems();
    filling_ = false;
    SetHeader(tab);
    if (tab == tab_)
        UpdateOpenButton();
}

void CFileListDlg::SetHeader(int tab) {
    QString text = GetText(QString::fromLatin1(kHeaderKeys[tab]), kTooltip);
    // Counts the entries in names_, not the rows the filter shows: 12 recordings with 5 visible
    // still read " ( 12 )". An empty list shows no count.
    if (names_[tab].size() > 0)
        text += QStringLiteral(" ( %1 )").arg(names_[tab].size());
    lists_[tab]->SetColumnText(0, text);
}

// Rebuilds the rows of one tab from names_ and the filter. Row numbers change with the filter, so
// the selection is remembered by name and set again at the end; if that recording is now hidden,
// reselect stays -1 and nothing is selected. Ticks are lost.
void CFileListDlg::RefillList(int tab) {
    CVekListCtrl* list = lists_[tab];
    const int selected = list->GetSelectedRow();
    const QString selectedName = selected >= 0 ? RowName(tab, selected) : QString();
    filling_ = true;
    // Painting is held back so that a long list is not redrawn for every row; the viewport is
    // updated once at the end.
    list->setUpdatesEnabled(false);
    list->DeleteAllItems();
    const FileNameList& names = names_[tab];
    int reselect = -1;
    for (const FileRow& r : FilterRows(names, filter_)) {
        const FileEntry& entry = names.at(r.index);
        const int row = list->InsertItem(list->GetItemCount(), entry.name.toUpper(), r.image);
        // Paths and requests use the name as listed; the row shows it in capitals.
        list->SetItemData(row, entry.name);
        if (tab == kCloud)
            list->SetItemText(row, 1, entry.extra);
        if (!selectedName.isEmpty() && entry.name == selectedName)
            reselect = row;
    }
    list->SetSelectedRow(reselect);
    list->setUpdatesEnabled(true);
    list->viewport()->update();
    filling_ = false;
    // The buttons belong to the tab in view, so a refill of a hidden list leaves them alone.
    if (tab == tab_) {
        UpdateOpenButton();
        UpdateActionButtons();
    }
}

void CFileListDlg::RefillAll() {
    for (int i = 0; i < 3; ++i)
        RefillList(i);
}

void CFileListDlg::UpdateOpenButton() {
    // "Close" stays reachable while a recording is open, with or without a selected row.
    open_->setEnabled(openState_ || lists_[tab_]->GetSelectedRow() >= 0);
}

// Copying and cloud deletion run in the transfer dialog, which this build does not have: their
// buttons stay disabled. The local tab's verification and deletion need a ticked row.
void CFileListDlg::UpdateActionButtons() {
    // The test is the same for all three tabs: one ticked row in the tab in view enables both
    // buttons.
    const bool enable = !CheckedNames(tab_).isEmpty();
    action1_->setEnabled(enable);
    action2_->setEnabled(enable);
}

// Names what OnFirstAction and OnSecondAction do on the current tab, so it must run whenever tab_
// changes. The second button deletes on both the cloud and the local tab.
void CFileListDlg::SetActionLabels() {
    action1_->setText(GetText(
        QLatin1String(tab_ == kLocalDisk ? "verification" : "copy_to_localdisk"), kTooltip));
    action2_->setText(
        GetText(QLatin1String(tab_ == kCamera ? "copy_to_cloud" : "delete_file"), kTooltip));
    action1_->update();
    action2_->update();
}

// ---- layout and painting ------------------------------------------------------------------

void CFileListDlg::DoLayout() {
    const int w = width();
    const int h = height();
    // A pane without a size yet would give negative widths below; resizeEvent calls again once it
    // has one.
    if (w <= 0 || h <= 0)
        return;
    int x = 3;
    for (CVekTabBut* tab : tabs_) {
        tab->fitToText();
        tab->move(x, 3);
        x += tab->width();
    }
    open_->fitToText();
    // Placed from the right edge by its own width, which is why a change between "Open" and
    // "Close" needs a new layout.
    open_->move(w - open_->width() - 3, 3);
    refresh_->fitToText();
    refresh_->move(3, 29);
    // Six steps of 26 make the 156. At a width of 400 the buttons start at 244 and the last at
    // 374, so a 23 pixel image ends 3 pixels before the edge.
    for (int i = 0; i < FileFilter::kCount; ++i)
        filters_[i]->move(w - 156 + i * 26, 29);
    folder_->setGeometry(w - kFolderWidth - 3, 57, kFolderWidth, 20);
    lists_[kCamera]->setGeometry(3, 55, w - 6, h - 82);
    lists_[kCloud]->setGeometry(3, 55, w - 6, h - 82);
    // Starts 25 pixels lower to leave room for the folder strip and is 25 pixels shorter, so all
    // three lists end at h - 27, just above the action buttons.
    lists_[kLocalDisk]->setGeometry(3, 80, w - 6, h - 107);
    lists_[kCamera]->SetColumnWidth(0, w - 28);
    lists_[kCloud]->SetColumnWidth(0, w - 28 - kUsageWidth);
    lists_[kCloud]->SetColumnWidth(1, kUsageWidth);
    lists_[kLocalDisk]->SetColumnWidth(0, w - 28);
    // The 9 are three gaps of 3 pixels. At a width of 400 each button is 195 wide, the second
    // action from 3 and the first from 201; the division drops an odd pixel, which widens the
    // right margin to 4.
    const int half = (w - 9) / 2;
    action2_->setGeometry(3, h - 26, half, kButtonHeight);
    action1_->setGeometry(half + 6, h - 26, half, kButtonHeight);
}

void CFileListDlg::resizeEvent(QResizeEvent*) {
    DoLayout();
}

// Qt paints widgets into a back buffer already, so the strip never flickers.
void CFileListDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::black);
    if (tab_ != kLocalDisk)
        return;
    // Both corners belong to the rectangle. At a width of 400 it ends at 378, just before the
    // folder button at 380, and its 23 rows end at 77, above the list at 80. Keep it in step with
    // DoLayout.
    const QRect strip(QPoint(3, 55), QPoint(width() - 22, 77));
    p.fillRect(strip, Palette::dark);
    p.setPen(Palette::light);
    p.setFont(Skin::Get().normalFont());
    const QRect text = strip.adjusted(3, 0, -3, 0);
    // Shortened in the middle, so the start of the path and the last folder name stay readable.
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(App().movePath, Qt::ElideMiddle, text.width()));
}
