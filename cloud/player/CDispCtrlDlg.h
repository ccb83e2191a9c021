#pragma once

#include <QBasicTimer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "http/WHttpRequest.h"
#include "map/track/GpsTrack.h"

#include "platform/WinMessage.h"
#include "service/CameraList.h"

struct CloudSession;
class CDispWnd;
class CMicCtrl;
class CVekImgBut;
class CVekMenu;
class CVekTextBut;
class CVekTimeBar;

// The playback panel (template 311) in the right column: live view of a camera (front or rear
// lens) and playback of a recording from the camera, the cloud or the disk (time bar, pause,
// stepping, speed, snapshot, print), whose GPS track it feeds to the map.
class CDispCtrlDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 311;

    // Control ids.
    static constexpr int kIdFullScreen = 1229;
    static constexpr int kIdFlipUpDown = 1230;
    static constexpr int kIdFlipLeftRight = 1231;
    static constexpr int kIdStretch = 1232;
    static constexpr int kIdClose = 1204;
    static constexpr int kIdMic = 1113;
    static constexpr int kIdFrontRear = 1114;
    static constexpr int kIdCapture = 1004;
    static constexpr int kIdPrint = 1005;
    static constexpr int kIdSpeed = 1006;
    static constexpr int kIdStop = 1007;
    static constexpr int kIdPlayPause = 1008;
    static constexpr int kIdNextFrame = 1009;
    static constexpr int kIdPrevFrame = 1010;
    static constexpr int kIdTimeBar = 1136;
    static constexpr int kFirstSpeedItem = 40001;
    // The picture's menu: "Export GPS track..." (when there is a track), "Export clip...".
    static constexpr int kFirstTrackItem = 40101;
    static constexpr int kActionExportTrack = 1;
    static constexpr int kActionExportClip = 2;
    // Recorded sources.
    static constexpr int kSourceCamera = 4;
    static constexpr int kSourceCloud = 5;
    static constexpr int kSourceLocal = 6;
    // Timers.
    static constexpr int kTimerLoading = 1135;
    static constexpr int kTimerPlace = 1227;
    static constexpr int kTimerMic = 1225;
    // A talk to the car ends by itself after this long.
    static constexpr int kMicLimitMs = 30000;

    CDispCtrlDlg(QWidget* mainView, CloudSession* session);
    ~CDispCtrlDlg() override;

    // The map pane, which receives the live camera's positions.
    void SetMapPane(QObject* map);

    void PlayRecordedFile(const QString& gpsSource, const QString& videoSource);
    void ResetRecordedFile();
    // Live view of a camera (shared: another account's camera; showName: its name may be shown);
    // a null record stops live view.
    void StartLive(const CameraRecord* record, int shared, int showName);
    void StopLive() { StartLive(nullptr, 0, 0); }
    // Serial number of the camera shown live, "" when none.
    const QString& livePsn() const { return livePsn_; }
    int liveShared() const { return liveShared_; }
    int liveShowName() const { return liveShowName_; }
    void ResetFullScreenButton();
    void StopPlayer();
    bool IsVoiceRunning() const;
    // Ends a talk: at once (shutdown), or after its stop chime when one is running.
    void StopVoice(bool atOnce = true);
    void ClearGpsList();
    void ReleasePlayMutex();
    void RecenterWaitOverlay();  // the frame moved

    const QString& recordedVideo() const { return video_; }
    const QString& recordedGps() const { return gps_; }
    bool live() const { return liveMode_; }
    int source() const { return source_; }
    int playing() const { return playing_; }
    int speedIndex() const { return speedIndex_; }
    int gpsMode() const { return gpsMode_; }
    const QString& recordingName() const { return recName_; }
    const GpsTrack& gpsTrack() const { return gpsTrack_; }
    CVekTimeBar* timeBar() const { return timeBar_; }
    CVekTextBut* speedButton() const { return speedBut_; }
    CVekMenu* speedMenu() const { return speedMenu_; }
    // The picture's right-click menu; null until first shown.
    CVekMenu* trackMenu() const { return trackMenu_; }

    // Clip marks, ms into the recording; -1 when not set. I and O set them at the picture shown,
    // Ctrl+E exports the stretch between them.
    int64_t markInMs() const { return markInMs_; }
    int64_t markOutMs() const { return markOutMs_; }
    // The marks, or why one was refused, or the clip just saved: shown at the left of the title.
    const QString& clipStatus() const { return clipStatus_; }
    void MarkClipStart();
    void MarkClipEnd();
    void ExportClip();
    // Milliseconds of the day the recording started, from its name; -1 when it has no stamp.
    static int64_t StartOffsetMs(const QString& recordingName);
    // The recording's name as the panel shows it: the characters before ".mp4" after the last
    // "/" or "=" (at most 31).
    static QString RecordingNameOf(const QString& media);

    // State the tests read.
    CDispWnd* player() const { return player_; }
    CVekImgBut* button(int id) const;
    int loadingFrame() const { return loadingFrame_; }
    int rear() const { return rear_; }
    bool rearAllowed() const { return rearAllowed_; }
    bool micAllowed() const { return micAllowed_; }
    bool fitToWindow() const { return fitToWindow_; }
    const QString& title() const { return title_; }
    QString ToolTipFor(int id) const;
    // The stream address for a camera (live video).
    static QString LiveAddress(const CloudSession& session, const CameraRecord& camera);
    // The address the voice is published to.
    static QString VoiceAddress(const CloudSession& session, const CameraRecord& camera);
    CMicCtrl* micCtrl() const { return mic_; }
    bool micTimerActive() const { return micTimer_.isActive(); }

protected:
    LRESULT OnMessage(Message& m) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void timerEvent(QTimerEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void OnCommand(int id);
    void OnPlayMsg(Message& m);
    void OnDirectionReply(Message& m);
    void OnRecordedPlayMsg(int code, int value);
    void OnGpsReply(Message& m);
    void RequestGps(const QString& url);
    void PostGpsFor(int64_t positionMs);
    void TrackLoaded();
    void SetRecordedControls(bool visible);
    void EnableTransport(bool on);
    void SetPlaying(int playing);
    void SetSpeedIndex(int index);
    void ShowSpeedMenu();
    bool CanExportTrack() const;
    void ExportGpsTrack();
    bool CanExportClip() const;
    void ResetClipMarks();
    void ShowClipMarks();
    void SetClipStatus(const QString& text);
    void Transport(int id);
    void Capture();
    void Print();
    void SeekBy(int64_t deltaMs);
    void ShowPosition(int64_t positionMs);
    void ShowReadable();
    void ChangeDirection();
    void OnMic();
    // The button goes off and the talk ends after its stop chime; wait: the busy state holds
    // until the session has closed.
    void MicOff(bool wait);
    void OnMicMsg(const Message& m);
    // Button off, timer 1225 killed.
    void MicButtonOff();
    void EndMicWait();
    void StartPlaying(const QString& address);
    void Reset(int flag);
    void StopLoading();
    void SetLiveControls(bool visible);
    void EnableLiveControls();
    void PlacePlayer();
    void LayoutControls();
    void UpdateButtonImages();
    void ToggleFullScreen();
    QRect LoadingRect() const;

    QWidget* mainView_;
    CloudSession* session_;
    QObject* map_ = nullptr;
    CDispWnd* player_ = nullptr;

    int liveMode_ = 0;
    int rearAllowed_ = 0;
    int micAllowed_ = 0;
    int rear_ = 0;
    int loadingFrame_ = 0;
    bool fitToWindow_ = false;
    bool fullScreen_ = false;
    bool flipUpDown_ = false;
    bool flipLeftRight_ = false;
    bool directionPending_ = false;
    int directionRun_ = 0;  // the player run a lens change was asked for
    QString livePsn_;
    int liveShared_ = 0;
    int liveShowName_ = 0;
    std::optional<CameraRecord> camera_;  // the live camera, copied: a refresh replaces the list
    QString title_;
    QString gps_;
    QString video_;

    // Recorded playback.
    int source_ = 0;
    int playing_ = 0;
    int speedIndex_ = 1;
    int gpsMode_ = 0;
    bool cloudGpsPending_ = false;
    bool gpsPending_ = false;
    int64_t startOffsetMs_ = -1;
    int64_t durationMs_ = 0;
    int64_t readableMs_ = 0;  // how far the reader has indexed
    QString recName_;
    GpsTrack gpsTrack_;
    QByteArray gpsText_;  // the downloaded track as it came, for a clip's own .gps
    int64_t markInMs_ = -1;
    int64_t markOutMs_ = -1;
    QString clipStatus_;
    std::vector<int> pictureMenuActions_;  // by item of trackMenu_
    std::unique_ptr<GpsTrackCursor> gpsCursor_;
    // The track download has its own channel: a file-list request on the main channel must not
    // cancel it.
    WHttpRequest gpsChannel_;

    CVekImgBut* fullBut_ = nullptr;
    CVekImgBut* flipUdBut_ = nullptr;
    CVekImgBut* flipLrBut_ = nullptr;
    CVekImgBut* stretchBut_ = nullptr;
    CVekImgBut* closeBut_ = nullptr;
    CVekImgBut* micBut_ = nullptr;
    CVekImgBut* rearBut_ = nullptr;
    CVekImgBut* captureBut_ = nullptr;
    CVekImgBut* printBut_ = nullptr;
    CVekImgBut* stopBut_ = nullptr;
    CVekImgBut* playBut_ = nullptr;
    CVekImgBut* nextBut_ = nullptr;
    CVekImgBut* prevBut_ = nullptr;
    CVekTextBut* speedBut_ = nullptr;
    CVekMenu* speedMenu_ = nullptr;
    CVekMenu* trackMenu_ = nullptr;
    CVekTimeBar* timeBar_ = nullptr;
    QBasicTimer loadingTimer_;
    QBasicTimer placeTimer_;

    CMicCtrl* mic_ = nullptr;
    QBasicTimer micTimer_;
    bool micWaiting_ = false;  // this panel holds the busy state for the voice
};
