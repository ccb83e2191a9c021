// The packet index of a recording: every packet's position, size and time, checked against a
// second pass of the demuxer; tables past the old fixed counts; cut and random files survive.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <random>

#include "RecordedTestKit.h"
#include "player/source/RecordedIndex.h"
#include "settings/Settings.h"

using namespace recorded_test;

namespace {

// Returns the error from Open, or the last result of ReadNext, which is AVERROR_EOF when the file
// was read to its end. Damaged packets are passed over, 99 in all; the 100th ends the loop and its
// AVERROR_INVALIDDATA is returned, so a mangled file can't keep a test here for good.
int IndexAll(RecordedIndex& index, const std::string& path) {
    int r = index.Open(path, nullptr, AVIOInterruptCB{});
    if (r < 0)
        return r;
    int bad = 0;
    while ((r = index.ReadNext()) == 0 || (r == AVERROR_INVALIDDATA && ++bad < 100)) {
    }
    return r;
}

class RecordedIndexTest : public ::testing::Test {
protected:
    void SetUp() override { App().tracePath = dir_.path() + "/trace.txt"; }
    QTemporaryDir dir_;
};

TEST_F(RecordedIndexTest, PositionsAndTimesMatchTheDemuxer) {
    for (const Recording& r : {Recording{"bf0_g25", 6, 0, 25}, Recording{"bf3_g25", 6, 3, 25}}) {
        SCOPED_TRACE(r.name);
        const std::string path = MakeRecording(r);
        ASSERT_FALSE(path.empty());
        RecordedIndex index;
        ASSERT_EQ(IndexAll(index, path), AVERROR_EOF);
        EXPECT_TRUE(index.complete());
        // 6 s at 25 pictures a second make 150 pictures, and a key frame every 25 makes 6 groups.
        // B-frames change the decoding order but neither count.
        ASSERT_EQ(index.videoCount(), 150u);
        EXPECT_EQ(index.keyCount(), 6u);

        // Second pass: the bytes at each entry's position are the packet's bytes.
        AVFormatContext* format = nullptr;
        ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
        std::ifstream file(path, std::ios::binary);
        AVPacket* packet = av_packet_alloc();
        // Pictures and sound are numbered apart in the index, so each kind has its own counter;
        // the n-th video packet of this pass must match video entry n.
        size_t v = 0, a = 0;
        std::vector<int64_t> shown;
        while (av_read_frame(format, packet) == 0) {
            const bool video =
                format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            PacketEntry e;
            ASSERT_TRUE(video ? index.Video(v++, e) : index.Audio(a++, e));
            ASSERT_EQ(e.size, packet->size);
            std::vector<char> bytes(size_t(e.size));
            file.seekg(e.pos);
            file.read(bytes.data(), e.size);
            // The demuxer hands out MP4 packets as they are stored, so the file's bytes at the
            // entry's position can be compared one for one.
            ASSERT_EQ(std::memcmp(bytes.data(), packet->data, size_t(e.size)), 0);
            if (video) {
                EXPECT_EQ(e.key, (packet->flags & AV_PKT_FLAG_KEY) != 0);
                EXPECT_EQ(e.ptsMs % 40, 0);
                EXPECT_LE(e.dtsMs, e.ptsMs);
                // VideoAt turns a presentation time into an entry number, counted in decoding
                // order. v has already moved on, hence v - 1.
                EXPECT_EQ(index.VideoAt(e.ptsMs), int64_t(v - 1));
                shown.push_back(e.ptsMs);
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
        EXPECT_EQ(v, index.videoCount());
        EXPECT_EQ(a, index.audioCount());

        // Presentation order: every picture 40 ms after the one before, whatever the
        // decoding order.
        std::sort(shown.begin(), shown.end());
        for (size_t i = 0; i < shown.size(); ++i)
            ASSERT_EQ(shown[i], int64_t(i) * 40);
        int64_t t = 0, next = 0;
        // A time before the first picture is answered with the first picture, while asking for one
        // strictly before it fails.
        ASSERT_TRUE(index.PtsAtOrBefore(-100, t));
        EXPECT_EQ(t, 0);
        EXPECT_FALSE(index.PtsBefore(0, t));
        // 1000 ms is picture 25, with neighbours at 960 and 1040. 1039 still belongs to picture
        // 25, and 5960 is picture 149, the last, with nothing after it.
        ASSERT_TRUE(index.PtsAfter(1000, next));
        EXPECT_EQ(next, 1040);
        ASSERT_TRUE(index.PtsBefore(1000, t));
        EXPECT_EQ(t, 960);
        ASSERT_TRUE(index.PtsAtOrBefore(1039, t));
        EXPECT_EQ(t, 1000);
        EXPECT_FALSE(index.PtsAfter(5960, t));
        EXPECT_EQ(index.finalPtsMs(), 5960);
        // KeyAtOrBefore takes and gives entry numbers, not times. 1960 ms is picture 49, the last
        // of the group that starts with the key frame at 1000 ms.
        EXPECT_EQ(index.KeyAtOrBefore(index.VideoAt(1960)), index.VideoAt(1000));
    }
}

TEST_F(RecordedIndexTest, TablesGrowWithTheFile) {
    const std::string path = MakeRecording({"long80", 80, 0, 25});
    ASSERT_FALSE(path.empty());
    RecordedIndex index;
    ASSERT_EQ(IndexAll(index, path), AVERROR_EOF);
    EXPECT_EQ(index.videoCount(), 2000u);  // the old table ended at 1,860
    EXPECT_GT(index.audioCount(), 3400u);  // and at 992
    EXPECT_EQ(index.readPtsMs(), 79960);   // far past 16 bits
    EXPECT_NEAR(index.durationMs(), 80000, 100);
    PacketEntry e;
    ASSERT_TRUE(index.Audio(index.audioCount() - 1, e));
    EXPECT_GT(e.ptsMs, 79000);
    EXPECT_EQ(index.AudioFrom(70000) < index.audioCount(), true);
    ASSERT_TRUE(index.Audio(index.AudioFrom(70000), e));
    EXPECT_GE(e.ptsMs, 70000);
    // An AAC packet holds 1024 samples, 23.2 ms at 44.1 kHz, so the first one at or after 70000
    // must start before 70030.
    EXPECT_LT(e.ptsMs, 70030);
}

// Cut and random files through the index: whatever it keeps lies inside the file.
TEST_F(RecordedIndexTest, CutAndRandomFilesNeverCrash) {
    const std::string path = MakeRecording({"bf3_fast", 6, 3, 25, true});
    ASSERT_FALSE(path.empty());
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    // A fixed seed draws the same numbers on every run, so the input number in a failure message
    // can be tried again.
    std::mt19937 random(99);
    std::vector<QByteArray> inputs;
    for (int i = 1; i < 16; ++i)
        inputs.push_back(whole.left(whole.size() * i / 16));
    for (int i = 0; i < 20; ++i) {
        // The file with a run of random bytes somewhere, and bytes of noise alone.
        QByteArray mangled = whole;
        const int at = int(random() % uint32_t(mangled.size()));
        // The bound is drawn anew at each step: the run has at least one byte, at most 64, and
        // stops at the end of the file.
        for (int k = at; k < std::min<int>(mangled.size(), at + 1 + int(random() % 64)); ++k)
            mangled[k] = char(random());
        inputs.push_back(mangled);
        QByteArray noise(int(random() % 4096), 0);
        for (auto& c : noise)
            c = char(random());
        inputs.push_back(noise);
    }
    int opened = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        const QString name = dir_.path() + QString("/in%1.mp4").arg(i);
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(inputs[i]);
        // Closing writes out what is still buffered, before the index opens the same file.
        out.close();
        RecordedIndex index;
        const int r = IndexAll(index, name.toStdString());
        if (index.videoParams())
            ++opened;
        // IndexAll stops on any result but success, and FFmpeg's end of file is negative too, so a
        // file that reads well passes here like a broken one.
        EXPECT_LT(r, 0);
        for (size_t k = 0; k < index.videoCount(); ++k) {
            PacketEntry e;
            ASSERT_TRUE(index.Video(k, e));
            EXPECT_GE(e.pos, 0);
            EXPECT_GT(e.size, 0);
            // An entry must end within the file, so a packet that a cut went through may not be
            // listed with its full size.
            EXPECT_LE(e.pos + e.size, int64_t(inputs[i].size()) + 0) << "entry " << k;
        }
    }
    EXPECT_GT(opened, 10);  // most cut files still open: their index is in front
}

}  // namespace
