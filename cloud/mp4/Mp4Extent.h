#pragma once

#include <cstdint>
#include <vector>

#include "mp4/Mp4File.h"
#include "mp4/Mp4Info.h"

// How far a walked recording reaches: where its top-level boxes end as declared, and where the
// media its sample tables point at ends. The player plays what there is and stops at the end of
// the data, so the playability rule can't tell a cut file from a whole one; this can.

struct TrackExtent {
    enum class Tables {
        Read,     // end is the end of the furthest chunk
        Missing,  // the track has no chunk offsets, sample sizes or sample-to-chunk table
        Cut,      // a table's box runs past the end of the file
        Damaged,  // a table declares more entries than its box holds, or could not be read
    };
    int slot = 0;  // index in Mp4Info::tracks
    Tables tables = Tables::Missing;
    uint64_t end = 0;
};

struct MediaExtent {
    uint64_t moovEnd = 0;  // 0 without the box
    uint64_t mdatEnd = 0;
    std::vector<TrackExtent> tracks;  // one per filled track slot, in slot order
};

// Reads the sample tables (stco or co64, stsz, stsc) of every track of info through small
// buffers; nothing of the media data is read. length is the file's length.
MediaExtent ReadMediaExtent(Mp4File& file, uint64_t length, const Mp4Info& info);
