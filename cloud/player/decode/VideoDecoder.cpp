/*
 * Turns compressed video packets into 4:2:0 pictures. Decode passes each frame that FrameDecoder
 * yields to ToPicture, which takes a buffer from Recycled and fills it by copying planes or
 * through a swscale context. That context is kept between frames and rebuilt when the size or
 * pixel format changes. ToPicture needs no open decoder, so it also serves frames decoded
 * elsewhere.
 */
#include "VideoDecoder.h"

#include "settings/Settings.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

constexpr size_t kPoolSize = 4;

bool Is420(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

}  // namespace

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

int VideoDecoder::Open(const AVCodecParameters* params) {
    Close();
    // Live pictures are shown as they arrive: no reordering delay beyond what the stream needs.
    return frames_.Open(params, AV_CODEC_FLAG_LOW_DELAY);
}

void VideoDecoder::Close() {
    frames_.Close();
    sws_.reset();
    swsFormat_ = -1;
}

void VideoDecoder::Flush() {
    frames_.Flush();
}

PicturePtr VideoDecoder::Decode(const AVPacket* packet) {
    PicturePtr newest;
    frames_.Decode(packet, [&](const AVFrame* frame) {
        // If one packet releases three frames, all are converted but only the last success is
        // returned; a failed conversion leaves the earlier picture in place.
        if (PicturePtr p = ToPicture(frame))
            newest = std::move(p);
    });
    return newest;
}

std::shared_ptr<Picture> VideoDecoder::Recycled(int width, int height) {
    const size_t bytes = Picture::BytesFor(width, height);
    for (auto& p : pool_) {
        // A count of 1 means only the pool still holds the picture, so refilling it can't change
        // one that is being shown.
        if (p.use_count() == 1) {
            p->width = width;
            p->height = height;
            p->data.resize(bytes);
            return p;
        }
    }
    auto p = std::make_shared<Picture>();
    p->width = width;
    p->height = height;
    p->data.resize(bytes);
    // With four pictures pooled and all in use, a fifth is made outside the pool and freed with
    // its last holder.
    if (pool_.size() < kPoolSize)
        pool_.push_back(p);
    return p;
}

PicturePtr VideoDecoder::ToPicture(const AVFrame* frame) {
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0 || !frame->data[0])
        return nullptr;
    std::shared_ptr<Picture> pic = Recycled(w, h);
    const int cw = pic->chromaWidth(), ch = pic->chromaHeight();
    if (Is420(frame->format)) {
        av_image_copy_plane(pic->y(), w, frame->data[0], frame->linesize[0], w, h);
        av_image_copy_plane(pic->u(), cw, frame->data[1], frame->linesize[1], cw, ch);
        av_image_copy_plane(pic->v(), cw, frame->data[2], frame->linesize[2], cw, ch);
        return pic;
    }
    if (!sws_ || swsWidth_ != w || swsHeight_ != h || swsFormat_ != frame->format) {
        sws_.reset(sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), w, h,
                                  AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        swsWidth_ = w;
        swsHeight_ = h;
        swsFormat_ = frame->format;
        // Size and format are stored even on failure, but the null sws_ makes the next frame try
        // again.
        if (!sws_) {
            Trace("CDispWnd::Decode", __LINE__, "no conversion from pixel format %d\n",
                  frame->format);
            return nullptr;
        }
    }
    uint8_t* dst[4] = {pic->y(), pic->u(), pic->v(), nullptr};
    const int dstStride[4] = {w, cw, cw, 0};
    if (sws_scale(sws_.get(), frame->data, frame->linesize, 0, h, dst, dstStride) <= 0)
        return nullptr;
    return pic;
}
