/*
 * Checks how far into a file a track's media reaches according to its sample tables. The builders
 * below assemble single tables byte by byte, and some take a sample count separately from the
 * sizes, so that a table can declare more than it holds. Each case is written to disk as a bare
 * stbl box, possibly with its tail cut off, and ReadMediaExtent is given a hand-filled Mp4Info
 * pointing at it. The result is either the end of the furthest chunk or the reason why the tables
 * could not be used.
 */
#include <gtest/gtest.h>

#include "SyntheticMp4.h"
#include "TestMedia.h"
#include "mp4/Mp4Extent.h"

namespace {

using namespace testmedia;
using synth::Box;
using synth::Bytes;
using synth::Cat;
using synth::Put32;

// Sample tables ffmpeg seldom writes: several sample-to-chunk runs, 64-bit chunk offsets, one
// size for every sample, and tables that lie about their length.
Bytes Stsc(std::initializer_list<std::pair<uint32_t, uint32_t>> runs) {
    // The first word of each table holds its version and flags, which are zero throughout.
    Bytes p;
    Put32(p, 0);
    Put32(p, uint32_t(runs.size()));
    for (const auto& [firstChunk, perChunk] : runs) {
        Put32(p, firstChunk);
        Put32(p, perChunk);
        // The sample description index: all runs use the first description.
        Put32(p, 1);
    }
    return Box("stsc", p);
}
Bytes Stsz(uint32_t sampleSize, uint32_t count, std::initializer_list<uint32_t> sizes = {}) {
    Bytes p;
    Put32(p, 0);
    // A size other than zero applies to all samples and no list follows, as in Stsz(1000, 5). With
    // zero, the sizes are listed one by one.
    Put32(p, sampleSize);
    // Written as given, not taken from the list: Stsz(0, 1000, {1, 2}) declares 1000 sizes and
    // holds two.
    Put32(p, count);
    for (uint32_t s : sizes)
        Put32(p, s);
    return Box("stsz", p);
}
// Compact sample sizes: fieldBits 4, 8 or 16 per sample, 4-bit ones two to a byte.
Bytes Stz2(uint8_t fieldBits, uint32_t count, std::initializer_list<uint32_t> sizes) {
    Bytes p;
    Put32(p, 0);
    Put32(p, fieldBits);  // three reserved bytes, then the field size
    Put32(p, count);
    bool low = false;
    for (uint32_t s : sizes) {
        // The first sample of a pair takes the high half of a new byte and the second fills the
        // low half: {1, 2, 15} becomes 0x12 0xF0.
        if (fieldBits == 4) {
            if (low)
                p.back() = uint8_t(p.back() | (s & 0x0F));
            else
                p.push_back(uint8_t(s << 4));
            low = !low;
        } else if (fieldBits == 8) {
            p.push_back(uint8_t(s));
        } else {
            p.push_back(uint8_t(s >> 8));
            p.push_back(uint8_t(s));
        }
    }
    return Box("stz2", p);
}
Bytes Stco(std::initializer_list<uint32_t> offsets) {
    Bytes p;
    Put32(p, 0);
    Put32(p, uint32_t(offsets.size()));
    for (uint32_t o : offsets)
        Put32(p, o);
    return Box("stco", p);
}
Bytes Co64(std::initializer_list<uint64_t> offsets) {
    Bytes p;
    Put32(p, 0);
    Put32(p, uint32_t(offsets.size()));
    for (uint64_t o : offsets) {
        // High word first, so 1ull << 32 is stored as the words 1 and 0.
        Put32(p, uint32_t(o >> 32));
        Put32(p, uint32_t(o));
    }
    return Box("co64", p);
}

TEST(MediaExtent, FurthestChunkOfEachTrack) {
    struct Case {
        const char* name;
        Bytes stblPayload;
        uint64_t lengthCut;  // bytes of the stbl lost at the end of the file
        TrackExtent::Tables tables;
        uint64_t end;
    };
    // In "runs" the chunks end at 100+30=130, 200+70=270, 300+50=350 and 50+60=110, so the answer
    // comes from neither the last chunk nor the largest one. With one size of 1000, five samples
    // at three to a chunk leave two for the second chunk, hence the 2000. The last two cases
    // shorten a 24-byte stco: losing 3 bytes breaks its final offset, losing 20 leaves just its
    // size field.
    const std::vector<Case> cases = {
        // Chunks 1-2 hold two samples each, chunk 3 on one; the furthest is chunk 3.
        {"runs",
         Cat({Stsc({{1, 2}, {3, 1}}), Stsz(0, 6, {10, 20, 30, 40, 50, 60}),
              Stco({100, 200, 300, 50})}),
         0, TrackExtent::Tables::Read, 350},
        // The last chunk holds only the samples that are left.
        {"co64, one size",
         Cat({Stsc({{1, 3}}), Stsz(1000, 5), Co64({1ull << 32, (1ull << 32) + 4096})}), 0,
         TrackExtent::Tables::Read, (1ull << 32) + 4096 + 2000},
        {"more sizes declared than held",
         Cat({Stsc({{1, 1}}), Stsz(0, 1000, {1, 2}), Stco({8, 9})}), 0,
         TrackExtent::Tables::Damaged, 0},
        {"more chunks declared than held",
         Cat({Stsc({{1, 1}}), Stsz(0, 2, {1, 2}), Box("stco", {0, 0, 0, 0, 0x7f, 0, 0, 0})}), 0,
         TrackExtent::Tables::Damaged, 0},
        // Compact sizes: chunk 1 holds 10 + 20 bytes at 100, chunk 2 holds 30 at 200.
        {"compact sizes, 8 bits",
         Cat({Stsc({{1, 2}}), Stz2(8, 3, {10, 20, 30}), Stco({100, 200})}), 0,
         TrackExtent::Tables::Read, 230},
        {"compact sizes, 16 bits", Cat({Stsc({{1, 1}}), Stz2(16, 2, {300, 1000}), Stco({10, 20})}),
         0, TrackExtent::Tables::Read, 1020},
        // An odd count: the last byte's low half is padding.
        {"compact sizes, 4 bits", Cat({Stsc({{1, 3}}), Stz2(4, 3, {1, 2, 15}), Stco({50})}), 0,
         TrackExtent::Tables::Read, 68},
        {"compact sizes of 32 bits", Cat({Stsc({{1, 1}}), Stz2(32, 0, {}), Stco({50})}), 0,
         TrackExtent::Tables::Damaged, 0},
        {"more compact sizes declared than held",
         Cat({Stsc({{1, 1}}), Stz2(4, 5, {1, 2}), Stco({8, 9})}), 0,
         TrackExtent::Tables::Damaged, 0},
        {"no chunk offsets", Cat({Stsc({{1, 1}}), Stsz(0, 1, {5})}), 0,
         TrackExtent::Tables::Missing, 0},
        {"chunk offsets cut off", Cat({Stsc({{1, 1}}), Stsz(0, 2, {1, 2}), Stco({8, 9})}), 3,
         TrackExtent::Tables::Cut, 0},
        {"chunk offsets' header cut off", Cat({Stsc({{1, 1}}), Stsz(0, 2, {1, 2}), Stco({8, 9})}),
         20, TrackExtent::Tables::Cut, 0},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path path = fs::path(dir.path().toStdString()) / "stbl.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stbl = Box("stbl", c.stblPayload);
        // The size field inside the stbl keeps its full value, so after a cut the box claims more
        // than the file holds. That is what sets Cut apart from Missing.
        WriteAll(path, Bytes(stbl.begin(), stbl.end() - long(c.lengthCut)));
        Mp4Info info;
        info.tracks[2] = std::make_unique<TRAKBOX>();
        // The box starts at offset 0, so its payload begins at 8. The size is the uncut one, as a
        // parser would have read it from the header.
        info.tracks[2]->mdia.minf.stbl.box = BoxRef{uint32_t(stbl.size()), 8};
        StdioMp4File file;
        ASSERT_TRUE(file.open(path, StdioMp4File::Mode::Read));
        const MediaExtent x = ReadMediaExtent(file, stbl.size() - c.lengthCut, info);
        // No moov or mdat was entered in info, so both ends stay at zero.
        EXPECT_EQ(x.moovEnd, 0u);
        EXPECT_EQ(x.mdatEnd, 0u);
        ASSERT_EQ(x.tracks.size(), 1u);
        // The slot is the index in info.tracks, not the position in the result, which is why the
        // track was put in slot 2.
        EXPECT_EQ(x.tracks[0].slot, 2);
        EXPECT_EQ(x.tracks[0].tables, c.tables);
        // An end is compared for readable tables alone; the zeros in the other rows are not
        // checked.
        if (c.tables == TrackExtent::Tables::Read) {
            EXPECT_EQ(x.tracks[0].end, c.end);
        }
    }
}

}  // namespace
