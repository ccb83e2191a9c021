#pragma once

#include <functional>

#include "FfmpegPtr.h"

// The audio decoder of one stream. Owned and used by one thread (the player's read thread).
class AudioDecoder {
public:
    // 0, or an AVERROR when no decoder fits or it does not open.
    int Open(const AVCodecParameters* params);
    void Close();
    bool IsOpen() const { return codec_ != nullptr; }

    // Feeds one packet; onFrame sees every frame that came out. Errors are traced and the packet
    // skipped. The number of frames.
    int Decode(const AVPacket* packet, const std::function<void(const AVFrame*)>& onFrame);

    int sampleRate() const { return codec_ ? codec_->sample_rate : 0; }
    int channels() const { return codec_ ? codec_->ch_layout.nb_channels : 0; }

private:
    ff::CodecPointer codec_;
    ff::FramePointer frame_;
};
