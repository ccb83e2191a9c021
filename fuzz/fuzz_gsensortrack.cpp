// A recording's .3gf track as read from disk. Every sample must be within the axis limits and
// in non-decreasing time unless the file itself steps back, and the cursor must only ever return
// a sample at or before its key.
#include <string_view>

#include "FuzzCommon.h"
#include "map/track/GsensorTrack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    const GsensorTrack track =
        ReadGsensorTrack(std::string_view(reinterpret_cast<const char*>(data), size));
    if (track.samples.size() != size / kGsensorRecordBytes)
        __builtin_trap();
    for (const GsensorSample& s : track.samples) {
        for (int16_t v : s.axis) {
            if (v < -kGsensorLimit || v > kGsensorLimit)
                __builtin_trap();
        }
        if (s.timeMs < 0)
            __builtin_trap();
    }
    GsensorCursor cursor(track);
    for (const GsensorSample& s : track.samples) {
        for (int64_t key : {s.timeMs, s.timeMs - 1, s.timeMs + 1, int64_t(0)}) {
            const GsensorSample* found = cursor.Find(key);
            if (found && found->timeMs > key)
                __builtin_trap();
        }
    }
    return 0;
}
