/*
 * Runs the MP4 walk over clips made by ffmpeg and over files put together byte by byte, where one
 * fault or one vendor box is under test. The tests put a file into a temporary folder, hand its
 * path to ValidMP4 with a fresh Mp4Info, then check the result code and the boxes and fields the
 * walk left in that structure. ValidMP4 may also try to repair a file, so several tests read it
 * back and compare it with what was written.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "SyntheticMp4.h"
#include "TestMedia.h"
#include "mp4/Mp4Info.h"

namespace {

using namespace testmedia;
using synth::Box;
using synth::Bytes;
using synth::Cat;

class Mp4ParserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    fs::path Path(const std::string& name) const {
        return fs::path(dir_.path().toStdString()) / name;
    }
    fs::path Write(const std::string& name, const Bytes& data) const {
        const fs::path p = Path(name);
        WriteAll(p, data);
        return p;
    }
    QTemporaryDir dir_;
};

struct FfmpegCase {
    const char* name;
    bool audio;
    bool faststart;
};

void PrintTo(const FfmpegCase& c, std::ostream* os) {
    *os << c.name;
}

class FfmpegFiles : public Mp4ParserTest, public ::testing::WithParamInterface<FfmpegCase> {};

TEST_P(FfmpegFiles, ArePlayableAndLeftUntouched) {
    const auto& c = GetParam();
    const fs::path clip = Path("clip.mp4");
    ASSERT_TRUE(MakeClip(clip, {.audio = c.audio, .faststart = c.faststart, .seconds = 1}));
    const Bytes before = ReadAll(clip);

    Mp4Info info;
    EXPECT_NE(ValidMP4(info, clip), 0);
    EXPECT_EQ(ReadAll(clip), before) << "a playable file must not be touched";
    EXPECT_TRUE(info.ftyp.found());
    ASSERT_TRUE(info.moov.found());
    ASSERT_TRUE(info.mdat.found());
    EXPECT_EQ(info.moov.position < info.mdat.position, c.faststart);
    EXPECT_EQ(info.mvhd.timescale, 1000u);

    int tracks = 0;
    bool sawVideo = false, sawAudio = false;
    for (const auto& t : info.tracks) {
        // Tracks sit in a fixed array of slots, and the ones the file doesn't fill stay null.
        if (!t)
            continue;
        ++tracks;
        const auto& stbl = t->mdia.minf.stbl;
        ASSERT_EQ(stbl.stsd.entries.size(), 1u);
        const PSampleEntry& e = stbl.stsd.entries[0];
        if (t->mdia.hdlr.handlerType == FourCC("vide")) {
            sawVideo = true;
            EXPECT_EQ(e.type, FourCC("avc1"));
            EXPECT_EQ(e.width, 160);
            EXPECT_EQ(e.height, 120);
            EXPECT_EQ(t->tkhd.width, 160);
            EXPECT_EQ(t->mdia.minf.mediaHeaderType, FourCC("vmhd"));
            EXPECT_EQ(e.avcC.profile, 66);
            // The stored field is one less than the length prefix: 3 means four bytes in front of
            // each NAL unit.
            EXPECT_EQ(e.avcC.nalLengthSizeMinusOne, 3);
            ASSERT_EQ(e.avcC.pSeqParamSet.size(), 1u);
            // The low five bits of a NAL unit's first byte are its type: 0x67 & 0x1F is 7, 0x68 &
            // 0x1F is 8.
            EXPECT_EQ(e.avcC.pSeqParamSet[0].bytes.at(0) & 0x1F, 7) << "SPS NAL type";
            ASSERT_EQ(e.avcC.pPicParamSet.size(), 1u);
            EXPECT_EQ(e.avcC.pPicParamSet[0].bytes.at(0) & 0x1F, 8) << "PPS NAL type";
            EXPECT_EQ(stbl.stsz.sampleCount, 25u);
            EXPECT_TRUE(stbl.stss.box.found());
        } else if (t->mdia.hdlr.handlerType == FourCC("soun")) {
            sawAudio = true;
            EXPECT_EQ(e.type, FourCC("mp4a"));
            EXPECT_GE(e.channelCount, 1);
            EXPECT_EQ(e.sampleRate, 44100);
            EXPECT_EQ(e.esds.esTag, 3);
            EXPECT_EQ(e.esds.objectTypeIndication, 0x40);
            EXPECT_EQ(e.esds.streamType, 5);
            ASSERT_GE(e.esds.pDecSpecificInfo.size(), 2u);
            EXPECT_EQ(e.esds.decSpecificInfoLength, e.esds.pDecSpecificInfo.size());
            // The AAC configuration begins with a five-bit object type, so a first byte of 0x12
            // shifted right by three gives 2.
            EXPECT_EQ(e.esds.pDecSpecificInfo[0] >> 3, 2) << "AAC LC";
            EXPECT_TRUE(t->edts.found());
            EXPECT_GE(t->elst.entryCount, 1u);
        }
    }
    EXPECT_EQ(tracks, c.audio ? 2 : 1);
    EXPECT_TRUE(sawVideo);
    EXPECT_EQ(sawAudio, c.audio);
    FreeMp4Info(info);
    // Freeing also resets the structure: the track slot is null again and the moov counts as not
    // found.
    EXPECT_FALSE(info.tracks[0]);
    EXPECT_FALSE(info.moov.found());
}

INSTANTIATE_TEST_SUITE_P(Layouts, FfmpegFiles,
                         ::testing::Values(FfmpegCase{"MoovLastWithSound", true, false},
                                           FfmpegCase{"MoovFirstWithSound", true, true},
                                           FfmpegCase{"MoovLastVideoOnly", false, false},
                                           FfmpegCase{"MoovFirstVideoOnly", false, true}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Mp4ParserTest, ShortFilesAreRefusedWithoutRecovery) {
    // A box header is a four-byte size and a four-byte type, so 0, 1 and 7 bytes hold no whole
    // header. Eight bytes of 'x' do, but they claim a size of 0x78787878, far past the end of the
    // file.
    for (size_t len : {0, 1, 7, 8}) {
        const Bytes data(len, 'x');
        const fs::path p = Write("short.mp4", data);
        Mp4Info info;
        EXPECT_EQ(ValidMP4(info, p), 0) << len;
        EXPECT_EQ(ReadAll(p), data) << len;
    }
    Mp4Info info;
    EXPECT_EQ(ValidMP4(info, Path("absent.mp4")), 0);
}

// Synthetic files: ftyp, mdat, moov built the way the recovery writes it, with one change each.
struct EdgeCase {
    const char* name;
    Bytes file;
    bool playable;
};

Bytes Mdat() {
    return Box("mdat", Bytes(120, 0x11));
}

Bytes PatchType(Bytes b, const char* type, uint8_t offsetInPayload, uint8_t value) {
    const size_t at = FindType(b, type);
    b.at(at + 8 + offsetInPayload) = value;
    return b;
}

// moov with the video trak repeated n times.
Bytes MoovWithTracks(int n) {
    // Built without sound, this moov holds mvhd and then one trak. kids[0] and kids[1] are their
    // offsets, so the trak runs from kids[1] to the end, and the copies go behind a single mvhd.
    const Bytes moov = synth::Moov(3, false);
    const auto kids = synth::Children(moov, 0);
    const Bytes mvhd(moov.begin() + kids[0], moov.begin() + kids[1]);
    const Bytes trak(moov.begin() + kids[1], moov.end());
    Bytes payload = mvhd;
    for (int i = 0; i < n; ++i)
        payload.insert(payload.end(), trak.begin(), trak.end());
    return Box("moov", payload);
}

TEST_F(Mp4ParserTest, StructuralEdgeCases) {
    const Bytes moov = synth::Moov();
    Bytes esdsBadTag = moov;
    // FindType gives the offset of a box's size field. Eight bytes of header and four of version
    // and flags come before the first descriptor, hence 12.
    esdsBadTag.at(FindType(moov, "esds") + 12) = 0x13;  // first descriptor tag
    // Both tracks lose their stts entries: stts count 0 fails the stbl walk.
    Bytes sttsEmpty = moov;
    // The search resumes 8 bytes on; from the same offset it would find the same stts forever.
    // Offset 12 is the entry count, which becomes 0 while the entries and the box sizes stay as
    // they were.
    for (size_t at = FindType(sttsEmpty, "stts"); at != std::string::npos;
         at = FindType(sttsEmpty, "stts", at + 8))
        std::memset(&sttsEmpty[at + 12], 0, 4);
    Bytes noTkhd = moov;
    // The type field is at offset 4. The size stays, so the walk can still step over the renamed
    // box and the track lacks nothing but its tkhd.
    std::memcpy(&noTkhd[FindType(moov, "tkhd") + 4], "xkhd", 4);

    // Box's third argument sets the size field. In the format 1 announces a 64-bit size and 0
    // means up to the end of the file; the walk ends at either, so the moov behind it isn't
    // reached. With seventeen tracks the order decides: an mdat in front of the moov is located
    // before the track that finds no slot, one behind it is not reached.
    const std::vector<EdgeCase> cases = {
        {"Baseline", Cat({synth::Ftyp(), Mdat(), moov}), true},
        {"MoovMissing", Cat({synth::Ftyp(), Mdat()}), false},
        {"MdatMissing", Cat({synth::Ftyp(), moov}), false},
        {"SizeEscapeEndsWalk", Cat({synth::Ftyp(), Box("mdat", Bytes(16, 0), 1), Mdat(), moov}),
         false},
        {"ZeroSizeEndsWalk", Cat({synth::Ftyp(), Mdat(), Box("free", {}, 0), moov}), false},
        {"EsdsFirstTagNot3", Cat({synth::Ftyp(), Mdat(), esdsBadTag}), true},  // video remains
        {"SttsEmpty", Cat({synth::Ftyp(), Mdat(), sttsEmpty}), false},
        {"FirstTrackWithoutTkhd", Cat({synth::Ftyp(), Mdat(), noTkhd}), false},
        {"SixteenTracks", Cat({synth::Ftyp(), Mdat(), MoovWithTracks(16)}), true},
        {"SeventeenTracksMdatFirst", Cat({synth::Ftyp(), Mdat(), MoovWithTracks(17)}), true},
        {"SeventeenTracksMdatAfter", Cat({synth::Ftyp(), MoovWithTracks(17), Mdat()}), false},
        // The file ends inside the sound track's tables: the video track still plays.
        {"SoundTablesCutOff",
         [&] {
             Bytes b = Cat({synth::Ftyp(), Mdat(), moov});
             b.resize(b.size() - 40);
             return b;
         }(),
         true},
        {"MoovCutInFirstTrack",
         [&] {
             Bytes b = Cat({synth::Ftyp(), Mdat(), moov});
             b.resize(synth::Ftyp().size() + Mdat().size() + 300);
             return b;
         }(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = Write(std::string(c.name) + ".mp4", c.file);
        Mp4Info info;
        // No vendor boxes: a file that is not playable can't be recovered either.
        EXPECT_EQ(ValidMP4(info, p) != 0, c.playable);
        EXPECT_EQ(ReadAll(p), c.file) << "nothing may be written to a file without vendor boxes";
    }
}

TEST_F(Mp4ParserTest, TrackSlotsAndFailedEntries) {
    const Bytes moov = synth::Moov();
    Bytes esdsBadTag = moov;
    esdsBadTag.at(FindType(moov, "esds") + 12) = 0x13;
    {
        Mp4Info info;
        ASSERT_NE(ValidMP4(info, Write("a.mp4", Cat({synth::Ftyp(), Mdat(), esdsBadTag}))), 0);
        // Both slots are filled although the sound entry is bad: a failed entry doesn't take its
        // track out of the array, and the state of stsd tells the two apart.
        ASSERT_TRUE(info.tracks[0] && info.tracks[1]);
        EXPECT_TRUE(info.tracks[0]->mdia.minf.stbl.stsd.box.found());
        EXPECT_FALSE(info.tracks[1]->mdia.minf.stbl.stsd.box.found())
            << "the failed entry fails its stsd";
    }
    {
        Mp4Info info;
        // StructuralEdgeCases covers the result code for this file. What counts here is that the
        // traks fill each slot and that the moov is still found when one trak is left over.
        ValidMP4(info, Write("b.mp4", Cat({synth::Ftyp(), Mdat(), MoovWithTracks(17)})));
        for (int i = 0; i < kMaxTracks; ++i)
            EXPECT_TRUE(info.tracks[i]) << i;
        EXPECT_TRUE(info.moov.found());
    }
}

// The camera's "free" box children.
struct VendorCase {
    const char* name;
    Bytes free;
    // A plain function pointer, so a check can't capture anything and works on the Mp4Info the
    // loop passes in.
    void (*check)(const Mp4Info&);
};

Bytes Payload(size_t n, uint8_t fill) {
    return Bytes(n, fill);
}

// A version byte, three zero bytes, then the name with no terminator. The box is 12 bytes longer
// than the name: 64 characters give 76.
Bytes Vknm(uint8_t version, const std::string& name) {
    Bytes p = {version, 0, 0, 0};
    p.insert(p.end(), name.begin(), name.end());
    return Box("vknm", p);
}

// Twelve bytes come before the strings, and each string is a 16-bit length and three bytes. The
// count is not limited here, so a caller can ask for a box the parser refuses.
Bytes VkviBox(uint16_t strings, uint32_t codec = FourCC("avc1")) {
    Bytes p;
    synth::Put16(p, 1);
    synth::Put32(p, codec);
    synth::Put16(p, 640);
    synth::Put16(p, 360);
    synth::Put16(p, strings);
    for (uint16_t i = 0; i < strings; ++i) {
        synth::Put16(p, 3);
        p.insert(p.end(), {uint8_t(0x67 + i), 1, 2});
    }
    return Box("vkvi", p);
}

TEST_F(Mp4ParserTest, VendorBoxes) {
    const std::vector<VendorCase> cases = {
        {"CprtEmpty", Box("free", Box("cprt", {})),
         [](const Mp4Info& i) {
             EXPECT_EQ(i.cprt.size, 8u);
             EXPECT_STREQ(i.cprtText, "");
         }},
        {"CprtLongestKept", Box("free", Box("cprt", Payload(255, 'c'))),
         [](const Mp4Info& i) {
             EXPECT_EQ(i.cprt.size, 263u);
             EXPECT_EQ(std::strlen(i.cprtText), 255u);
         }},
        {"CprtTooLongOnlyLocatedAndWalkGoesOn",
         Box("free", Cat({Box("cprt", Payload(292, 'c')), Vknm(1, "CAM")})),
         [](const Mp4Info& i) {
             // 292 + 8. A text that doesn't fit is left empty instead of being cut, and the vknm
             // behind it is read all the same.
             EXPECT_EQ(i.cprt.size, 300u);
             EXPECT_STREQ(i.cprtText, "");
             EXPECT_EQ(i.vknmVersion, 1);
             EXPECT_STREQ(i.vknmName, "CAM");
         }},
        {"VknmNameTooLong", Box("free", Vknm(1, std::string(64, 'n'))),
         [](const Mp4Info& i) {
             EXPECT_EQ(i.vknm.size, 76u);
             // The version is still read when the name is one character over the 63 that are kept.
             EXPECT_EQ(i.vknmVersion, 1);
             EXPECT_STREQ(i.vknmName, "");
         }},
        {"VknmLongestName", Box("free", Vknm(2, std::string(63, 'n'))),
         [](const Mp4Info& i) {
             EXPECT_EQ(i.vknmVersion, 2);
             EXPECT_EQ(std::strlen(i.vknmName), 63u);
         }},
        {"SttmAndRecoveryDescription",
         Box("free", Cat({Box("sttm", {0, 0, 0, 0, 0x65, 0x53, 0xF1, 0x00}),
                          Box("vkrc", Cat({VkviBox(2), Box("vkme", Payload(32, 0))}))})),
         [](const Mp4Info& i) {
             // The last four payload bytes, 0x6553F100 in big-endian order, are 1700000000.
             EXPECT_EQ(i.startTime, 1700000000u);
             EXPECT_TRUE(i.vkrc.found());
             EXPECT_TRUE(i.vkme.found());
             EXPECT_EQ(i.vkme.size, 40u);
             // The parser turns the four-character code into a number of its own: avc1 becomes 3
             // here, s263 becomes 2 in VkviCodecCodes.
             EXPECT_EQ(i.vkrcVkvi.codec, 3);
             EXPECT_EQ(i.vkrcVkvi.width, 640);
             ASSERT_EQ(i.vkrcVkvi.config.size(), 2u);
             EXPECT_EQ(i.vkrcVkvi.config[1].szConfigStr, (Bytes{0x68, 1, 2}));
             EXPECT_FALSE(i.vkrcVkso.box.found());
         }},
        {"VkviCodecCodes", Box("free", Box("vkrh", VkviBox(1, FourCC("s263")))),
         [](const Mp4Info& i) {
             EXPECT_TRUE(i.vkrhVkvi.box.found());
             EXPECT_EQ(i.vkrhVkvi.codec, 2);
         }},
        {"VkviWithThreeStringsIsRefused", Box("free", Box("vkrh", VkviBox(3))),
         [](const Mp4Info& i) {
             // The parent is still located when its child is refused, and no string of the refused
             // box is left behind.
             EXPECT_TRUE(i.vkrh.found());
             EXPECT_FALSE(i.vkrhVkvi.box.found());
             EXPECT_TRUE(i.vkrhVkvi.config.empty());
         }},
        {"VkviCutShort", Box("free", Box("vkrh", Box("vkvi", {0, 1, 'a', 'v'}))),
         [](const Mp4Info& i) { EXPECT_FALSE(i.vkrhVkvi.box.found()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4Info info;
        // The free box comes before mdat and moov, so a result other than 0 shows that the walk
        // got past it.
        const Bytes file = Cat({synth::Ftyp(), c.free, Mdat(), synth::Moov()});
        EXPECT_NE(ValidMP4(info, Write("v.mp4", file)), 0) << "a vendor box never stops the walk";
        c.check(info);
    }
}

}  // namespace
