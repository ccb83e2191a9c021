#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <memory>

#include "MainLayout.h"
#include "platform/WinMessage.h"
#include "service/CameraList.h"
#include "service/CloudSession.h"

class CMainFrame;
class CSizeLine;
class CSplitLine;
class CTitleBar;
class CToolBarDlg;
class CDevListDlg;
class CFileListDlg;
class CCldMapDlg;
class CDispCtrlDlg;

// The one view of the main frame: owns every pane, lays them out, resizes the frame by its
// borders, drags the splitters, switches a pane to full screen and routes the panes' messages.
class CMainView : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kViewId = 0xE900;
    static constexpr int kIdAbout = 1201;

    explicit CMainView(CMainFrame* frame);
    ~CMainView() override;

    // Creates the panes in their order and restores the saved sign-in.
    void Create();
    // Final clean-up at exit.
    void Shutdown();
    // Opens a recording on disk in the playback panel (a file given on the command line or by
    // a second start); false when the path is not a readable .mp4 file.
    bool OpenRecordingFile(const QString& path);

    // Frame notifications.
    void OnMaximize();
    void OnRestore();
    void OnFrameMoved();

    CloudSession& session() { return session_; }
    CameraList* cameraList() const { return cameraList_.get(); }
    const mainlayout::State& layoutState() const { return state_; }
    const mainlayout::Geometry& geometry() const { return geometry_; }
    bool hasCameras() const { return hasCameras_; }
    int maximized() const { return maximized_; }
    int dragSplitter() const { return dragSplitter_; }
    int dragBorder() const { return dragBorder_; }

    CTitleBar* titleBar() const { return titleBar_; }
    CToolBarDlg* toolBar() const { return toolBar_; }
    CDevListDlg* devList() const { return devList_; }
    CFileListDlg* fileList() const { return fileList_; }
    CCldMapDlg* mapPane() const { return map_; }
    CDispCtrlDlg* panel() const { return panel_; }
    CSizeLine* sizeLine() const { return sizeLine_.get(); }
    CSplitLine* splitLine() const { return splitLine_.get(); }

    // Client size the layout works with.
    int clientWidth() const { return width(); }
    int clientHeight() const { return height(); }

protected:
    LRESULT OnMessage(Message& m) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void DoLayout();
    void PlaceFullScreenPane();
    void OnFullScreen(WPARAM pane, LPARAM resetButton);
    void OnPlayPanel(Message& m);
    void OnSetupChanged(WPARAM wParam, LPARAM flags);
    void OnCameraList(Message& m);
    void OnDevSel(Message& m);
    void OnDetailReply(Message& m);
    void ResetPanes(int hasCameras);
    void ShowAbout();
    void SetHeaderVisible(bool visible, QWidget* otherPane);
    void UpdateCursor();

    CMainFrame* frame_;
    int maximized_ = 0;
    // Full screen maximised a normal frame, so leaving it restores the frame.
    bool maximizedForFullScreen_ = false;
    int restorePending_ = 0;
    int hasCameras_ = 0;
    bool created_ = false;
    bool detailPending_ = false;  // a camera detail request is under way
    mainlayout::State state_;
    mainlayout::Geometry geometry_;
    int dragSplitter_ = mainlayout::kNoSplitter;
    int dragBorder_ = mainlayout::kNoZone;
    bool dragging_ = false;
    bool frameMoved_ = false;
    QRect dragStartFrame_;
    QPoint dragStartPointer_;
    QRect dragRect_;

    std::unique_ptr<CameraList> cameraList_;
    CloudSession session_;

    std::unique_ptr<CSizeLine> sizeLine_;
    std::unique_ptr<CSplitLine> splitLine_;
    CTitleBar* titleBar_ = nullptr;
    CToolBarDlg* toolBar_ = nullptr;
    CDevListDlg* devList_ = nullptr;
    CFileListDlg* fileList_ = nullptr;
    CCldMapDlg* map_ = nullptr;
    CDispCtrlDlg* panel_ = nullptr;

    friend class CMainFrame;
};
