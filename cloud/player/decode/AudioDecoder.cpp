#include "AudioDecoder.h"

#include "settings/Settings.h"

int AudioDecoder::Open(const AVCodecParameters* params) {
    Close();
    const AVCodec* decoder = avcodec_find_decoder(params->codec_id);
    if (!decoder)
        return AVERROR_DECODER_NOT_FOUND;
    ff::CodecPointer codec(avcodec_alloc_context3(decoder));
    if (!codec)
        return AVERROR(ENOMEM);
    int r = avcodec_parameters_to_context(codec.get(), params);
    if (r < 0)
        return r;
    r = avcodec_open2(codec.get(), decoder, nullptr);
    if (r < 0)
        return r;
    frame_ = ff::MakeFrame();
    if (!frame_)
        return AVERROR(ENOMEM);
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
        onFrame(frame_.get());
        av_frame_unref(frame_.get());
    }
    return frames;
}
