#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "player/rtmp/RtmpSession.h"

// The voice as it was before the link got its own thread: every RTMP call on the UI thread, from
// timer callbacks. Connect and publish in one go, then one 1,025-byte audio message every 64 ms,
// each followed by a 300 µs look for the relay's messages. Sends silence: no microphone.
class OldVoicePeer : public QObject {
public:
    enum class Step { Talking, Ended, Failed };
    using Report = std::function<void(Step)>;

    explicit OldVoicePeer(Report report);
    ~OldVoicePeer() override;

    // Connects and publishes on the next turn of the event loop (the UI thread waits for it),
    // then sends `buffers` messages and closes. Talking when the publish runs; Ended after the
    // close, or when the session failed during the talk; Failed when the connect or the publish
    // failed.
    void Start(const std::string& url, int buffers);
    // Closes now (the UI thread waits for that too).
    void Close();
    // The session failed during the talk (rather than ending after its buffers).
    bool broken() const { return broken_; }

private:
    void Connect(const std::string& url);
    void SendOne();

    Report report_;
    RtmpSession session_;
    QTimer sendTimer_;
    int left_ = 0;
    bool broken_ = false;
};
