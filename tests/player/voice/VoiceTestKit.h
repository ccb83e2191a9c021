#pragma once

// Shared by the voice tests: where the voice's RTMP calls ran, and what a talk looks like from
// the receiving end.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <atomic>
#include <vector>

#include "player/CMicCtrl.h"
#include "player/voice/VoiceChimes.h"
#include "settings/Settings.h"

namespace voicetest {

// Counts the voice's network calls, and those made on the UI thread (there must be none).
struct RtmpThreadWatch {
    std::atomic<int> calls{0};
    std::atomic<int> onUiThread{0};

    void Install() {
        CMicCtrl::SetRtmpIoWatch([this] {
            ++calls;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++onUiThread;
        });
    }
    ~RtmpThreadWatch() { CMicCtrl::SetRtmpIoWatch(nullptr); }
};

// One audio message as the receiving end got it.
struct AudioMessage {
    int csid = -1, fmt = -1, msid = -1;
    int64_t timestamp = -1;
    QByteArray body;  // 0xF2 and the 1,024 bytes
    MicBuffer Pcm() const {
        MicBuffer b{};
        if (body.size() == 1 + kMicBufferBytes)
            std::memcpy(b.data(), body.constData() + 1, b.size());
        return b;
    }
};

inline const char* Describe(const MicBuffer& b) {
    static const MicBuffer silence{};
    if (b == silence)
        return "silence";
    for (int i = 0; i < 3; ++i) {
        if (b == StartChime()[size_t(i)])
            return i == 0 ? "start chime 1" : i == 1 ? "start chime 2" : "start chime 3";
        if (b == StopChime()[size_t(i)])
            return i == 0 ? "stop chime 1" : i == 1 ? "stop chime 2" : "stop chime 3";
    }
    return "microphone";
}

// The first ten messages of a talk: five silent, the start chime, two silent.
inline std::vector<std::string> ExpectedOpening() {
    return {"silence",       "silence",       "silence",       "silence", "silence",
            "start chime 1", "start chime 2", "start chime 3", "silence", "silence"};
}
// The last ten: two silent, the stop chime, five silent.
inline std::vector<std::string> ExpectedClosing() {
    return {"silence", "silence", "stop chime 1", "stop chime 2", "stop chime 3",
            "silence", "silence", "silence",      "silence",      "silence"};
}

inline std::vector<std::string> Describe(const std::vector<AudioMessage>& m, size_t from,
                                         size_t count) {
    std::vector<std::string> out;
    for (size_t i = from; i < from + count && i < m.size(); ++i)
        out.push_back(Describe(m[i].Pcm()));
    return out;
}

// The microphone's part of a talk (between the chimes) as one run of samples.
inline std::vector<uint8_t> Between(const std::vector<AudioMessage>& m) {
    std::vector<uint8_t> pcm;
    for (size_t i = 10; i + 10 < m.size(); ++i) {
        const MicBuffer b = m[i].Pcm();
        pcm.insert(pcm.end(), b.begin(), b.end());
    }
    return pcm;
}

inline QString TraceText() {
    QFile f(App().tracePath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace voicetest
