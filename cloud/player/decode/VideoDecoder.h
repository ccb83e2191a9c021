#pragma once

#include <memory>
#include <vector>

#include "FfmpegPtr.h"
#include "FrameDecoder.h"
#include "player/present/Picture.h"

// The video decoder of one stream, and the step from FFmpeg's frame to our Picture. Owned and
// used by one thread (the player's read thread).
class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // 0, or an AVERROR when no decoder fits or it does not open.
    int Open(const AVCodecParameters* params);
    void Close();
    bool IsOpen() const { return frames_.IsOpen(); }

    // Feeds one packet and returns the newest picture it produced, null when none came out
    // (the decoder's delay, or a decoding error, which is traced and the packet skipped).
    PicturePtr Decode(const AVPacket* packet);
    // Forgets the pictures held back after a jump in the stream, so the next key frame decodes
    // cleanly without being fed again.
    void Flush();

    // Converts a decoded frame to a tightly packed 4:2:0 picture sized from the frame itself.
    // Null when the frame is empty or can't be converted.
    PicturePtr ToPicture(const AVFrame* frame);

private:
    std::shared_ptr<Picture> Recycled(int width, int height);

    FrameDecoder frames_{"CDispWnd::Decode", "Video Decoding Failed.\n"};
    ff::SwsPointer sws_;  // only for frames that are not already 4:2:0
    int swsWidth_ = 0, swsHeight_ = 0, swsFormat_ = -1;
    // Pictures handed out earlier; one nobody else holds any more is filled again instead of
    // allocating a new buffer for every frame.
    std::vector<std::shared_ptr<Picture>> pool_;
};
