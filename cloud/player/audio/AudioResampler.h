#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "SoundQueue.h"

struct AVFrame;
struct SwrContext;

// Turns decoded audio frames into the device's format with libswresample. Owned and used by
// the decoding thread only. Rebuilds its converter when the input or the target format changes.
class AudioResampler {
public:
    AudioResampler();
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // Converts frame into out (replaced) as signed 16-bit interleaved samples of target.
    // The byte count (0 while the converter still holds the samples back), or -1 when the frame
    // or the target is unusable or the converter can't be made or fails (traced once per format;
    // out is then empty).
    int Convert(const AVFrame* frame, const SoundFormat& target, std::vector<uint8_t>& out);
    // Forgets the converter and the samples it holds back (after a seek or a device change).
    void Reset();

private:
    struct Deleter {
        void operator()(SwrContext* s) const;
    };
    // What a converter is built for: the frame's rate, sample format, channel count and layout
    // (frames without a usable layout count as the default layout of their channel count), and
    // the target.
    struct Key {
        int inRate = 0, inFormat = -1, inChannels = 0;
        uint64_t inLayoutMask = 0;
        SoundFormat target;
        bool operator==(const Key&) const = default;
    };
    bool Rebuild(const Key& key);

    std::unique_ptr<SwrContext, Deleter> swr_;
    Key key_;        // what swr_ was built for; meaningless while swr_ is null
    Key failedKey_;  // the last key that could not be built, traced once
    bool hasFailed_ = false;
    bool convertFailTraced_ = false;  // swr_convert failed with swr_; reset on rebuild
};
