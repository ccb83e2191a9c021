#pragma once

#include <QStringList>
#include <QWidget>

#include "platform/WinMessage.h"
#include "service/GpsInfo.h"

struct CloudSession;

// The GPS map pane (template 335) below the playback panel.
class CCldMapDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 335;

    CCldMapDlg(QWidget* mainView, CloudSession* session);

    void StopWork();  // background polling, at exit
    bool ShowsCameraTrack() const { return cameraTrack_; }
    bool InFileMode() const { return fileMode_; }
    // Stops the periodic camera polling (under the pin lock) and hides the camera popup.
    void StopCameraTracking();
    // Follows the recording being played instead of a camera.
    void SetFileMode();
    // Forgets the live camera's track; shared: the next live camera is another account's.
    void ResetLiveTrack(int shared = 0);
    int sharedLive() const { return sharedLive_; }
    void SetSignedIn(bool signedIn);
    void ReloadTexts();
    void ReloadMapPage();
    void AlignFloatingButton();  // the frame moved
    void ResetFullScreenButton();

    bool signedIn() const { return signedIn_; }
    // Positions and "no GPS" notices received from the player since start (the map page will
    // show them; for now they are traced).
    int livePositions() const { return livePositions_; }
    const GPSINFO& lastPosition() const { return lastPosition_; }
    const QStringList& noGpsCameras() const { return noGpsCameras_; }

protected:
    LRESULT OnMessage(Message& m) override;

private:
    QWidget* mainView_;
    CloudSession* session_;
    bool cameraTrack_ = false;
    bool fileMode_ = false;
    bool signedIn_ = false;
    int sharedLive_ = 0;
    int livePositions_ = 0;
    GPSINFO lastPosition_;
    QStringList noGpsCameras_;
};
