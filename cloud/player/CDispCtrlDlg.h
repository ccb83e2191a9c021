#pragma once

#include <QString>
#include <QWidget>

#include "platform/WinMessage.h"

struct CloudSession;
struct CameraRecord;

// The playback panel (template 311) in the right column: live view and recorded playback.
class CDispCtrlDlg : public MessageWindow<QWidget> {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 311;

    CDispCtrlDlg(QWidget* mainView, CloudSession* session);

    void PlayRecordedFile(const QString& gpsSource, const QString& videoSource);
    void ResetRecordedFile();
    // Live view of a camera (shared: another account's camera; showName: its name may be shown);
    // a null record stops live view.
    void StartLive(const CameraRecord* record, int shared, int showName);
    void StopLive();
    // Serial number of the camera shown live, "" when none.
    const QString& livePsn() const { return livePsn_; }
    int liveShared() const { return liveShared_; }
    int liveShowName() const { return liveShowName_; }
    void ResetFullScreenButton();
    void StopPlayer();
    bool IsVoiceRunning() const { return false; }
    void StopVoice();
    void ClearGpsList();
    void ReleasePlayMutex();
    void RecenterWaitOverlay();  // the frame moved

    const QString& recordedVideo() const { return video_; }
    const QString& recordedGps() const { return gps_; }
    bool live() const { return live_; }

protected:
    LRESULT OnMessage(Message& m) override;

private:
    QWidget* mainView_;
    CloudSession* session_;
    QString gps_;
    QString video_;
    bool live_ = false;
    QString livePsn_;
    int liveShared_ = 0;
    int liveShowName_ = 0;
};
