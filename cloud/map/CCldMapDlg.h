#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <array>
#include <mutex>
#include <vector>

#include "map/MapCoords.h"
#include "map/MapPins.h"
#include "platform/WinMessage.h"
#include "service/GpsInfo.h"

struct CloudSession;
struct CameraList;
struct CameraRecord;
class CMapView;
class CMapBut;
class CVekMenu;

// The map modes the main view sets.
enum MapMode { kMapPublic = 0, kMapAccount = 1, kMapSingle = 2 };

// The GPS map pane (template 335) below the playback panel: the public or the account's cameras
// as pins, or the one camera being watched, or the route of the recording being played.
class CCldMapDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 335;
    static constexpr int kTimerId = 1226;
    static constexpr int kFirstMenuId = 32791;

    CCldMapDlg(QWidget* mainView, CloudSession* session);
    ~CCldMapDlg() override;

    void StopWork();  // at exit: the request in flight and the pins

    // The main view's mode changes. Mode 2's pin state: 0 own camera, 2 shared camera.
    void SetMode(int mode, int playbackPinState);
    int mode() const { return mode_; }
    // The account's or the public cameras again (after live view or playback ended).
    void ShowCameras(bool ownView);
    // Live view of a camera: follow its positions.
    void FollowLive(bool shared);
    bool ShowsCameraTrack() const { return mode_ == kMapSingle && !fileMode_; }
    bool InFileMode() const { return fileMode_; }
    void StopCameraTracking();
    // Follows the recording being played.
    void SetFileMode();

    void SetSignedIn(bool signedIn);
    bool signedIn() const { return signedIn_; }
    // The signed-in user's cameras (owned by the main view; null when signed out).
    void SetCameraList(const CameraList* list) { cameraList_ = list; }

    void ReloadTexts();  // also the speed unit of the labels
    void ReloadMapPage();  // the map choice changed: switch pages
    void AlignFloatingButton();
    void ResetFullScreenButton();

    // For checks.
    CMapView* view(int page) const { return views_[size_t(page == 1)]; }
    CMapView* currentView() const { return view(page_); }
    int currentPage() const { return page_; }
    bool spinnerRunning() const { return spinner_ != 0; }
    bool pageFailed() const { return failed_; }
    const PinTable& pins() const { return pins_; }
    CVekMenu* pinMenu() const { return menu_; }
    CMapBut* fullScreenButton() const { return button_; }
    int trackPoints() const { return int(track_.size()); }
    // What the player sent since start, counted as it arrives (pages loaded or not).
    int livePositions() const { return livePositions_; }
    const GPSINFO& lastPosition() const { return lastPosition_; }
    const QStringList& noGpsCameras() const { return noGpsCameras_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void OnTimer();
    void OnMapEvent(Message& m);
    void OnGpsData(Message& m);
    void OnReply(Message& m);
    void OnMenu(int commandId);
    void OnPageFailed();

    void StartMode();
    void Follow(bool file, int pinState);
    void OnViewChanged();
    void StartTimer(int ms);
    void StopSpinner();
    void SendPositionRequest(const QString& psn = QString());
    void CancelRequest();
    void ClearAll();  // the page's overlays and the pins
    void ClearMap();  // also the request in flight and the route
    static int ChosenPage();  // the page the settings choose
    void CentreOn(LatLng world, int zoom);
    void ApplyList(std::vector<GPSINFO> list);
    void FollowPosition(const GPSINFO& info);
    void SendPin(int index, int flags);
    void SendTrack();
    void OpenPin(int index);
    LatLng ToPage(double latitude, double longitude) const;
    QString Label(const GPSINFO& info) const;
    bool IsOwn(const QString& psn) const;
    const CameraRecord* OwnCamera(const QString& psn) const;

    QWidget* mainView_;
    CloudSession* session_;
    const CameraList* cameraList_ = nullptr;
    bool initialised_ = false;
    int pendingLoads_ = 2;
    int spinner_ = 0;
    int mode_ = kMapPublic;
    int page_ = 0;
    bool signedIn_ = false;
    bool fitted_ = true;
    int playbackPinState_ = 0;
    bool fileMode_ = false;
    bool queryPending_ = false;
    bool boundsAsked_ = false;
    bool requestPending_ = false;
    bool failed_ = false;
    std::array<CMapView*, 2> views_{};
    CMapBut* button_ = nullptr;
    CVekMenu* menu_ = nullptr;
    QTimer timer_;         // timer 1226: spinner frames, then the viewport polling
    QTimer loadWatchdog_;  // a page that loaded but never said it is ready
    PinTable pins_;
    std::vector<int> found_;
    std::vector<LatLng> track_;  // the playing recording's route, world coordinates
    std::mutex lock_;            // the pins and the mode
    int livePositions_ = 0;
    GPSINFO lastPosition_;
    QStringList noGpsCameras_;
};
