// GPX and KML export of a recording's track: UTC instants from the RMC sentences, numbers in
// every locale, escaped names, and gpsbabel reading back what we wrote.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <clocale>
#include <cmath>
#include <string>

#include "map/track/GpsTrack.h"
#include "map/track/TrackExport.h"
#include "settings/Settings.h"

namespace {

// Degrees to the NMEA "ddmm.mmmm,H" of a line.
std::string Nmea(double degrees, bool latitude) {
    // The sign is carried by the letter alone, so the digits are made from the absolute value.
    const double a = std::fabs(degrees);
    const int whole = int(a);
    char buf[32];
    // 48.137 becomes "4808.2200,N": 48 whole degrees and 0.137 * 60 = 8.22 minutes. Latitude has
    // two digits for the degrees and longitude three, so 11.575 becomes "01134.5000,E". Positions
    // used in these tests must fit four decimals of a minute, because the exports are later
    // compared to seven decimals of a degree.
    std::snprintf(buf, sizeof buf, latitude ? "%02d%07.4f,%c" : "%03d%07.4f,%c", whole,
                  (a - whole) * 60,
                  latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E'));
    return buf;
}

// One fix as the camera writes it: RMC then GGA behind the same stamp. date "" leaves the RMC
// date field empty, as some receivers do.
std::string Fix(int64_t stampMs, const std::string& utcTime, const std::string& date,
                double latitude, double longitude, double speedKnots = 10) {
    const std::string stamp = "[" + std::to_string(stampMs) + "]";
    const std::string pos = Nmea(latitude, true) + "," + Nmea(longitude, false);
    char speed[16];
    std::snprintf(speed, sizeof speed, "%.1f", speedKnots);
    // Both sentences carry the same stamp and time and together must give one sample. The checksum
    // is a constant 00, so the parser has to accept sentences whose checksum does not match.
    return stamp + "$GPRMC," + utcTime + ",A," + pos + "," + speed + ",0.0," + date + ",,,*00\r\n" +
           stamp + "$GPGGA," + utcTime + "," + pos + ",1,08,0.9,30.0,M,0.0,M,,*00\r\n";
}

// Camera clock readings written as UTC, as the stamps are.
int64_t Stamp(const char* localIso) {
    // The text must end in Z. Without it Qt would read it in the time zone of the machine running
    // the test, and the stamps would shift with that zone.
    return QDateTime::fromString(QString::fromLatin1(localIso), Qt::ISODateWithMs)
        .toMSecsSinceEpoch();
}

struct TimeCase {
    const char* name;
    // Written without a zone. The test adds the Z, because a stamp holds the camera's clock
    // reading as if it were UTC.
    const char* local;  // the camera's clock at the fix
    const char* rmcTime;
    const char* rmcDate;
    const char* expect;  // UTC text in the export; "" = left out
};

// googletest finds this overload through the type's namespace and prints the row's name in
// failures, where it would otherwise dump the bytes of the struct.
void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class FixTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FixTimes, ComeFromTheRmcSentence) {
    const TimeCase& c = GetParam();
    const std::string local = std::string(c.local) + "Z";
    GpsTrack track;
    ParseGpsTrack(Fix(Stamp(local.c_str()), c.rmcTime, c.rmcDate, 48.137, 11.575), track);
    // A time that can't be used must not cost the position: the sample stays in the track and is
    // left out only of the exported points.
    ASSERT_EQ(track.samples.size(), 1u) << "the player still takes the fix";
    const std::vector<TrackPoint> points = TrackPointsOf(track);
    if (*c.expect == 0) {
        EXPECT_TRUE(points.empty());
        return;
    }
    ASSERT_EQ(points.size(), 1u);
    // UtcTimeText writes a fraction only when there is one, so a time with .000 ends in "45Z" and
    // one with .5 in "45.500Z".
    EXPECT_EQ(UtcTimeText(points[0].utcMs), QString::fromLatin1(c.expect));
}

// Where the RMC date is empty or impossible, the expected day is the one that puts the RMC time
// nearest the stamp. For Seoul the stamp reads the 26th, 00:30:45 and the RMC time is 15:30:45. On
// the 25th that is 9 hours before the stamp, on the 26th it is 15 hours after, so the 25th is
// right. Digits of the fraction past the third are cut off, and an impossible hour or minute
// leaves the point out even with a good date.
INSTANTIATE_TEST_SUITE_P(
    Rows, FixTimes,
    ::testing::Values(
        TimeCase{"date_from_rmc", "2016-08-25T14:30:45", "123045.00", "250816",
                 "2016-08-25T12:30:45Z"},
        // The RMC date wins over a stamp a day off (a camera clock set wrong).
        TimeCase{"rmc_date_over_stamp", "2016-08-27T00:30:45", "153045.00", "250816",
                 "2016-08-25T15:30:45Z"},
        // Seoul, 00:30 local: still the day before in UTC.
        TimeCase{"east_after_local_midnight", "2016-08-26T00:30:45", "153045.00", "",
                 "2016-08-25T15:30:45Z"},
        // New York, 23:59 local: already the next day in UTC.
        TimeCase{"west_before_local_midnight", "2016-01-15T23:59:30", "045930.00", "",
                 "2016-01-16T04:59:30Z"},
        TimeCase{"stamp_same_day", "2016-08-25T14:30:45", "123045.00", "", "2016-08-25T12:30:45Z"},
        TimeCase{"sydney_summer_plus_11", "2016-01-16T00:30:00", "133000.00", "",
                 "2016-01-15T13:30:00Z"},
        TimeCase{"bad_rmc_date_falls_back", "2016-08-25T14:30:45", "123045.00", "320816",
                 "2016-08-25T12:30:45Z"},
        TimeCase{"old_year_1999", "1999-12-31T23:00:00", "230000.00", "311299",
                 "1999-12-31T23:00:00Z"},
        TimeCase{"fraction_one_digit", "2016-08-25T12:30:45", "123045.5", "250816",
                 "2016-08-25T12:30:45.500Z"},
        TimeCase{"fraction_two_digits", "2016-08-25T12:30:45", "123045.50", "250816",
                 "2016-08-25T12:30:45.500Z"},
        TimeCase{"fraction_leading_zero", "2016-08-25T12:30:45", "123045.05", "250816",
                 "2016-08-25T12:30:45.050Z"},
        TimeCase{"fraction_six_digits", "2016-08-25T12:30:45", "123045.123456", "250816",
                 "2016-08-25T12:30:45.123Z"},
        TimeCase{"fraction_zero", "2016-08-25T12:30:45", "123045.000", "250816",
                 "2016-08-25T12:30:45Z"},
        TimeCase{"minute_60_left_out", "2016-08-25T12:30:45", "126045.00", "250816", ""},
        TimeCase{"hour_25_left_out", "2016-08-25T12:30:45", "253045.00", "250816", ""},
        TimeCase{"fraction_not_digits", "2016-08-25T12:30:45", "123045.-5", "250816", ""}));

TEST(TrackExportTrace, UntimedSamplesAreTracedOnce) {
    QTemporaryDir dir;
    // App() is shared by all tests of the program, so the path is kept here and put back below.
    const QString old = App().tracePath;
    App().tracePath = dir.filePath("trace.txt");
    GpsTrack track;
    const int64_t stamp = Stamp("2016-08-25T12:30:45Z");
    // Unreadable times, and a stamp no clock shows with no RMC date to stand in for it.
    ParseGpsTrack(Fix(stamp, "126045.00", "250816", 1, 1) + Fix(stamp, "996045.00", "", 1, 1) +
                      Fix(stamp, "123046.00", "250816", 1, 1) +
                      Fix(9223372036854775000, "123046.00", "", 1, 1),
                  track);
    // All four fixes are samples, but only the third has a usable time. The first has minute 60,
    // the second hour 99, and the last a stamp so close to the int64 limit that no day can be
    // taken from it.
    EXPECT_EQ(track.samples.size(), 4u);
    EXPECT_EQ(TrackPointsOf(track).size(), 1u);
    // Put back before the fatal check below, which would otherwise leave the test with App() still
    // pointing into a folder that is about to be deleted.
    App().tracePath = old;
    QFile f(dir.filePath("trace.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(f.readAll());
    // One message carries the count, 3 of the 4 samples.
    EXPECT_TRUE(trace.contains("3 GPS samples without a readable RMC time left out"))
        << trace.toStdString();
}

// A track over Sydney's and Los Angeles' hemispheres and over UTC midnight, with fractions.
std::string SampleTrack() {
    // The first two fixes bring an RMC date, the last two take their day from the stamp: 00:00:01
    // UTC against a clock reading of the 25th, 17:00:01 falls on the 26th, 7 hours ahead. The last
    // position, one minute south and half a degree west, has 0 whole degrees on both axes, so a
    // sign applied to the whole degrees alone would be lost.
    return Fix(Stamp("2016-08-26T09:59:59.500Z"), "235959.5", "250816", -33.8688, 151.2093, 12) +
           Fix(Stamp("2016-08-26T10:00:00.250Z"), "000000.25", "260816", -33.86881, 151.20931,
               12.5) +
           Fix(Stamp("2016-08-25T17:00:01Z"), "000001.00", "", 34.0522, -118.2437, 0) +
           Fix(Stamp("2016-08-25T17:00:02Z"), "000002.00", "", -1.0 / 60, -0.5, 3);
}

struct Expected {
    const char* time;
    double latitude, longitude;
};
// What SampleTrack must turn into, point by point and in the same order. A fix added or changed
// there has to be matched here, since the tests below compare by index.
const Expected kSampleTrack[] = {
    {"2016-08-25T23:59:59.500Z", -33.8688, 151.2093},
    {"2016-08-26T00:00:00.250Z", -33.86881, 151.20931},
    {"2016-08-26T00:00:01Z", 34.0522, -118.2437},
    {"2016-08-26T00:00:02Z", -1.0 / 60, -0.5},
};

// The names of every element in document order with its text when it has some.
struct Element {
    // Names from the root down joined by slashes, with the element's own attributes at the end, as
    // in "gpx version=1.1 creator=TamsorinCloud".
    QString path;
    QString text;
};
std::vector<Element> Elements(const QByteArray& xml) {
    std::vector<Element> out;
    QXmlStreamReader r(xml);
    QStringList stack;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            // The qualified name keeps its prefix, so the paths can be matched against names such
            // as gx:coord.
            stack << r.qualifiedName().toString();
            QString attrs;
            // Attributes with a namespace prefix are passed over and do not show up in the path.
            for (const QXmlStreamAttribute& a : r.attributes())
                if (a.namespaceUri().isEmpty())
                    attrs += QStringLiteral(" %1=%2").arg(a.name(), a.value());
            // The attributes go into the record but not onto the stack, so the paths of child
            // elements stay free of them: "gpx/metadata" and not "gpx version=1.1 .../metadata".
            out.push_back({stack.join('/') + attrs, QString()});
        } else if (r.isCharacters() && !r.isWhitespace() && !out.empty()) {
            // Appended and not assigned, because the reader may deliver one text in several
            // pieces. It goes to the element started last, which fits documents whose text sits in
            // elements without children.
            out.back().text += r.text();
        } else if (r.isEndElement()) {
            stack.removeLast();
        }
    }
    // atEnd() is also true after a parse error, so without this check a broken document would pass
    // for a short one.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

class Writers : public ::testing::Test {
protected:
    void SetUp() override {
        ParseGpsTrack(SampleTrack(), track_);
        ASSERT_EQ(track_.samples.size(), 4u);
        points_ = TrackPointsOf(track_);
        // Fatal here, so that the tests can index the four points beside kSampleTrack.
        ASSERT_EQ(points_.size(), 4u);
    }
    GpsTrack track_;
    std::vector<TrackPoint> points_;
    // Contains the characters XML treats specially, to show that the writers escape a name instead
    // of pasting it in.
    const QString name_ = QStringLiteral("Trip <A&B> \"x\"");
};

TEST_F(Writers, GpxFollowsTheSchemasOrderAndKeepsEveryPoint) {
    // The last argument is the time of writing, which comes back as metadata/time. Passing it in
    // makes the output repeatable.
    const QByteArray gpx = WriteGpx(points_, name_, Stamp("2026-01-02T03:04:05Z"));
    const std::vector<Element> e = Elements(gpx);
    // metadata (name, time), then one trk (name, one trkseg); each trkpt: time, then extensions.
    QStringList paths;
    for (const Element& x : e)
        paths << x.path;
    // The whole sequence of paths is compared at once, so a missing, extra or misplaced element
    // fails the test.
    QStringList expected = {"gpx version=1.1 creator=TamsorinCloud",
                            "gpx/metadata",
                            "gpx/metadata/name",
                            "gpx/metadata/time",
                            "gpx/trk",
                            "gpx/trk/name",
                            "gpx/trk/trkseg"};
    for (const Expected& p : kSampleTrack) {
        // Seven decimals, latitude before longitude. QString::arg formats with a decimal point
        // here whatever the locale, as the pattern has no %L.
        expected << QStringLiteral("gpx/trk/trkseg/trkpt lat=%1 lon=%2")
                        .arg(p.latitude, 0, 'f', 7)
                        .arg(p.longitude, 0, 'f', 7)
                 << "gpx/trk/trkseg/trkpt/time"
                 << "gpx/trk/trkseg/trkpt/extensions"
                 << "gpx/trk/trkseg/trkpt/extensions/gpxtpx:TrackPointExtension"
                 << "gpx/trk/trkseg/trkpt/extensions/gpxtpx:TrackPointExtension/gpxtpx:speed";
    }
    EXPECT_EQ(paths, expected);
    // Elements returns the text as the XML reader decodes it, so this compares the plain name and
    // shows that the escaping can be undone.
    EXPECT_EQ(e[2].text, name_);
    EXPECT_EQ(e[3].text, "2026-01-02T03:04:05Z");
    EXPECT_EQ(e[5].text, name_);
    for (size_t i = 0; i < 4; ++i) {
        // Seven elements come before the first trkpt, and each point takes five: trkpt, time,
        // extensions, TrackPointExtension and speed. The time of point 1 is therefore element 7 +
        // 5 + 1 = 13.
        EXPECT_EQ(e[7 + i * 5 + 1].text, kSampleTrack[i].time) << i;
    }
    // The speed is the last of the second point's five elements. 12.5 knots * 0.514444 = 6.43056
    // m/s, written with three decimals.
    EXPECT_EQ(e[7 + 5 + 4].text, "6.431") << "12.5 knots in m/s";
    EXPECT_TRUE(gpx.contains("xmlns=\"http://www.topografix.com/GPX/1/1\""));
    // Inside element text XML requires < and & to be escaped, but not > or the quotes, so either
    // spelling is accepted.
    EXPECT_TRUE(gpx.contains("Trip &lt;A&amp;B&gt; &quot;x&quot;") ||
                gpx.contains("Trip &lt;A&amp;B> \"x\""));
}

TEST_F(Writers, KmlIsOneTimedTrack) {
    const QByteArray kml = WriteKml(points_, name_);
    const std::vector<Element> e = Elements(kml);
    QStringList paths, whens, coords;
    for (const Element& x : e) {
        paths << x.path;
        // Times and positions are gathered in two lists, because a gx:Track pairs the nth when
        // with the nth gx:coord and does not nest them.
        if (x.path.endsWith("/when"))
            whens << x.text;
        if (x.path.endsWith("/gx:coord"))
            coords << x.text;
    }
    EXPECT_EQ(paths.mid(0, 6),
              QStringList({"kml", "kml/Document", "kml/Document/name", "kml/Document/Placemark",
                           "kml/Document/Placemark/name", "kml/Document/Placemark/gx:Track"}));
    // Both counts are fatal, as the loop below indexes the lists.
    ASSERT_EQ(whens.size(), 4);
    ASSERT_EQ(coords.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(whens[i], kSampleTrack[i].time);
        // KML puts longitude first, the reverse of the GPX order, with spaces between. The
        // altitude is written as 0 although the GGA sentences say 30.0.
        EXPECT_EQ(coords[i], QStringLiteral("%1 %2 0")
                                 .arg(kSampleTrack[i].longitude, 0, 'f', 7)
                                 .arg(kSampleTrack[i].latitude, 0, 'f', 7));
    }
    EXPECT_EQ(e[2].text, name_);
    EXPECT_TRUE(kml.contains("xmlns:gx=\"http://www.google.com/kml/ext/2.2\""));
}

// A user whose numbers use a decimal comma gets the same files.
TEST_F(Writers, CommaLocaleChangesNothing) {
    const QByteArray gpxBefore = WriteGpx(points_, name_, 0);
    const QByteArray kmlBefore = WriteKml(points_, name_);
    // With nullptr setlocale only reports the current setting. The text is copied because a later
    // call may overwrite the buffer it points to.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    const QLocale oldQt;
    // If the locale is not installed, setlocale changes nothing, so stopping here leaves nothing
    // to put back.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 missing (locales-all from scripts/install-deps.sh)";
    // Qt keeps its own default locale apart from the C library's, so both have to be switched to
    // cover either way of formatting numbers.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char probe[16];
    // Taken while the locale is in force. If the switch had no effect, the comparison below would
    // pass without proving anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const QString qtProbe = QLocale().toString(1.5);
    const QByteArray gpx = WriteGpx(points_, name_, 0);
    const QByteArray kml = WriteKml(points_, name_);
    // Both settings are put back before the results are judged, since they hold for the whole
    // process and would carry over into later tests.
    std::setlocale(LC_ALL, oldC.c_str());
    QLocale::setDefault(oldQt);
    EXPECT_STREQ(probe, "1,5") << "the C library really was in a comma locale";
    EXPECT_EQ(qtProbe, "1,5");
    EXPECT_EQ(gpx, gpxBefore);
    EXPECT_EQ(kml, kmlBefore);
    // Equal files could still be equally wrong, so one position is also checked against fixed
    // text.
    EXPECT_TRUE(gpx.contains("lat=\"-33.8688000\" lon=\"151.2093000\""));
}

TEST(TrackFormatOf, GoesBySuffix) {
    EXPECT_EQ(TrackFormatOf("/a/b.gpx"), TrackFormat::Gpx);
    // The case of the suffix does not matter.
    EXPECT_EQ(TrackFormatOf("/a/b.KML"), TrackFormat::Kml);
    // Only the end of the file name counts. A folder called a.kml does not make its content KML.
    EXPECT_EQ(TrackFormatOf("/a.kml/b"), std::nullopt);
    EXPECT_EQ(TrackFormatOf("/a/b.gps"), std::nullopt);
}

class ExportFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        oldTrace_ = App().tracePath;
        // The trace goes into the same folder as the exports, so Files() shows both a leftover
        // export and an unexpected trace.
        App().tracePath = dir_.filePath("trace.txt");
        ParseGpsTrack(SampleTrack(), track_);
    }
    void TearDown() override { App().tracePath = oldTrace_; }
    // Lists plain files only, so the folder taken.gpx made below does not appear.
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files); }

    QTemporaryDir dir_;
    QString oldTrace_;
    GpsTrack track_;
};

TEST_F(ExportFile, WritesTheWholeFileUnderItsName) {
    const QString path = dir_.filePath("20160825_235959_N.kml");
    ASSERT_EQ(ExportTrack(track_, TrackFormat::Kml, "20160825_235959_N", path),
              TrackExportError::None);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The expected bytes can be made anew because WriteKml takes no time of writing, unlike
    // WriteGpx.
    EXPECT_EQ(f.readAll(), WriteKml(TrackPointsOf(track_), "20160825_235959_N"));
    // The finished file is alone in the folder: no temporary file is left over, and a successful
    // export writes no trace.
    EXPECT_EQ(Files(), QStringList({"20160825_235959_N.kml"}));
}

TEST_F(ExportFile, FailuresLeaveNoFileAndAreTraced) {
    // A folder that does not exist, a name that is a folder, and a track with no timed fix.
    const QString missing = dir_.filePath("gone/t.gpx");
    EXPECT_EQ(ExportTrack(track_, TrackFormat::Gpx, "t", missing), TrackExportError::OpenFailed);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.gpx"));
    // Which error it is stays open. The test only demands that a folder in the way is not reported
    // as success.
    EXPECT_NE(ExportTrack(track_, TrackFormat::Gpx, "t", dir_.filePath("taken.gpx")),
              TrackExportError::None);
    GpsTrack untimed;
    // Hour 99 gives a sample that has a position but no time, so the track is not empty and yet
    // there is nothing to export.
    ParseGpsTrack(Fix(Stamp("2016-08-25T12:30:45Z"), "996045.00", "", 1, 1), untimed);
    ASSERT_EQ(untimed.samples.size(), 1u);
    EXPECT_EQ(ExportTrack(untimed, TrackFormat::Gpx, "t", dir_.filePath("u.gpx")),
              TrackExportError::NoTimedPoints);
    // No partial or temporary file may remain after any of the three failures. The trace is the
    // only file.
    EXPECT_EQ(Files(), QStringList({"trace.txt"}));
    QFile f(dir_.filePath("trace.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(trace.contains(missing + " open failed")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("u.gpx not written")) << trace.toStdString();
}

// gpsbabel reads our files back to the same points and times. Its unicsv output names its
// columns in a header line.
struct BabelPoint {
    double latitude = 0, longitude = 0;
    // Kept as text, since the time comes with or without a fraction and the caller picks the
    // pattern to match.
    QString date, time;
};

// On failure the list is empty and error says why. The caller has to look at error first, because
// an empty list alone would not tell a failed run from a file without points.
std::vector<BabelPoint> ReadWithGpsbabel(const QString& in, const char* format, const QString& csv,
                                         QString& error) {
    QProcess babel;
    // -t has the tool handle tracks, and utc=0 makes it write the times in UTC, not in the
    // machine's own zone.
    babel.start("gpsbabel", {"-t", "-i", format, "-f", in, "-o", "unicsv,utc=0", "-F", csv});
    // waitForFinished is also false when gpsbabel could not be started or ran longer than 30
    // seconds, so a missing program ends up here too.
    if (!babel.waitForFinished(30000) || babel.exitStatus() != QProcess::NormalExit ||
        babel.exitCode() != 0) {
        error = "gpsbabel failed: " + babel.errorString() + " " +
                QString::fromUtf8(babel.readAllStandardError());
        return {};
    }
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly)) {
        error = "no output";
        return {};
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        error = "empty output";
        return {};
    }
    const QStringList header = lines[0].trimmed().split(',');
    // The columns are looked up by name, so the reading does not depend on their order or on
    // further columns.
    const qsizetype lat = header.indexOf("Latitude"), lon = header.indexOf("Longitude"),
                    date = header.indexOf("Date"), time = header.indexOf("Time");
    if (lat < 0 || lon < 0 || date < 0 || time < 0) {
        error = "unexpected header " + lines[0];
        return {};
    }
    std::vector<BabelPoint> out;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].trimmed().split(',');
        // A row with too few cells would be indexed past its end below. Skipping it makes the list
        // shorter, which the caller's size check then notices.
        if (cells.size() < header.size())
            continue;
        out.push_back({cells[lat].toDouble(), cells[lon].toDouble(), cells[date], cells[time]});
    }
    return out;
}

class Gpsbabel : public ::testing::TestWithParam<TrackFormat> {};

TEST_P(Gpsbabel, ReadsBackTheSamePointsAndTimes) {
    QTemporaryDir dir;
    GpsTrack track;
    ParseGpsTrack(SampleTrack(), track);
    const bool gpx = GetParam() == TrackFormat::Gpx;
    const QString path = dir.filePath(gpx ? "out.gpx" : "out.kml");
    // The name has markup characters in it, so the run also shows that a foreign XML reader copes
    // with the escaped text.
    ASSERT_EQ(ExportTrack(track, GetParam(), "Trip <A&B> \"x\"", path), TrackExportError::None);
    QString error;
    const std::vector<BabelPoint> back =
        ReadWithGpsbabel(path, gpx ? "gpx" : "kml", dir.filePath("out.csv"), error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // The loop runs over the points read back and indexes kSampleTrack with the same number, so
    // the sizes must agree first.
    ASSERT_EQ(back.size(), std::size(kSampleTrack));
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        // 1e-6 degrees of latitude is about 11 cm.
        EXPECT_NEAR(back[i].latitude, kSampleTrack[i].latitude, 1e-6);
        EXPECT_NEAR(back[i].longitude, kSampleTrack[i].longitude, 1e-6);
        // unicsv writes "yyyy/mm/dd" and "hh:mm:ss[.sss]".
        const QDateTime t = QDateTime::fromString(
            back[i].date + " " + back[i].time,
            back[i].time.contains('.') ? "yyyy/MM/dd HH:mm:ss.zzz" : "yyyy/MM/dd HH:mm:ss");
        ASSERT_TRUE(t.isValid()) << back[i].date.toStdString() << " " << back[i].time.toStdString();
        QDateTime utc = t;
        // fromString took the text as local time. This relabels the same clock reading as UTC
        // without converting it, so the instant no longer depends on the machine's zone.
        utc.setTimeSpec(Qt::UTC);
        // Sending the instant through UtcTimeText compares the milliseconds too, as in
        // 23:59:59.500.
        EXPECT_EQ(UtcTimeText(utc.toMSecsSinceEpoch()), kSampleTrack[i].time);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Gpsbabel, ::testing::Values(TrackFormat::Gpx, TrackFormat::Kml),
                         [](const auto& info) {
                             // Becomes the end of the test's name. googletest allows only letters,
                             // digits and underscores there.
                             return info.param == TrackFormat::Gpx ? "gpx" : "kml";
                         });

}  // namespace
