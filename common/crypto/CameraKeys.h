#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QString;

// Key material shared with the camera: the credential/seal-wrapping AES-128 key and IV, and the
// two fill values that stand in for size fields and seals while a recording is hashed.
// Kept in setup.ini section "camera" as hex so a camera generation with other values can be
// matched without a new build.
struct CameraKeys {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16> iv{};
    std::array<uint8_t, 4> fillA{};  // stands in for the "mdat" and "moov" size fields
    std::array<uint8_t, 4> fillB{};  // stands in for trak/mdia/minf/stbl sizes and the seals
};

// The values used when setup.ini holds none (or a malformed one).
CameraKeys DefaultCameraKeys();

// Setting names in section "camera".
inline constexpr const char* kCameraSection = "camera";
inline constexpr const char* kCameraKeyName = "cipher_key";
inline constexpr const char* kCameraIvName = "cipher_iv";
inline constexpr const char* kCameraFillAName = "fill_a";
inline constexpr const char* kCameraFillBName = "fill_b";

// Reads the four values from setup.ini at path. A value that is missing keeps its default; one
// that is not exactly the right number of hex digits keeps its default and is traced.
CameraKeys LoadCameraKeys(const QString& setupIniPath);

// Hex text helpers: upper-case digits out; upper or lower case in. std::nullopt unless the text
// is exactly 2 * N hex digits.
std::string ToHex(const uint8_t* data, size_t length);
template <size_t N>
std::optional<std::array<uint8_t, N>> FromHex(std::string_view text);
bool HexDigitValue(char c, uint8_t& value);

template <size_t N>
std::optional<std::array<uint8_t, N>> FromHex(std::string_view text) {
    if (text.size() != 2 * N)
        return std::nullopt;
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i) {
        uint8_t hi = 0, lo = 0;
        if (!HexDigitValue(text[2 * i], hi) || !HexDigitValue(text[2 * i + 1], lo))
            return std::nullopt;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return out;
}
