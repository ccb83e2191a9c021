#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/rtmp/RtmpChunk.h"

// Bytes in memory read as an RTMP byte stream: a fuzz input, or what a session sent.
class MemorySource : public RtmpByteSource {
public:
    MemorySource(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool Read(uint8_t* buffer, size_t n) override {
        if (n_ - pos_ < n)
            return false;
        std::memcpy(buffer, d_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool done() const { return pos_ == n_; }

private:
    const uint8_t* d_;
    size_t n_;
    size_t pos_ = 0;
};
