/*
 * Builds a 48-byte sample with big-endian numbers from readable fields, so that tests can feed a
 * decoder known values.
 */
#pragma once

#include <array>
#include <cstdint>

// A 48-byte camera GPS sample with the given fields (the layout the player decodes).
struct GpsSampleFields {
    uint64_t time = 1700000000;
    uint16_t latValue = 0, latFraction = 0;
    char latHemisphere = 'N';
    uint16_t lonValue = 0, lonFraction = 0;
    char lonHemisphere = 'E';
    uint16_t speed = 0, speedFraction = 0;
    char fix = '1';
    char mode = 'A';
};

inline std::array<uint8_t, 48> MakeGpsSample(const GpsSampleFields& f) {
    // Value-initialised, so the bytes not set below, such as 12 to 19, stay zero.
    std::array<uint8_t, 48> s{};
    s[0] = 0;
    s[1] = 1;
    s[2] = 0;
    s[3] = ',';
    for (int i = 0; i < 8; ++i)
        s[4 + i] = uint8_t(f.time >> (56 - 8 * i));
    // High byte first: a latValue of 3733 (0x0E95) puts 0x0E at 20 and 0x95 at 21.
    auto put16 = [&](int at, uint16_t v) {
        s[at] = uint8_t(v >> 8);
        s[at + 1] = uint8_t(v);
    };
    put16(20, f.latValue);
    put16(22, f.latFraction);
    s[24] = uint8_t(f.latHemisphere);
    put16(25, f.lonValue);
    put16(27, f.lonFraction);
    s[29] = uint8_t(f.lonHemisphere);
    put16(30, f.speed);
    put16(32, f.speedFraction);
    s[38] = uint8_t(f.fix);
    s[39] = uint8_t(f.mode);
    return s;
}
