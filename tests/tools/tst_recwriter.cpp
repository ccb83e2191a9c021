/*
 * Turns short clips into camera recordings with the writer tool and checks them from several
 * sides: ffprobe and ffmpeg must find the same packets and pictures as in the clip, Mp4Info must
 * read the vendor boxes, and the GPS and G-sensor companions must have their formats. A second
 * group cuts a finished recording short and checks that it looks like one that was never closed,
 * then feeds the writer input it has to refuse. Files live in a temporary folder that belongs to
 * the fixture, so tests do not see each other's output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "TestMedia.h"
#include "mp4/Mp4Info.h"

namespace {

using namespace testmedia;
using Bytes = std::vector<uint8_t>;

// One form of recording: the writer's extra arguments, whether the source clip has sound, and
// whether the records are expected under vkrc instead of vkrh.
struct WriterCase {
    const char* name;
    const char* args;
    bool audio;  // in the clip
    bool vkrc;
};
void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordingWriter : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    fs::path Path(const std::string& n) const { return fs::path(dir_.path().toStdString()) / n; }
    QTemporaryDir dir_;
};

TEST_P(RecordingWriter, MakesRecordingsThatPlayAndCarryTheVendorBoxes) {
    const auto& c = GetParam();
    // The companions are named without the last letter of the recording's name, so NF here leads
    // to the _N.gps and _N.3gf read below.
    const fs::path clip = Path("clip.mp4"), rec = Path("20240101_120000_NF.mp4");
    ASSERT_TRUE(MakeClip(clip, {.audio = c.audio, .seconds = 1}));
    ASSERT_TRUE(WriteRecording(clip, rec, c.args));

    // Real peers: ffprobe sees every packet, ffmpeg decodes the very same pictures.
    const bool audioOut = c.audio && !std::strstr(c.args, "--no-audio");
    const std::string probeIn = Probe(clip), probeOut = Probe(rec);
    // The probe text has one line per stream with the video first. When no sound is expected, only
    // that first line, with its line break, may remain.
    EXPECT_EQ(probeOut, audioOut ? probeIn : probeIn.substr(0, probeIn.find('\n') + 1));
    EXPECT_NE(probeOut.find("codec_name=h264|nb_read_packets=25"), std::string::npos) << probeOut;
    const auto framesIn = VideoFrameMd5(clip), framesOut = VideoFrameMd5(rec);
    // One second at 25 pictures a second. The fixed count also keeps two empty lists from passing
    // as equal.
    ASSERT_EQ(framesIn.size(), 25u);
    EXPECT_EQ(framesOut, framesIn);
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -xerror -i " + Quote(rec) + " -f null -"), 0);

    const Bytes before = ReadAll(rec);
    Mp4Info info;
    ASSERT_NE(ValidMP4(info, rec), 0);
    // Validating must not change the file, so its bytes are compared before and after.
    EXPECT_EQ(ReadAll(rec), before);
    EXPECT_STREQ(info.cprtText, "Copyright Orvantech");
    EXPECT_EQ(info.vknmVersion, 1);
    EXPECT_STREQ(info.vknmName, "TAMSORIN DC-1");
    EXPECT_EQ(info.startTime, 1700000000u);
    // A recording carries either vkrc or vkrh, never both, and the records checked next are taken
    // from whichever is expected.
    EXPECT_EQ(info.vkrc.found(), c.vkrc);
    EXPECT_EQ(info.vkrh.found(), !c.vkrc);
    const VkviRecord& vkvi = c.vkrc ? info.vkrcVkvi : info.vkrhVkvi;
    const VksoRecord& vkso = c.vkrc ? info.vkrcVkso : info.vkrhVkso;
    EXPECT_EQ(vkvi.codec, kVideoCodecAvc1);
    EXPECT_EQ(vkvi.width, 160);
    ASSERT_EQ(vkvi.config.size(), 2u);
    const auto& avcC = info.tracks[0]->mdia.minf.stbl.stsd.entries.at(0).avcC;
    // The vendor record repeats the decoder setup: entry 0 must be the sequence parameter set and
    // entry 1 the picture parameter set, byte for byte as in avcC.
    EXPECT_EQ(vkvi.config[0].szConfigStr, avcC.pSeqParamSet.at(0).bytes);
    EXPECT_EQ(vkvi.config[1].szConfigStr, avcC.pPicParamSet.at(0).bytes);
    EXPECT_EQ(vkso.box.found(), audioOut);
    if (audioOut) {
        EXPECT_EQ(vkso.codec, kAudioCodecMp4a);
        EXPECT_EQ(vkso.sampleRate, 44100u);
        ASSERT_EQ(vkso.config.size(), 1u);
        // An AAC decoder configuration takes at least two bytes.
        EXPECT_GE(vkso.config[0].szConfigStr.size(), 2u);
    }
    EXPECT_EQ(c.vkrc, info.vkme.found());

    // Companions in their formats: NMEA lines with a millisecond stamp, 10-byte G-sensor records.
    const Bytes gps = ReadAll(Path("20240101_120000_N.gps"));
    std::istringstream lines(std::string(gps.begin(), gps.end()));
    std::string line;
    int rmc = 0, gga = 0;
    while (std::getline(lines, line)) {
        unsigned long long stamp = 0;
        char kind[6] = {};
        // Both fields have to be read: "[1700000000123]$GPRMC,..." gives the stamp and "GPRMC".
        // %5s stores five characters and a terminator, hence the array of 6.
        ASSERT_EQ(std::sscanf(line.c_str(), "[%llu]$%5s", &stamp, kind), 2) << line;
        // The start time checked above, 1700000000 seconds, in milliseconds; no line may be
        // stamped before the recording begins.
        EXPECT_GE(stamp, 1700000000000ull);
        rmc += std::strncmp(kind, "GPRMC", 5) == 0;
        gga += std::strncmp(kind, "GPGGA", 5) == 0;
    }
    EXPECT_GE(rmc, 1);
    // Each position is written as a pair of sentences, so the counts must agree.
    EXPECT_EQ(rmc, gga);
    const Bytes g3f = ReadAll(Path("20240101_120000_N.3gf"));
    ASSERT_FALSE(g3f.empty());
    EXPECT_EQ(g3f.size() % 10, 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, RecordingWriter,
                         ::testing::Values(WriterCase{"RecordsInMdat", "", true, false},
                                           WriterCase{"RecordsWithExtraHeader", "--extra-header 6",
                                                      true, false},
                                           WriterCase{"FrameIndex", "--vkrc", true, true},
                                           WriterCase{"VideoOnlyClip", "", false, false},
                                           WriterCase{"SoundDropped", "--no-audio", true, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// Lets TEST_F use the temporary folder and Path of RecordingWriter. No parameter is set in these
// tests, so they must not call GetParam.
class RecordingWriterCut : public RecordingWriter {};

TEST_F(RecordingWriterCut, CutLeavesNoMoovAndAProvisionalMdat) {
    const fs::path clip = Path("clip.mp4"), rec = Path("rec.mp4");
    ASSERT_TRUE(MakeClip(clip, {.seconds = 1}));
    ASSERT_TRUE(WriteRecording(clip, rec));
    const Bytes whole = ReadAll(rec);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "preallocated" : "truncated");
        const fs::path cut = Path(keep ? "kept.mp4" : "short.mp4");
        ASSERT_TRUE(RunWriter("cut " + Quote(rec) + " " + Quote(cut) + " --frame 30" +
                              (keep ? "" : " --truncate")));
        const Bytes d = ReadAll(cut);
        if (keep)
            EXPECT_EQ(d.size(), whole.size());
        else
            EXPECT_LT(d.size(), whole.size() / 2 + whole.size() / 4);
        const size_t mdat = FindTopBox(d, "mdat");
        ASSERT_NE(mdat, std::string::npos);
        // A size of 8 covers just the box header: the real length is only filled in when a
        // recording is finished.
        EXPECT_EQ(Be32At(d, mdat), 8u);
        EXPECT_EQ(FindType(d, "moov"), std::string::npos);
        EXPECT_TRUE(std::equal(d.begin(), d.begin() + mdat, whole.begin()))
            << "the head is as the camera wrote it";
        StdioMp4File f;
        ASSERT_TRUE(f.open(cut, StdioMp4File::Mode::Read));
        Mp4Info info;
        WalkMP4(f, d.size(), info);
        EXPECT_FALSE(IsPlayable(info));
    }
    // A frame number beyond the end must make the command fail instead of copying the whole file.
    EXPECT_FALSE(RunWriter("cut " + Quote(rec) + " " + Quote(Path("x.mp4")) + " --frame 100000"));
}

TEST_F(RecordingWriterCut, RefusesInputItCannotRepresent) {
    // The -bf 2 below gives the clip B-frames, whose decoding order differs from the order they
    // are shown in; the writer must refuse it.
    const fs::path bframes = Path("b.mp4");
    ASSERT_EQ(
        RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
                   "-c:v libx264 -pix_fmt yuv420p -profile:v high -bf 2 " +
                   Quote(bframes)),
        0);
    EXPECT_FALSE(WriteRecording(bframes, Path("out.mp4")));
    WriteAll(Path("junk.mp4"), Bytes(100, 7));
    EXPECT_FALSE(WriteRecording(Path("junk.mp4"), Path("out2.mp4")));
    EXPECT_FALSE(WriteRecording(Path("absent.mp4"), Path("out3.mp4")));
}

}  // namespace
