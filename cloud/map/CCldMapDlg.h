#pragma once

#include <QWidget>

#include "platform/WinMessage.h"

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

protected:
    LRESULT OnMessage(Message& m) override;

private:
    QWidget* mainView_;
    CloudSession* session_;
    bool cameraTrack_ = false;
    bool fileMode_ = false;
    bool signedIn_ = false;
    int sharedLive_ = 0;
};
