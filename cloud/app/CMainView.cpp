/*
 * Builds the panes of the main window, arranges them and carries messages between them. The layout
 * state holds the user's choices (maximised, collapsed, full screen, splitter positions); DoLayout
 * turns it and the client size into rectangles, so a handler changes the state first and lays out
 * afterwards. Mouse moves pick a border or splitter, a press starts the drag, and only the release
 * applies it. Panes report by message to OnMessage, whose handlers keep the player panel, map,
 * camera list and file list in step. Create must run before messages arrive, since the handlers
 * use the pane pointers mostly without a null check.
 */
#include "CMainView.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include "CAboutDlg.h"
#include "CMainFrame.h"
#include "CToolBarDlg.h"
#include "camera_settings/CSetDevDlg.h"
#include "controls/CSizeLine.h"
#include "controls/CTitleBar.h"
#include "files/CFileListDlg.h"
#include "http/WHttpRequest.h"
#include "map/CCldMapDlg.h"
#include "platform/Dialogs.h"
#include "player/CDispCtrlDlg.h"
#include "player/PlayPanelRequest.h"
#include "service/CDevListDlg.h"
#include "service/DevListReader.h"
#include "service/ReplyMessage.h"
#include "service/ServiceRequest.h"
#include "service/SignIn.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

using namespace mainlayout;

namespace {

void Place(QWidget* w, const QRect& r) {
    if (w)
        w->setGeometry(r);
}
}  // namespace

CMainView::CMainView(CMainFrame* frame) : MessageWindow<QWidget>(frame), frame_(frame) {
    setObjectName(QString::number(kViewId));
    // Without tracking, Qt sends moves only while a button is down, and the cursor could not
    // change over a border or splitter before the press.
    setMouseTracking(true);
    // Qt no longer clears the background for this widget, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CMainView::~CMainView() {
    // The player's thread posts to the panel and the map; it ends before the panes go.
    if (panel_)
        panel_->StopPlayer();
}

void CMainView::Create() {
    sizeLine_ = std::make_unique<CSizeLine>();
    splitLine_ = std::make_unique<CSplitLine>();
    titleBar_ = new CTitleBar(this, frame_, SkinRes::TitleBitmap);
    toolBar_ = new CToolBarDlg(this, &session_);
    devList_ = new CDevListDlg(this, &session_);
    CDevListDlg::SetSettingsDialog(&MakeCameraSettingsDialog);
    fileList_ = new CFileListDlg(this, &session_);
    map_ = new CCldMapDlg(this, &session_);
    panel_ = new CDispCtrlDlg(this, &session_);
    // The panel is given the map pane, so the map has to exist by now.
    panel_->SetMapPane(map_);
    for (QWidget* pane :
         std::initializer_list<QWidget*>{titleBar_, toolBar_, devList_, fileList_, map_, panel_}) {
        pane->show();
    }
    // A usable saved sign-in fetches the cameras at once; an expired token answers 401 there.
    LoadSavedSignIn(session_);
    if (session_.IsUsable())
        PostMessage(devList_, WM_COMMAND, CDevListDlg::kIdRefresh, 0);
    // Set last: showing or resizing during creation can reach DoLayout, which does nothing until
    // all panes exist.
    created_ = true;
}

// Background work stops before the data goes: the map first, then the player, then voice, with the
// camera list freed last. The GPS list is cleared here only when no voice is running. The null
// checks let it run on a view whose Create was never called.
void CMainView::Shutdown() {
    if (map_)
        map_->StopWork();
    if (panel_) {
        panel_->StopPlayer();
        if (panel_->IsVoiceRunning()) {
            panel_->StopVoice();
        } else {
            panel_->ClearGpsList();
        }
        panel_->ReleasePlayMutex();
    }
    cameraList_.reset();
}

// Records the maximised state for the layout and the caption button. It places no panes;
// resizeEvent does that when the size changes.
void CMainView::OnMaximize() {
    Maximize(state_);
    maximized_ = 1;
    if (titleBar_)
        titleBar_->setMaximized(true);
}

void CMainView::OnRestore() {
    // A pending restore uses up one notification and leaves the layout state, maximized_ and the
    // caption button as they were; the next one is handled normally.
    if (restorePending_) {
        restorePending_ = 0;
        return;
    }
    Restore(state_);
    maximized_ = 0;
    if (titleBar_)
        titleBar_->setMaximized(false);
}

// A plain move does not resize the view and so brings no DoLayout; what has to follow the frame is
// realigned here.
void CMainView::OnFrameMoved() {
    if (panel_)
        panel_->RecenterWaitOverlay();
    if (map_)
        map_->AlignFloatingButton();
}

void CMainView::DoLayout() {
    if (!created_)
        return;
    geometry_ = Layout(state_, clientWidth(), clientHeight());
    // In full screen only the one pane is placed. The others keep their old rectangles until the
    // next normal layout.
    if (geometry_.fullScreen) {
        PlaceFullScreenPane();
        return;
    }
    Place(titleBar_, geometry_.titleBar);
    Place(toolBar_, geometry_.toolbar);
    Place(devList_, geometry_.cameraList);
    Place(fileList_, geometry_.fileList);
    Place(panel_, geometry_.panel);
    Place(map_, geometry_.map);
    update();
}

void CMainView::PlaceFullScreenPane() {
    // videoFull and mapFull are never both set, so testing one is enough to tell which pane fills
    // the view.
    QWidget* p = state_.videoFull ? static_cast<QWidget*>(panel_) : static_cast<QWidget*>(map_);
    Place(p, QRect(0, 0, clientWidth(), clientHeight()));
    if (p)
        p->raise();
}

void CMainView::resizeEvent(QResizeEvent*) {
    DoLayout();
}

void CMainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int b = state_.border;
    if (b != 0)
        p.fillRect(rect(), Palette::dark);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The bitmap is scaled into what the border leaves: with a border of 4, a 1024 x 733 view
    // draws it at (4, 4) with 1016 x 725 pixels.
    p.drawPixmap(rect().adjusted(b, b, -b, -b), Skin::Get().bitmap(SkinRes::BackgroundBitmap));
}

void CMainView::UpdateCursor() {
    if (dragBorder_ != kNoZone) {
        static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                                 Qt::SizeHorCursor, Qt::SizeVerCursor};
        // ZoneCursorKind must give 0 to 3, in the order of this table.
        setCursor(shapes[ZoneCursorKind(dragBorder_)]);
    } else if (dragSplitter_ != kNoSplitter) {
        setCursor(Skin::Get().cursor(dragSplitter_ == kColumnSplitter ? SkinRes::ColumnCursor
                                                                      : SkinRes::RowsCursor));
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void CMainView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Until a press, each move hit-tests anew. The border wins over a splitter, so at most one of
    // dragBorder_ and dragSplitter_ is set, and the press and release handlers rely on that.
    if (!dragging_) {
        dragBorder_ = HitBorder(state_, p, clientWidth(), clientHeight());
        dragSplitter_ = dragBorder_ == kNoZone ? HitSplitter(geometry_, p) : kNoSplitter;
        UpdateCursor();
        return;
    }
    if (dragBorder_ != kNoZone) {
        // The delta is taken from the press point, not the last move, and applied to the starting
        // frame, so rounding or limits cannot add up over a drag. Global coordinates are used
        // because the frame's own edge may be what moves. Going from x 100 to 130 gives 30,
        // whatever came between.
        const QPoint delta = e->globalPosition().toPoint() - dragStartPointer_;
        const QRect r = DragBorder(dragStartFrame_, dragBorder_, delta);
        // Only the outline follows the pointer; the frame itself keeps its size until the release.
        if (r != dragRect_) {
            dragRect_ = r;
            frameMoved_ = true;
            sizeLine_->showAt(r);
        }
    } else if (dragSplitter_ != kNoSplitter) {
        const QRect line = SplitLineRect(geometry_, dragSplitter_, p);
        splitLine_->showAt(QRect(mapToGlobal(line.topLeft()), line.size()));
    }
}

void CMainView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    if (dragBorder_ == kNoZone && dragSplitter_ == kNoSplitter) {
        // A press without a preceding move (tests, touch) still hits what is under it.
        dragBorder_ = HitBorder(state_, p, clientWidth(), clientHeight());
        dragSplitter_ = dragBorder_ == kNoZone ? HitSplitter(geometry_, p) : kNoSplitter;
    }
    if (dragBorder_ != kNoZone) {
        dragging_ = true;
        frameMoved_ = false;
        // The frame is remembered as it stands at the press. dragRect_ starts equal to it, so a
        // click without a move leaves frameMoved_ false and the frame is not touched.
        dragStartFrame_ = frame_->geometry();
        dragRect_ = dragStartFrame_;
        dragStartPointer_ = e->globalPosition().toPoint();
        sizeLine_->showAt(dragRect_);
    } else if (dragSplitter_ != kNoSplitter) {
        dragging_ = true;
        // dragSplitter_ is the index here, so the order must match the splitter constants: column,
        // list, panel.
        const QRect* rects[] = {&geometry_.columnSplitter, &geometry_.listSplitter,
                                &geometry_.panelSplitter};
        const QRect& r = *rects[dragSplitter_];
        splitLine_->showAt(QRect(mapToGlobal(r.topLeft()), r.size()));
    }
}

void CMainView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    if (dragBorder_ != kNoZone) {
        sizeLine_->hide();
        if (frameMoved_)
            frame_->setGeometry(dragRect_);
        frameMoved_ = false;
    } else if (dragSplitter_ != kNoSplitter) {
        splitLine_->hide();
        // The drop only changes the layout state; DoLayout then works out new rectangles from it.
        DropSplitter(state_, dragSplitter_, e->position().toPoint(), clientWidth(), clientHeight());
        DoLayout();
    }
    // Cleared after both kinds of drag. The next move, or a press without one, hit-tests again
    // with the new geometry.
    dragBorder_ = kNoZone;
    dragSplitter_ = kNoSplitter;
    UpdateCursor();
}

void CMainView::leaveEvent(QEvent*) {
    // During a drag the pointer may well leave the view; forgetting the zone then would lose the
    // drag before its release.
    if (dragging_)
        return;
    dragBorder_ = kNoZone;
    dragSplitter_ = kNoSplitter;
    UpdateCursor();
}

LRESULT CMainView::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            if (m.wParam == kIdAbout)
                ShowAbout();
            return 0;
        case WM_FULLSCREEN:
            OnFullScreen(m.wParam, m.lParam);
            return 0;
        case WM_PLAYPANEL:
            OnPlayPanel(m);
            return 0;
        case WM_OPENFILE:
            if (const auto path = m.take<QString>())
                OpenRecordingFile(*path);
            return 0;
        case WM_SETUPCHANGED:
            OnSetupChanged(m.wParam, m.lParam);
            return 0;
        case WM_LOCALFILES:
            fileList_->RescanLocal();
            return 0;
        case WM_CAMERA_LIST:
            OnCameraList(m);
            return 0;
        case WM_DEVSEL:
            OnDevSel(m);
            return 0;
        case WM_HTTP_RESULT:
            OnDetailReply(m);
            return 0;
        default:
            return 0;
    }
}

void CMainView::ShowAbout() {
    CAboutDlg dlg(this);
    ExecDialog(&dlg);
}

// Shows or hides all panes but the one in full screen; otherPane is the map or the panel,
// whichever is not filling the view.
void CMainView::SetHeaderVisible(bool visible, QWidget* otherPane) {
    for (QWidget* w :
         {static_cast<QWidget*>(titleBar_), static_cast<QWidget*>(toolBar_),
          static_cast<QWidget*>(devList_), static_cast<QWidget*>(fileList_), otherPane}) {
        if (w)
            w->setVisible(visible);
    }
}

// Toggles full screen for the video panel (pane 0) or the map (any other value). Callers that mean
// to leave must check the flag first, as a call with the flag clear would enter instead.
void CMainView::OnFullScreen(WPARAM pane, LPARAM resetButton) {
    const bool video = pane == 0;
    bool& flag = video ? state_.videoFull : state_.mapFull;
    if (!flag && (video ? state_.mapFull : state_.videoFull))
        return;  // never both at once
    // Flipped before the frame is told to change size, so that a layout caused by that message
    // already sees the new mode.
    flag = !flag;
    QWidget* other = video ? static_cast<QWidget*>(map_) : static_cast<QWidget*>(panel_);
    // A frame that is not maximised is maximised to enter and restored to leave; a maximised
    // one stays so. Entering sets maximized_, so the frame's state before it is kept apart.
    // Either way the panes are placed again.
    if (flag && !maximized_) {
        maximizedForFullScreen_ = true;
        SendMessage(frame_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (!flag && maximizedForFullScreen_) {
        maximizedForFullScreen_ = false;
        SendMessage(frame_, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
    SetHeaderVisible(!flag, other);
    DoLayout();
    if (resetButton == 1) {
        if (video) {
            panel_->ResetFullScreenButton();
        } else {
            map_->ResetFullScreenButton();
        }
    }
}

// A nonzero wParam opens the panel for a recording; 0 closes it. On closing, lParam says how much
// is undone: 0 resets only the recording, 1 also resets the file list's open button and leaves
// video full screen, and -1 does all that and stops the live stream too.
void CMainView::OnPlayPanel(Message& m) {
    if (m.wParam != 0) {
        const auto request = m.take<PlayPanelRequest>();
        // Tracking of a live camera ends before the map changes to file mode, since the test looks
        // at the mode it is still in.
        if (map_->ShowsCameraTrack() && !map_->InFileMode())
            map_->StopCameraTracking();
        map_->SetFileMode();
        if (request)
            panel_->PlayRecordedFile(request->gpsSource, request->videoSource);
        if (devList_->HasLiveMarker())
            devList_->ClearLiveMarker();
        OpenPanel(state_);
        DoLayout();
        return;
    }
    map_->ShowCameras(hasCameras_ != 0);
    panel_->ResetRecordedFile();
    if (m.lParam == -1) {
        panel_->StopLive();
        devList_->ClearLiveMarker();
    }
    if (m.lParam != 0) {
        fileList_->ResetOpenButton();
        if (state_.videoFull)
            OnFullScreen(0, 1);
    }
    CollapsePanel(state_);
    DoLayout();
}

bool CMainView::OpenRecordingFile(const QString& path) {
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable() ||
        file.suffix().compare(QLatin1String("mp4"), Qt::CaseInsensitive) != 0) {
        Trace("CMainView::OpenRecordingFile", __LINE__, "not a recording: %s\n",
              path.toUtf8().constData());
        return false;
    }
    // The GPS track lies beside it, named without the lens letter.
    QString track = file.completeBaseName();
    // Only one trailing letter goes: /rec/A1F.mp4 gives the track A1 and the GPS source
    // FILE/rec/A1.gps, while /rec/A1.mp4 keeps its name and gives the same source.
    if (track.endsWith(QLatin1Char('F'), Qt::CaseInsensitive) ||
        track.endsWith(QLatin1Char('R'), Qt::CaseInsensitive))
        track.chop(1);
    const QString folder = file.absolutePath();
    Trace("CMainView::OpenRecordingFile", __LINE__, "Open %s\n",
          file.absoluteFilePath().toUtf8().constData());
    auto request = std::make_unique<PayloadOf<PlayPanelRequest>>(PlayPanelRequest{
        QStringLiteral("FILE") + folder + QLatin1Char('/') + track + QStringLiteral(".gps"),
        file.absoluteFilePath()});
    // Takes the same way as a request from a pane, through the opening branch of OnPlayPanel. True
    // means that the request was sent, not that playback succeeded.
    SendMessage(this, WM_PLAYPANEL, 1, 0, std::move(request));
    return true;
}

// Brings the panes back to the state with nothing playing, after a sign-in, a sign-out or a new
// camera list. hasCameras_ is kept because closing the panel or the live view later asks the map
// to show cameras by it.
void CMainView::ResetPanes(int hasCameras) {
    hasCameras_ = hasCameras;
    panel_->StopLive();
    panel_->ResetRecordedFile();
    devList_->ClearLiveMarker();
    fileList_->ResetOpenButton();
    map_->ShowCameras(hasCameras != 0);
    CollapsePanel(state_);
    DoLayout();
}

void CMainView::OnSetupChanged(WPARAM wParam, LPARAM flags) {
    // With wParam 0 the second value is not a set of bits but the new hasCameras value.
    if (wParam == 0) {
        ResetPanes(static_cast<int>(flags));
        return;
    }
    // The bits are independent: 1 reloads texts, 2 rescans the local files, 4 reloads the map
    // page. A value of 5 does the first and the last. The language path is rebuilt before any pane
    // reloads its texts.
    if (flags & 1) {
        BuildLanguagePath();
        toolBar_->ReloadTexts();
        devList_->ResetHeaderTexts();
        fileList_->ReloadTexts();
    }
    // The speed unit changes without a flag of its own: the pins' labels follow it at once.
    map_->ReloadTexts();
    if (flags & 2)
        fileList_->RescanLocal();
    if (flags & 4)
        map_->ReloadMapPage();
    // Only wParam 1 is passed on to the launcher; other nonzero values update this window alone.
    if (wParam == 1)
        frame_->NotifyLauncher(SC_PEER_SETUP);
}

void CMainView::OnCameraList(Message& m) {
    if (m.wParam != 0) {
        auto list = m.take<CameraList>();
        // A message without a list counts as an empty one, so the pointer handed to the panes
        // below is never null while signed in. The view owns the list; the panes get a plain
        // pointer.
        cameraList_ = list ? std::move(list) : std::make_unique<CameraList>();
        map_->SetSignedIn(true);
        map_->SetCameraList(cameraList_.get());
        ResetPanes(cameraList_->count() > 0 ? 1 : 0);
        if (m.wParam == 2)
            toolBar_->SetSignedIn();
    } else {
        cameraList_.reset();
        map_->SetSignedIn(false);
        ResetPanes(0);
        fileList_->Clear();
        // With lParam 0 the toolbar is left alone. A 2 is passed on as 2 and anything else becomes
        // 0, so the 1 posted by OnDetailReply signs out with 0.
        if (m.lParam != 0)
            toolBar_->SignOut(m.lParam == 2 ? 2 : 0);
    }
    devList_->SetList(cameraList_.get(), static_cast<int>(m.wParam));
}

void CMainView::OnDevSel(Message& m) {
    if (m.wParam == 0) {
        // The record is freed when this statement ends, so the pointer is good only during the
        // call. A message without a record passes null.
        fileList_->SetCamera(m.take<CameraRecord>().get());
        return;
    }
    bool picked = false;
    // Here the whole record comes with the message and the stream can start at once. With wParam 2
    // only the psn comes; the record is fetched first and OnDetailReply starts the stream.
    if (m.wParam == 1) {
        const auto record = m.take<CameraRecord>();
        if (!record) {
            map_->ShowCameras(hasCameras_ != 0);
            if (devList_->HasLiveMarker())
                devList_->ClearLiveMarker();
            panel_->StartLive(nullptr, 0, 0);
        } else {
            if (record->psn == panel_->livePsn())
                return;  // already showing it
            panel_->StartLive(record.get(), 0, 1);
            picked = true;
        }
    } else if (m.wParam == 2) {
        const auto psn = m.take<QString>();
        if (!psn) {
            Trace("CMainView::OnDevSel", __LINE__, "For open live, psd alloc failed\n");
        } else {
            if (*psn == panel_->livePsn())
                return;
            if (!detailPending_) {
                BeginWait(this);
                // The last three values go in with a single arg() call. Encoded text can hold
                // escapes such as %40, which a further arg() would take for a place marker.
                const QString url =
                    QStringLiteral(
                        "https://%1:%2/app/device_info.php?&email=%3&user_token=%4&psn=%5")
                        .arg(session_.was_server)
                        .arg(session_.was_port)
                        .arg(QString::fromLatin1(UrlEncodeA(session_.email)),
                             QString::fromLatin1(UrlEncodeA(session_.user_token)),
                             QString::fromLatin1(UrlEncodeA(psn->toUtf8())));
                const uint32_t error = StartServiceRequest(HttpMain, this, url);
                if (error != 0) {
                    ShowReplyMessage(this, JudgeReply(error, 0, {}, {"share_cam_info_get_fail"}));
                } else {
                    // Set only once the request has started; a failed start brings no reply to
                    // wait for and leaves the next pick free to try again.
                    detailPending_ = true;
                }
            }
            picked = true;
        }
    } else {
        return;
    }
    // The panel cannot be seen behind a full-screen map, so the map leaves full screen before the
    // panel opens or collapses.
    if (state_.mapFull)
        OnFullScreen(1, 1);
    if (!picked) {
        CollapsePanel(state_);
    } else {
        map_->FollowLive(m.wParam == 2);
        devList_->SetLiveMarker();
        OpenPanel(state_);
    }
    DoLayout();
}

void CMainView::OnDetailReply(Message& m) {
    const auto own = TakeOwnReply(m, detailPending_);
    if (!own)
        return;
    const ServiceReply& reply = *own;
    const ReplyOptions options{"share_cam_info_get_fail", "share_cam_info_get_fail"};
    const ReplyDecision d = JudgeReply(reply.error, reply.status, {}, options);
    ShowReplyMessage(this, d);
    if (d.signsOut) {
        // Posted rather than called, so the sign-out runs through OnCameraList after this handler
        // has finished.
        PostMessage(this, WM_CAMERA_LIST, 0, 1);
        return;
    }
    if (d.action != kReplySuccess)
        return;
    const auto record = GetDevInfo(reply.body);
    if (!record)
        return;  // the panel stays open without a stream
    panel_->StartLive(&*record, 1, record->share_dev_name);
}
