/*
 * Makes recordings that lack a moov and checks that ValidMP4 builds a new one from the frame
 * records left in the file. Hand-made cases start as Frame values plus a Layout, which MakeCut
 * turns into file bytes; after the repair Rewalk parses the file into a fresh Mp4Info, and
 * ReadPairs and ReadList fetch table contents from the positions found there. Later tests cut
 * encoded clips with the writer tool and compare video frame checksums. FailingFile and
 * FileSizeLimit make writes stop part-way, to show that a failed repair costs no frame.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <optional>

#include "ProcessGuards.h"
#include "SyntheticMp4.h"
#include "TestMedia.h"
#include "crypto/CameraKeys.h"
#include "mp4/Mp4Hash.h"
#include "mp4/Mp4Info.h"
#include "mp4/Mp4Recovery.h"

namespace {

using namespace testmedia;
using synth::Box;
using synth::Bytes;
using synth::Cat;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    fs::path Path(const std::string& n) const { return fs::path(dir_.path().toStdString()) / n; }
    QTemporaryDir dir_;
};

// ---- hand-made recordings: frame records, tiny frames ----

struct Frame {
    // 1 marks a video record and 2 a sound record; an id such as 3 ends the scan.
    uint16_t id = 1;
    // For video, 1 is a key frame and 0 is not. A 2 ends the scan.
    uint16_t type = 0;
    uint32_t ts = 0;
    uint32_t size = 4;
    uint32_t gapBefore = 0;  // vkrc: bytes left free before the frame's data
};

// The defaults describe a recording that can be repaired, and a case changes one or more of them.
// With vkrc false a 16-byte record stands before each frame in the data; with vkrc true the
// records are in vkme and the data holds frames and gaps alone.
struct Layout {
    bool vkrc = false;
    bool sound = true;
    bool sttm = true;
    bool vknm = true;
    int vkviStrings = 2;
    uint32_t videoCodec = FourCC("avc1");
    uint32_t soundCodec = FourCC("mp4a");
    bool vkme = true;
    uint32_t tail = 4096;  // zero bytes after the data (the preallocated rest)
};

Bytes DescribeVideo(const Layout& l) {
    Bytes p;
    synth::Put16(p, 1);
    synth::Put32(p, l.videoCodec);
    synth::Put16(p, 160);
    synth::Put16(p, 120);
    synth::Put16(p, uint16_t(l.vkviStrings));
    // The first bytes have NAL types 7 and 8, a sequence and a picture parameter set. With
    // vkviStrings at 1 the second is left out and recovery must refuse. The array also limits
    // vkviStrings to 2.
    const Bytes strings[2] = {{0x67, 0x42, 0xC0, 0x0B}, {0x68, 0xCE, 0x3C, 0x80}};
    for (int i = 0; i < l.vkviStrings; ++i) {
        synth::Put16(p, uint16_t(strings[i].size()));
        p.insert(p.end(), strings[i].begin(), strings[i].end());
    }
    return Box("vkvi", p);
}

Bytes DescribeSound(const Layout& l) {
    Bytes p;
    synth::Put16(p, 2);
    synth::Put32(p, l.soundCodec);
    synth::Put16(p, 1);
    synth::Put16(p, 16);
    synth::Put32(p, 44100);
    synth::Put16(p, 1);
    synth::Put16(p, 2);
    // Object type 2, rate index 4 (44100) and one channel, packed into 5 + 4 + 4 bits: 00010 0100
    // 0001 000 is 0x12 0x08.
    p.insert(p.end(), {0x12, 0x08});
    return Box("vkso", p);
}

// Sixteen bytes: 2 + 2 + 4 + 4 + 4. The last field is the file offset of the frame's data in the
// vkme form, and 0 where the data directly follows its record.
Bytes Record(const Frame& f, uint32_t last) {
    Bytes r;
    synth::Put16(r, f.id);
    synth::Put16(r, f.type);
    synth::Put32(r, f.ts);
    synth::Put32(r, f.size);
    synth::Put32(r, last);
    return r;
}

// ftyp, free{vknm, sttm, vkrh|vkrc}, mdat (provisional size 8), frames, zero tail.
Bytes MakeCut(const std::vector<Frame>& frames, const Layout& l = {}) {
    Bytes rec = Cat({DescribeVideo(l), l.sound ? DescribeSound(l) : Bytes{}});
    // One record more than there are frames. The spare one stays zero, so the scan finds an end
    // after the last frame.
    const size_t indexBytes = (frames.size() + 1) * 16;
    if (l.vkrc && l.vkme)
        rec = Cat({rec, Box("vkme", Bytes(indexBytes, 0))});
    Bytes free =
        Cat({l.vknm ? Box("vknm", {1, 0, 0, 0, 'C', 'A', 'M'}) : Bytes{},
             l.sttm ? Box("sttm", Bytes(8, 1)) : Bytes{}, Box(l.vkrc ? "vkrc" : "vkrh", rec)});
    Bytes file = Cat({synth::Ftyp(), Box("free", free), Box("mdat", {})});
    size_t index = file.size() - 8 - indexBytes - 8 - 8;  // vkme payload, when there is one
    if (l.vkrc && l.vkme)
        index = FindType(file, "vkme") + 8;
    // Each frame is filled with the next number, so a wrong offset shows up in the bytes; the
    // first frame is made of 1s. The counter wraps after 255.
    uint8_t fill = 1;
    for (const auto& f : frames) {
        if (l.vkrc) {
            // The gap goes in before the record is made, because file.size() is then the offset of
            // the frame's data itself.
            file.insert(file.end(), f.gapBefore, 0xEE);
            const Bytes r = Record(f, uint32_t(file.size()));
            if (l.vkme)
                std::memcpy(&file[index], r.data(), 16);
            index += 16;
        } else {
            const Bytes r = Record(f, 0);
            file.insert(file.end(), r.begin(), r.end());
        }
        file.insert(file.end(), f.size, fill++);
    }
    file.insert(file.end(), l.tail, 0);
    return file;
}

// 25 fps video from time 0 (a key frame every 10) with sound every 23 ms.
std::vector<Frame> Interleaved(int videoFrames, bool sound = true, uint32_t base = 1000) {
    // Sound runs on its own clock and is added until it reaches the next video time. Frame 0 gets
    // sound at 0 and 23, frame 1 at 46 and 69, frame 2 at 92 and 115, frame 3 at 138 alone, frame
    // 4 at 161 and 184: nine sound records for five video frames.
    std::vector<Frame> out;
    uint32_t audioTs = 0;
    for (int i = 0; i < videoFrames; ++i) {
        out.push_back({1, uint16_t(i % 10 == 0), base + uint32_t(i) * 40, 30});
        while (sound && audioTs < uint32_t(i + 1) * 40) {
            out.push_back({2, 1, base + audioTs, 6});
            audioTs += 23;
        }
    }
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> ReadPairs(const fs::path& p, const BoxRef& box) {
    const Bytes d = ReadAll(p);
    // A box's position is the first byte after its header. Four bytes of version and flags come
    // next, then the entry count, then the pairs of 8 bytes each.
    const size_t at = box.position + 4;
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const uint32_t n = Be32At(d, at);
    for (uint32_t i = 0; i < n; ++i)
        out.emplace_back(Be32At(d, at + 4 + 8 * i), Be32At(d, at + 8 + 8 * i));
    return out;
}

// Reads as many 32-bit values as the entry count says. For a table with wider entries that covers
// just the first of them.
std::vector<uint32_t> ReadList(const fs::path& p, const BoxRef& box, size_t head = 4) {
    const Bytes d = ReadAll(p);
    const size_t at = box.position + head;
    std::vector<uint32_t> out;
    const uint32_t n = Be32At(d, at);
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(Be32At(d, at + 4 + 4 * i));
    return out;
}

// The recovered file walked again.
Mp4Info Rewalk(const fs::path& p) {
    // Uses the walk alone, since ValidMP4 could repair the file a second time and hide a bad
    // result of the first.
    Mp4Info info;
    StdioMp4File f;
    uint64_t len = 0;
    EXPECT_TRUE(f.open(p, StdioMp4File::Mode::Read) && f.size(len));
    WalkMP4(f, len, info);
    return info;
}

TEST_F(RecoveryTest, RebuildsTablesFromTheFrameRecords) {
    const fs::path p = Path("cut.mp4");
    const Bytes cut = MakeCut(Interleaved(12));
    WriteAll(p, cut);
    Mp4Info info;
    ASSERT_NE(ValidMP4(info, p), 0);
    const Bytes out = ReadAll(p);
    EXPECT_EQ(out.size(), cut.size()) << "the file keeps its length";

    const Mp4Info r = Rewalk(p);
    ASSERT_TRUE(IsPlayable(r));
    EXPECT_EQ(r.mvhd.nextTrackId, 3u);
    EXPECT_EQ(r.mvhd.timescale, 1000u);
    // Sound decides this: its 21st record comes 20 x 23 = 460 ms after its first, while the last
    // video frame is at 11 x 40 = 440.
    EXPECT_EQ(r.mvhd.duration, 460u) << "the longer of the two tracks (video: 11 x 40)";
    ASSERT_TRUE(r.tracks[0] && r.tracks[1]);
    EXPECT_FALSE(r.tracks[2]);
    const auto& v = r.tracks[0]->mdia.minf.stbl;
    EXPECT_EQ(r.tracks[0]->mdia.hdlr.handlerType, FourCC("vide"));
    EXPECT_EQ(r.tracks[0]->tkhd.width, 160);
    EXPECT_EQ(r.tracks[0]->tkhd.trackId, 1u);
    EXPECT_EQ(r.tracks[1]->tkhd.trackId, 2u);
    // A sample's entry is its distance from the sample before it, so the first has 0 and the other
    // eleven share one entry of 40.
    EXPECT_EQ(ReadPairs(p, v.stts.box),
              (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {11, 40}}));
    EXPECT_EQ(v.stsz.sampleCount, 12u);
    // Sample numbers count from 1: key frames 0 and 10 of Interleaved become 1 and 11.
    EXPECT_EQ(ReadList(p, v.stss.box), (std::vector<uint32_t>{1, 11}));
    // Records sit between the frames: every frame is a chunk of its own.
    EXPECT_EQ(v.stco.entryCount, 12u);
    const auto offsets = ReadList(p, v.stco.box);
    EXPECT_EQ(out.at(offsets[0]), 1) << "first frame's first byte";
    const auto& s = r.tracks[1]->mdia.minf.stbl;
    EXPECT_EQ(r.tracks[1]->mdia.hdlr.handlerType, FourCC("soun"));
    EXPECT_EQ(s.stsd.entries.at(0).esds.pDecSpecificInfo, (Bytes{0x12, 0x08}))
        << "AAC LC, 44.1 kHz, one channel";
    EXPECT_FALSE(s.stss.box.found());

    // Sizes repaired: mdat ends where moov starts; a free box covers the rest of the file.
    EXPECT_EQ(uint64_t(r.mdat.position) - 8 + r.mdat.size, uint64_t(r.moov.position) - 8);
    const size_t freeAt = r.moov.position - 8 + r.moov.size;
    ASSERT_LE(freeAt + 8, out.size());
    EXPECT_EQ(Be32At(out, freeAt), out.size() - freeAt);
    EXPECT_EQ(std::string(out.begin() + freeAt + 4, out.begin() + freeAt + 8), "free");
    EXPECT_EQ(r.vknmVersion, 2) << "a recovered recording is marked";
}

struct IndexCase {
    const char* name;
    std::vector<Frame> frames;
    Layout layout;
    int videoSamples;  // -1: recovery fails, the file stays as it was
    int soundSamples;
    std::vector<std::pair<uint32_t, uint32_t>> videoStts;
};

TEST_F(RecoveryTest, FrameScanEndsAndFailures) {
    Layout videoOnly;
    videoOnly.sound = false;
    Layout index;
    index.vkrc = true;
    // v0 a0 a1 v1 a2 a3 v2 ...
    auto frames = Interleaved(5);
    auto withType2 = frames;
    // Index 4 is a2, so v0 a0 a1 v1 remain: two samples on each track.
    withType2[4].type = 2;
    auto tsBack = Interleaved(6, false);
    tsBack[4].ts = tsBack[3].ts - 1;
    auto sizeZero = frames;
    // Index 3 is v1, so v0 a0 a1 remain, as they do for badId below.
    sizeZero[3].size = 0;
    auto badId = frames;
    badId[3].id = 3;
    Layout noSttm, mp4vVideo, oneString, samrSound, noVkme, noVknm;
    noSttm.sttm = false;
    mp4vVideo.videoCodec = FourCC("mp4v");
    oneString.vkviStrings = 1;
    samrSound.soundCodec = FourCC("samr");
    noVkme.vkrc = true;
    noVkme.vkme = false;
    noVknm.vknm = false;

    // A bad record after good frames ends the scan, and what came before it is recovered. A
    // description that is absent or of the wrong kind, or a file without one good frame, makes
    // recovery fail. SoundRecordWithoutVkso belongs to the failures although its first record is
    // good video. A track with a single sample has no distance to store and gets a fixed 33 for
    // video or 128 for sound.
    const std::vector<IndexCase> cases = {
        {"VideoOnlyStepsOf40", Interleaved(6, false), videoOnly, 6, 0, {{1, 0}, {5, 40}}},
        {"SingleVideoFrame", {{1, 1, 500, 30}}, videoOnly, 1, 0, {{1, 33}}},
        {"SingleFramesBothTracks", {{1, 1, 500, 30}, {2, 1, 520, 6}}, {}, 1, 1, {{1, 33}}},
        {"FrameType2EndsScan", withType2, {}, 2, 2, {{1, 0}, {1, 40}}},
        {"VideoTimeGoesBack", tsBack, videoOnly, 4, 0, {{1, 0}, {3, 40}}},
        {"SizeZeroEndsScan", sizeZero, {}, 1, 2, {{1, 33}}},
        {"UnknownStreamEndsScan", badId, {}, 1, 2, {{1, 33}}},
        {"FrameIndexInVkme", Interleaved(5), index, 5, 9, {{1, 0}, {4, 40}}},
        {"NoVknmStillRecovers", Interleaved(2), noVknm, 2, 4, {{1, 0}, {1, 40}}},
        {"SoundRecordWithoutVkso", Interleaved(3), videoOnly, -1, 0, {}},
        {"NoSttm", frames, noSttm, -1, 0, {}},
        {"VideoNotAvc1", frames, mp4vVideo, -1, 0, {}},
        {"OneParameterSet", frames, oneString, -1, 0, {}},
        {"SoundNotMp4a", frames, samrSound, -1, 0, {}},
        {"VkrcWithoutVkme", frames, noVkme, -1, 0, {}},
        {"NoFrames", {}, {}, -1, 0, {}},
        {"FirstRecordBroken", {{1, 7, 0, 30}}, {}, -1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = Path(std::string(c.name) + ".mp4");
        const Bytes cut = MakeCut(c.frames, c.layout);
        WriteAll(p, cut);
        Mp4Info info;
        const int result = ValidMP4(info, p);
        if (c.videoSamples < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadAll(p), cut) << "a failed precondition writes nothing";
            continue;
        }
        ASSERT_NE(result, 0);
        EXPECT_EQ(ReadAll(p).size(), cut.size());
        const Mp4Info r = Rewalk(p);
        ASSERT_TRUE(IsPlayable(r));
        ASSERT_TRUE(r.tracks[0]);
        EXPECT_EQ(r.tracks[0]->mdia.minf.stbl.stsz.sampleCount, uint32_t(c.videoSamples));
        EXPECT_EQ(ReadPairs(p, r.tracks[0]->mdia.minf.stbl.stts.box), c.videoStts);
        EXPECT_EQ(bool(r.tracks[1]), c.soundSamples > 0);
        if (c.soundSamples > 0)
            EXPECT_EQ(r.tracks[1]->mdia.minf.stbl.stsz.sampleCount, uint32_t(c.soundSamples));
        if (c.layout.sound && c.soundSamples == 1)
            EXPECT_EQ(ReadPairs(p, r.tracks[1]->mdia.minf.stbl.stts.box),
                      (std::vector<std::pair<uint32_t, uint32_t>>{{1, 128}}));
        // Recovery sets the version of an existing vknm to 2 but adds no vknm where there is none,
        // which reads as 0.
        EXPECT_EQ(r.vknmVersion, c.layout.vknm ? 2 : 0);
        // This is 3 even when the file has just a video track.
        EXPECT_EQ(r.mvhd.nextTrackId, 3u);
    }
}

TEST_F(RecoveryTest, FramesApartFormChunksAndAreNeverOverwritten) {
    Layout l;
    l.vkrc = true;
    l.sound = false;
    l.tail = 2000;
    // Three frames, the last two with free space before them; the last frame's data lies past
    // where the frame sizes alone would put the end of the data.
    std::vector<Frame> frames = {{1, 1, 0, 30}, {1, 0, 40, 30, 100}, {1, 0, 80, 30, 100}};
    const fs::path p = Path("gaps.mp4");
    // Counted from the first frame, the data ends at 30 + 100 + 30 + 100 + 30 = 290, while the
    // sizes add up to 90. A moov placed at 90 would run over the last two frames.
    const Bytes cut = MakeCut(frames, l);
    WriteAll(p, cut);
    Mp4Info info;
    ASSERT_NE(ValidMP4(info, p), 0);
    const Bytes out = ReadAll(p);
    const Mp4Info r = Rewalk(p);
    const auto& stbl = r.tracks[0]->mdia.minf.stbl;
    EXPECT_EQ(stbl.stco.entryCount, 3u);
    // An stsc entry has three values, so these three are the first entry alone: first chunk,
    // samples per chunk, description index. The length of the list is still the entry count, here
    // one for each chunk.
    const auto stsc = ReadList(p, stbl.stsc.box);
    EXPECT_EQ(stsc.size(), 3u);
    EXPECT_EQ(stsc.at(1), 1u) << "one sample in the first chunk";
    const auto offsets = ReadList(p, stbl.stco.box);
    for (uint32_t off : offsets)
        EXPECT_TRUE(std::equal(out.begin() + off, out.begin() + off + 30, cut.begin() + off))
            << "frame at " << off << " intact";
    EXPECT_GE(uint64_t(r.moov.position) - 8, uint64_t(offsets.back()) + 30);
}

TEST_F(RecoveryTest, StopsAtTableCapacity) {
    TrakTables t;
    // Room for three samples. They start 50 bytes apart and are 10 long, so none touches the next
    // and each makes a chunk.
    ASSERT_TRUE(CreateFixedSizeTrak(t, 3, true));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(AddSampleToTrak(t, i * 40, 10, 100 + i * 50, true));
    EXPECT_FALSE(AddSampleToTrak(t, 120, 10, 400, true));
    EXPECT_EQ(t.sampleCount, 3u);
    EXPECT_EQ(t.stss.count, 3u);
    FinishTrak(t);
    EXPECT_EQ(t.stsc.count, 3u);
    EXPECT_LE(t.stts.count, 3u);

    // The full video capacity through a whole recovery: one more frame than fits.
    std::vector<Frame> frames;
    for (uint32_t i = 0; i <= kVideoTableCapacity; ++i)
        frames.push_back({1, uint16_t(i % 30 == 0), i * 33, 1});
    Layout l;
    l.sound = false;
    const fs::path p = Path("long.mp4");
    WriteAll(p, MakeCut(frames, l));
    Mp4Info info;
    ASSERT_NE(ValidMP4(info, p), 0);
    const Mp4Info r = Rewalk(p);
    EXPECT_EQ(r.tracks[0]->mdia.minf.stbl.stsz.sampleCount, kVideoTableCapacity);
    // Key frames 0, 30, 60 and so on come to capacity / 30 when the capacity is a multiple of 30.
    // The frame that didn't fit adds no entry.
    EXPECT_EQ(r.tracks[0]->mdia.minf.stbl.stss.entryCount, kVideoTableCapacity / 30);
}

TEST_F(RecoveryTest, LittleRoomLeftGoesToTheMoov) {
    // Find the tail that leaves 5 bytes after the moov: recover once to learn the moov size.
    Layout l;
    l.sound = false;
    // Leaves room for a free box behind the moov, so the size read below is the moov's own,
    // without padding.
    l.tail = 4000;
    const auto frames = Interleaved(3, false);
    const fs::path p = Path("room.mp4");
    WriteAll(p, MakeCut(frames, l));
    Mp4Info first;
    ASSERT_NE(ValidMP4(first, p), 0);
    const Mp4Info r = Rewalk(p);
    const uint32_t moovSize = r.moov.size;
    // A free box needs 8 bytes for its header, so the 5 left over can't form one and are added to
    // the moov. The sum relies on the same frames giving the same moov size as in the first run.
    l.tail = moovSize + 5;
    const Bytes cut = MakeCut(frames, l);
    WriteAll(p, cut);
    Mp4Info again;
    ASSERT_NE(ValidMP4(again, p), 0);
    const Bytes out = ReadAll(p);
    EXPECT_EQ(out.size(), cut.size());
    const Mp4Info r2 = Rewalk(p);
    EXPECT_EQ(uint64_t(r2.moov.position) - 8 + r2.moov.size, out.size()) << "moov ends the file";
    EXPECT_TRUE(IsPlayable(r2));
    EXPECT_EQ(RunCommand("ffprobe -v error " + Quote(p)), 0);
}

// ---- real recordings: cut by the writer, checked by ffmpeg ----

struct CutCase {
    const char* name;
    const char* writerArgs;
    bool truncate;
};
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class RealRecovery : public RecoveryTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(RealRecovery, CutRecordingComesBackWithTheSameFrames) {
    const auto& c = GetParam();
    const fs::path clip = Path("clip.mp4"), rec = Path("20240101_120000_NF.mp4"),
                   cut = Path("cut.mp4");
    ASSERT_TRUE(MakeClip(clip, {.seconds = 2}));
    ASSERT_TRUE(WriteRecording(clip, rec, c.writerArgs));
    ASSERT_TRUE(RunWriter("cut " + Quote(rec) + " " + Quote(cut) + " --frame 60" +
                          (c.truncate ? " --truncate" : "")));
    const Bytes before = ReadAll(cut);

    // This walk shows that the cut isn't playable beforehand. The inner block closes the file
    // before ValidMP4 opens it.
    Mp4Info probe;
    {
        StdioMp4File f;
        ASSERT_TRUE(f.open(cut, StdioMp4File::Mode::Read));
        WalkMP4(f, before.size(), probe);
    }
    EXPECT_FALSE(IsPlayable(probe));

    Mp4Info info;
    ASSERT_NE(ValidMP4(info, cut), 0);
    const Bytes after = ReadAll(cut);
    // A truncated cut may have to grow to take the new moov, so its length is not compared.
    if (!c.truncate)
        EXPECT_EQ(after.size(), before.size());
    // Everything up to the frames' end is as it was but the two fields recovery owns.
    const Mp4Info r = Rewalk(cut);
    const size_t moovAt = r.moov.position - 8;
    ASSERT_LE(moovAt, before.size());
    std::vector<size_t> diffs;
    for (size_t i = 0; i < moovAt; ++i)
        if (before[i] != after[i])
            diffs.push_back(i);
    // The allowed bytes are the four of mdat's size field, from position - 8 to position - 5, and
    // the first payload byte of vknm, its version.
    for (size_t i : diffs)
        EXPECT_TRUE((i >= r.mdat.position - 8 && i < r.mdat.position - 4) || i == r.vknm.position)
            << "byte " << i << " changed";
    EXPECT_EQ(r.vknmVersion, 2);

    const auto original = VideoFrameMd5(rec);
    const auto recovered = VideoFrameMd5(cut);
    // A handful of frames is required because an empty result would match any original. The next
    // check keeps std::equal inside original.
    ASSERT_GE(recovered.size(), 10u);
    ASSERT_LT(recovered.size(), original.size());
    EXPECT_TRUE(std::equal(recovered.begin(), recovered.end(), original.begin()));
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -xerror -i " + Quote(cut) + " -f null -"), 0);

    // A recovered recording never passes the tamper check.
    EXPECT_EQ(VerifyRecordingInFolder(cut.parent_path(), "cut", DefaultCameraKeys()).mp4, kInvalid);
    // Repeats the check with the same bytes under the recording's own name, so the name can't be
    // what failed it.
    fs::copy_file(cut, rec, fs::copy_options::overwrite_existing);
    EXPECT_EQ(
        VerifyRecordingInFolder(rec.parent_path(), "20240101_120000_NF", DefaultCameraKeys()).mp4,
        kInvalid);
}

INSTANTIATE_TEST_SUITE_P(Forms, RealRecovery,
                         ::testing::Values(CutCase{"RecordsInMdat", "", false},
                                           CutCase{"ExtraHeaders", "--extra-header 6", false},
                                           CutCase{"FrameIndex", "--vkrc", false},
                                           CutCase{"FileEndsAtTheCut", "", true}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- a write that fails part-way ----

class FailingFile : public Mp4File {
public:
    // The inner file is held by reference and has to outlive this object. Reads, seeks and flushes
    // don't use up the budget.
    FailingFile(Mp4File& inner, uint64_t budget) : inner_(inner), budget_(budget) {}
    bool read(void* b, size_t n) override { return inner_.read(b, n); }
    bool seek(uint64_t p) override { return inner_.seek(p); }
    bool flush() override { return inner_.flush(); }
    bool size(uint64_t& l) override { return inner_.size(l); }
    // Writes what the budget allows, then fails: a full disk or a pulled card.
    bool write(const void* b, size_t n) override {
        // With a budget of 100, a write of 60 passes and leaves 40; a second write of 60 puts down
        // 40 bytes and returns false. After that, a write of one byte or more fails without
        // reaching the inner file.
        const size_t ok = size_t(std::min<uint64_t>(n, budget_));
        if (ok && !inner_.write(b, ok))
            return false;
        budget_ -= ok;
        return ok == n;
    }

private:
    Mp4File& inner_;
    uint64_t budget_;
};

TEST_F(RecoveryTest, FailedWriteLosesNoFrame) {
    const fs::path clip = Path("clip.mp4"), rec = Path("rec.mp4"), cut = Path("cut.mp4"),
                   clean = Path("clean.mp4");
    ASSERT_TRUE(MakeClip(clip, {.seconds = 1}));
    ASSERT_TRUE(WriteRecording(clip, rec));
    ASSERT_TRUE(RunWriter("cut " + Quote(rec) + " " + Quote(cut) + " --frame 40"));
    const Bytes original = ReadAll(cut);
    // Repairing a separate copy gives the reference: the frames to expect and, from its moov,
    // where the data ends.
    fs::copy_file(cut, clean);
    Mp4Info cleanInfo;
    ASSERT_NE(ValidMP4(cleanInfo, clean), 0);
    const auto cleanFrames = VideoFrameMd5(clean);
    ASSERT_GE(cleanFrames.size(), 5u);
    const Mp4Info done = Rewalk(clean);
    const uint64_t dataEnd = done.moov.position - 8;

    // Each budget is less than a whole recovery writes. They run from no byte at all, through one
    // byte less than the moov takes, to a few bytes more than it takes.
    for (uint64_t budget :
         std::vector<uint64_t>{0, 1, 100, uint64_t(done.moov.size) - 1,
                               uint64_t(done.moov.size) + 2, uint64_t(done.moov.size) + 6}) {
        SCOPED_TRACE(budget);
        // The retry at the end of a round mends the file, so each round has to start from the cut
        // bytes again.
        WriteAll(cut, original);
        Mp4Info info;
        uint64_t length = 0;
        {
            StdioMp4File f;
            ASSERT_TRUE(f.open(cut, StdioMp4File::Mode::Read) && f.size(length));
            WalkMP4(f, length, info);
        }
        StdioMp4File f;
        // Recovery works on the recording itself here, without the copy ValidMP4 makes, so damage
        // from a failed write would show in the frames.
        ASSERT_TRUE(f.open(cut, StdioMp4File::Mode::ReadWrite));
        FailingFile failing(f, budget);
        EXPECT_EQ(RecoverMP4(failing, length, info), 0);
        f.close();

        // Every frame byte is where it was...
        const Bytes after = ReadAll(cut);
        ASSERT_EQ(after.size(), original.size());
        // The comparison starts behind the mdat header, whose size field recovery may rewrite, and
        // ends where the moov of the clean copy begins.
        const size_t mdatPayload = info.mdat.position;
        EXPECT_TRUE(std::equal(after.begin() + mdatPayload, after.begin() + dataEnd,
                               original.begin() + mdatPayload));
        // ...so the next attempt recovers the same pictures.
        Mp4Info retry;
        ASSERT_NE(ValidMP4(retry, cut), 0);
        EXPECT_EQ(VideoFrameMd5(cut), cleanFrames);
    }
}

// ---- the repair works on a copy and replaces the recording only when it went through ----

// Files in a folder whose name marks a repair copy.
std::vector<std::string> RepairLeftovers(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(".repair-") != std::string::npos)
            out.push_back(e.path().filename().string());
    return out;
}

TEST_F(RecoveryTest, RepairedCopyReplacesTheRecording) {
    const fs::path clip = Path("clip.mp4"), rec = Path("rec.mp4"), cut = Path("cut.mp4");
    ASSERT_TRUE(MakeClip(clip, {.seconds = 1}));
    ASSERT_TRUE(WriteRecording(clip, rec));
    ASSERT_TRUE(RunWriter("cut " + Quote(rec) + " " + Quote(cut) + " --frame 40"));
    ASSERT_NE(RunCommand("ffprobe -v error " + Quote(cut)), 0) << "the cut does not play";
    // Octal 640. The repaired copy is a new file, so the recording keeps this mode only if the
    // repair carries it over.
    const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(cut, perms);

    Mp4Info info;
    ASSERT_NE(ValidMP4(info, cut), 0);
    EXPECT_EQ(RunCommand("ffprobe -v error " + Quote(cut)), 0);
    EXPECT_TRUE(IsPlayable(Rewalk(cut)));
    EXPECT_EQ(fs::status(cut).permissions(), perms) << "the recording keeps its permissions";
    EXPECT_TRUE(RepairLeftovers(cut.parent_path()).empty());
}

TEST_F(RecoveryTest, FailedRepairLeavesTheRecordingAsItWas) {
    Layout unmendable;
    unmendable.sttm = false;
    Layout endsAtTheData;  // the new moov has to grow the file
    endsAtTheData.sound = false;
    endsAtTheData.tail = 0;
    const Bytes endsCut = MakeCut(Interleaved(40, false), endsAtTheData);
    // The moov for forty frames is well over 100 bytes (the sample sizes alone take 160), so a
    // limit 100 bytes past the cut lets the copy through and stops the moov. Half the length stops
    // the copy itself.
    const struct {
        const char* name;
        Bytes cut;
        uint64_t fileSizeLimit;  // 0: none
    } cases[] = {
        {"RecoveryRefuses", MakeCut(Interleaved(5), unmendable), 0},
        // The copy fits but the disk fills half-way through the new moov.
        {"DiskFullDuringRepair", endsCut, endsCut.size() + 100},
        {"DiskFullForTheCopy", endsCut, endsCut.size() / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = Path(std::string(c.name) + ".mp4");
        WriteAll(p, c.cut);
        Mp4Info info;
        int result = 0;
        {
            // The limit lives for this block alone: the WriteAll before it and the ReadAll after
            // it run without one.
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit)
                limit.emplace(c.fileSizeLimit);
            result = ValidMP4(info, p);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ReadAll(p), c.cut) << "the original is byte for byte as it was";
        EXPECT_TRUE(RepairLeftovers(p.parent_path()).empty());
    }
    // Without the limit the same recording mends, so the limit is what made it fail.
    const fs::path p = Path("DiskFullDuringRepair.mp4");
    Mp4Info info;
    ASSERT_NE(ValidMP4(info, p), 0);
    // With no tail to use, the new moov lies past the old end of the file.
    EXPECT_GT(ReadAll(p).size(), endsCut.size());
    EXPECT_TRUE(IsPlayable(Rewalk(p)));
}

}  // namespace
