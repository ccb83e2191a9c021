#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/rtmp/RtmpChunk.h"

// One camera GPS sample as the relay carries it, with its media time stamp.
struct GpsPacket {
    uint32_t timestampMs = 0;
    std::array<uint8_t, 48> data{};
};

// Turns the media messages of a play session into an FLV byte stream (header and tags) for
// FFmpeg's FLV reader, and takes the "onGpsData" samples out of the data messages.
class FlvBuilder {
public:
    FlvBuilder();

    enum class Kind { Media, Gps, Ignored };
    // Appends the tag(s) of an audio, video, data or aggregate message to the stream; a GPS
    // sample goes to gps instead. Ignored for other types and for broken messages (traced).
    Kind Add(const RtmpPacket& packet, GpsPacket& gps);

    // Bytes not yet taken by the reader, and how many the reader has taken so far.
    size_t available() const { return bytes_.size() - readPos_; }
    // The offset in the stream at which the next tag will start.
    uint64_t writeOffset() const { return taken_ + bytes_.size() - readPos_; }
    size_t Take(uint8_t* buffer, size_t n);

private:
    void Tag(uint8_t type, uint32_t timestamp, const uint8_t* data, size_t size);

    std::vector<uint8_t> bytes_;
    size_t readPos_ = 0;
    uint64_t taken_ = 0;
};

// The 48-byte sample decoded as the player uses it.
struct GpsFix {
    bool valid = false;  // bytes 0..3 are 0, 1, 0, "," and the time is not 0
    bool fix = false;    // byte 38 is not "0"
    bool modeP = false;  // byte 39 is "P"
    uint64_t time = 0;
    double latitude = 0;   // degrees, south negative
    double longitude = 0;  // degrees, west negative
    double speed = -1;     // -1 without a fix
};
GpsFix DecodeGpsSample(const uint8_t* sample, size_t size);
