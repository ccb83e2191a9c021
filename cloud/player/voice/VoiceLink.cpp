/*
 * Carries one voice talk to an RTMP relay on a thread of its own. The owner's calls only change
 * the queue and the closing flags under the mutex and wake the thread. Run connects and publishes
 * first, then takes buffers out one at a time and sends each with the lock released, so a slow
 * network never holds up the owner. A failed start or send does not end the thread: it discards
 * what is queued until the owner calls Close or Abort, and only then reports Closed.
 */
#include "VoiceLink.h"

#include <cerrno>

#include "player/rtmp/RtmpLog.h"
#include "player/rtmp/RtmpSession.h"

void TraceRtmpErr(const char* tag, int line, int code) {
    if (code == 1)
        RtmpTrace(tag, line, "RTMP_ERR_NETCONNECTION_CONNECT_REJECTED\n");
    else if (code == 2)
        RtmpTrace(tag, line, "RTMP_ERR_OFFLINE\n");
    else
        RtmpTrace(tag, line, "RTMP_ERR %d\n", code);
}

VoiceLink::VoiceLink(std::string url, Notify notify, std::function<void()> ioWatch)
    : notify_(std::move(notify)) {
    thread_ = std::thread(&VoiceLink::Run, this, std::move(url), std::move(ioWatch));
}

VoiceLink::~VoiceLink() {
    // Abort has to come first: without it the join would wait for the whole queue to go out, or
    // forever if nobody had called Close. Destroying a std::thread that is still joinable ends the
    // program, hence the join.
    Abort();
    if (thread_.joinable())
        thread_.join();
}

void VoiceLink::Send(const MicBuffer& buffer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_)
            return;
        // With 512 buffers waiting, the next one pushes out the oldest, so the size never passes
        // kMaxQueued. The trace is written once per link, not once per lost buffer.
        if (queue_.size() >= kMaxQueued) {
            queue_.pop_front();
            if (!droppedTraced_) {
                droppedTraced_ = true;
                RtmpTrace("CMicCtrl::OnPlayMic", __LINE__,
                          "The relay takes the voice too slowly: old buffers dropped\n");
            }
        }
        queue_.push_back(buffer);
    }
    wake_.notify_one();
}

void VoiceLink::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
}

void VoiceLink::Abort() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        queue_.clear();
        // Atomic because the session's interrupt callback reads it without taking the mutex, in
        // the middle of a network call.
        abort_ = true;
    }
    wake_.notify_one();
}

void VoiceLink::Run(std::string url, std::function<void()> ioWatch) {
    RtmpSession session;
    session.SetIoWatch(std::move(ioWatch));
    session.SetInterrupt([this] { return abort_.load(); });
    const bool up = Publish(session, url);
    // Sent for a failed start too, with value 0. The loop below still runs then, so Closed follows
    // only after the owner closes or aborts.
    notify_(Notice::Connected, up ? 1 : 0);
    bool alive = up;
    for (;;) {
        MicBuffer buffer;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Closing alone does not end the loop: buffers still queued are taken out first, and
            // an empty queue after this wait can only mean closing_ is set.
            wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty())
                break;  // closing, and everything is out
            buffer = queue_.front();
            queue_.pop_front();
        }
        // After a failure the rest of the talk goes nowhere; the owner has been told once.
        if (alive)
            alive = SendOne(session, buffer);
    }
    session.Close();
    notify_(Notice::Closed, 0);
}

bool VoiceLink::Publish(RtmpSession& session, const std::string& url) {
    const char* tag = "CMicCtrl::Connect";
    session.Init();
    session.SetupUrl(url);
    session.EnableWrite();
    session.Connect();
    if (!session.IsConnected()) {
        RtmpTrace(tag, __LINE__, "RTMP_ERR_NOT_CONNECTED\n");
        return false;
    }
    session.ConnectStream();
    if (session.Publishing() && session.IsConnected())
        return true;
    // A publish the relay refused is a failed start, not a talk that ends at its first buffer.
    TraceRtmpErr(tag, __LINE__, session.ErrorCode());
    session.Close();
    return false;
}

bool VoiceLink::SendOne(RtmpSession& session, const MicBuffer& buffer) {
    const char* tag = "CMicCtrl::OnPlayMic";
    if (!session.IsConnected()) {
        notify_(Notice::RtmpError, session.ErrorCode());
        return false;
    }
    RtmpPacket audio;
    audio.type = kRtmpAudio;
    audio.channel = kRtmpAudioChannel;
    audio.headerType = kHeaderFull;
    audio.timestamp = 0;
    audio.streamId = session.StreamId();
    audio.body.reserve(1 + buffer.size());
    audio.body.push_back(0xF2);  // raw PCM, 16-bit, mono
    audio.body.insert(audio.body.end(), buffer.begin(), buffer.end());
    if (!session.SendPacket(audio, false)) {
        // A send broken off by Abort is what the owner asked for, so it gets no failure notice.
        if (abort_)
            return false;
        RtmpTrace(tag, __LINE__, "APPRTMP_ERR_SEND\n");
        notify_(Notice::SendFailed, 0);
        return false;
    }
    const int ready = session.PollReadable(300);
    if (ready < 0) {
        // Kept before the trace call, which may itself change errno.
        const int e = errno;
        RtmpTrace(tag, __LINE__, "RTMP_SELECT_ERR %d\n", e);
        notify_(Notice::PollFailed, e);
        return false;
    }
    if (ready > 0) {
        RtmpPacket in;
        if (session.ReadPacket(in)) {
            RtmpTrace(tag, __LINE__, "Rtmp read len(%d) val(%x)\n", int(in.body.size()),
                      unsigned(in.type));
            session.HandlePacket(in);
        }
    }
    // Looked at after HandlePacket, so an error carried by the message just read ends the talk now
    // and not at the next buffer.
    if (session.ErrorCode() != 0) {
        notify_(Notice::RtmpError, session.ErrorCode());
        return false;
    }
    RtmpEvent event;
    // An unpublish event is only traced; the talk goes on.
    if (session.GetEvent(event) && event.values[0] == kRtmpEventUnpublish)
        RtmpTrace(tag, __LINE__, "RTMP_EVT_DO_UNPUBLISH\n");
    return true;
}
