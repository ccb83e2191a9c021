// A recording's .gps text and .3gf records as a clip cuts them. The first eight bytes pick the
// stretch; what comes out must be the input's own lines and records, inside the stretch.
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCommon.h"
#include "player/clip/ClipExport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    if (size < 8)
        return 0;
    uint32_t from = 0, length = 0;
    std::memcpy(&from, data, 4);
    std::memcpy(&length, data + 4, 4);
    const int64_t fromMs = from, toMs = int64_t(from) + length;
    const std::string_view input(reinterpret_cast<const char*>(data + 8), size - 8);

    // Every line kept is a line of the input (the last may gain its line end) with its stamp
    // inside the stretch, in the input's order.
    const std::string gps = CutGpsTrack(input, fromMs, toMs);
    size_t searchFrom = 0;
    for (size_t at = 0; at < gps.size();) {
        size_t end = gps.find('\n', at);
        if (end == std::string::npos)
            __builtin_trap();
        std::string_view line(gps.data() + at, end + 1 - at);
        at = end + 1;
        if (line.size() < 3 || line[0] != '[')
            __builtin_trap();
        const int64_t stamp = std::strtoll(line.data() + 1, nullptr, 10);
        if (stamp < fromMs || stamp > toMs)
            __builtin_trap();
        std::string_view body = line.substr(0, line.find_last_not_of("\r\n") + 1);
        const size_t found = input.find(body, searchFrom);
        if (found == std::string_view::npos)
            __builtin_trap();
        searchFrom = found + body.size();
    }

    // Whole records only, times moved to the stretch's start, values as they were.
    const std::string g3f = CutGsensorTrack(input, fromMs, toMs);
    if (g3f.size() % 10 != 0 || g3f.size() > input.size())
        __builtin_trap();
    for (size_t at = 0; at < g3f.size(); at += 10) {
        const auto* r = reinterpret_cast<const uint8_t*>(g3f.data() + at);
        if ((int64_t(r[2]) << 8 | r[3]) > toMs - fromMs)
            __builtin_trap();
    }
    return 0;
}
