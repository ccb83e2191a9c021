/*
 * Shows the frameless launcher picture, starts or raises the two viewer programs and asks once
 * whether a newer version is offered. Mouse events are resolved to a hot area, which decides what
 * is repainted and what a press does. Peer commands and the HTTP result both come in through
 * OnMessage; viewers report themselves that way and are kept in slots_, which OpenViewer and
 * TellViewersToClose work from. Create must follow construction, since it loads the artwork, opens
 * the peer link and starts the version check.
 */
#include "CTamsorinLauncherDlg.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>

#include "LauncherVersion.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

namespace {

// (left, top, right, bottom) of each hot area; right and bottom lie outside it.
constexpr int kAreas[4][4] = {
    {200, 245, 385, 450},  // cloud viewer button
    {625, 245, 810, 450},  // SD-card viewer button
    {939, 28, 953, 40},    // minimise
    {974, 28, 988, 40},    // close
};

// A drag starts only once the pointer has left a small dead zone sideways; any vertical move
// counts at once.
constexpr int kDragDeadZone = 5;

// Any value other than kCloudButton gives the SD-card viewer's name.
const char* viewerName(int which) {
    return which == CTamsorinLauncherDlg::kCloudButton ? CTamsorinLauncherDlg::kCloudViewer
                                                       : CTamsorinLauncherDlg::kSdViewer;
}

}  // namespace

CTamsorinLauncherDlg::CTamsorinLauncherDlg(const QString& viewerFolder)
    : viewerFolder_(viewerFolder), peer_(this) {
    setWindowTitle(QStringLiteral("Tamsorin"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    // Without tracking, Qt sends move events only while a button is down, and the hover images
    // would not follow the pointer.
    setMouseTracking(true);
}

CTamsorinLauncherDlg::~CTamsorinLauncherDlg() {
    // A check still running has a BeginWait that OnVersionReply has not ended yet; ending it here
    // keeps the two calls paired.
    if (checking_)
        EndWait(this);
    WHttpFree(channel_);
}

QRect CTamsorinLauncherDlg::AreaRect(int area) {
    // An index outside 0 to 3, kNone included, gives a null rectangle, which SetHotArea relies on.
    if (area < 0 || area > 3)
        return {};
    const int* r = kAreas[area];
    // This QRect constructor includes both corners, hence the 1 taken off: the cloud button runs
    // from (200, 245) to (384, 449), which is 185 x 205, the size of its hover image.
    return QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
}

int CTamsorinLauncherDlg::AreaAt(QPoint point) {
    for (int area = 0; area < 4; ++area)
        if (AreaRect(area).contains(point))
            return area;
    return kNone;
}

bool CTamsorinLauncherDlg::Create() {
    setWindowIcon(Skin::Get().appIcon());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    // Missing artwork and a failed peer link are only traced; the window opens all the same.
    if (!art_.Load(App().programFolder))
        Trace("CTamsorinLauncherDlg::OnInitDialog", __LINE__, "artwork: %s\n",
              qUtf8Printable(art_.error()));
    SelectLanguage();
    EmptyTraceFile();
    if (!peer_.listen())
        Trace("CTamsorinLauncherDlg::OnInitDialog", __LINE__,
              "Peer link listen failed; viewers can't reach the launcher.\n");
    StartVersionCheck();
    return true;
}

void CTamsorinLauncherDlg::EmptyTraceFile() {
    // A viewer started on its own may be writing to the same file; its lines stay.
    if (!FindOtherInstances(QString::fromLatin1(kCloudViewer)).isEmpty()) {
        Trace("CTamsorinLauncherDlg::OnInitDialog", __LINE__,
              "A viewer is running; trace file kept.\n");
        return;
    }
    // Opening with Truncate is the whole job; the QFile destructor closes the file again.
    QFile trace(App().tracePath);
    if (!trace.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Trace("CTamsorinLauncherDlg::OnInitDialog", __LINE__, "Can't empty %s\n",
              qUtf8Printable(App().tracePath));
}

void CTamsorinLauncherDlg::StartVersionCheck() {
    if (!WHttpInitChannel(channel_, 4096, kReplyBufferSize)) {
        Trace("CTamsorinLauncherDlg::OnInitDialog", __LINE__, "DATA_BUF alloc failed. Size(%d)\n",
              kReplyBufferSize);
        return;
    }
    // The channel needs its window and message before WHttpOpen, because the outcome comes back
    // through OnMessage.
    channel_.notifyWindow = this;
    channel_.resultMessage = WM_HTTP_RESULT;
    channel_.formLength = 0;
    BeginWait(this);
    const QString url = VersionPageUrl();
    const uint32_t error = WHttpOpen(&channel_, url);
    if (error != 0) {
        EndWait(this);
        Trace("CTamsorinLauncherDlg::OnInitDialog", __LINE__, "Version request %s failed (%u)\n",
              qUtf8Printable(url), error);
        WHttpFree(channel_);
        return;
    }
    // Set only once the request is under way: OnVersionReply ignores notices without it, and the
    // destructor takes it to mean that a wait is still open.
    checking_ = true;
}

void CTamsorinLauncherDlg::OnVersionReply() {
    if (!checking_)
        return;
    checking_ = false;
    EndWait(this);
    WHttpClose(&channel_);
    // Status and page are taken out before WHttpFree gives the channel up; this QByteArray
    // constructor makes its own copy of the bytes.
    const uint32_t status = channel_.status;
    const QByteArray page = channel_.replyBuffer && channel_.replyLength > 0
                                ? QByteArray(channel_.replyBuffer.get(), channel_.replyLength)
                                : QByteArray();
    WHttpFree(channel_);

    if (status != 200) {
        Trace("CTamsorinLauncherDlg::OnHttpResult", __LINE__, "Version page status %u\n", status);
        return;
    }
    const std::optional<double> offered = OfferedVersion(page);
    if (!offered) {
        // Percent-encoding keeps line breaks and control bytes of an unexpected page from breaking
        // up the trace line.
        Trace("CTamsorinLauncherDlg::OnHttpResult", __LINE__, "Not a version page: %s\n",
              page.left(32).toPercentEncoding(" .=").constData());
        return;
    }
    // Versions compare as decimal numbers: 1.04 here and "v=1.1" on the page leads to the
    // question, while an equal or lower number ends silently, as does the 0 of a page without a
    // number. An own version text without a number counts as 1.01.
    const double own = ReadDecimal(App().versionText.toLatin1(), 1.01);
    if (*offered <= own)
        return;
    const QString prompt =
        UpgradePrompt(App().programFolder + QStringLiteral("/lng/upgrade.dat"), App().language);
    if (ShowMessage(this, prompt, MB_YESNO) != IDYES)
        return;
    OpenInBrowser(DownloadPageUrl());
    CloseLauncher();
}

LRESULT CTamsorinLauncherDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_SYSCOMMAND:
            OnSysCommand(m.wParam, m.lParam);
            return 0;
        case WM_HTTP_RESULT:
            // Only the final notice ends the check; the channel sends no interim records.
            if (m.wParam != -1)
                OnVersionReply();
            return 0;
        default:
            return 0;
    }
}

// Peer commands are compared in full first, then the window commands with their low bits masked
// off. For the peer commands lParam is the sender's handle, or 0 when there is no viewer to
// record.
void CTamsorinLauncherDlg::OnSysCommand(WPARAM code, LPARAM lParam) {
    switch (code) {
        case SC_PEER_RESTORE:
            if (lParam != 0) {
                RegisterViewer(static_cast<PeerHandle>(lParam));
            } else {
                // A second launcher asked for this one.
                if (isMinimized())
                    showNormal();
                raise();
                activateWindow();
            }
            return;
        case SC_PEER_CLOSE:
            if (lParam != 0)
                UnregisterViewer(static_cast<PeerHandle>(lParam));
            return;
        case SC_PEER_SETUP:
            // The launcher shows no setting; the viewer's change needs nothing here.
            return;
        default:
            break;
    }
    // Windows reserves the low four bits of a WM_SYSCOMMAND code, so 0xF022 must still count as
    // SC_MINIMIZE (0xF020).
    switch (code & 0xFFF0) {
        case SC_MINIMIZE:
            showMinimized();
            return;
        case SC_CLOSE:
            CloseLauncher();
            return;
        default:
            return;
    }
}

void CTamsorinLauncherDlg::RegisterViewer(PeerHandle viewer) {
    // A peer handle doubles as the process id, so the program's name can be looked up from it.
    const QString name = ProgramNameOfProcess(static_cast<qint64>(viewer));
    if (name.isEmpty()) {
        Trace("CTamsorinLauncherDlg::OnSysCommand", __LINE__,
              "Register from %llu: no such process.\n", static_cast<unsigned long long>(viewer));
        return;
    }
    if (slots_[0] == viewer || slots_[1] == viewer)
        return;
    // A free slot is taken first. With both in use, the newcomer replaces slot 0 if that holds the
    // same program, otherwise slot 1: with a cloud viewer in 0 and an SD-card viewer in 1, a new
    // SD-card viewer goes to 1.
    if (slots_[0] == 0) {
        slots_[0] = viewer;
    } else if (slots_[1] == 0) {
        slots_[1] = viewer;
    } else if (ProgramNameOfProcess(static_cast<qint64>(slots_[0])) == name) {
        slots_[0] = viewer;
    } else {
        slots_[1] = viewer;
    }
    Trace("CTamsorinLauncherDlg::OnSysCommand", __LINE__, "%s %llu registered.\n",
          qUtf8Printable(name), static_cast<unsigned long long>(viewer));
}

void CTamsorinLauncherDlg::UnregisterViewer(PeerHandle viewer) {
    for (PeerHandle& slot : slots_)
        if (slot == viewer)
            slot = 0;
}

// Looks for a registered, living process of the wanted name and brings it forward; only when there
// is none does it start the program. The new process is not put in a slot here: that happens when
// it registers itself.
void CTamsorinLauncherDlg::OpenViewer(int which) {
    const QString name = QString::fromLatin1(viewerName(which));
    for (PeerHandle& slot : slots_) {
        if (slot == 0)
            continue;
        const QString running = ProgramNameOfProcess(static_cast<qint64>(slot));
        if (running.isEmpty()) {
            // Died without saying goodbye (killed, crashed): the slot is free again.
            Trace("CTamsorinLauncherDlg::OpenViewer", __LINE__, "Viewer %llu is gone.\n",
                  static_cast<unsigned long long>(slot));
            slot = 0;
            continue;
        }
        if (running != name)
            continue;
        if (!PeerLink::sendCommand(slot, SC_PEER_RESTORE, 0))
            Trace("CTamsorinLauncherDlg::OpenViewer", __LINE__, "%s %llu did not answer.\n",
                  qUtf8Printable(name), static_cast<unsigned long long>(slot));
        // Returns even when the viewer did not answer, so a busy viewer doesn't get a second copy
        // beside it.
        return;
    }

    if (handle() == 0)
        Trace("CTamsorinLauncherDlg::OpenViewer", __LINE__,
              "No peer link; %s starts without the launcher.\n", qUtf8Printable(name));
    const QString program = viewerFolder_ + QLatin1Char('/') + name;
    // The launcher's handle goes along as an argument, which is how the viewer learns whom to
    // register with. A detached process is not tied to the launcher's lifetime.
    if (!QProcess::startDetached(program, {FormatVueArgument(handle())})) {
        Trace("CTamsorinLauncherDlg::OpenViewer", __LINE__, "Can't start %s\n",
              qUtf8Printable(program));
        ShowMessage(this, which == kCloudButton ? QStringLiteral("Open Cloud viewer failed.")
                                                : QStringLiteral("Open PC viewer failed."));
    }
}

void CTamsorinLauncherDlg::TellViewersToClose() {
    if (viewersTold_)
        return;
    // CloseLauncher gets here first and then again through close() and closeEvent; the flag makes
    // the second pass do nothing.
    viewersTold_ = true;
    for (PeerHandle& slot : slots_) {
        if (slot != 0)
            PeerLink::sendCommand(slot, SC_PEER_CLOSE, handle());
        slot = 0;
    }
}

void CTamsorinLauncherDlg::CloseLauncher() {
    TellViewersToClose();
    close();
}

void CTamsorinLauncherDlg::closeEvent(QCloseEvent* e) {
    // Closed by the desktop rather than the close button: the viewers go too.
    TellViewersToClose();
    e->accept();
}

void CTamsorinLauncherDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, art_.background());
    // The background already shows the buttons at rest, so only the hot one is drawn over it. The
    // small strip counts from 0, hence kMinimise (2) becomes image 0 and kClose (3) image 1.
    if (hot_ == kCloudButton || hot_ == kSdButton)
        art_.largeStrip().draw(p, hot_, AreaRect(hot_).topLeft());
    else if (hot_ == kMinimise || hot_ == kClose)
        art_.smallStrip().draw(p, hot_ - kMinimise, AreaRect(hot_).topLeft());
}

void CTamsorinLauncherDlg::SetHotArea(int area) {
    if (area == hot_)
        return;
    // Taken before hot_ changes, so that both the area losing its hover image and the one gaining
    // it are repainted, and nothing else.
    const QRect old = AreaRect(hot_);
    hot_ = area;
    if (!old.isNull())
        update(old);
    if (area != kNone)
        update(AreaRect(area));
}

void CTamsorinLauncherDlg::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) {
        SetHotArea(AreaAt(e->position().toPoint()));
        return;
    }
    // Global coordinates are needed because the window moves under the pointer, which would shift
    // local ones. The offset is measured from the press and added to the frame of that moment, so
    // errors don't add up: a frame at (100, 100) with offset (6, 0) goes to (106, 100), while (5,
    // 0) moves nothing.
    const QPoint offset = e->globalPosition().toPoint() - dragStart_;
    if (qAbs(offset.x()) > kDragDeadZone || offset.y() != 0)
        move(dragRect_.topLeft() + offset);
}

// Buttons act on the press, not the release. Hot areas are tested before the drag band, since
// minimise and close lie inside it.
void CTamsorinLauncherDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint at = e->position().toPoint();
    const int area = AreaAt(at);
    switch (area) {
        case kCloudButton:
        case kSdButton:
            OpenViewer(area);
            break;
        case kMinimise:
            showMinimized();
            break;
        case kClose:
            CloseLauncher();
            break;
        default:
            if (at.y() < kDragBand) {
                dragging_ = true;
                // The grab keeps move and release events coming when the pointer gets outside the
                // window; mouseReleaseEvent gives it back.
                grabMouse();
                dragStart_ = e->globalPosition().toPoint();
                dragRect_ = frameGeometry();
            }
            return;
    }
    // The window may now be minimised or behind a viewer, so the hover image is taken off without
    // waiting for a leave event.
    SetHotArea(kNone);
}

void CTamsorinLauncherDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    releaseMouse();
}

void CTamsorinLauncherDlg::leaveEvent(QEvent*) {
    // During a drag the pointer may slip off the window for a moment; the hot area is left alone
    // until the drag ends.
    if (!dragging_)
        SetHotArea(kNone);
}
