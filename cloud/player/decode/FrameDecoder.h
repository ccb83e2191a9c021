#pragma once

#include <functional>

#include "FfmpegPtr.h"

// One stream's decoder: packets in, frames out. Owned and used by one thread (the player's read
// thread). Failures are traced under the given function name and text, and the packet skipped.
class FrameDecoder {
public:
    FrameDecoder(const char* traceFunction, const char* failureText)
        : traceFunction_(traceFunction), failureText_(failureText) {}

    // 0, or an AVERROR when no decoder fits or it does not open. flags are added to the
    // context's own (AV_CODEC_FLAG_LOW_DELAY, ...).
    // threads > 1 decodes that many frames at once (more delay, for recordings only).
    int Open(const AVCodecParameters* params, int flags = 0, int threads = 1);
    void Close();
    bool IsOpen() const { return codec_ != nullptr; }
    // Forgets what the decoder holds back, after a jump in the stream.
    void Flush();
    // While on, frames no other frame refers to are not decoded at all (pictures before a seek
    // target that nobody will see).
    void SkipUnreferenced(bool on);

    // Feeds one packet; onFrame sees every frame that came out. The number of frames.
    int Decode(const AVPacket* packet, const std::function<void(const AVFrame*)>& onFrame);

    const AVCodecContext* codec() const { return codec_.get(); }

private:
    const char* traceFunction_;
    const char* failureText_;
    ff::CodecPointer codec_;
    ff::FramePointer frame_;
};

// The sound decoder: frames as the resampler takes them.
class AudioDecoder : public FrameDecoder {
public:
    AudioDecoder() : FrameDecoder("CDispWnd::AudPlay", "Audio Decoding Failed.\n") {}

    int sampleRate() const { return codec() ? codec()->sample_rate : 0; }
    int channels() const { return codec() ? codec()->ch_layout.nb_channels : 0; }
};
