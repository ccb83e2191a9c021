/*
 * Plays one scripted talk over an RTMP session on the thread that runs this object's event loop,
 * so that loop stands still for as long as a session call takes. Start queues Connect; once
 * publishing works, Connect starts the timer, whose ticks run SendOne until the buffers run out or
 * the session fails. Both of those endings call Close before reporting.
 */
#include "OldVoicePeer.h"

#include <cerrno>

#include "player/voice/VoiceChimes.h"

OldVoicePeer::OldVoicePeer(Report report) : report_(std::move(report)) {
    sendTimer_.setTimerType(Qt::PreciseTimer);
    sendTimer_.setInterval(1000 * kMicBufferBytes / 2 / kMicSampleRate);  // 64 ms of sound
    sendTimer_.setObjectName(QStringLiteral("peer-send"));
    connect(&sendTimer_, &QTimer::timeout, this, [this] { SendOne(); });
}

OldVoicePeer::~OldVoicePeer() {
    session_.Close();
}

void OldVoicePeer::Start(const std::string& url, int buffers) {
    left_ = buffers;
    broken_ = false;
    // The url is captured by copy, since the caller's string may be gone when this runs.
    QTimer::singleShot(0, this, [this, url] { Connect(url); });
}

void OldVoicePeer::Connect(const std::string& url) {
    session_.Init();
    session_.SetupUrl(url);
    session_.EnableWrite();
    session_.Connect();
    if (!session_.IsConnected()) {
        report_(Step::Failed);
        return;
    }
    session_.ConnectStream();
    if (!session_.Publishing() || !session_.IsConnected()) {
        session_.Close();
        report_(Step::Failed);
        return;
    }
    sendTimer_.start();
    report_(Step::Talking);
}

void OldVoicePeer::Close() {
    sendTimer_.stop();
    session_.Close();
}

void OldVoicePeer::SendOne() {
    // With 2 buffers, the first two ticks send and the third closes, one interval after the last
    // message.
    if (left_-- <= 0) {
        Close();
        report_(Step::Ended);
        return;
    }
    bool ok = session_.IsConnected();
    if (ok) {
        RtmpPacket audio;
        audio.type = kRtmpAudio;
        audio.channel = kRtmpAudioChannel;
        audio.headerType = kHeaderFull;
        audio.streamId = session_.StreamId();
        audio.body.assign(1 + kMicBufferBytes, 0);
        audio.body[0] = 0xF2;  // raw PCM, 16-bit, mono
        ok = session_.SendPacket(audio, false);
    }
    if (ok) {
        const int ready = session_.PollReadable(300);
        if (ready < 0 && errno != EWOULDBLOCK && errno != EINPROGRESS)
            ok = false;
        if (ready > 0) {
            RtmpPacket in;
            if (session_.ReadPacket(in))
                session_.HandlePacket(in);
        }
        ok = ok && session_.ErrorCode() == 0 && session_.IsConnected();
    }
    if (!ok) {
        // Set before the report, whose receiver may read broken() to tell a failure from a normal
        // end.
        broken_ = true;
        Close();
        report_(Step::Ended);
    }
}
