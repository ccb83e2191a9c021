#pragma once

#include <QBasicTimer>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/WinMessage.h"
#include "player/voice/VoiceChimes.h"

class MicCapture;
class VoiceLink;

// Two-way voice: the hidden window that captures the microphone and publishes it to the camera's
// relay, with a chime before and after. The RTMP session runs on the link's own thread; capture,
// chimes and the talk's state live here, on the UI thread.
//
// To the owner (WM_MICMSG): (kMicStartResult, 1|0) after Connect; (0, 0) the talk failed or ended
// by itself; (kMicClosed, 0) the session has closed.
class CMicCtrl : public MessageWindow<QWidget> {
public:
    explicit CMicCtrl(QWidget* owner);
    ~CMicCtrl() override;

    // Starts connecting and publishing to url; the owner hears kMicStartResult. false (nothing
    // started) while an earlier talk has not closed yet.
    bool Connect(const QString& url);
    // Opens the default microphone and starts the talk with the start chime.
    bool PlayMic();
    // Ends the talk after the stop chime.
    void StopMic();
    // Ends everything at once, without the stop chime: the live view is going.
    void Abort();

    bool IsOff() const { return state_ == State::Off; }
    bool deviceOpen() const;
    // Buffers handed to the session in this talk.
    int buffersSent() const { return buffersSent_; }

    // Tests: runs on every network call of the voice's RTMP sessions.
    static void SetRtmpIoWatch(std::function<void()> watch);

    // Longest wait for the next capture buffer before the talk is given up (or, when stopping,
    // closed without the rest of the stop chime). Some sources hand over two seconds at once.
    static constexpr int kStallMs = 5000;

protected:
    LRESULT OnMessage(Message& m) override;
    void timerEvent(QTimerEvent* e) override;

private:
    enum class State { Off, Connecting, Talking, Closing };
    struct LinkNotice {
        uint64_t talk;
        int kind;
        int value;
    };

    void InWaveData(const MicBuffer& buffer);
    void OnPlayMic(Message& m);
    void OnLinkNotice(const LinkNotice& n);
    void RtmpErr(int code);
    // The (1, 1) close: device, then the session once its buffers are out.
    void CloseTalk();
    // A failure the talk can't go on after: everything closes now and the owner hears (0, 0).
    void EndTalk();
    void CloseDevice();

    QWidget* owner_;
    State state_ = State::Off;
    int recording_ = 0;
    VoiceSequence sequence_;
    uint64_t talk_ = 0;
    int buffersSent_ = 0;
    QPointer<MicCapture> capture_;  // a child; goes with deleteLater (it may be calling us)
    std::unique_ptr<VoiceLink> link_;
    QBasicTimer stallTimer_;
};
