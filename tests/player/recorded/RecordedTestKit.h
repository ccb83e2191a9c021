#pragma once

// Recordings whose pictures carry their own frame number as a bar code, made with the ffmpeg
// command line once per test program, and a sink and an owner that record what the engine did.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../PlayerTestKit.h"
#include "platform/WinMessage.h"
#include "player/audio/SoundQueue.h"
#include "player/engine/RecordedEngine.h"

namespace recorded_test {

// 16 bars of 10 pixels: bit k of the frame number is white (235) or black (16) at x = 10k..10k+9.
constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr int kBarWidth = 10;
constexpr int kBars = 16;

struct Recording {
    const char* name;
    int seconds = 6;
    int bframes = 0;
    int gop = 25;
    bool faststart = false;  // index at the front, as a download can be indexed while it arrives
    bool sound = true;
};

inline QString FixtureDir() {
    static QTemporaryDir dir;
    return dir.path();
}

// Path of the recording at 25 pictures a second, made on first use; empty when ffmpeg failed.
inline std::string MakeRecording(const Recording& r) {
    const QString path = FixtureDir() + "/" + QString::fromLatin1(r.name) + ".mp4";
    if (QFile::exists(path))
        return path.toStdString();
    const QString seconds = QString::number(r.seconds);
    QStringList args{
        "-nostdin",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "lavfi",
        "-i",
        QString("color=c=black:s=%1x%2:r=25:d=%3").arg(kWidth).arg(kHeight).arg(seconds)};
    if (r.sound)
        args << "-f"
             << "lavfi"
             << "-i"
             << "sine=frequency=440:sample_rate=44100:duration=" + seconds;
    args << "-vf"
         << QString("geq=lum='if(bitand(floor(N/pow(2,floor(X/%1))),1),235,16)':cb=128:cr=128")
                .arg(kBarWidth)
         << "-c:v"
         << "libx264"
         << "-preset"
         << "veryfast"
         << "-qp"
         << "12"
         << "-pix_fmt"
         << "yuv420p"
         << "-bf" << QString::number(r.bframes) << "-g" << QString::number(r.gop) << "-keyint_min"
         << QString::number(r.gop) << "-sc_threshold"
         << "0";
    if (r.sound)
        args << "-c:a"
             << "aac"
             << "-b:a"
             << "64k";
    if (r.faststart)
        args << "-movflags"
             << "+faststart";
    args << path;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(180000) || ffmpeg.exitCode() != 0)
        return {};
    return path.toStdString();
}

// The frame number a picture shows; -1 when a bar is neither clearly white nor black.
inline int ReadNumber(const Picture& p) {
    if (!p.valid() || p.width < kBars * kBarWidth)
        return -1;
    int n = 0;
    const uint8_t* row = p.y() + size_t(p.height / 2) * size_t(p.width);
    for (int k = 0; k < kBars; ++k) {
        const uint8_t y = row[k * kBarWidth + kBarWidth / 2];
        if (y > 180)
            n |= 1 << k;
        else if (y > 70)
            return -1;
    }
    return n;
}

// Where the engine's pictures go: the number of each, as it arrives.
class RecordingSink : public PlayerSink {
public:
    void OnPicture(PicturePtr picture) override {
        std::lock_guard<std::mutex> lock(mutex_);
        numbers_.push_back(ReadNumber(*picture));
    }
    void OnAudioFormat(int, int sampleRate, int channels) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rate_ = sampleRate;
        channels_ = channels;
    }
    void OnWaiting(int, bool waiting) override {
        std::lock_guard<std::mutex> lock(mutex_);
        waits_.push_back(waiting);
    }
    int last() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_.empty() ? -2 : numbers_.back();
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_.size();
    }
    std::vector<int> numbers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_;
    }
    std::vector<bool> waits() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_;
    }
    std::pair<int, int> format() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return {rate_, channels_};
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> numbers_;
    std::vector<bool> waits_;
    int rate_ = 0, channels_ = 0;
};

struct PlayMsg {
    int code;
    int32_t value;
    int run;
};

// The panel's side: every WM_PLAYMSG with its run.
class PlayOwner : public MessageWindow<QObject> {
public:
    std::vector<PlayMsg> msgs;

    int Count(int code) const {
        int n = 0;
        for (const auto& m : msgs)
            n += m.code == code;
        return n;
    }
    bool Has(int code, int32_t value) const {
        for (const auto& m : msgs)
            if (m.code == code && m.value == value)
                return true;
        return false;
    }
    const PlayMsg* Last(int code) const {
        for (auto it = msgs.rbegin(); it != msgs.rend(); ++it)
            if (it->code == code)
                return &*it;
        return nullptr;
    }

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg == WM_PLAYMSG) {
            auto tag = m.take<PlayRunTag>();
            msgs.push_back({int(m.wParam), int32_t(m.lParam), tag ? tag->run : -1});
        }
        return 0;
    }
};

// Number of the picture shown at ms, 25 pictures a second.
inline int FrameAt(int64_t ms) {
    return int(ms / 40);
}

}  // namespace recorded_test
