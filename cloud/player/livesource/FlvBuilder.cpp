/*
 * Wraps RTMP messages into FLV tags in one byte buffer, which a reader drains from the front. Add
 * sorts each message: sound, video and other data are appended through Tag, while a GPS sample is
 * handed back to the caller and leaves no bytes in the stream. Take copies bytes out and counts
 * them, so that stream offsets hold when the buffer is trimmed. DecodeGpsSample works apart from
 * this and turns a sample's raw bytes into degrees and speed.
 */
#include "FlvBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/rtmp/Amf0.h"
#include "player/rtmp/RtmpLog.h"

namespace {

// Version 1, flags 5 for sound and picture, header length 9, then the four-byte zero that FLV puts
// before the first tag.
constexpr uint8_t kFlvHeader[13] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};

uint32_t Be24(const uint8_t* p) {
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// AMF0 short string at p (marker included): its length, or -1.
long AmfString(const uint8_t* p, size_t size, const char* expect) {
    if (size < 3 || p[0] != 2)
        return -1;
    const size_t n = (size_t(p[1]) << 8) | p[2];
    // A length returned after this check proves that the whole string lies within size, so callers
    // can skip 3 + n bytes without passing the end.
    if (size < 3 + n)
        return -1;
    if (expect && (std::strlen(expect) != n || std::memcmp(p + 3, expect, n) != 0))
        return -1;
    return static_cast<long>(n);
}

double MinutesValue(unsigned whole, unsigned fraction) {
    // Formatted and read back, so a fraction above 9999 reads as more digits, not as carry.
    char text[32];
    // The padding keeps leading zeros: 23 and 50 give 23.0050, not 23.50.
    std::snprintf(text, sizeof text, "%u.%04u", whole, fraction);
    return std::strtod(text, nullptr);
}

}  // namespace

FlvBuilder::FlvBuilder() {
    bytes_.assign(kFlvHeader, kFlvHeader + sizeof kFlvHeader);
}

void FlvBuilder::Tag(uint8_t type, uint32_t timestamp, const uint8_t* data, size_t size) {
    const uint32_t n = static_cast<uint32_t>(size);
    // FLV puts the top 8 bits of the time stamp last: 0x01020304 goes out as 02 03 04 01.
    const uint8_t header[11] = {type,
                                uint8_t(n >> 16),
                                uint8_t(n >> 8),
                                uint8_t(n),
                                uint8_t(timestamp >> 16),
                                uint8_t(timestamp >> 8),
                                uint8_t(timestamp),
                                uint8_t(timestamp >> 24),
                                0,
                                0,
                                0};
    bytes_.insert(bytes_.end(), header, header + 11);
    bytes_.insert(bytes_.end(), data, data + size);
    // The trailing size counts header and body but not its own four bytes: a body of 100 bytes
    // gives 111.
    const uint32_t total = n + 11;
    const uint8_t back[4] = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8),
                             uint8_t(total)};
    bytes_.insert(bytes_.end(), back, back + 4);
}

FlvBuilder::Kind FlvBuilder::Add(const RtmpPacket& packet, GpsPacket& gps) {
    const uint8_t* body = packet.body.data();
    const size_t size = packet.body.size();
    switch (packet.type) {
        case kRtmpAudio:
        case kRtmpVideo:
            if (size == 0)
                return Kind::Ignored;
            Tag(packet.type, packet.timestamp, body, size);
            return Kind::Media;
        case kRtmpData: {
            const long name = AmfString(body, size, nullptr);
            if (name < 0)
                return Kind::Ignored;
            if (AmfString(body, size, "onGpsData") >= 0) {
                const uint8_t* value = body + 3 + name;
                const long n = AmfString(value, size - 3 - name, nullptr);
                // The copy below takes exactly 48 bytes, so any other length, or -1 for a value
                // that is no string, stops here.
                if (n != 48) {
                    RtmpTrace("FlvBuilder::Add", __LINE__,
                              "onGpsData with a sample of %ld bytes dropped\n", n);
                    return Kind::Ignored;
                }
                gps.timestampMs = packet.timestamp;
                std::memcpy(gps.data.data(), value + 3, 48);
                return Kind::Gps;
            }
            // A publisher's "@setDataFrame" wrapper is not part of the stream's data.
            if (AmfString(body, size, "@setDataFrame") >= 0) {
                body += 3 + name;
                if (AmfString(body, size - 3 - name, nullptr) < 0)
                    return Kind::Ignored;
                Tag(kRtmpData, packet.timestamp, body, size - 3 - name);
                return Kind::Media;
            }
            Tag(kRtmpData, packet.timestamp, body, size);
            return Kind::Media;
        }
        case kRtmpAggregate: {
            // FLV tags back to back, time stamps relative to the first one.
            size_t at = 0;
            bool first = true;
            uint32_t base = 0;
            bool any = false;
            while (size - at >= 11) {
                const uint8_t type = body[at];
                const uint32_t n = Be24(body + at + 1);
                const uint32_t stamp = Be24(body + at + 4) | (uint32_t(body[at + 7]) << 24);
                if (size - at - 11 < n)
                    break;
                // The first tag sets the base even if its type is not copied. In a message stamped
                // 5000, tags stamped 120 and 160 come out at 5000 and 5040.
                if (first) {
                    base = stamp;
                    first = false;
                }
                if ((type == kRtmpAudio || type == kRtmpVideo || type == kRtmpData) && n > 0) {
                    Tag(type, packet.timestamp + (stamp - base), body + at + 11, n);
                    any = true;
                }
                at += 11 + n + 4;
                // The last tag may lack its trailing size, which puts at beyond size; size - at
                // would then wrap to a huge number.
                if (at > size)
                    break;
            }
            return any ? Kind::Media : Kind::Ignored;
        }
        default:
            return Kind::Ignored;
    }
}

size_t FlvBuilder::Take(uint8_t* buffer, size_t n) {
    const size_t count = n < available() ? n : available();
    if (count == 0)
        return 0;  // an empty buffer's data() may be null, which memcpy must never get
    std::memcpy(buffer, bytes_.data() + readPos_, count);
    readPos_ += count;
    taken_ += count;
    if (readPos_ == bytes_.size()) {
        bytes_.clear();
        readPos_ = 0;
    } else if (readPos_ > (1u << 20)) {
        // Erasing shifts the unread bytes, so it waits until more than 1 MiB has been read.
        // writeOffset() stays the same, as taken_ already counts the erased bytes.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(readPos_));
        readPos_ = 0;
    }
    return count;
}

GpsFix DecodeGpsSample(const uint8_t* s, size_t size) {
    GpsFix g;
    if (size != 48)
        return g;
    g.fix = s[38] != '0';
    g.modeP = s[39] == 'P';
    for (int i = 4; i < 12; ++i)
        g.time = (g.time << 8) | s[i];
    g.valid = s[0] == 0 && s[1] == 1 && s[2] == 0 && s[3] == ',' && g.time != 0;
    // Without a fix the position stays 0, 0 and the speed -1, while time and the flags are already
    // set.
    if (!g.valid || !g.fix)
        return g;
    auto be16 = [&](int at) { return unsigned(s[at]) << 8 | s[at + 1]; };
    // Degrees and whole minutes share one number: 3723 with fraction 4567 is 37 degrees 23.4567
    // minutes, or 37.390945 degrees.
    const unsigned lat = be16(20);
    g.latitude = lat / 100 + MinutesValue(lat % 100, be16(22)) / 60.0;
    if (s[24] == 'S')
        g.latitude = -g.latitude;
    const unsigned lon = be16(25);
    g.longitude = lon / 100 + MinutesValue(lon % 100, be16(27)) / 60.0;
    if (s[29] == 'W')
        g.longitude = -g.longitude;
    g.speed = MinutesValue(be16(30), be16(32));
    return g;
}
