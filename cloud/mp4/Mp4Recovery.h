#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mp4/Mp4File.h"
#include "mp4/Mp4Info.h"

// Rebuilds the sample tables of an interrupted recording from the camera's frame index and
// writes a new "moov" after the last good frame.

// One sample table: big-endian entries in a buffer allocated once at full capacity.
struct MP4MBOX_NODE {
    // Not zeroed: only the first count entries are ever read.
    std::unique_ptr<uint8_t[]> buf;
    uint32_t entrySize = 0;
    uint32_t capacity = 0;
    uint32_t count = 0;
    bool full() const { return count >= capacity; }
    uint8_t* next() { return buf.get() + size_t(count) * entrySize; }
    const uint8_t* data() const { return buf.get(); }
};

// The table set of one track.
struct TrakTables {
    MP4MBOX_NODE stts, stsz, stsc, stco, stss;
    bool hasSync = false;
    bool video = true;
    uint32_t sampleCount = 0;
    uint32_t runCount = 0;  // open time-to-sample run
    uint32_t runDelta = 0;
    uint32_t lastTime = 0;
    uint32_t closedRuns = 0;
    uint64_t nextOffset = 0;  // where the next sample would lie in the current chunk
    uint32_t chunkNumber = 0;
    uint32_t chunkSamples = 0;
    uint32_t duration = 0;
};

inline constexpr uint32_t kVideoTableCapacity = 72000;
inline constexpr uint32_t kSoundTableCapacity = 90000;

// Allocates the five (four without sync samples) tables for capacity entries each.
bool CreateFixedSizeTrak(TrakTables& set, uint32_t capacity, bool withSync);

// Adds one sample (time in ms from the recording's start). False, and nothing added, when a
// table is full.
bool AddSampleToTrak(TrakTables& set, uint32_t timeMs, uint32_t size, uint64_t offset,
                     bool keyFrame);

// Closes the open run and chunk so the tables can be written.
void FinishTrak(TrakTables& set);

// The "moov" box for one video and an optional sound track, with times in seconds since 1904.
// Tables must be finished.
bool BuildMoov(const TrakTables& video, const VkviRecord& vkvi, const TrakTables* sound,
               const VksoRecord* vkso, uint32_t time1904, std::vector<uint8_t>& out);

// The two-byte AAC AudioSpecificConfig for a sample rate and channel count.
void BuildAudioSpecificConfig(uint32_t sampleRate, uint16_t channels, uint8_t out[2]);

// 1 recovered, 0 failed. file is open for reading and writing; length its length.
int RecoverMP4(Mp4File& file, uint64_t length, const Mp4Info& info);
// The same with a given creation time (seconds since 1904-01-01).
int RecoverMP4(Mp4File& file, uint64_t length, const Mp4Info& info, uint32_t time1904);

// Seconds since 1904-01-01 now.
uint32_t Now1904();
