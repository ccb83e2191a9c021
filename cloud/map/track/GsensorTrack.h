#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// A recording's G-sensor track (.3gf): 10-byte big-endian records (2 bytes unused, a 16-bit
// time in ms since the recording started, three signed 16-bit axis values).
struct GsensorSample {
    int64_t timeMs = 0;  // the 16-bit stamps made continuous, so recordings past 65.5 s keep order
    std::array<int16_t, 3> axis{};  // limited to -250..250
};

struct GsensorTrack {
    std::vector<GsensorSample> samples;  // in file order
};

constexpr size_t kGsensorRecordBytes = 10;
constexpr int kGsensorLimit = 250;

// The records of data; a trailing incomplete record is ignored. A stamp that falls back by more
// than half the 16-bit range has wrapped and counts on from 65,536 ms.
GsensorTrack ReadGsensorTrack(std::string_view data);
// The file at path; false, with a trace line, when it can't be opened.
bool LoadGsensorTrack(const QString& path, GsensorTrack& track);

// The latest sample not later than a time, for a player that mostly moves forward: each look-up
// goes on from the last one, and a time before it starts again from the first sample.
class GsensorCursor {
public:
    explicit GsensorCursor(const GsensorTrack& track) : track_(track) {}
    // nullptr before the first sample and after the last.
    const GsensorSample* Find(int64_t timeMs);

private:
    const GsensorTrack& track_;
    size_t at_ = 0;
};
