#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Owning handles for FFmpeg's objects, so every early return frees what was made.
namespace ff {

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FormatDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

using CodecPointer = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePointer = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPointer = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPointer = std::unique_ptr<SwsContext, SwsDeleter>;
using FormatPointer = std::unique_ptr<AVFormatContext, FormatDeleter>;

// A decoder for a stream's parameters, opened; flags are added to the context's own (for example
// AV_CODEC_FLAG_LOW_DELAY). Null with *error set when none fits or it does not open.
inline CodecPointer OpenDecoder(const AVCodecParameters* params, int flags, int* error,
                                int threads = 1) {
    const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder) {
        *error = AVERROR_DECODER_NOT_FOUND;
        return nullptr;
    }
    CodecPointer codec(avcodec_alloc_context3(decoder));
    if (!codec) {
        *error = AVERROR(ENOMEM);
        return nullptr;
    }
    int r = avcodec_parameters_to_context(codec.get(), params);
    if (r >= 0) {
        codec->flags |= flags;
        codec->thread_count = threads > 1 ? threads : 1;
        r = avcodec_open2(codec.get(), decoder, nullptr);
    }
    *error = r < 0 ? r : 0;
    return r < 0 ? nullptr : std::move(codec);
}

inline FramePointer MakeFrame() {
    return FramePointer(av_frame_alloc());
}
inline PacketPointer MakePacket() {
    return PacketPointer(av_packet_alloc());
}

}  // namespace ff
