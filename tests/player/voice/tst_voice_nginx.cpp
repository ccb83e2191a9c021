// The voice against a peer we did not write: nginx's RTMP module behind a TLS front records what
// the voice control publishes, and ffprobe reads it back. The microphone is a private PulseAudio
// server's 600 Hz sine source.
#include <gtest/gtest.h>

#include <QTest>

#include "../../rtmp/TestPeers.h"
#include "../PlayerTestKit.h"
#include "../audio/PulseServer.h"
#include "../audio/ToneAnalysis.h"
#include "VoiceTestKit.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

using namespace rtmptest;
using namespace voicetest;

namespace {

constexpr int kToneHz = 600;

// Stands in for the playback panel: keeps what the voice control tells it.
class Owner : public MessageWindow<QWidget> {
public:
    std::vector<std::pair<WPARAM, LPARAM>> notices;
    bool Has(WPARAM w, LPARAM l) const {
        return std::find(notices.begin(), notices.end(), std::pair{w, l}) != notices.end();
    }

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg == WM_MICMSG)
            notices.emplace_back(m.wParam, m.lParam);
        return 0;
    }
};

class VoiceNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pulse_ = new pulsetest::PulseServer;
        startError_ = pulse_->Start();
        if (startError_.empty() && !pulse_->AddSineSource(kToneHz))
            startError_ = "no sine source";
        nginx_ = new Nginx;
        if (startError_.empty())
            startError_ = nginx_->Start();
        if (startError_.empty())
            WriteProfileString(QStringLiteral("service"), QStringLiteral("ca_file"),
                               QString::fromStdString(nginx_->caFile), App().settingsPath);
    }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
        delete pulse_;
        pulse_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

    static pulsetest::PulseServer* pulse_;
    static Nginx* nginx_;
    static std::string startError_;
};
pulsetest::PulseServer* VoiceNginx::pulse_ = nullptr;
Nginx* VoiceNginx::nginx_ = nullptr;
std::string VoiceNginx::startError_;

TEST_F(VoiceNginx, WhatNginxRecordsIsEightKilohertzMonoPcmWithTheTone) {
    RtmpThreadWatch watch;
    watch.Install();
    Owner owner;
    CMicCtrl voice(&owner);
    ASSERT_TRUE(voice.Connect(QString::fromStdString(
        "rtmps://localhost:" + std::to_string(nginx_->tlsPort) +
        "/live?email=driver%40example.org&user_token=NGINX-TOKEN-88&psn=NGX0001&mode=audio/"
        "tamsorin")));
    ASSERT_TRUE(WaitUntil([&] { return !owner.notices.empty(); }, 20000));
    ASSERT_TRUE(owner.Has(kMicStartResult, 1));
    // Some forty buffers of talk (the sine source hands over seconds at once), then the stop
    // chime, then the close.
    ASSERT_TRUE(WaitUntil([&] { return voice.buffersSent() >= 40; }, 20000));
    voice.StopMic();
    ASSERT_TRUE(WaitUntil([&] { return owner.Has(kMicClosed, 0); }, 10000));
    EXPECT_TRUE(voice.IsOff());
    EXPECT_FALSE(owner.Has(0, 0)) << "no failure";
    EXPECT_GT(watch.calls, 0);
    EXPECT_EQ(watch.onUiThread, 0);

    // nginx finishes the recording when the publisher leaves.
    const std::string file = nginx_->recordDir + "/tamsorin.flv";
    std::string info;
    ASSERT_TRUE(WaitUntil(
        [&] {
            info = Output(
                "ffprobe -v error -select_streams a -show_entries stream=codec_tag,channels,"
                "bits_per_sample -of compact=nk=0 '" +
                file + "' 2>&1");
            return info.find("stream|") != std::string::npos;
        },
        10000))
        << info;
    // FFmpeg's FLV reader knows sound format 15 only by its tag; mono is in the tag's byte.
    EXPECT_NE(info.find("codec_tag=0x000f"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=1"), std::string::npos) << info;
    // nginx writes the file as it goes: read it once it has stopped growing.
    std::string sizes;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string before = sizes;
            sizes = Output(
                "ffprobe -v error -select_streams a -show_entries packet=size -of "
                "csv=p=0 '" +
                file + "'");
            QTest::qWait(300);
            return !sizes.empty() && sizes == before;
        },
        10000));
    EXPECT_GE(std::count(sizes.begin(), sizes.end(), '\n'), 35);
    EXPECT_EQ(sizes.find_first_not_of("1024\n"), std::string::npos) << sizes;

    // The payload read as 16-bit little-endian PCM at 8 kHz mono: chimes around the tone.
    const std::string probe = Output("ffmpeg -v error -i '" + file +
                                     "' -map 0:a -c copy -f data - | ffprobe -v error -f s16le "
                                     "-ar 8000 -ac 1 -show_entries stream=codec_name,sample_rate,"
                                     "channels -of compact -i -");
    EXPECT_NE(probe.find("codec_name=pcm_s16le|sample_rate=8000|channels=1"), std::string::npos)
        << probe;
    const std::string payload =
        Output("ffmpeg -v error -i '" + file + "' -map 0:a -c copy -f data -");
    ASSERT_EQ(payload.size() % kMicBufferBytes, 0u);
    std::vector<AudioMessage> messages;
    for (size_t at = 0; at < payload.size(); at += kMicBufferBytes) {
        AudioMessage m;
        m.body = QByteArray(1, char(0xF2)) + QByteArray(payload.data() + at, kMicBufferBytes);
        messages.push_back(m);
    }
    ASSERT_GE(messages.size(), 30u);
    EXPECT_EQ(Describe(messages, 0, 10), ExpectedOpening())
        << ReadFile(App().tracePath.toStdString());
    EXPECT_EQ(Describe(messages, messages.size() - 10, 10), ExpectedClosing());
    const std::vector<uint8_t> pcm = Between(messages);
    const auto samples = tone::Channel(pcm.data(), pcm.size(), 1, 0);
    EXPECT_NEAR(tone::DominantFrequency(samples, kMicSampleRate), kToneHz, 5);
    // The token travelled to nginx but never into the trace.
    EXPECT_EQ(ReadFile(App().tracePath.toStdString()).find("NGINX-TOKEN-88"), std::string::npos);
}

}  // namespace
