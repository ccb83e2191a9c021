/*
 * Turns a parsed GPS track into a GPX or KML document and saves it. Each sample is first given a
 * UTC instant, and samples without one are dropped; the writers then build the whole document in
 * memory from the remaining points. Only a finished document reaches the disk, through a temporary
 * file that replaces the target on commit. The steps share no state, so points taken once from a
 * track can be exported in either format.
 */
#include "map/track/TrackExport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include "settings/Settings.h"

namespace {

constexpr int64_t kDayMs = 24 * 3600 * 1000;
constexpr int64_t kLastStampMs = 253402300799999;  // 9999-12-31T23:59:59.999Z
// A knot is one nautical mile, 1852 m, per hour of 3600 s.
constexpr double kKnotMetresPerSecond = 1852.0 / 3600.0;

// QString::number ignores the user's locale, so "48.1370000" stays a point in every language.
QString Degrees(double value) {
    // Seven decimals resolve about a centimetre of latitude.
    return QString::number(value, 'f', 7);
}

}  // namespace

std::optional<int64_t> SampleUtcMs(const GpsTrackSample& sample) {
    // Catches the -1 of an unreadable time, and keeps the sums below within the chosen day.
    if (sample.utcTimeMs < 0 || sample.utcTimeMs >= kDayMs)
        return std::nullopt;
    if (sample.utcDateMs >= 0)
        return sample.utcDateMs + sample.utcTimeMs;
    // Stamps past year 9999 or before 1970 are no camera's clock (and would overflow below).
    if (sample.stampMs < 0 || sample.stampMs > kLastStampMs)
        return std::nullopt;
    // The stamp is not negative here, so the remainder is the time since midnight and this is the
    // start of its day.
    const int64_t stampDay = sample.stampMs - sample.stampMs % kDayMs;
    int64_t best = stampDay + sample.utcTimeMs;
    // Example: a stamp of 01:00 on the 25th with RMC time 23:00 gives 23:00 on the 25th, 22 hours
    // ahead; the day before gives 23:00 on the 24th, 2 hours behind, and wins. On a tie of 12
    // hours the stamp's own day stays, as the comparison is strict.
    for (const int64_t day : {stampDay - kDayMs, stampDay + kDayMs}) {
        const int64_t candidate = day + sample.utcTimeMs;
        if (std::abs(candidate - sample.stampMs) < std::abs(best - sample.stampMs))
            best = candidate;
    }
    return best;
}

std::vector<TrackPoint> TrackPointsOf(const GpsTrack& track) {
    std::vector<TrackPoint> points;
    points.reserve(track.samples.size());
    int untimed = 0;
    for (const GpsTrackSample& s : track.samples) {
        const std::optional<int64_t> utc = SampleUtcMs(s);
        // A point without an instant can't be written, since both formats put a time on every
        // point.
        if (!utc) {
            ++untimed;
            continue;
        }
        points.push_back({*utc, s.latitude, s.longitude, s.speedKnots});
    }
    if (untimed > 0)
        Trace("TrackPointsOf", __LINE__,
              "%d GPS samples without a readable RMC time left out of the export\n", untimed);
    return points;
}

QString UtcTimeText(int64_t utcMs) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
    // Qt::UTC above makes the text end in "Z". 1500 gives "1970-01-01T00:00:01.500Z", 2000 gives
    // "1970-01-01T00:00:02Z".
    return time.toString(utcMs % 1000 != 0 ? Qt::ISODateWithMs : Qt::ISODate);
}

QByteArray WriteGpx(const std::vector<TrackPoint>& points, const QString& name,
                    int64_t createdUtcMs) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    // Speed has no place in a GPX 1.1 point; Garmin's point extension (m/s) is the one that
    // other tools read.
    const QString tpx = QStringLiteral("http://www.garmin.com/xmlschemas/TrackPointExtension/v2");
    // Declared before the root element is started, so the prefixes belong to gpx and needn't be
    // repeated at each point.
    xml.writeNamespace(tpx, QStringLiteral("gpxtpx"));
    xml.writeNamespace(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                       QStringLiteral("xsi"));
    xml.writeStartElement(QStringLiteral("gpx"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("TamsorinCloud"));
    xml.writeAttribute(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                       QStringLiteral("schemaLocation"),
                       QStringLiteral("http://www.topografix.com/GPX/1/1 "
                                      "http://www.topografix.com/GPX/1/1/gpx.xsd"));
    xml.writeStartElement(QStringLiteral("metadata"));
    xml.writeTextElement(QStringLiteral("name"), name);
    xml.writeTextElement(QStringLiteral("time"), UtcTimeText(createdUtcMs));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("trk"));
    xml.writeTextElement(QStringLiteral("name"), name);
    xml.writeStartElement(QStringLiteral("trkseg"));
    for (const TrackPoint& p : points) {
        xml.writeStartElement(QStringLiteral("trkpt"));
        xml.writeAttribute(QStringLiteral("lat"), Degrees(p.latitude));
        xml.writeAttribute(QStringLiteral("lon"), Degrees(p.longitude));
        xml.writeTextElement(QStringLiteral("time"), UtcTimeText(p.utcMs));
        xml.writeStartElement(QStringLiteral("extensions"));
        xml.writeStartElement(tpx, QStringLiteral("TrackPointExtension"));
        // Knots to m/s with three decimals: 10 knots are written as 5.144.
        xml.writeTextElement(tpx, QStringLiteral("speed"),
                             QString::number(p.speedKnots * kKnotMetresPerSecond, 'f', 3));
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
    }
    // Also closes the elements still open: trkseg, trk and gpx.
    xml.writeEndDocument();
    return out;
}

QByteArray WriteKml(const std::vector<TrackPoint>& points, const QString& name) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    const QString gx = QStringLiteral("http://www.google.com/kml/ext/2.2");
    xml.writeStartDocument();
    xml.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    xml.writeNamespace(gx, QStringLiteral("gx"));
    xml.writeStartElement(QStringLiteral("kml"));
    xml.writeStartElement(QStringLiteral("Document"));
    xml.writeTextElement(QStringLiteral("name"), name);
    xml.writeStartElement(QStringLiteral("Placemark"));
    xml.writeTextElement(QStringLiteral("name"), name);
    // A LineString has no times; a gx:Track keeps one per point: every <when>, then every coord.
    xml.writeStartElement(gx, QStringLiteral("Track"));
    // Times and coordinates are matched by position, the first when with the first coord, so both
    // loops must run over the same points in the same order.
    for (const TrackPoint& p : points)
        xml.writeTextElement(QStringLiteral("when"), UtcTimeText(p.utcMs));
    // Longitude comes first, the reverse of the usual spoken order, then latitude and a fixed
    // altitude of 0: latitude 48.137 and longitude 11.575 give "11.5750000 48.1370000 0".
    for (const TrackPoint& p : points) {
        xml.writeTextElement(
            gx, QStringLiteral("coord"),
            Degrees(p.longitude) + QLatin1Char(' ') + Degrees(p.latitude) + QLatin1String(" 0"));
    }
    xml.writeEndDocument();
    return out;
}

std::optional<TrackFormat> TrackFormatOf(const QString& path) {
    // Only the part after the last dot counts, so "a.kml.gpx" is GPX; a name without a dot has an
    // empty suffix and gets nullopt.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("gpx"))
        return TrackFormat::Gpx;
    if (suffix == QLatin1String("kml"))
        return TrackFormat::Kml;
    return std::nullopt;
}

TrackExportError ExportTrack(const GpsTrack& track, TrackFormat format, const QString& name,
                             const QString& path) {
    return ExportTrack(TrackPointsOf(track), format, name, path);
}

TrackExportError ExportTrack(const std::vector<TrackPoint>& points, TrackFormat format,
                             const QString& name, const QString& path) {
    // Checked before the file is opened, so a track without usable times leaves an existing file
    // at path as it was.
    if (points.empty()) {
        Trace("ExportTrack", __LINE__, "no GPS samples with a time; %s not written\n",
              qUtf8Printable(path));
        return TrackExportError::NoTimedPoints;
    }
    const QByteArray text = format == TrackFormat::Gpx
                                ? WriteGpx(points, name, QDateTime::currentMSecsSinceEpoch())
                                : WriteKml(points, name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        Trace("ExportTrack", __LINE__, "%s open failed: %s\n", qUtf8Printable(path),
              qUtf8Printable(file.errorString()));
        return TrackExportError::OpenFailed;
    }
    // A short write skips the commit. Without a successful commit QSaveFile discards its temporary
    // file when it is destroyed, and a file already at path keeps its content.
    if (file.write(text) != text.size() || !file.commit()) {
        Trace("ExportTrack", __LINE__, "%s write failed: %s\n", qUtf8Printable(path),
              qUtf8Printable(file.errorString()));
        return TrackExportError::WriteFailed;
    }
    return TrackExportError::None;
}
