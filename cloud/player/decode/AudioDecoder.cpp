/*
 * Turns the compressed sound packets of one stream into frames for a callback. Open has to succeed
 * first; until then, and after Close, Decode returns 0.
 */
#include "AudioDecoder.h"

#include "settings/Settings.h"

int AudioDecoder::Open(const AVCodecParameters* params) {
    Close();
    int error = 0;
    ff::CodecPointer codec = ff::OpenDecoder(params, 0, &error);
    if (!codec)
        return error;
    frame_ = ff::MakeFrame();
    if (!frame_)
        return AVERROR(ENOMEM);
    // Set last, once the frame exists too, so an open decoder has both.
    codec_ = std::move(codec);
    return 0;
}

void AudioDecoder::Close() {
    codec_.reset();
    frame_.reset();
}

int AudioDecoder::Decode(const AVPacket* packet,
                         const std::function<void(const AVFrame*)>& onFrame) {
    if (!codec_)
        return 0;
    int r = avcodec_send_packet(codec_.get(), packet);
    if (r < 0 && r != AVERROR(EAGAIN)) {
        Trace("CDispWnd::AudPlay", __LINE__, "Audio Decoding Failed.\n");
        return 0;
    }
    int frames = 0;
    while (true) {
        r = avcodec_receive_frame(codec_.get(), frame_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0) {
            Trace("CDispWnd::AudPlay", __LINE__, "Audio Decoding Failed.\n");
            break;
        }
        ++frames;
        // The same frame is emptied and refilled each round, so the callback must copy or
        // reference what it wants to keep.
        onFrame(frame_.get());
        av_frame_unref(frame_.get());
    }
    return frames;
}
