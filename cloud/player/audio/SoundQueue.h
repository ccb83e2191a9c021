#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// What the sound device was opened with: always signed 16-bit interleaved samples.
struct SoundFormat {
    int sampleRate = 0;  // 0 = no device open
    int channels = 0;
    bool valid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const SoundFormat&) const = default;
};

// Converted sound between the decoding thread and the device. Bounded: when full, the oldest
// blocks are dropped so a stalled device never grows memory and sound stays close to the picture.
// Thread-safe.
class SoundQueue {
public:
    explicit SoundQueue(size_t maxBytes = 256 * 1024);

    // The device's format (set by the output when it opens, cleared when it closes); the decoding
    // thread converts to it and pushes nothing while it is not valid(). A new format empties the
    // queue: what it holds was made for the old one.
    void SetFormat(SoundFormat format);
    SoundFormat Format() const;

    // Appends one block; drops whole blocks from the front until it fits. A block larger than the
    // whole queue keeps only its newest bytes (whole sample frames). Ignored while there is no
    // format, so sound that arrives after the device closed does not pile up; a partial sample
    // frame at the end is cut off.
    void Push(const uint8_t* data, size_t size);
    // The same, for sound converted to madeFor: dropped when the device has reopened with
    // another format since (the converter read the format before the device changed it).
    void Push(const uint8_t* data, size_t size, const SoundFormat& madeFor);
    // Copies up to max bytes (whole sample frames) into out; the count copied.
    size_t Pop(uint8_t* out, size_t max);
    void Clear();

    // Called on the pushing thread whenever a Push makes an empty queue non-empty: the device
    // stops pulling when it finds the queue empty and must be told to start again. The hook may
    // be replaced or removed ({}) at any time; once SetRefillHook returns, the old one is no
    // longer running and is never called again.
    void SetRefillHook(std::function<void()> hook);

    size_t Size() const;
    size_t MaxBytes() const { return maxBytes_; }
    uint64_t DroppedBytes() const;

private:
    mutable std::mutex mutex_;
    const size_t maxBytes_;
    SoundFormat format_;                       // Guarded by mutex_.
    std::deque<std::vector<uint8_t>> blocks_;  // Guarded by mutex_.
    size_t frontOffset_ = 0;                   // Guarded by mutex_: front bytes already popped
    size_t size_ = 0;                          // Guarded by mutex_.
    uint64_t dropped_ = 0;                     // Guarded by mutex_.
    std::mutex hookMutex_;                     // held while the hook runs or is replaced
    std::function<void()> refillHook_;         // Guarded by hookMutex_.
};
