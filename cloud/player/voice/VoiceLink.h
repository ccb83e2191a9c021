#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "VoiceChimes.h"

// The trace line for a session error code: 1 refused, 2 the camera offline, else the number.
void TraceRtmpErr(const char* tag, int line, int code);

// The RTMP side of one talk, on a thread of its own: connecting, publishing, sending and reading
// the relay's messages can each block for seconds, and the UI thread must not. The owner hands
// over buffers and hears back through notices, which run on the link's thread (post them on).
class VoiceLink {
public:
    enum class Notice {
        Connected,   // value 1 publishing, 0 the connect or the publish failed (traced)
        RtmpError,   // the session closed or the relay refused: value is the session's error code
        SendFailed,  // a buffer could not be sent
        PollFailed,  // looking for the relay's messages failed: value is errno
        Closed,      // the session is closed and the thread is done
    };
    using Notify = std::function<void(Notice, int value)>;

    // Starts the thread, which connects to url and publishes. ioWatch (tests) runs on every
    // network call of the session.
    VoiceLink(std::string url, Notify notify, std::function<void()> ioWatch = {});
    // Breaks off whatever the thread waits for and joins it.
    ~VoiceLink();
    VoiceLink(const VoiceLink&) = delete;
    VoiceLink& operator=(const VoiceLink&) = delete;

    // Queues one buffer for sending. Devices hand over sound in bursts (some a second or two at
    // once), so the queue takes more than a whole talk; beyond that the oldest is dropped.
    void Send(const MicBuffer& buffer);
    // Closes the session once the queued buffers are out.
    void Close();
    // Drops the queue, breaks off the current wait and closes.
    void Abort();

    static constexpr size_t kMaxQueued = 512;  // 33 s

private:
    void Run(std::string url, std::function<void()> ioWatch);
    bool Publish(class RtmpSession& session, const std::string& url);
    // One buffer out, then a short look for the relay's messages; false ends the talk.
    bool SendOne(RtmpSession& session, const MicBuffer& buffer);

    Notify notify_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<MicBuffer> queue_;
    bool closing_ = false;
    std::atomic<bool> abort_{false};
    bool droppedTraced_ = false;
    std::thread thread_;
};
