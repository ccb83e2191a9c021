#pragma once

#include <QWidget>
#include <memory>

#include "platform/PeerLink.h"
#include "platform/WinMessage.h"

class CMainView;

// The caption-less main window. Its client is the view; it talks to the launcher that started
// it through the peer link.
class CMainFrame : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 1024;
    static constexpr int kInitialHeight = 733;

    explicit CMainFrame(PeerHandle launcher);
    ~CMainFrame() override;

    // Creates the view and its panes, listens for peer commands and announces the frame to the
    // launcher.
    bool Create();

    CMainView* view() const { return view_; }
    PeerHandle launcherWnd() const { return launcherWnd_; }
    bool minimized() const { return minimized_; }
    PeerHandle handle() const;

    // Sends a peer command carrying this frame's handle to the launcher, if there is one.
    void NotifyLauncher(WPARAM code);

protected:
    LRESULT OnMessage(Message& m) override;
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent*) override;

private:
    void OnSysCommand(WPARAM code, LPARAM lParam);
    void OnPeerSetup();
    void OnEscape();

    PeerHandle launcherWnd_ = 0;
    bool minimized_ = false;
    bool closingAnnounced_ = false;
    CMainView* view_ = nullptr;
    std::unique_ptr<PeerLink> peer_;
};
