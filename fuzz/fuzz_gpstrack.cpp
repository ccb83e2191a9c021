// A recording's .gps text as downloaded or read from disk. Every sample taken must be a real
// position and time of day, and the cursor must only ever return a sample at or before its key.
#include <cmath>
#include <string_view>

#include "FuzzCommon.h"
#include "map/track/GpsTrack.h"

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
    return 0;
}
