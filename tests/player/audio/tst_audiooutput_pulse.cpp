// The sound device against a real PulseAudio server of the test's own: what goes into the queue
// must come out of the server's null sink.
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PulseServer.h"
#include "ToneAnalysis.h"
#include "player/audio/AudioOutput.h"
#include "settings/Settings.h"

using pulsetest::PulseServer;
using pulsetest::Recorder;

namespace {

constexpr int kRate = PulseServer::kSinkRate;
constexpr int kChannels = PulseServer::kSinkChannels;
constexpr int kFrameBytes = kChannels * 2;
constexpr int kWaitMs = 30000;  // only ever reached when something is broken

long Frames(const QByteArray& data) {
    return long(data.size() / kFrameBytes);
}

int16_t Sample(const QByteArray& data, long frame, int channel) {
    int16_t s;
    std::memcpy(&s, data.constData() + frame * kFrameBytes + channel * 2, 2);
    return s;
}

// First frame at or after `from` that is clearly sound; -1 if none yet.
long FindSound(const QByteArray& data, long from) {
    for (long i = std::max(from, 0L); i < Frames(data); ++i) {
        if (std::abs(Sample(data, i, 0)) > 300 || std::abs(Sample(data, i, 1)) > 300) {
            return i;
        }
    }
    return -1;
}

// First frame at or after `from` that starts `run` frames of digital silence; -1 if none yet.
long FindSilence(const QByteArray& data, long from, long run) {
    long zeros = 0;
    for (long i = std::max(from, 0L); i < Frames(data); ++i) {
        zeros = (Sample(data, i, 0) == 0 && Sample(data, i, 1) == 0) ? zeros + 1 : 0;
        if (zeros == run) {
            return i - run + 1;
        }
    }
    return -1;
}

// Pushes a sine in blocks of one decoded frame each, as the decoding thread does.
void PushTone(SoundQueue& queue, double hz, double seconds) {
    const int total = int(seconds * kRate);
    for (int done = 0; done < total; done += 1024) {
        const auto block = tone::SineS16(kRate, kChannels, hz, std::min(1024, total - done), done);
        queue.Push(block.data(), block.size());
    }
}

class AudioOutputPulse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new PulseServer;
        startError_ = server_->Start();
        App().tracePath = server_->Folder() + QStringLiteral("/trace.txt");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

    // Waits until the recording holds `frames` frames from the first sound at or after `from`;
    // that first frame, or -1.
    static long RecordSoundFrom(Recorder& recorder, long from, long frames) {
        long start = -1;
        (void)QTest::qWaitFor(
            [&] {
                const QByteArray& data = recorder.Data();
                if (start < 0) {
                    start = FindSound(data, from);
                }
                return !recorder.Running() || (start >= 0 && Frames(data) >= start + frames);
            },
            kWaitMs);
        return start >= 0 && Frames(recorder.Data()) >= start + frames ? start : -1;
    }

    // The dominant frequency and level of each channel over 8192 frames from `from`.
    static void ExpectToneAt(const QByteArray& data, long from, double hz) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData()) + from * kFrameBytes;
        for (int c = 0; c < kChannels; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const auto samples = tone::Channel(bytes, 8192 * kFrameBytes, kChannels, c);
            EXPECT_NEAR(tone::DominantFrequency(samples, kRate), hz, 3.0);
            EXPECT_GT(tone::Rms(samples), 0.2) << "a 0.5 sine at full volume";
        }
    }

    static PulseServer* server_;
    static std::string startError_;
};
PulseServer* AudioOutputPulse::server_ = nullptr;
std::string AudioOutputPulse::startError_;

TEST_F(AudioOutputPulse, PlaysWhatIsQueued) {
    Recorder recorder;
    ASSERT_TRUE(recorder.Start(kWaitMs)) << recorder.Errors().toStdString();
    SoundQueue queue;
    AudioOutput output(queue);
    ASSERT_TRUE(output.Open(kRate, kChannels));
    EXPECT_TRUE(output.IsOpen());
    EXPECT_EQ(queue.Format(), (SoundFormat{kRate, kChannels}));

    PushTone(queue, 440, 1.0);
    const long start = RecordSoundFrom(recorder, 0, 12000);
    ASSERT_GE(start, 0) << "the tone never reached the sink " << recorder.Errors().toStdString();
    ExpectToneAt(recorder.Data(), start + 2048, 440);
}

// A live stream runs dry whenever the network stalls; the device must pick up again when sound
// comes back, not stay silent.
TEST_F(AudioOutputPulse, ResumesAfterRunningDry) {
    Recorder recorder;
    ASSERT_TRUE(recorder.Start(kWaitMs)) << recorder.Errors().toStdString();
    SoundQueue queue;
    AudioOutput output(queue);
    ASSERT_TRUE(output.Open(kRate, kChannels));

    PushTone(queue, 440, 0.4);
    const long start = RecordSoundFrom(recorder, 0, 1);
    ASSERT_GE(start, 0) << "the first tone never reached the sink";
    // A tenth of a second of silence after it: the queue and the server's buffer ran empty.
    long silence = -1;
    (void)QTest::qWaitFor(
        [&] {
            silence = FindSilence(recorder.Data(), start, kRate / 10);
            return silence >= 0 || !recorder.Running();
        },
        kWaitMs);
    ASSERT_GE(silence, 0) << "the first tone never ended";
    EXPECT_EQ(queue.Size(), 0u);

    PushTone(queue, 660, 0.6);
    const long again = RecordSoundFrom(recorder, silence, 12000);
    ASSERT_GE(again, 0) << "the sink stayed silent after the queue ran dry";
    ExpectToneAt(recorder.Data(), again + 2048, 660);
}

// The format the queue announces is the one the server really plays: the stream's own when the
// device takes it, the device's preferred rate and channels when it does not. Each row reopens
// the same output.
struct FormatCase {
    const char* name;
    int rate, channels;
    bool preferred;  // the device's own rate and channels are expected
};

// The playing streams' sample formats ("s16le 2ch 44100Hz", the last column of pactl's short
// list), joined by "|".
QString StreamFormat(const PulseServer& server) {
    QByteArray out;
    if (!server.Pactl(
            {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")},
            &out)) {
        return {};
    }
    QStringList formats;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            formats << QString::fromUtf8(line.split('\t').last()).trimmed();
        }
    }
    return formats.join(QLatin1Char('|'));
}

TEST_F(AudioOutputPulse, OpensAtTheStreamFormatOrTheDevicePreferred) {
    const QAudioFormat preferred = QMediaDevices::defaultAudioOutput().preferredFormat();
    const FormatCase rows[] = {
        {"stream format", 44100, 2, false},
        {"mono", 48000, 1, false},
        {"low rate", 8000, 2, false},
        {"five point one", 22050, 6, false},
        {"rate beyond the device", 900000, 2, true},
        {"no channels", 44100, 0, true},
        {"channels without a layout", 44100, 12, true},
    };
    SoundQueue queue;
    AudioOutput output(queue);
    for (const FormatCase& row : rows) {
        SCOPED_TRACE(row.name);
        const SoundFormat expect =
            row.preferred ? SoundFormat{preferred.sampleRate(), preferred.channelCount()}
                          : SoundFormat{row.rate, row.channels};
        ASSERT_TRUE(output.Open(row.rate, row.channels));
        EXPECT_EQ(queue.Format(), expect);
        const QString wanted =
            QStringLiteral("s16le %1ch %2Hz").arg(expect.channels).arg(expect.sampleRate);
        QString seen;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (seen = StreamFormat(*server_)) == wanted; }, kWaitMs))
            << "server plays " << seen.toStdString() << ", queue says " << wanted.toStdString();
    }
}

TEST_F(AudioOutputPulse, CloseEndsTheStreamAndEmptiesTheQueue) {
    SoundQueue queue;
    {
        AudioOutput output(queue);
        ASSERT_TRUE(output.Open(kRate, kChannels));
        EXPECT_TRUE(QTest::qWaitFor([&] { return server_->PlayingStreams() == 1; }, kWaitMs));
        PushTone(queue, 440, 0.5);

        output.Close();
        EXPECT_FALSE(output.IsOpen());
        EXPECT_FALSE(queue.Format().valid());
        EXPECT_EQ(queue.Size(), 0u);
        PushTone(queue, 440, 0.1);
        EXPECT_EQ(queue.Size(), 0u) << "sound decoded after closing is not kept";
        EXPECT_TRUE(QTest::qWaitFor([&] { return server_->PlayingStreams() == 0; }, kWaitMs));
        output.Close();  // twice is harmless

        ASSERT_TRUE(output.Open(kRate, kChannels)) << "opens again after closing";
        EXPECT_TRUE(output.Open(kRate, kChannels)) << "already open for this stream";
        EXPECT_TRUE(QTest::qWaitFor([&] { return server_->PlayingStreams() == 1; }, kWaitMs));
    }
    // The destructor closes too.
    EXPECT_FALSE(queue.Format().valid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_->PlayingStreams() == 0; }, kWaitMs));
}

}  // namespace
