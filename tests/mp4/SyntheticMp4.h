#pragma once

// Small hand-built MP4 files for the cases ffmpeg never writes.

#include <cstdint>
#include <string>
#include <vector>

#include "mp4/Mp4Recovery.h"

namespace synth {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// A box with an ordinary header (or a given size field).
inline Bytes Box(const char* type, const Bytes& payload, int64_t sizeField = -1) {
    Bytes b;
    Put32(b, sizeField >= 0 ? uint32_t(sizeField) : uint32_t(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Ftyp() {
    Bytes p = {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'};
    return Box("ftyp", p);
}

inline VkviRecord Vkvi() {
    VkviRecord v;
    v.streamId = 1;
    v.codec = 3;
    v.width = 160;
    v.height = 120;
    v.configCount = 2;
    v.config.resize(2);
    v.config[0].szConfigStr = {0x67, 0x42, 0xC0, 0x0B};
    v.config[1].szConfigStr = {0x68, 0xCE, 0x3C, 0x80};
    return v;
}

inline VksoRecord Vkso() {
    VksoRecord s;
    s.streamId = 2;
    s.codec = 101;
    s.channelCount = 1;
    s.bitsPerSample = 16;
    s.sampleRate = 44100;
    return s;
}

// A moov with one video track (and a sound track) of `samples` frames at 40 ms, as the
// recovery writes it.
inline Bytes Moov(uint32_t samples = 3, bool sound = true, uint32_t firstOffset = 40) {
    TrakTables v, s;
    CreateFixedSizeTrak(v, 100, true);
    CreateFixedSizeTrak(s, 100, false);
    for (uint32_t i = 0; i < samples; ++i) {
        AddSampleToTrak(v, i * 40, 10, firstOffset + i * 20, i == 0);
        AddSampleToTrak(s, i * 40, 10, firstOffset + i * 20 + 10, true);
    }
    FinishTrak(v);
    FinishTrak(s);
    const VkviRecord vi = Vkvi();
    const VksoRecord so = Vkso();
    Bytes out;
    BuildMoov(v, vi, sound ? &s : nullptr, sound ? &so : nullptr, 3000000000u, out);
    return out;
}

// The children of a box held in bytes (offset of each child header).
inline std::vector<size_t> Children(const Bytes& b, size_t box, size_t headerExtra = 0) {
    std::vector<size_t> out;
    const size_t end = box + (size_t(b[box]) << 24 | size_t(b[box + 1]) << 16 |
                              size_t(b[box + 2]) << 8 | b[box + 3]);
    for (size_t p = box + 8 + headerExtra; p + 8 <= end;) {
        out.push_back(p);
        const size_t size =
            size_t(b[p]) << 24 | size_t(b[p + 1]) << 16 | size_t(b[p + 2]) << 8 | b[p + 3];
        if (size < 8)
            break;
        p += size;
    }
    return out;
}

}  // namespace synth
