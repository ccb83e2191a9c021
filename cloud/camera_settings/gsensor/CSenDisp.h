#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <mutex>

#include "platform/WinMessage.h"
#include "player/audio/SoundQueue.h"
#include "player/engine/RecordedEngine.h"
#include "player/present/CDrawDisp.h"

// The G-sensor dialog's player window: plays a local recording's pictures (no sound; a recording
// without sound plays too), after checking the file's boxes. Tells its owner, each message with
// PlayRunTag{run()}:
//   WM_PLAYMSG 0, duration in ms   the first picture is ready
//   WM_PLAYMSG 1, 0                the last picture was shown (playing paused itself)
//   WM_PLAYMSG 1, error            reading the file failed (the end notice follows)
//   WM_PLAYMSG 2, position in ms   a picture was shown (playing, seek)
//   WM_PLAYMSG 4, error            the file failed the box check or could not be opened
//
// UI thread, except OnPicture, which the pacing thread calls.
class CSenDisp : public MessageWindow<QWidget>, private PlayerSink {
    Q_OBJECT
public:
    CSenDisp(QWidget* parent, QObject* owner);
    ~CSenDisp() override;

    // 1 started, 0 failed (traced). Failures found later come as WM_PLAYMSG 4.
    int StartPlay(const QString& file);
    // Joins both threads and clears the picture to black. Safe when idle.
    void StopPlay();
    bool IsPlaying() const { return engine_.IsRunning(); }
    int run() const { return run_; }

    void Pause(bool on);
    bool IsPaused() const { return engine_.IsPaused(); }
    // The picture at ms; when paused, it is shown before this returns.
    void SeekTo(int64_t ms);
    int64_t positionMs() const { return engine_.positionMs(); }

    // Upside down; the picture on screen is redrawn at once.
    void SetFlip(bool on);
    bool flip() const;

    // The dialog moved: the presenter refreshes its target and shows the picture again.
    void Recenter();

    PicturePtr CurrentPicture() const;
    CDraw* presenter() const { return drawDisp_.draw(); }

protected:
    LRESULT OnMessage(Message& m) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnPicture(PicturePtr picture) override;
    void OnAudioFormat(int, int, int) override {}

    QPointer<QObject> owner_;
    CDrawDisp drawDisp_;
    SoundQueue sound_;  // the engine wants one; nothing is ever put in it
    RecordedEngine engine_;
    int run_ = 0;

    mutable std::mutex displayMutex_;
    // Guarded by displayMutex_.
    bool flip_ = false;
    PicturePtr last_;
};
