/*
 * Runs GPS track text through the parser and checks the samples that come out. The text comes
 * either from a Python writer started as a child process or from two small line builders, and
 * ParseGpsTrack appends what it accepts to a GpsTrack. The tests then look at the samples directly
 * or ask a GpsTrackCursor for the one in force at a time of day in milliseconds, the key that ties
 * recording names, stamps and look-ups together. The file tests also send the program's trace to a
 * temporary folder, because what the reader writes there is part of what they check.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ProcessGuards.h"
#include "map/track/GpsTrack.h"
#include "settings/Settings.h"

namespace {

constexpr int64_t kHourMs = 3600 * 1000;

// The simulator's .gps file for a recording, made by its own writer.
std::string SimulatorTrack(const std::string& base, double latitude, double longitude, int seconds,
                           bool parked = false) {
    // With -c, Python puts "-c" itself in sys.argv[0], so the tools folder is argv[1] and the
    // track's own values start at argv[2]. Writing to stdout.buffer passes the bytes on without
    // newline or encoding changes.
    const QString script = QStringLiteral(
        "import sys; sys.path.insert(0, sys.argv[1]);"
        "from cloudsim import media;"
        "sys.stdout.buffer.write(media.gps_track(sys.argv[2], "
        "float(sys.argv[3]), float(sys.argv[4]), seconds=int(sys.argv[5]),"
        " parked=sys.argv[6] == '1'))");
    QProcess python;
    python.start("python3",
                 {"-c", script, TAMSORIN_SOURCE_DIR "/tools", QString::fromStdString(base),
                  QString::number(latitude, 'f', 6), QString::number(longitude, 'f', 6),
                  QString::number(seconds), parked ? "1" : "0"});
    // A timeout, a Python that cannot start and a script error all end as an empty string, so
    // callers have to assert that the text is not empty before they parse it.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return python.readAllStandardOutput().toStdString();
}

// The time of day a recording name starts at.
int64_t NameDayMs(const std::string& base) {
    // The date and its underscore fill positions 0 to 8, so the hour starts at 9.
    // "20160825_123045_N" gives 12, 30 and 45, which is 45,045 seconds or 45,045,000 ms.
    const int h = std::stoi(base.substr(9, 2)), m = std::stoi(base.substr(11, 2)),
              s = std::stoi(base.substr(13, 2));
    return ((h * 60 + m) * 60 + s) * 1000LL;
}

// The simulator's tracks, in zones with and without daylight saving, in winter and summer, and
// across an hour: the sample found at the name's time plus a position must be that second's fix.
struct SimCase {
    const char* zone;
    const char* base;
};

// GoogleTest finds this by the argument's namespace and uses it to show the case in failure
// messages; without it the struct would appear as raw bytes.
void PrintTo(const SimCase& c, std::ostream* os) {
    *os << c.zone << " " << c.base;
}

class SimulatorTracks : public ::testing::TestWithParam<SimCase> {};

TEST_P(SimulatorTracks, PositionsLineUpWithTheRecordingName) {
    const SimCase& c = GetParam();
    // Declared before the parse so that the case's zone covers it, while the expected times come
    // from the name alone. A local-time conversion in the parser would show up as shifted samples.
    ZoneGuard zone(c.zone);
    constexpr int kSeconds = 60;
    const std::string text = SimulatorTrack(c.base, 48.137, 11.575, kSeconds);
    ASSERT_FALSE(text.empty()) << "python3 could not run the simulator's writer";

    GpsTrack track;
    ParseGpsTrack(text, track);
    // Has to stop the test on a mismatch, since the loop below indexes kSeconds samples.
    ASSERT_EQ(track.samples.size(), size_t(kSeconds));
    EXPECT_FALSE(track.parked);

    const int64_t start = NameDayMs(c.base);
    GpsTrackCursor cursor(track);
    for (int i = 0; i < kSeconds; ++i) {
        // The expected time does not wrap at midnight. For the name with 235930 the start is
        // 86,370,000, so second 30 must be 86,400,000 and second 59 must be 86,429,000.
        EXPECT_EQ(track.samples[i].dayMs, start + i * 1000) << "second " << i;
        // Half a second in still shows this second's fix; past the last fix shows none.
        const int64_t into = i + 1 < kSeconds ? 500 : 0;
        const GpsTrackSample* found = cursor.Find(start + i * 1000 + into);
        ASSERT_NE(found, nullptr) << "second " << i;
        // Compares addresses: the cursor must hand out the track's own element, not an equal copy.
        EXPECT_EQ(found, &track.samples[i]) << "second " << i;
        EXPECT_DOUBLE_EQ(found->speedKnots, 20.0);
    }
    // The position went through text with a limited number of decimals, so it is compared to
    // within 1e-5 degree, roughly a metre of latitude.
    EXPECT_NEAR(track.samples[0].latitude, 48.137, 1e-5);
    EXPECT_NEAR(track.samples[0].longitude, 11.575, 1e-5);
    EXPECT_EQ(cursor.Find(start - 1), nullptr);
    EXPECT_EQ(cursor.Find(start + kSeconds * 1000), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, SimulatorTracks,
    ::testing::Values(SimCase{"Europe/Berlin", "20160115_123045_N"},  // winter: no DST in force
                      SimCase{"Europe/Berlin", "20160825_123045_N"},  // summer
                      SimCase{"Asia/Seoul", "20160825_123045_N"},     // no DST rules at all
                      SimCase{"America/New_York", "20160115_235930_E"},
                      SimCase{"UTC", "20160825_125930_N"},              // crosses 13:00
                      SimCase{"Europe/Berlin", "20160327_015930_N"}));  // spring-forward night

// Uses a southern and western position, so that the signs must survive the hemisphere letters as
// well as the parked mark being set.
TEST(GpsTrackParse, ParkedSimulatorTrackMarksTheTrack) {
    const std::string text = SimulatorTrack("20160825_123045_P", -33.8688, -151.2093, 5, true);
    ASSERT_FALSE(text.empty());
    GpsTrack track;
    ParseGpsTrack(text, track);
    ASSERT_EQ(track.samples.size(), 5u);
    EXPECT_TRUE(track.parked);
    EXPECT_NEAR(track.samples[0].latitude, -33.8688, 1e-5);
    EXPECT_NEAR(track.samples[0].longitude, -151.2093, 1e-5);
}

TEST(GpsStampToDayMs, IsTheStampsUtcTimeOfDayInEveryZone) {
    // 2016-01-15 12:30:45.678 and 2016-08-25 12:30:45.678 as the camera's clock read as UTC.
    const int64_t winter = 1452861045678, summer = 1472128245678;
    const int64_t expected = (12 * 3600 + 30 * 60 + 45) * 1000LL + 678;
    // Both stamps are tried in each zone because a conversion through local time would move them
    // by different amounts where summer time applies. In UTC both are 45,045,678 ms into the day.
    for (const char* z : {"Europe/Berlin", "Asia/Seoul", "America/Los_Angeles", "UTC"}) {
        ZoneGuard zone(z);
        EXPECT_EQ(GpsStampToDayMs(winter), expected) << z;
        EXPECT_EQ(GpsStampToDayMs(summer), expected) << z;
    }
    EXPECT_EQ(GpsStampToDayMs(0), 0);
    // A plain C++ remainder of -1 stays -1, so negative stamps need lifting by a day: the result
    // is 86,399,999.
    EXPECT_EQ(GpsStampToDayMs(-1), 24 * kHourMs - 1) << "before 1970 still a time of day";
}

// Lines as the camera writes them, with the parts a test changes.
std::string Rmc(const std::string& status = "A", const std::string& lat = "3733.1234,N",
                const std::string& lon = "12658.5678,E", const std::string& speed = "12.5",
                const std::string& stamp = "1472128245000") {
    // The checksum stays *00 whatever the fields hold, so the accepted cases rely on the parser
    // not rejecting a line for it. The default stamp and the sentence's own time both say
    // 12:30:45.
    return "[" + stamp + "]$GPRMC,123045.00," + status + "," + lat + "," + lon + "," + speed +
           ",0.0,250816,,,*00";
}
// The defaults repeat the position and stamp of Rmc(), so Rmc() followed by Gga() makes one
// sample.
std::string Gga(const std::string& lat = "3733.1234,N", const std::string& lon = "12658.5678,E",
                const std::string& quality = "1", const std::string& dop = "0.9",
                const std::string& stamp = "1472128245000") {
    return "[" + stamp + "]$GPGGA,123045.00," + lat + "," + lon + "," + quality + ",08," + dop +
           ",30.0,M,0.0,M,,*00";
}

struct ParseCase {
    const char* name;
    std::string text;
    // With 0 here the remaining members can be left at their defaults; position and speed are
    // compared only when exactly one sample is expected.
    size_t samples;
    double latitude = 0, longitude = 0, speed = 0;
    bool parked = false;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCases, Samples) {
    const ParseCase& c = GetParam();
    GpsTrack track;
    ParseGpsTrack(c.text, track);
    ASSERT_EQ(track.samples.size(), c.samples);
    EXPECT_EQ(track.parked, c.parked);
    if (c.samples == 1) {
        EXPECT_NEAR(track.samples[0].latitude, c.latitude, 1e-9);
        EXPECT_NEAR(track.samples[0].longitude, c.longitude, 1e-9);
        EXPECT_DOUBLE_EQ(track.samples[0].speedKnots, c.speed);
        EXPECT_EQ(track.samples[0].dayMs, (12 * 3600 + 30 * 60 + 45) * 1000LL);
    }
}

// NMEA positions are degrees followed by minutes: 3733.1234 is 37 degrees and 33.1234 minutes,
// about 37.552057.
const double kLat = 37 + 33.1234 / 60, kLon = 126 + 58.5678 / 60;
// The default line has 80 characters, so this is 47 commas. The line must stay within 127, or the
// unsigned subtraction would wrap to a huge length.
const std::string kPad(127 - Rmc().size(), ',');

// A sample needs an RMC line and then a GGA line, with the position taken from the GGA; a later
// RMC or another sentence in between does not replace the first RMC. Several cases sit on either
// side of a limit: 127 characters pass and 128 do not, a dilution of 3.49 passes and 3.5 does not,
// qualities 1 and 2 pass while 0 and 6 do not. An over-long line is dropped whole, even with a
// good GGA at its end. 9130.0000 means 91.5 degrees, and the 20-digit stamp exceeds 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseCases,
    ::testing::Values(
        ParseCase{"pair", Rmc() + "\r\n" + Gga() + "\r\n", 1, kLat, kLon, 12.5},
        ParseCase{
            "south_west",
            Rmc("A", "3352.1280,S", "15112.5580,W") + "\n" + Gga("3352.1280,S", "15112.5580,W"), 1,
            -(33 + 52.128 / 60), -(151 + 12.558 / 60), 12.5},
        ParseCase{"position_from_gga", Rmc("A", "0000.0000,N", "00000.0000,E") + "\n" + Gga(), 1,
                  kLat, kLon, 12.5},
        ParseCase{"cr_only_body", Rmc() + "\r" + Gga() + "\r", 1, kLat, kLon, 12.5},
        ParseCase{"parked", Rmc("P") + "\n" + Gga(), 1, kLat, kLon, 12.5, true},
        ParseCase{"dgps_fix", Rmc() + "\n" + Gga("3733.1234,N", "12658.5678,E", "2"), 1, kLat, kLon,
                  12.5},
        ParseCase{"empty_speed", Rmc("A", "3733.1234,N", "12658.5678,E", "") + "\n" + Gga(), 1,
                  kLat, kLon, 0},
        ParseCase{"dop_just_below", Rmc() + "\n" + Gga("3733.1234,N", "12658.5678,E", "1", "3.49"),
                  1, kLat, kLon, 12.5},
        ParseCase{"first_rmc_kept",
                  Rmc("A", "3733.1234,N", "12658.5678,E", "12.5") + "\n" +
                      Rmc("V", "3733.1234,N", "12658.5678,E", "99") + "\n$GPGSV,x\n" + Gga(),
                  1, kLat, kLon, 12.5},
        ParseCase{"line_of_127", Rmc() + kPad + "\n" + Gga(), 1, kLat, kLon, 12.5},
        ParseCase{"no_fix_status", Rmc("V") + "\n" + Gga(), 0},
        ParseCase{"fix_quality_0", Rmc() + "\n" + Gga("3733.1234,N", "12658.5678,E", "0"), 0},
        ParseCase{"fix_quality_6", Rmc() + "\n" + Gga("3733.1234,N", "12658.5678,E", "6"), 0},
        ParseCase{"dop_3_5", Rmc() + "\n" + Gga("3733.1234,N", "12658.5678,E", "1", "3.5"), 0},
        ParseCase{"gga_before_rmc", Gga() + "\n" + Rmc(), 0},
        ParseCase{"rmc_alone", Rmc() + "\n" + Rmc(), 0},
        ParseCase{"line_of_128", Rmc() + kPad + "," + "\n" + Gga(), 0},
        ParseCase{"long_line_not_split", Rmc() + std::string(300, ',') + Gga(), 0},
        ParseCase{"no_stamp", "$GPRMC,123045.00,A,3733.1234,N\n" + Gga(), 0},
        ParseCase{"truncated_rmc", "[1472128245000]$GPRMC,1\n" + Gga(), 0},
        ParseCase{"truncated_gga", Rmc() + "\n[1472128245000]$GPGGA,123045.00,37", 0},
        ParseCase{
            "stamp_overflow",
            Rmc() + "\n" + Gga("3733.1234,N", "12658.5678,E", "1", "0.9", "99999999999999999999"),
            0},
        ParseCase{"nan_latitude", Rmc() + "\n" + Gga("nan,N"), 0},
        ParseCase{"latitude_past_pole", Rmc() + "\n" + Gga("9130.0000,N"), 0},
        ParseCase{"empty", "", 0}, ParseCase{"newlines_only", "\r\n\n\r", 0}));

// Both texts carry the same stamp, so this also shows that samples of equal time are not merged.
// The parked mark from the second text applies to the whole track.
TEST(GpsTrackParse, AppendsToWhatIsThere) {
    GpsTrack track;
    ParseGpsTrack(Rmc() + "\n" + Gga(), track);
    ParseGpsTrack(Rmc("P") + "\n" + Gga(), track);
    EXPECT_EQ(track.samples.size(), 2u);
    EXPECT_TRUE(track.parked);
}

class GpsTrackFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        oldTrace_ = App().tracePath;
        App().tracePath = dir_.filePath("trace.txt");
    }
    // The trace path is shared by the whole process, so it is put back even when a test's
    // assertion fails.
    void TearDown() override { App().tracePath = oldTrace_; }
    QString TraceText() const {
        QFile f(dir_.filePath("trace.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir_;
    QString oldTrace_;
};

TEST_F(GpsTrackFile, MissingFileIsTracedAndFalse) {
    GpsTrack track;
    const QString path = dir_.filePath("20160825_123045_N.gps");
    EXPECT_FALSE(ReadGpsTrackFile(path, track));
    EXPECT_TRUE(track.samples.empty());
    EXPECT_TRUE(TraceText().contains("[CDispCtrlDlg::SetGPS("));
    EXPECT_TRUE(TraceText().contains(path + " file open failed"));
}

TEST_F(GpsTrackFile, ReadsLikeTheTextAcrossBlockBoundaries) {
    // Enough fixes that lines straddle the reader's blocks, with one over-long line mid-way.
    std::string text;
    // Each round adds 82 + 85 = 167 bytes, an odd length, so line ends drift against blocks of
    // even size. The long line follows a finished pair, so it costs no sample.
    for (int i = 0; i < 2000; ++i) {
        text += Rmc() + "\r\n" + Gga() + "\r\n";
        if (i == 700)
            text += std::string(70000, 'x') + "\r\n";
    }
    const QString path = dir_.filePath("t.gps");
    {
        // The enclosing scope closes the file, which flushes it before the reader opens the same
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    GpsTrack fromFile, fromText;
    ASSERT_TRUE(ReadGpsTrackFile(path, fromFile));
    ParseGpsTrack(text, fromText);
    EXPECT_EQ(fromFile.samples.size(), 2000u);
    EXPECT_EQ(fromText.samples.size(), 2000u);
    EXPECT_TRUE(TraceText().contains("1 GPS lines skipped"));
}

// Cursor over samples at 10, 20, 30 s.
class Cursor : public ::testing::Test {
protected:
    void SetUp() override {
        // The latitude repeats the second, so a test can tell from it which sample was found.
        for (int s : {10, 20, 30})
            track_.samples.push_back({s * 1000LL, double(s), 0, 0});
    }
    GpsTrack track_;
};

TEST_F(Cursor, FindsTheLastSampleAtOrBeforeTheKey) {
    struct Row {
        int64_t key;
        int expectSecond;  // 0: nothing
    };
    // Forward, then back (a seek), then forward again, from one cursor.
    const Row rows[] = {{9999, 0},   {10000, 10}, {15000, 10}, {20000, 20},
                        {29999, 20}, {30000, 30}, {30001, 0},  {12000, 10},
                        {25000, 20}, {5000, 0},   {21000, 20}, {11000, 10}};
    // One cursor serves all rows, so a place remembered from one look-up must not spoil the next:
    // after 30001 finds nothing, 12000 must still give the sample at 10 s.
    GpsTrackCursor cursor(track_);
    for (const Row& r : rows) {
        const GpsTrackSample* s = cursor.Find(r.key);
        if (r.expectSecond == 0) {
            EXPECT_EQ(s, nullptr) << r.key;
        } else {
            ASSERT_NE(s, nullptr) << r.key;
            EXPECT_EQ(s->latitude, r.expectSecond) << r.key;
        }
    }
}

TEST_F(Cursor, EmptyTrackFindsNothing) {
    GpsTrack empty;
    GpsTrackCursor cursor(empty);
    EXPECT_EQ(cursor.Find(0), nullptr);
}

TEST_F(Cursor, SeesSamplesAddedLater) {
    GpsTrackCursor cursor(track_);
    EXPECT_EQ(cursor.Find(40000), nullptr);
    // Growing the vector may move its elements, so the cursor cannot rely on addresses or a size
    // taken earlier, nor on having already run past the end.
    track_.samples.push_back({40000, 40, 0, 0});
    ASSERT_NE(cursor.Find(40000), nullptr);
    EXPECT_EQ(cursor.Find(40000)->latitude, 40);
}

}  // namespace
