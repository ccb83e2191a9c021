// Our client against peers we did not write: nginx's RTMP module behind a TLS front, fed and
// read by the ffmpeg command line tools.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "TestPeers.h"
#include "player/livesource/LiveSource.h"
#include "player/rtmp/RtmpSession.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

using namespace rtmptest;

namespace {

using Clock = std::chrono::steady_clock;

// FFmpeg interrupt callback: a non-zero result makes the blocking call give up. The opaque pointer
// has to refer to a time point that outlives the source using it.
int DeadlinePassed(void* opaque) {
    return Clock::now() > *static_cast<Clock::time_point*>(opaque) ? 1 : 0;
}

// One nginx serves the whole suite, because starting it for each test would be slow. A failed
// start is kept as text and turned into a failure by SetUp, so no test runs against a missing
// server.
class RtmpNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx_ = new Nginx;
        startError_ = nginx_->Start();
        if (!startError_.empty())
            return;
        // This path has to be set before the write below, which stores nginx's CA file in exactly
        // this settings file.
        App().settingsPath = QString::fromStdString(nginx_->dir + "/setup.ini");
        App().tracePath = QString::fromStdString(nginx_->dir + "/trace.txt");
        WriteProfileString(QStringLiteral("service"), QStringLiteral("ca_file"),
                           QString::fromStdString(nginx_->caFile), App().settingsPath);
    }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(startError_.empty()) << startError_; }

    // The query comes before the stream name, which is the last path element. %40 is an escaped @,
    // and SECRET42 is a marker the trace is searched for later.
    std::string Url(const std::string& query, const std::string& stream) const {
        return "rtmps://localhost:" + std::to_string(nginx_->tlsPort) +
               "/live?email=a%40b.c&user_token=SECRET42&psn=P1&" + query + "/" + stream;
    }
    static std::string Trace() { return ReadFile(nginx_->dir + "/trace.txt"); }

    static Nginx* nginx_;
    static std::string startError_;
};
Nginx* RtmpNginx::nginx_ = nullptr;
std::string RtmpNginx::startError_;

TEST_F(RtmpNginx, PlaysAndDecodesWhatFfmpegPublishes) {
    Child ffmpeg;
    // The publisher uses the plain RTMP port while the player comes in through the TLS port; both
    // name the stream cam, which is what joins them.
    ASSERT_TRUE(StartCameraPublisher(
        ffmpeg, "rtmp://127.0.0.1:" + std::to_string(nginx_->rtmpPort) + "/live/cam", 20));

    // nginx holds a player of a stream not yet published until the publisher comes.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    // Declared after the deadline, so it is destroyed first and the pointer in its callback stays
    // valid to the end.
    LiveSource source;
    ASSERT_EQ(source.Open(Url("direction=1", "cam"), {DeadlinePassed, &deadline}), 0);
    AVFormatContext* fmt = source.format();
    int video = -1, audio = -1;
    // Takes the first stream of each kind; -1 marks one not found, which the assertions below
    // reject before it is used as an index.
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVMediaType t = fmt->streams[i]->codecpar->codec_type;
        if (t == AVMEDIA_TYPE_VIDEO && video < 0)
            video = static_cast<int>(i);
        if (t == AVMEDIA_TYPE_AUDIO && audio < 0)
            audio = static_cast<int>(i);
    }
    ASSERT_GE(video, 0);
    ASSERT_GE(audio, 0);
    EXPECT_EQ(fmt->streams[video]->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(fmt->streams[audio]->codecpar->codec_id, AV_CODEC_ID_AAC);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[video]->codecpar);
    ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    int decoded = 0, audioPackets = 0;
    bool keyFirst = false, sawVideo = false;
    // Slot 0 is video, slot 1 anything else. INT64_MIN lets the first time stamp of each slot
    // pass.
    int64_t lastDts[2] = {INT64_MIN, INT64_MIN};
    LivePacket p;
    // Counts decoded frames, not packets, since a decoder may take several packets before it gives
    // out its first frame.
    while (decoded < 25) {
        ASSERT_EQ(source.Read(p), 0);
        ASSERT_EQ(p.kind, LivePacket::Kind::Media);
        const int slot = p.streamIndex == video ? 0 : 1;
        // Order is checked per slot because audio and video interleave. Equal stamps pass, and
        // packets without a dts leave the last value alone.
        if (p.packet->dts != AV_NOPTS_VALUE) {
            EXPECT_GE(p.packet->dts, lastDts[slot]);
            lastDts[slot] = p.packet->dts;
        }
        if (p.streamIndex == audio)
            ++audioPackets;
        if (p.streamIndex != video)
            continue;
        // Only the first video packet decides keyFirst; later key frames must not hide a start in
        // the middle of a group.
        if (!sawVideo) {
            sawVideo = true;
            keyFirst = (p.packet->flags & AV_PKT_FLAG_KEY) != 0;
        }
        // Sending may be required to succeed because the loop below takes out every ready frame
        // after each packet, so the decoder's output is never left full.
        ASSERT_EQ(avcodec_send_packet(dec, p.packet), 0);
        while (avcodec_receive_frame(dec, frame) == 0) {
            EXPECT_EQ(frame->width, 320);
            EXPECT_EQ(frame->height, 240);
            ++decoded;
        }
    }
    EXPECT_TRUE(keyFirst);  // wait_key: nginx starts a player at a key frame
    EXPECT_GT(audioPackets, 0);
    av_frame_free(&frame);
    avcodec_free_context(&dec);
    source.Close();

    // Read after Close, so that anything traced while closing is searched too.
    const std::string trace = Trace();
    EXPECT_EQ(trace.find("SECRET42"), std::string::npos) << trace;
}

TEST_F(RtmpNginx, PublishedVoiceIsRecordedAsSixteenBitMonoPcm) {
    RtmpSession session;
    ASSERT_TRUE(session.SetupUrl(Url("mode=audio", "voice")));
    // The order matters: writing is enabled before Connect, and the stream id used in each audio
    // packet is there only after ConnectStream.
    session.EnableWrite();
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.ConnectStream());
    ASSERT_TRUE(session.Publishing());
    ASSERT_NE(session.StreamId(), 0u);

    // 40 messages of 0xF2 and 512 samples of a 400 Hz sine at 8 kHz.
    std::string sent;
    // One packet is reused for the 40 messages; only its body changes, so each goes out with a
    // full header and time stamp 0.
    RtmpPacket audio;
    audio.type = kRtmpAudio;
    audio.channel = kRtmpAudioChannel;
    audio.headerType = kHeaderFull;
    audio.timestamp = 0;
    audio.streamId = session.StreamId();
    for (int m = 0; m < 40; ++m) {
        audio.body.assign(1, 0xF2);
        for (int i = 0; i < 512; ++i) {
            // The sample number runs on across messages, message 1 starting at n = 512, so the
            // sine has no jump at the borders.
            const int n = m * 512 + i;
            const int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 400 * n / 8000.0));
            // Low byte first: at n = 5 the sine is at its peak, v = 8000 = 0x1F40, and the bytes
            // are 40 1F.
            audio.body.push_back(uint8_t(v & 0xFF));
            audio.body.push_back(uint8_t((v >> 8) & 0xFF));
        }
        ASSERT_EQ(audio.body.size(), 1025u);
        // Leaves out the 0xF2 byte, because the FLV reader takes it as the tag header and returns
        // only the 1024 sample bytes.
        sent.append(audio.body.begin() + 1, audio.body.end());
        ASSERT_TRUE(session.SendPacket(audio, false));
        // What the voice does between sends: a short look for server messages.
        if (session.PollReadable(300) > 0) {
            RtmpPacket in;
            ASSERT_TRUE(session.ReadPacket(in));
            session.HandlePacket(in);
        }
        ASSERT_EQ(session.ErrorCode(), 0);
    }
    session.Close();

    // nginx finishes the recording when the publisher leaves.
    const std::string file = nginx_->recordDir + "/voice.flv";
    std::string info;
    // Waits up to 100 rounds of 50 ms, about 5 s plus ffprobe's own time, for a file that can be
    // read.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        info = Output(
            "ffprobe -v error -select_streams a -show_entries "
            "stream=codec_tag,channels -of compact=nk=0 '" +
            file + "' 2>&1");
        // ffprobe's compact output starts a stream's line with this word, so finding it means the
        // audio stream was recognised. Until then info holds the error text, which the checks
        // below print.
        if (info.find("stream|") != std::string::npos)
            break;
    }
    // FFmpeg's FLV reader knows sound format 15 only by its tag; 16-bit mono is in the byte.
    EXPECT_NE(info.find("codec_tag=0x000f"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=1"), std::string::npos) << info;
    const std::string sizes = Output(
        "ffprobe -v error -select_streams a -show_entries "
        "packet=size -of csv=p=0 '" +
        file + "'");
    // One line per packet: each of the 40 messages must come back as its own packet of 1025 - 1
    // bytes, neither merged nor split.
    EXPECT_EQ(sizes, [] {
        std::string s;
        for (int i = 0; i < 40; ++i)
            s += "1024\n";
        return s;
    }());
    // Stream copy into the data format writes the packet payloads as they are, with no decoding,
    // so they can be compared byte for byte.
    const std::string payload =
        Output("ffmpeg -v error -i '" + file + "' -map 0:a -c copy -f data -");
    // Compared inside EXPECT_TRUE so that a mismatch prints a size and not 40960 bytes of binary.
    EXPECT_TRUE(payload == sent) << "recorded " << payload.size() << " bytes of PCM";
    // Read as 16-bit little-endian PCM at 8 kHz mono it is the 400 Hz tone again.
    const std::string stats = Output("ffmpeg -v error -i '" + file +
                                     "' -map 0:a -c copy -f data - | ffprobe -v error -f s16le "
                                     "-ar 8000 -ac 1 -show_entries stream=codec_name,sample_rate,"
                                     "channels,duration -of compact -i -");
    EXPECT_NE(stats.find("codec_name=pcm_s16le|sample_rate=8000|channels=1"), std::string::npos)
        << stats;
}

}  // namespace
