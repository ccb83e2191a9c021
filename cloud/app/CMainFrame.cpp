/*
 * Runs the frameless main window: it keeps the main view inside a one-pixel border and exchanges
 * restore, close and setup commands with the launcher. Window commands meet in OnSysCommand, while
 * WM_COMMAND and WM_OPENFILE go on to the view. Create must follow the constructor, since it makes
 * the view and the peer link; the handlers test view_ because events can come earlier. minimized_
 * and the view's restorePending_ record a minimize that is still to be undone, and
 * closingAnnounced_ limits the closing notice to the launcher to one.
 */
#include "CMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "CMainView.h"
#include "MainLayout.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {
// The view sits inside a one-pixel border, as a bordered child window would.
constexpr int kViewBorder = 1;
}  // namespace

CMainFrame::CMainFrame(PeerHandle launcher) : launcherWnd_(launcher) {
    setWindowTitle(QStringLiteral("TamsorinCloud"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setMinimumSize(mainlayout::kMinFrameWidth, mainlayout::kMinFrameHeight);
    resize(kInitialWidth, kInitialHeight);
    setFocusPolicy(Qt::StrongFocus);
}

CMainFrame::~CMainFrame() = default;

PeerHandle CMainFrame::handle() const {
    return PeerLink::ownHandle();
}

bool CMainFrame::Create() {
    view_ = new CMainView(this);
    view_->setGeometry(kViewBorder, kViewBorder, width() - 2 * kViewBorder,
                       height() - 2 * kViewBorder);
    view_->show();
    setWindowIcon(Skin::Get().appIcon());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
    peer_ = std::make_unique<PeerLink>(this);
    // A failed listen is only traced: start-up goes on, and Create still returns true.
    if (!peer_->listen()) {
        Trace("CMainFrame::OnCreate", __LINE__, "Peer link listen failed.\n");
    }
    view_->Create();
    // ESC is seen before any widget handles it, as a message pre-translation would.
    qApp->installEventFilter(this);
    // Sent last, when the link has been started and the view created, so a command the launcher
    // sends back finds both in place.
    if (launcherWnd_)
        PeerLink::sendCommand(launcherWnd_, SC_PEER_RESTORE, handle());
    return true;
}

void CMainFrame::NotifyLauncher(WPARAM code) {
    if (launcherWnd_)
        PeerLink::sendCommand(launcherWnd_, code, handle());
}

void CMainFrame::resizeEvent(QResizeEvent*) {
    if (view_) {
        view_->setGeometry(kViewBorder, kViewBorder, width() - 2 * kViewBorder,
                           height() - 2 * kViewBorder);
    }
}

void CMainFrame::moveEvent(QMoveEvent*) {
    if (view_)
        view_->OnFrameMoved();
}

void CMainFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Palette::mid);
    // The pen draws the right and bottom edges one pixel beyond the rectangle's size; without the
    // -1 they would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CMainFrame::focusInEvent(QFocusEvent*) {
    if (view_)
        view_->setFocus();
}

void CMainFrame::changeEvent(QEvent* e) {
    // Both restore commands clear minimized_ before they show the window, so the state change they
    // cause does not enter this branch.
    if (e->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) &&
        minimized_) {
        // Restored by the window system (taskbar) rather than by a restore command.
        minimized_ = false;
        if (view_)
            view_->restorePending_ = 0;
    }
    QWidget::changeEvent(e);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    // Covers a close that did not come through SC_CLOSE. When it did, the flag is already set and
    // the launcher is not told again.
    if (launcherWnd_ && !closingAnnounced_) {
        closingAnnounced_ = true;
        NotifyLauncher(SC_PEER_CLOSE);
    }
    e->accept();
}

LRESULT CMainFrame::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_SYSCOMMAND:
            OnSysCommand(m.wParam, m.lParam);
            return 0;
        case WM_OPENFILE:
            OnSysCommand(SC_PEER_RESTORE, 0);  // the user asked for this window
            // The payload is moved along with the message, so it must not be read from m
            // afterwards.
            if (view_)
                return SendMessage(view_, m.msg, m.wParam, m.lParam, std::move(m.payload));
            return 0;
        case WM_COMMAND:
            // Commands of the title bar are the view's.
            if (view_)
                return SendMessage(view_, m.msg, m.wParam, m.lParam, std::move(m.payload));
            return 0;
        default:
            return 0;
    }
}

void CMainFrame::OnSysCommand(WPARAM code, LPARAM lParam) {
    // The peer codes are compared whole, before the mask below can change their low bits.
    switch (code) {
        case SC_PEER_RESTORE:
            Trace("CMainFrame::OnSysCommand", __LINE__, "Peer restore.\n");
            if (minimized_) {
                minimized_ = false;
                showNormal();
            }
            raise();
            activateWindow();
            return;
        case SC_PEER_CLOSE:
            // The launcher asked for this close, so dropping its handle keeps the close path from
            // announcing it back.
            launcherWnd_ = 0;
            // Posted, so this handler returns before the window starts to close.
            PostMessage(this, WM_SYSCOMMAND, SC_CLOSE, 0);
            return;
        case SC_PEER_SETUP:
            OnPeerSetup();
            return;
        default:
            break;
    }
    // The low four bits of a system command are reserved for the system's own use: 0xF012, a drag
    // of the title bar, becomes 0xF010, SC_MOVE.
    switch (code & 0xFFF0) {
        case SC_CLOSE:
            if (launcherWnd_ && !closingAnnounced_) {
                closingAnnounced_ = true;
                NotifyLauncher(SC_PEER_CLOSE);
            }
            close();
            return;
        case SC_MINIMIZE:
            minimized_ = true;
            // Tells a later SC_RESTORE that it undoes a minimize and not a maximize.
            if (view_)
                view_->restorePending_ = 1;
            showMinimized();
            return;
        case SC_MAXIMIZE:
            if (view_)
                view_->OnMaximize();
            showMaximized();
            return;
        case SC_RESTORE: {
            // Read before OnRestore, so the decision below rests on the state from before that
            // call.
            const bool wasPending = view_ && view_->restorePending_;
            if (view_)
                view_->OnRestore();
            minimized_ = false;
            // A window minimized while maximized comes back maximized; with no minimize pending,
            // the restore leads to the normal size.
            if (wasPending && view_ && view_->maximized()) {
                showMaximized();
            } else {
                showNormal();
            }
            return;
        }
        case SC_MOVE:
            if (lParam == 0 && view_)
                view_->update();
            return;
        default:
            return;
    }
}

// Reads the settings file again after the launcher reports a change and tells the view what
// differs. The flags add up: a new language is 1, a new map 4, both together 5. The speed unit is
// stored without a flag, so a change to it alone posts nothing.
void CMainFrame::OnPeerSetup() {
    AppValues& app = App();
    const QString path = app.settingsPath;
    QString language =
        ReadProfileString(QStringLiteral("setup"), QStringLiteral("language"), QString(), path)
            .left(14);
    // A removed key means the default language, as at start-up, not a language called "".
    if (language.isEmpty())
        language = LanguageForId(UserDefaultLanguageId());
    const int map = ReadProfileInt(QStringLiteral("setup"), QStringLiteral("map"), 0, path);
    app.speedUnit = ReadProfileInt(QStringLiteral("setup"), QStringLiteral("speedunit"), 0, path);
    LPARAM flags = 0;
    if (language != app.language) {
        app.language = language;
        flags |= 1;
    }
    if (map != app.mapChoice) {
        app.mapChoice = map;
        flags |= 4;
    }
    if (flags && view_)
        PostMessage(view_, WM_SETUPCHANGED, -1, flags);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // A key press reaches the frame's window once before it travels to the focus widget and up
    // its parents; dialogs have windows of their own and keep their ESC.
    if (event->type() == QEvent::KeyPress && watched == windowHandle() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        OnEscape();
    }
    return false;  // the key is then processed normally
}

// Each press undoes one state: full-screen video first, then the full-screen map, and otherwise it
// goes to the play panel. The messages are posted because this runs inside the event filter,
// before the key itself is delivered.
void CMainFrame::OnEscape() {
    if (!view_)
        return;
    if (view_->layoutState().videoFull) {
        PostMessage(view_, WM_FULLSCREEN, 0, 1);
    } else if (view_->layoutState().mapFull) {
        PostMessage(view_, WM_FULLSCREEN, 1, 1);
    } else {
        PostMessage(view_, WM_PLAYPANEL, 0, -1);
    }
}
