#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "VoiceChimes.h"

struct SwrContext;

// Turns what the capture device gives into the voice's buffers: 8 kHz mono signed 16-bit, cut
// into 1,024-byte pieces. A device that gives that format directly is only cut; any other rate,
// channel count or sample format goes through libswresample first.
class MicConverter {
public:
    // Sample formats of the device, as Qt Multimedia names them.
    enum class Sample { UInt8, Int16, Int32, Float };

    MicConverter();
    ~MicConverter();
    MicConverter(const MicConverter&) = delete;
    MicConverter& operator=(const MicConverter&) = delete;

    // false when the format is unusable or the converter can't be made (traced).
    bool Setup(int rate, int channels, Sample sample);
    bool direct() const { return direct_; }
    // Appends the complete buffers that the device bytes make to out; a part buffer waits for
    // the next call. false when the converter fails.
    bool Push(const uint8_t* data, size_t size, std::vector<MicBuffer>& out);

private:
    struct Deleter {
        void operator()(SwrContext* s) const;
    };
    bool Cut(const uint8_t* data, size_t size, std::vector<MicBuffer>& out);

    std::unique_ptr<SwrContext, Deleter> swr_;
    bool direct_ = false;
    int frameBytes_ = 0;           // one frame of the device (all channels)
    std::vector<uint8_t> partIn_;  // a device frame split between two calls
    std::vector<uint8_t> converted_;
    MicBuffer part_{};
    size_t partSize_ = 0;
};
