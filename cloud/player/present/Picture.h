#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One decoded picture, planar 4:2:0 with tightly packed rows: the Y plane (width x height), then
// U and V ((width + 1) / 2 x (height + 1) / 2 each). Sized from its own frame, so a stream that
// changes its picture size mid-way never writes past a buffer. Immutable once handed on.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    static size_t BytesFor(int width, int height) {
        return size_t(width) * size_t(height) +
               2 * size_t((width + 1) / 2) * size_t((height + 1) / 2);
    }
    const uint8_t* y() const { return data.data(); }
    const uint8_t* u() const { return y() + size_t(width) * size_t(height); }
    const uint8_t* v() const { return u() + size_t(chromaWidth()) * size_t(chromaHeight()); }
    uint8_t* y() { return data.data(); }
    uint8_t* u() { return y() + size_t(width) * size_t(height); }
    uint8_t* v() { return u() + size_t(chromaWidth()) * size_t(chromaHeight()); }
    bool valid() const { return width > 0 && height > 0 && data.size() >= BytesFor(width, height); }
};

using PicturePtr = std::shared_ptr<const Picture>;
