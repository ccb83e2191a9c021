#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "audio/AudioOutput.h"
#include "audio/SoundQueue.h"
#include "engine/PlayerEngine.h"
#include "engine/RecordedEngine.h"
#include "platform/WinMessage.h"
#include "present/CDrawDisp.h"

class CWaitMsg;

// The player window of the playback panel: shows the pictures of the stream the engine plays,
// through the presenter chosen at creation, plays its sound, and offers the digital zoom (wheel,
// right click) with panning by dragging. A double click asks the panel for full screen.
//
// UI thread, except OnPicture and OnAudioFormat, which the read thread calls.
class CDispWnd : public MessageWindow<QWidget>, private PlayerSink {
    Q_OBJECT
public:
    static constexpr int kMaxZoom = 7;
    // The read thread tells the window the stream's sound format (wParam run, lParam rate << 8 |
    // channels).
    static constexpr UINT WM_PLAYER_AUDIO = WM_USER + 120;
    // Recorded playback caught up with its reader (wParam run, lParam 1) or went on (0).
    static constexpr UINT WM_PLAYER_WAIT = WM_USER + 121;

    explicit CDispWnd(QWidget* owner);
    ~CDispWnd() override;

    void SetOwner(QObject* owner) { owner_ = owner; }
    void SetGpsReceiver(QObject* receiver) { gpsReceiver_ = receiver; }

    // Starts playing source: an rtmps:// live address, or a recording (a path, or an https://
    // address); 1 started, 0 failed. Every WM_PLAYMSG of this run carries PlayRunTag{run()}.
    // verify: a local recording's structure is checked (and a cut one repaired) first.
    int StartPlay(const QString& source, int live, const QString& cameraTag, int verify);
    // Stops the stream (joins its threads), clears the picture to black, resets the zoom.
    void StopPlay();
    bool IsPlaying() const { return engine_.IsRunning() || recorded_.IsRunning(); }
    bool IsLive() const { return engine_.IsRunning(); }
    int run() const { return run_; }

    // Recorded playback; ignored for a live stream. Each returns once the picture is on its way
    // to the screen.
    void Pause(bool on);
    bool IsPaused() const { return recorded_.IsPaused(); }
    void StepFrame(bool backward);
    void SeekTo(int64_t ms);
    int64_t positionMs() const { return recorded_.positionMs(); }
    int64_t durationMs() const { return recorded_.durationMs(); }
    RecordedEngine& recorded() { return recorded_; }

    // count > 0 shows the waiting overlay over this window; 0 hides it.
    void SetWait(int count);
    bool IsWaiting() const { return waitKeys_ > 0; }
    // The frame moved: the overlay follows and the presenter refreshes its target.
    void Recenter();

    // Sound device on/off (the panel: sound only at normal speed).
    void AudStart();
    void AudStop();
    bool IsSoundOpen() const { return audio_.IsOpen(); }

    // 0 half, 1 normal, 2 double, 3 four times (recorded playback).
    void SetSpeed(int speed);
    int speed() const { return speed_; }
    void SetFlipFlags(int flags);
    int flipFlags() const;

    int zoomLevel() const;
    QPoint panOffset() const;
    // The part of a width x height picture shown at the current zoom and pan (all of it at 0).
    QRect CropFor(int width, int height) const;

    // The picture on screen (for snapshots and tests); null before the first.
    PicturePtr CurrentPicture() const;
    uint64_t picturesShown() const { return shown_.load(); }
    CDraw* presenter() const { return drawDisp_.draw(); }
    const char* presenterKind() const { return drawDisp_.kind(); }
    SoundQueue& soundQueue() { return sound_; }

protected:
    LRESULT OnMessage(Message& m) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void OnPicture(PicturePtr picture) override;
    void OnAudioFormat(int run, int sampleRate, int channels) override;
    void OnWaiting(int run, bool waiting) override;
    void Redraw();  // the last picture again, with the current zoom and flips
    void SetZoom(int level);
    QRect CropLocked(int width, int height) const;
    QPoint CropMargins(int width, int height) const;  // under displayMutex_

    QObject* owner_ = nullptr;
    QObject* gpsReceiver_ = nullptr;
    CDrawDisp drawDisp_;
    SoundQueue sound_;
    AudioOutput audio_;
    PlayerEngine engine_;
    RecordedEngine recorded_;
    CWaitMsg* wait_ = nullptr;
    int waitKeys_ = 0;
    int run_ = 0;
    int speed_ = 1;
    int audioRate_ = 0;  // the stream's sound, once the read thread has opened it
    int audioChannels_ = 0;
    std::atomic<uint64_t> shown_{0};

    mutable std::mutex displayMutex_;
    // Guarded by displayMutex_: what the read thread needs to draw, and the last picture.
    int flipFlags_ = 0;
    int zoomLevel_ = 0;
    int panX_ = 0, panY_ = 0;
    PicturePtr last_;

    // Only touched by the UI thread: the drag anchor, when dragging.
    bool dragging_ = false;
    QPoint anchor_;
};
