/*
 * Runs one talk at a time through the states Off, Connecting, Talking and Closing. Connect creates
 * the link, whose thread only posts notices here; the Connected notice opens the microphone. Each
 * captured buffer then passes through sequence_ and a posted message before the link sends it. A
 * normal stop lets the sequence finish and the queued buffers go out, while a failure aborts the
 * link. With a link, the state stays Closing until its Closed notice arrives, except that Abort
 * goes to Off at once.
 */
#include "CMicCtrl.h"

#include <QTimerEvent>

#include "player/voice/MicCapture.h"
#include "player/voice/VoiceLink.h"
#include "settings/Settings.h"

namespace {

std::function<void()>& RtmpIoWatch() {
    static std::function<void()> watch;
    return watch;
}

}  // namespace

void CMicCtrl::SetRtmpIoWatch(std::function<void()> watch) {
    RtmpIoWatch() = std::move(watch);
}

CMicCtrl::CMicCtrl(QWidget* owner) : MessageWindow<QWidget>(owner), owner_(owner) {
    setObjectName(QStringLiteral("CMicCtrl"));
    setCursor(Qt::ArrowCursor);
    hide();
}

CMicCtrl::~CMicCtrl() {
    Abort();
}

bool CMicCtrl::deviceOpen() const {
    return capture_ && capture_->IsOpen();
}

bool CMicCtrl::Connect(const QString& url) {
    if (state_ != State::Off) {
        Trace("CMicCtrl::Connect", __LINE__, "the last talk has not closed yet\n");
        return false;
    }
    // Numbers the talk so late notices can be told apart: if talk 1 is aborted, talk_ becomes 2
    // and the next Connect uses 3, so a leftover notice carrying 1 is ignored.
    const uint64_t talk = ++talk_;
    buffersSent_ = 0;
    link_ = std::make_unique<VoiceLink>(
        url.toStdString(),
        [this, talk](VoiceLink::Notice kind, int value) {
            // On the link's thread, which is joined before this window goes.
            PostMessageWith(this, WM_MICMSG, kMicLinkNotice, 0, LinkNotice{talk, int(kind), value});
        },
        RtmpIoWatch());
    state_ = State::Connecting;
    return true;
}

bool CMicCtrl::PlayMic() {
    const char* tag = "CMicCtrl::PlayMic";
    capture_ = new MicCapture(this);
    sequence_.Start();
    // A device that fails has said why in the trace already.
    const MicCapture::OpenResult r =
        capture_->Open([this](const MicBuffer& b) { InWaveData(b); }, [this] { EndTalk(); });
    if (r != MicCapture::kOpened) {
        Trace(tag, __LINE__,
              r == MicCapture::kStartFailed ? "Mic. waveInStart failed\n"
                                            : "Mic. waveInOpen failed\n");
        CloseDevice();
        return false;
    }
    // InWaveData drops buffers while this is 0. The timer started next also covers a device that
    // opens but never delivers a first buffer.
    recording_ = 1;
    stallTimer_.start(kStallMs, this);
    return true;
}

// Leaves the device open, because the sequence needs further buffers to reach its Close step,
// which ends the talk through CloseTalk.
void CMicCtrl::StopMic() {
    if (!deviceOpen())
        return;
    sequence_.Stop();
    stallTimer_.start(kStallMs, this);
}

// Posts nothing to the owner; Connect can be called again as soon as this returns.
void CMicCtrl::Abort() {
    recording_ = 0;
    CloseDevice();
    if (link_) {
        link_->Abort();
        link_.reset();  // the interrupt ends its waits within milliseconds
    }
    state_ = State::Off;
    ++talk_;  // whatever the old link still posted is stale now
}

void CMicCtrl::CloseDevice() {
    stallTimer_.stop();
    if (capture_) {
        capture_->Close();
        capture_->deleteLater();
        // Makes deviceOpen false and a repeated call harmless, though the object itself lives on
        // until the event loop deletes it.
        capture_ = nullptr;
    }
}

void CMicCtrl::InWaveData(const MicBuffer& filled) {
    if (!recording_)
        return;  // released unsent
    stallTimer_.start(kStallMs, this);
    MicBuffer buffer = filled;
    if (sequence_.Next(buffer) == VoiceSequence::Step::Close) {
        recording_ = 0;
        // Posted behind the buffers already on their way, so OnPlayMic hands those to the link
        // before CloseTalk closes it.
        PostMessage(this, WM_MICMSG, 1, 1);
        return;
    }
    PostMessageWith(this, WM_MICMSG, 0, 1, buffer);
}

LRESULT CMicCtrl::OnMessage(Message& m) {
    if (m.msg != WM_MICMSG)
        return 0;
    switch (m.wParam) {
        case 0:
            OnPlayMic(m);
            break;
        case kMicLinkNotice:
            if (const auto n = m.take<LinkNotice>())
                OnLinkNotice(*n);
            break;
        default:
            if (m.lParam != 0)
                CloseTalk();
            break;
    }
    return 0;
}

void CMicCtrl::OnPlayMic(Message& m) {
    const auto buffer = m.take<MicBuffer>();
    if (!buffer || state_ != State::Talking || !link_)
        return;  // the session is gone: released without sending
    link_->Send(*buffer);
    ++buffersSent_;
}

// With a link, the owner hears kMicClosed from the Closed notice; without one no notice will come,
// so it is posted here.
void CMicCtrl::CloseTalk() {
    recording_ = 0;
    CloseDevice();
    if (link_) {
        link_->Close();  // after the buffers still queued
        state_ = State::Closing;
    } else {
        state_ = State::Off;
        PostMessage(owner_, WM_MICMSG, kMicClosed, 0);
    }
}

void CMicCtrl::EndTalk() {
    // Read before the state changes below: the owner hears (0, 0) only if the talk had started.
    const bool wasTalking = state_ == State::Talking;
    recording_ = 0;
    CloseDevice();
    if (link_) {
        link_->Abort();
        state_ = State::Closing;
    } else {
        state_ = State::Off;
    }
    if (wasTalking)
        PostMessage(owner_, WM_MICMSG, 0, 0);
}

// Gentler than EndTalk: the link stays up for the stop chime. An error during stopping is ignored,
// as the talk is ending already.
void CMicCtrl::RtmpErr(int code) {
    if (sequence_.stopping())
        return;
    TraceRtmpErr("CMicCtrl::RtmpErr", __LINE__, code);
    StopMic();
    PostMessage(owner_, WM_MICMSG, 0, 0);
}

void CMicCtrl::OnLinkNotice(const LinkNotice& n) {
    if (n.talk != talk_)
        return;  // from a talk that was aborted
    switch (VoiceLink::Notice(n.kind)) {
        case VoiceLink::Notice::Connected:
            if (state_ != State::Connecting)
                return;
            // A zero value and a microphone that won't open end alike: the link closes and the
            // owner hears (kMicStartResult, 0).
            if (n.value && PlayMic()) {
                state_ = State::Talking;
                PostMessage(owner_, WM_MICMSG, kMicStartResult, 1);
                return;
            }
            // The session closes when its link has (a failed connect has closed it already).
            if (link_)
                link_->Close();
            state_ = State::Closing;
            PostMessage(owner_, WM_MICMSG, kMicStartResult, 0);
            return;
        case VoiceLink::Notice::RtmpError:
            if (state_ == State::Talking)
                RtmpErr(n.value);
            return;
        case VoiceLink::Notice::SendFailed:
        case VoiceLink::Notice::PollFailed:
            // Traced on the link's thread, once; the talk can't go on.
            if (state_ == State::Talking)
                EndTalk();
            return;
        case VoiceLink::Notice::Closed:
            link_.reset();  // its thread has finished
            // Needed when the link closes while the device is still recording.
            recording_ = 0;
            CloseDevice();
            state_ = State::Off;
            PostMessage(owner_, WM_MICMSG, kMicClosed, 0);
            return;
    }
}

void CMicCtrl::timerEvent(QTimerEvent* e) {
    if (e->timerId() != stallTimer_.timerId()) {
        QWidget::timerEvent(e);
        return;
    }
    // A basic timer repeats, so without this it would fire again every 5 seconds. Each buffer
    // restarts it, so it fires 5000 ms after the last one.
    stallTimer_.stop();
    if (!recording_)
        return;
    if (sequence_.stopping()) {
        Trace("CMicCtrl::StopMic", __LINE__, "Mic. no more buffers: the talk closes now\n");
        CloseTalk();
        return;
    }
    Trace("CMicCtrl::InWaveData", __LINE__, "Mic. no sound from the device for %d ms\n", kStallMs);
    EndTalk();
}
