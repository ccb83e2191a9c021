#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "map/track/GpsTrack.h"

// A recording's GPS track written for other mapping tools: GPX 1.1 or KML 2.2 (a gx:Track, the
// KML form that keeps a time per point). Times are real UTC instants, taken from each fix's RMC
// sentence; numbers are written the same in every locale. Plain Qt Core.

enum class TrackFormat { Gpx, Kml };

struct TrackPoint {
    int64_t utcMs = 0;  // ms since 1970, UTC
    double latitude = 0;
    double longitude = 0;
    double speedKnots = 0;
};

enum class TrackExportError { None, NoTimedPoints, OpenFailed, WriteFailed };

// The UTC instant of a sample, or nullopt when its RMC time was unreadable. The RMC date is used
// when the line has one; otherwise the UTC day (the stamp's own, the one before or after) that
// puts the instant nearest the stamp, as the camera's clock is off UTC by at most 14 hours.
std::optional<int64_t> SampleUtcMs(const GpsTrackSample& sample);

// The samples with a UTC instant, in track order; the ones left out are counted in one trace line.
std::vector<TrackPoint> TrackPointsOf(const GpsTrack& track);

// "2016-08-25T12:30:45Z", with ".500" before the Z when the milliseconds are not zero.
QString UtcTimeText(int64_t utcMs);

// The documents. name: the track's name (the recording's base name); createdUtcMs: the GPX
// metadata time, when the file was made.
QByteArray WriteGpx(const std::vector<TrackPoint>& points, const QString& name,
                    int64_t createdUtcMs);
QByteArray WriteKml(const std::vector<TrackPoint>& points, const QString& name);

// The format a path's suffix asks for (".gpx", ".kml", any case); nullopt for any other.
std::optional<TrackFormat> TrackFormatOf(const QString& path);

// Writes track to path through a temporary file in the same folder, renamed when complete, so a
// failure never leaves a half file under the name. Failures are traced.
TrackExportError ExportTrack(const GpsTrack& track, TrackFormat format, const QString& name,
                             const QString& path);
// The same for points already taken from a track.
TrackExportError ExportTrack(const std::vector<TrackPoint>& points, TrackFormat format,
                             const QString& name, const QString& path);
