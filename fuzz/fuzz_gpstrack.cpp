// A recording's .gps text as downloaded or read from disk. Every sample taken must be a real
// position and time of day, and the cursor must only ever return a sample at or before its key.
#include <cmath>
#include <string_view>

#include "FuzzCommon.h"
#include "map/track/GpsTrack.h"
#include "map/track/TrackExport.h"

#include <QXmlStreamReader>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    GpsTrack track;
    ParseGpsTrack(text, track);
    // A sample needs two lines, each at least as long as its sentence name.
    if (track.samples.size() > size / 12 + 1)
        __builtin_trap();
    for (const GpsTrackSample& s : track.samples) {
        if (!(std::fabs(s.latitude) <= 90) || !(std::fabs(s.longitude) <= 180) ||
            !std::isfinite(s.speedKnots) || s.dayMs < 0)
            __builtin_trap();
    }
    GpsTrackCursor cursor(track);
    for (const GpsTrackSample& s : track.samples) {
        for (int64_t key : {s.dayMs, s.dayMs - 1, s.dayMs + 1}) {
            const GpsTrackSample* found = cursor.Find(key);
            if (found && found->dayMs > key)
                __builtin_trap();
        }
    }
    // The export takes whatever the reader took: times within a day, well-formed documents.
    for (const GpsTrackSample& s : track.samples) {
        if (s.utcTimeMs < -1 || s.utcTimeMs >= 24 * 3600 * 1000 || s.utcDateMs < -1)
            __builtin_trap();
    }
    const std::vector<TrackPoint> points = TrackPointsOf(track);
    if (points.size() > track.samples.size())
        __builtin_trap();
    for (const QByteArray& xml :
         {WriteGpx(points, QStringLiteral("t"), 0), WriteKml(points, QStringLiteral("t"))}) {
        QXmlStreamReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        if (reader.hasError())
            __builtin_trap();
    }
    return 0;
}
