/*
 * Reads one box's bytes in order, as raw blocks or big-endian integers; bytes() and skip() do the
 * bounds check and move the position for all the others. The integer readers return a value even
 * after a failure, so callers check ok() before they use what they read.
 */
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "mp4/Mp4File.h"

// Sequential reads inside one box: a read past the box's end, or a short read from the file,
// fails the reader and every read after it.
class BoxReader {
public:
    BoxReader(Mp4File& file, uint64_t start, uint64_t end) : file_(file), pos_(start), end_(end) {
        ok_ = start <= end && file_.seek(start);
    }
    bool ok() const { return ok_; }
    uint64_t position() const { return pos_; }
    // After a failure this is 0, so a loop that runs on it ends.
    uint64_t remaining() const { return ok_ ? end_ - pos_ : 0; }

    bool bytes(void* out, size_t n) {
        // While ok_ holds, pos_ is never past end_, so the subtraction can't wrap, whereas pos_ +
        // n could for a huge n.
        if (!ok_ || n > end_ - pos_ || (n && !file_.read(out, n))) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    bool skip(uint64_t n) {
        if (!ok_ || n > end_ - pos_ || !file_.seek(pos_ + n)) {
            ok_ = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    uint8_t u8() {
        uint8_t b = 0;
        bytes(&b, 1);
        return b;
    }
    uint16_t u16() {
        uint8_t b[2] = {};
        bytes(b, 2);
        return Be16(b);
    }
    uint32_t u24() {
        uint8_t b[3] = {};
        bytes(b, 3);
        return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
    }
    uint32_t u32() {
        uint8_t b[4] = {};
        bytes(b, 4);
        return Be32(b);
    }
    uint64_t u64() {
        uint8_t b[8] = {};
        bytes(b, 8);
        return Be64(b);
    }

private:
    Mp4File& file_;
    uint64_t pos_;
    uint64_t end_;
    bool ok_ = false;
};

// Allocation that reports failure instead of throwing.
template <class T>
bool TryResize(std::vector<T>& v, size_t n) {
    // resize throws length_error for a count above max_size() and bad_alloc when memory runs out.
    try {
        v.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
