#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "mp4/Mp4File.h"

// A file held in memory, for fuzzing without touching the disk. Writes past the end extend it.
class MemoryMp4File : public Mp4File {
public:
    explicit MemoryMp4File(std::vector<uint8_t> data) : data_(std::move(data)) {}
    bool read(void* out, size_t n) override {
        if (pos_ > data_.size() || n > data_.size() - pos_)
            return false;
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool write(const void* in, size_t n) override {
        // Recovery never writes far past the end; anything else is a bug worth a crash report.
        if (pos_ + n > data_.size() + (64u << 20))
            __builtin_trap();
        if (pos_ + n > data_.size())
            data_.resize(pos_ + n);
        std::memcpy(data_.data() + pos_, in, n);
        pos_ += n;
        return true;
    }
    bool seek(uint64_t p) override {
        pos_ = p;
        return true;
    }
    bool flush() override { return true; }
    bool size(uint64_t& l) override {
        l = data_.size();
        return true;
    }
    const std::vector<uint8_t>& data() const { return data_; }

private:
    std::vector<uint8_t> data_;
    uint64_t pos_ = 0;
};
