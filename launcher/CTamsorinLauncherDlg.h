#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>

#include "LauncherArt.h"
#include "http/WHttpRequest.h"
#include "platform/PeerLink.h"
#include "platform/WinMessage.h"

// The launcher's window: the two viewer buttons and the window buttons as hot areas on one
// picture, the viewers it started (each registers itself over the peer link), and the version
// check that runs once when the window opens.
class CTamsorinLauncherDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kWidth = LauncherArt::kWidth;
    static constexpr int kHeight = LauncherArt::kHeight;
    // A press in this band (outside the hot areas) drags the caption-less window.
    static constexpr int kDragBand = 63;
    static constexpr int kReplyBufferSize = 128 * 1024;

    enum HotArea { kNone = -1, kCloudButton = 0, kSdButton = 1, kMinimise = 2, kClose = 3 };

    static constexpr char kCloudViewer[] = "TamsorinCloud";
    static constexpr char kSdViewer[] = "TamsorinSD";

    // viewerFolder: where the viewer programs are (the launcher's own folder).
    explicit CTamsorinLauncherDlg(const QString& viewerFolder);
    ~CTamsorinLauncherDlg() override;

    // Opens the window: pictures, language, trace file, peer link, and the version request.
    bool Create();

    static QRect AreaRect(int area);
    // The first area that holds point, or kNone.
    static int AreaAt(QPoint point);

    int hotArea() const { return hot_; }
    PeerHandle handle() const { return peer_.handle(); }
    PeerHandle viewerSlot(int index) const { return slots_[index]; }
    bool versionCheckRunning() const { return checking_; }

    // A button's work: 0 cloud viewer, 1 SD-card viewer.
    void OpenViewer(int which);
    // Tells every registered viewer to close, then closes the window.
    void CloseLauncher();

protected:
    LRESULT OnMessage(Message& m) override;
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void OnSysCommand(WPARAM code, LPARAM lParam);
    void RegisterViewer(PeerHandle viewer);
    void UnregisterViewer(PeerHandle viewer);
    void OnVersionReply();
    void StartVersionCheck();
    void EmptyTraceFile();
    void SetHotArea(int area);
    void TellViewersToClose();

    QString viewerFolder_;
    LauncherArt art_;
    PeerLink peer_;
    WHttpRequest channel_;
    // Handles of the viewers that registered, 0 when empty.
    PeerHandle slots_[2] = {0, 0};
    int hot_ = kNone;
    bool dragging_ = false;
    QPoint dragStart_;  // global
    QRect dragRect_;    // the window's frame when the drag began
    bool checking_ = false;
    bool viewersTold_ = false;
};
