/*
 * A bounded first-in, first-out store of 16-bit sound, filled by Push and drained by Pop under
 * mutex_. It takes and gives sound only while a valid format is set, always in whole frames. When
 * full it discards the oldest sound, so a slow reader loses old sound and delay stays bounded.
 */
#include "SoundQueue.h"

#include <algorithm>
#include <cstring>

namespace {

size_t FrameBytes(const SoundFormat& format) {
    return static_cast<size_t>(format.channels) * 2;
}

}  // namespace

SoundQueue::SoundQueue(size_t maxBytes) : maxBytes_(maxBytes) {}

void SoundQueue::SetFormat(SoundFormat format) {
    std::lock_guard lock(mutex_);
    if (format == format_) {
        return;
    }
    // Bytes queued for the old format would play at the wrong rate or channel count, so they go.
    format_ = format;
    blocks_.clear();
    frontOffset_ = 0;
    size_ = 0;
}

SoundFormat SoundQueue::Format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

void SoundQueue::Push(const uint8_t* data, size_t size) {
    Push(data, size, SoundFormat{});
}

void SoundQueue::Push(const uint8_t* data, size_t size, const SoundFormat& madeFor) {
    bool refilled = false;
    {
        std::lock_guard lock(mutex_);
        if (!format_.valid() || !data) {
            return;
        }
        // Rejects sound converted before a format change; a madeFor that isn't valid skips this
        // check.
        if (madeFor.valid() && !(madeFor == format_)) {
            dropped_ += size;
            return;
        }
        const size_t frame = FrameBytes(format_);
        dropped_ += size % frame;
        size -= size % frame;
        // Rounded down to whole frames: with 4-byte frames, a limit of 10 gives 8.
        const size_t capacity = maxBytes_ - maxBytes_ % frame;
        if (size == 0 || capacity == 0) {
            dropped_ += size;
            return;
        }
        if (size > capacity) {
            // Only the newest sound is worth playing; everything queued before it goes too.
            dropped_ += size - capacity;
            data += size - capacity;
            size = capacity;
        }
        // Drops whole blocks, counting only their unread part. With capacity 1000 and 700 bytes
        // left, 300 of them in the front block, pushing 400 drops that block and leaves 800.
        while (!blocks_.empty() && size_ + size > capacity) {
            const size_t left = blocks_.front().size() - frontOffset_;
            dropped_ += left;
            size_ -= left;
            blocks_.pop_front();
            frontOffset_ = 0;
        }
        refilled = size_ == 0;
        blocks_.emplace_back(data, data + size);
        size_ += size;
    }
    if (refilled) {
        // mutex_ is already released, so the hook may call the queue.
        std::lock_guard hookLock(hookMutex_);
        if (refillHook_) {
            refillHook_();
        }
    }
}

size_t SoundQueue::Pop(uint8_t* out, size_t max) {
    std::lock_guard lock(mutex_);
    if (!format_.valid() || !out) {
        return 0;
    }
    const size_t frame = FrameBytes(format_);
    // Blocks hold whole frames and are consumed in whole frames, so any whole-frame count of
    // bytes ends on a frame boundary.
    size_t want = std::min(max - max % frame, size_);
    size_t copied = 0;
    while (want > 0) {
        const std::vector<uint8_t>& block = blocks_.front();
        const size_t n = std::min(want, block.size() - frontOffset_);
        std::memcpy(out + copied, block.data() + frontOffset_, n);
        copied += n;
        want -= n;
        frontOffset_ += n;
        if (frontOffset_ == block.size()) {
            blocks_.pop_front();
            frontOffset_ = 0;
        }
    }
    size_ -= copied;
    return copied;
}

// Keeps the format and leaves dropped_ unchanged.
void SoundQueue::Clear() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
    frontOffset_ = 0;
    size_ = 0;
}

// Waits for a running hook to finish, so afterwards the old hook's target can be destroyed.
void SoundQueue::SetRefillHook(std::function<void()> hook) {
    std::lock_guard hookLock(hookMutex_);
    refillHook_ = std::move(hook);
}

size_t SoundQueue::Size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

uint64_t SoundQueue::DroppedBytes() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}
