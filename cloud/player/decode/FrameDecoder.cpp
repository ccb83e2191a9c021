/*
 * Wraps FFmpeg's send and receive calls, so that one packet can yield no frame, one or several,
 * each lent to a callback. Open builds the codec context and the single frame Decode reuses;
 * without a codec, Flush, SkipUnreferenced and Decode do nothing.
 */
#include "FrameDecoder.h"

#include "settings/Settings.h"

int FrameDecoder::Open(const AVCodecParameters* params, int flags, int threads) {
    Close();
    int error = 0;
    ff::CodecPointer codec = ff::OpenDecoder(params, flags, &error, threads);
    if (!codec)
        return error;
    frame_ = ff::MakeFrame();
    if (!frame_)
        return AVERROR(ENOMEM);
    // Set last, so IsOpen() stays false when the frame could not be allocated.
    codec_ = std::move(codec);
    return 0;
}

void FrameDecoder::Close() {
    codec_.reset();
    frame_.reset();
}

void FrameDecoder::Flush() {
    if (codec_)
        avcodec_flush_buffers(codec_.get());
}

void FrameDecoder::SkipUnreferenced(bool on) {
    if (codec_)
        codec_->skip_frame = on ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

int FrameDecoder::Decode(const AVPacket* packet,
                         const std::function<void(const AVFrame*)>& onFrame) {
    if (!codec_)
        return 0;
    // A null packet starts draining: the loop below hands out the held-back frames until
    // AVERROR_EOF, and only Flush makes the decoder take packets again.
    int r = avcodec_send_packet(codec_.get(), packet);
    if (r < 0 && r != AVERROR(EAGAIN)) {
        Trace(traceFunction_, __LINE__, "%s", failureText_);
        return 0;
    }
    int frames = 0;
    while (true) {
        r = avcodec_receive_frame(codec_.get(), frame_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            Trace(traceFunction_, __LINE__, "%s", failureText_);
            break;
        }
        ++frames;
        onFrame(frame_.get());
        av_frame_unref(frame_.get());
    }
    return frames;
}
