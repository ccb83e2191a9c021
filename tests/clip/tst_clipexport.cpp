// Clip export on recordings made by ffmpeg and the recording writer: the new MP4 as ffprobe reads
// it (a copy of the source's packets from a key frame, times from 0, sound kept), its cut .gps and
// .3gf, the errors that must leave nothing behind, and the names clips get.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "TestMedia.h"
#include "map/track/GpsTrack.h"
#include "player/clip/ClipExport.h"

namespace {

using namespace testmedia;

// 2026-12-15 09:30:12, the stamp of the recording's name read as UTC.
constexpr int64_t kStampS = 1797327012;
// The tracks of this recording are stored under the name ending in _N, without the last letter, as
// the checks in SetUpTestSuite show.
constexpr const char* kName = "20261215_093012_NF";
constexpr int kFrameMs = 40;  // 25 pictures a second, a key frame each second

// The options go to the command line as they are, while the path is quoted. The exit code is not
// looked at: output that is not JSON gives an empty object, and the checks of the caller then fail
// on absent values.
QJsonObject Probe(const fs::path& file, const std::string& what) {
    std::string out;
    RunCommand("ffprobe -v error -print_format json " + what + " " + Quote(file), &out);
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// Gives the first stream of the type, or an empty object when there is none, so callers can test
// for a lost stream with isEmpty.
QJsonObject StreamOf(const QJsonObject& probe, const char* type) {
    for (const QJsonValue& s : probe.value("streams").toArray())
        if (s.toObject().value("codec_type").toString() == QLatin1String(type))
            return s.toObject();
    return {};
}

// One video packet as ffprobe reports it. The hash stands for the payload, so two files can be
// compared without reading their packets here.
struct Packet {
    int64_t ptsMs;
    bool key;
    std::string hash;
};

// The video packets in presentation order, with their payload's hash.
std::vector<Packet> VideoPackets(const fs::path& file) {
    const QJsonObject o = Probe(file,
                                "-select_streams v:0 -show_data_hash MD5 -show_entries "
                                "packet=pts_time,flags,data_hash");
    std::vector<Packet> out;
    for (const QJsonValue& v : o.value("packets").toArray()) {
        const QJsonObject p = v.toObject();
        // ffprobe gives seconds as decimal text. Times 1000 the product can land just below the
        // whole number, and cutting it off would then be one millisecond short, so it is rounded.
        out.push_back({std::llround(p.value("pts_time").toString().toDouble() * 1000),
                       p.value("flags").toString().startsWith('K'),
                       p.value("data_hash").toString().toStdString()});
    }
    // ffprobe lists packets in the order they are stored, which can differ from the order they are
    // shown in. The searches and comparisons below rely on rising times.
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.ptsMs < b.ptsMs; });
    return out;
}

std::string ReadText(const fs::path& p) {
    const auto bytes = ReadAll(p);
    return std::string(bytes.begin(), bytes.end());
}

// Hidden files are listed too, so a temporary file left under a dot name would be noticed.
// Subfolders are not searched.
QStringList FilesIn(const fs::path& folder) {
    return QDir(QString::fromStdString(folder.string()))
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Making the recording is slow, so it is done once per suite, and tests must not change it. Each
// suite derived from this class runs SetUpTestSuite again and puts new objects in the static
// pointers. The output folder out_ belongs to a single test.
class ClipExportTest : public ::testing::Test {
protected:
    // One sealed ten-second recording with its tracks, shared by the tests.
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        const fs::path plain = Folder() / "plain.mp4";
        ASSERT_TRUE(MakeClip(plain, {.seconds = 10, .fps = 25, .gop = 25}));
        // The start time matches the stamp in the recording's name, so the GPS stamps can be
        // worked out from kStampS.
        ASSERT_TRUE(WriteRecording(plain, Source(), "--start-time " + std::to_string(kStampS)));
        ASSERT_TRUE(fs::exists(Folder() / "20261215_093012_N.gps"));
        ASSERT_TRUE(fs::exists(Folder() / "20261215_093012_N.3gf"));
        sourcePackets_ = new std::vector<Packet>(VideoPackets(Source()));
        // Ten seconds of 25 pictures each. The span tests take their expected values from this
        // list, so it has to be complete.
        ASSERT_EQ(sourcePackets_->size(), 250u);
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the recording and its tracks from disk.
        delete sourcePackets_;
        delete dir_;
    }
    void SetUp() override { ASSERT_TRUE(out_.isValid()); }

    static fs::path Folder() { return fs::path(dir_->path().toStdString()); }
    static fs::path Source() { return Folder() / (std::string(kName) + ".mp4"); }
    fs::path Out() const { return fs::path(out_.path().toStdString()); }

    // Builds a request on the shared recording with both tracks filled in. Tests for other sources
    // or without tracks change the returned copy.
    static ClipRequest Request(int64_t startMs, int64_t endMs, const fs::path& target) {
        ClipRequest r;
        r.source = Source();
        r.recordingName = kName;
        r.startMs = startMs;
        r.endMs = endMs;
        r.target = target;
        r.gps = ReadText(Folder() / "20261215_093012_N.gps");
        r.gsensor = ReadText(Folder() / "20261215_093012_N.3gf");
        return r;
    }

    // From ffprobe's reading of the source: the key frame at or before ms, and the last picture
    // at or before ms.
    static int64_t KeyAtOrBefore(int64_t ms) {
        // The list is sorted by time, so the last match is the nearest one. The result is -1 when
        // no key frame is that early.
        int64_t key = -1;
        for (const Packet& p : *sourcePackets_)
            if (p.key && p.ptsMs <= ms)
                key = p.ptsMs;
        return key;
    }
    static int64_t LastAtOrBefore(int64_t ms) {
        int64_t last = -1;
        for (const Packet& p : *sourcePackets_)
            if (p.ptsMs <= ms)
                last = p.ptsMs;
        return last;
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline std::vector<Packet>* sourcePackets_ = nullptr;
    QTemporaryDir out_;
};

// An endMs of -1 means that no end was marked.
struct SpanCase {
    const char* name;
    int64_t startMs, endMs;
    bool startIsKey;  // the start mark is on a key frame, so the clip starts right there
};

class ClipSpans : public ClipExportTest, public ::testing::WithParamInterface<SpanCase> {};

// The expected clip is worked out from ffprobe's reading of the source. Marks at 2500 and 6200
// start at the key frame at 1960 and end with the picture at 6200, which lasts 40 ms more: 6200 -
// 1960 + 40 = 4280 ms.
TEST_P(ClipSpans, TheMp4IsACopyOfTheSpanFromItsKeyFrameWithTimesFromZero) {
    const SpanCase c = GetParam();
    const int64_t keyMs = KeyAtOrBefore(c.startMs);
    const int64_t lastMs = LastAtOrBefore(c.endMs < 0 ? INT64_MAX : c.endMs);
    // Checks the case itself against the recording that was made. If the key frames fell
    // elsewhere, the case would no longer test what its name says.
    ASSERT_EQ(keyMs == c.startMs, c.startIsKey);
    const fs::path target = Out() / "20261215_093014_NF.mp4";
    const ClipResult r = ClipExport(Request(c.startMs, c.endMs, target));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.startMs, keyMs);
    EXPECT_EQ(r.durationMs, lastMs - keyMs + kFrameMs);
    ASSERT_FALSE(r.written.empty());
    EXPECT_EQ(r.written[0], target);

    // Exactly the source's packets of the span, byte for byte, the first a key frame.
    std::vector<Packet> expected;
    // Times are shifted so that the key frame is at 0. Both ends of the span are included.
    for (const Packet& p : *sourcePackets_)
        if (p.ptsMs >= keyMs && p.ptsMs <= lastMs)
            expected.push_back({p.ptsMs - keyMs, p.key, p.hash});
    const std::vector<Packet> got = VideoPackets(target);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got.front().key);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].ptsMs, expected[i].ptsMs) << i;
        EXPECT_EQ(got[i].hash, expected[i].hash) << i;
    }

    // Same codec parameters, sound kept, the clip as long as its span within one group.
    const QJsonObject src = Probe(Source(), "-show_streams -show_format");
    const QJsonObject clip = Probe(target, "-show_streams -show_format");
    for (const char* type : {"video", "audio"}) {
        const QJsonObject a = StreamOf(src, type), b = StreamOf(clip, type);
        ASSERT_FALSE(b.isEmpty()) << type;
        // A key that does not apply to the type, such as width for sound, is absent on both sides
        // and so compares equal.
        for (const char* key : {"codec_name", "profile", "level", "width", "height", "pix_fmt",
                                "sample_rate", "channels", "extradata_size"})
            EXPECT_EQ(a.value(key), b.value(key)) << type << " " << key;
    }
    const QJsonObject format = clip.value("format").toObject();
    EXPECT_NEAR(format.value("start_time").toString().toDouble(), 0.0, 0.001);
    // Measured from the start mark, not from the key frame. The clip may begin up to one group of
    // pictures earlier, which is the one second in the tolerance. For the marks 2500 and 6200 the
    // span is 3.7 s and the clip 4.28 s.
    const double span = double(lastMs - c.startMs) / 1000;
    EXPECT_NEAR(format.value("duration").toString().toDouble(), span, 1.0 + 0.05);
    const double audio = StreamOf(clip, "audio").value("duration").toString().toDouble();
    // Sound packets do not end where pictures do, so the lengths agree closely but not exactly.
    EXPECT_NEAR(audio, double(r.durationMs) / 1000, 0.1);

    // It decodes from its first byte to its last without a complaint.
    std::string errors;
    // The null output decodes everything and writes no file. The error stream is joined to the
    // output, so a complaint is caught even when ffmpeg exits with 0.
    EXPECT_EQ(
        RunCommand("ffmpeg -nostdin -v error -i " + Quote(target) + " -f null - 2>&1", &errors), 0);
    EXPECT_EQ(errors, "");
}

// A single marked picture still needs the pictures before it back to the key frame: the mark at
// 4040 gives those at 3960, 4000 and 4040, which is 120 ms.
INSTANTIATE_TEST_SUITE_P(
    Spans, ClipSpans,
    ::testing::Values(SpanCase{"MidGroupStartGoesBackToItsKeyFrame", 2500, 6200, false},
                      SpanCase{"StartOnAKeyFrame", 2960, 3960, true},
                      SpanCase{"NoMarksIsTheWholeRecording", 0, -1, true},
                      SpanCase{"NoEndRunsToTheLastPicture", 8040, -1, false},
                      SpanCase{"EndPastTheRecordingStopsAtItsEnd", 9100, 20000, false},
                      SpanCase{"OnePictureMarkedTwice", 4040, 4040, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipExportTest, TracksAreCutToTheClipAndTheGsensorTimesStartAtZero) {
    const fs::path target = Out() / "20261215_093014_NF.mp4";
    const ClipResult r = ClipExport(Request(2500, 6200, target));
    ASSERT_TRUE(r.ok) << r.error;
    // The clip ends when its last picture does, one picture length after 6200.
    const int64_t keyMs = KeyAtOrBefore(2500), endMs = 6200 + kFrameMs;
    ASSERT_EQ(r.startMs, keyMs);
    const fs::path gps = Out() / "20261215_093014_N.gps", g3f = Out() / "20261215_093014_N.3gf";
    EXPECT_EQ(r.written, (std::vector<fs::path>{target, gps, g3f}));

    // One fix a second in the source: those of 2 s to 6 s belong to a clip of 1.96 to 6.24 s.
    GpsTrack track;
    ParseGpsTrack(ReadText(gps), track);
    ASSERT_EQ(track.samples.size(), 5u);
    // The GPS stamps stay in absolute time. Of the two tracks, the G-sensor file is the one whose
    // times are counted anew.
    EXPECT_EQ(track.samples.front().stampMs, (kStampS + 2) * 1000);
    EXPECT_EQ(track.samples.back().stampMs, (kStampS + 6) * 1000);
    // The lines are the source's own.
    EXPECT_NE(ReadText(Folder() / "20261215_093012_N.gps").find(ReadText(gps)), std::string::npos);

    // A record each 100 ms: those of the clip's time, now counted from its start, values kept.
    const auto src = ReadAll(Folder() / "20261215_093012_N.3gf");
    const auto cut = ReadAll(g3f);
    size_t n = 0;
    // Records are ten bytes long: the time is in bytes 2 and 3, high byte first, and the six bytes
    // from 4 on are the values. A partial record at the end would be passed over.
    for (size_t at = 0; at + 10 <= src.size(); at += 10) {
        const int64_t t = src[at + 2] << 8 | src[at + 3];
        if (t < keyMs || t >= endMs)
            continue;
        // Stops the test before a cut file that is too short is read past its end.
        ASSERT_LE((n + 1) * 10, cut.size());
        const uint8_t* b = &cut[n * 10];
        EXPECT_EQ(b[2] << 8 | b[3], t - keyMs) << n;
        EXPECT_TRUE(std::equal(&src[at + 4], &src[at + 10], b + 4)) << n;
        ++n;
    }
    // The records from 2000 to 6200 ms, one each 100 ms, are 4200 / 100 + 1 = 43. The first of
    // them now has the time 2000 - 1960 = 40.
    EXPECT_EQ(n, 43u);
    // No record may follow those of the clip.
    EXPECT_EQ(cut.size(), n * 10);
}

TEST_F(ClipExportTest, ARecordingWithoutTracksGivesAClipWithoutTracks) {
    ClipRequest req = Request(1000, 2000, Out() / "20261215_093013_NF.mp4");
    req.gps.reset();
    req.gsensor.reset();
    const ClipResult r = ClipExport(req);
    ASSERT_TRUE(r.ok) << r.error;
    // Lists the whole folder, so an empty track file would fail the test too.
    EXPECT_EQ(FilesIn(Out()), QStringList({"20261215_093013_NF.mp4"}));
}

TEST_F(ClipExportTest, ARecordingWithoutSoundGivesAClipWithPicturesOnly) {
    const fs::path plain = Out() / "plain.mp4", source = Out() / "20261215_093012_NF.mp4";
    ASSERT_TRUE(MakeClip(plain, {.audio = false, .seconds = 3, .fps = 25, .gop = 25}));
    ASSERT_TRUE(WriteRecording(plain, source, "--no-audio"));
    ClipRequest req = Request(1000, 2000, Out() / "clip" / "20261215_093013_NF.mp4");
    req.source = source;
    // The folder must exist before the export, which reports an error for an absent target folder
    // and does not create it.
    fs::create_directory(Out() / "clip");
    const ClipResult r = ClipExport(req);
    ASSERT_TRUE(r.ok) << r.error;
    QStringList types;
    for (const QJsonValue& v : Probe(req.target, "-show_streams").value("streams").toArray())
        types << v.toObject().value("codec_type").toString();
    EXPECT_EQ(types, QStringList({"video"}));
}

// errorPart is a piece of the message to look for, so the rest of the wording may change.
struct ErrorCase {
    const char* name;
    int64_t startMs, endMs;
    enum Fault { None, MissingSource, GarbageSource, FolderIsAFile, MissingFolder } fault;
    const char* errorPart;
};

class ClipErrors : public ClipExportTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ClipErrors, AreSaidAndLeaveNothingBehind) {
    const ErrorCase c = GetParam();
    fs::path folder = Out();
    ClipRequest req = Request(c.startMs, c.endMs, folder / "x.mp4");
    switch (c.fault) {
        case ErrorCase::MissingSource:
            req.source = Out() / "gone.mp4";
            break;
        case ErrorCase::GarbageSource:
            req.source = Out() / "garbage.mp4";
            // The file exists and can be opened but holds no MP4, unlike the case where the source
            // is absent.
            WriteAll(req.source, std::vector<uint8_t>(5000, 0x5a));
            break;
        case ErrorCase::FolderIsAFile:
            WriteAll(Out() / "file", {1, 2, 3});
            req.target = Out() / "file" / "x.mp4";
            break;
        case ErrorCase::MissingFolder:
            req.target = Out() / "no" / "x.mp4";
            break;
        case ErrorCase::None:
            break;
    }
    // Taken after the switch, so the files the case itself puts there are not counted as left
    // behind.
    const QStringList before = FilesIn(Out());
    const ClipResult r = ClipExport(req);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
    EXPECT_TRUE(r.written.empty());
    EXPECT_EQ(FilesIn(Out()), before);
    // Some targets lie below Out(), where FilesIn does not look, so the target is checked by its
    // own path.
    EXPECT_FALSE(fs::exists(req.target));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ClipErrors,
    ::testing::Values(
        ErrorCase{"StartAfterTheRecording", 20000, 25000, ErrorCase::None, "outside"},
        ErrorCase{"NegativeStart", -40, 2000, ErrorCase::None, "outside"},
        ErrorCase{"EndBeforeStart", 6000, 2000, ErrorCase::None, "before the start"},
        ErrorCase{"MissingSource", 0, 1000, ErrorCase::MissingSource, "cannot read"},
        ErrorCase{"UnreadableSource", 0, 1000, ErrorCase::GarbageSource, "cannot read"},
        ErrorCase{"TargetFolderIsAFile", 0, 1000, ErrorCase::FolderIsAFile, "cannot write in"},
        ErrorCase{"TargetFolderMissing", 0, 1000, ErrorCase::MissingFolder, "cannot write in"}),
    [](const auto& info) { return std::string(info.param.name); });

// 12499 ms rounds down and 11960 ms up, so both move the stamp by 12 s. The date carries over as
// well: 23:59:55 and 10 s is 00:00:05 on the next day. A copy number such as (2) is dropped, and a
// name without a stamp gets the start in seconds at its end.
TEST(ClipNames, TheStampMovesOnByTheStartToTheNearestSecond) {
    struct Row {
        const char* name;
        int64_t startMs;
        const char* expected;
    } rows[] = {
        {"20161115_093012_NF", 12000, "20161115_093024_NF"},
        {"20161115_093012_NF", 12499, "20161115_093024_NF"},
        {"20161115_093012_NF", 11960, "20161115_093024_NF"},
        {"20161115_235955_N", 10400, "20161116_000005_N"},
        {"20161231_235959_ER", 1000, "20170101_000000_ER"},
        {"20161115_093012(2)_NF", 0, "20161115_093012_NF"},
        {"holiday", 3000, "holiday_clip3"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ClipRecordingName(r.name, r.startMs), r.expected) << r.name;
}

TEST(ClipNames, ATakenNameOrTrackGetsACopyNumberAfterTheStamp) {
    QTemporaryDir dir;
    const QString d = dir.path();
    EXPECT_EQ(FreeClipPath(d, "20161115_093024_NF"), d + "/20161115_093024_NF.mp4");
    // The unnamed QFile creates an empty file and closes it at the end of the statement. The name
    // being taken is enough, whatever the file holds.
    QFile(d + "/20161115_093024_NF.mp4").open(QIODevice::WriteOnly);
    EXPECT_EQ(FreeClipPath(d, "20161115_093024_NF"), d + "/20161115_093024(1)_NF.mp4");
    // The rear lens's track is the front's too.
    QFile(d + "/20161115_093024(1)_N.gps").open(QIODevice::WriteOnly);
    // No MP4 has the number 1, but a track does, and a clip of that name would share it. So the
    // number goes on to 2.
    EXPECT_EQ(FreeClipPath(d, "20161115_093024_NF"), d + "/20161115_093024(2)_NF.mp4");
}

// The broken lines each fail differently: no stamp at all, letters in place of the number, no
// closing bracket, and a number too large for 64 bits.
TEST(ClipTracks, GpsLinesWithoutAStampAndBrokenStampsAreDropped) {
    const std::string text =
        "[1000]$GPRMC,a\r\n"
        "$GPGSV,no stamp\r\n"
        "[abc]$GPRMC,b\r\n"
        "[2000$GPRMC,c\r\n"
        "[2000]$GPGGA,d\r\n"
        "[99999999999999999999999]$GPRMC,e\r\n"
        "[3000]$GPRMC,f";
    // Both limits are inclusive, so the lines at 1000 and 3000 stay. The last line has no line end
    // in the source and gets one in the cut.
    EXPECT_EQ(CutGpsTrack(text, 1000, 3000),
              "[1000]$GPRMC,a\r\n[2000]$GPGGA,d\r\n[3000]$GPRMC,f\r\n");
    EXPECT_EQ(CutGpsTrack(text, 1500, 2999), "[2000]$GPGGA,d\r\n");
}

}  // namespace
