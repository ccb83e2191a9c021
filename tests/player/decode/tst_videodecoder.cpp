// From FFmpeg's frames to our pictures: sizes from each frame (odd ones included), strides
// dropped, other 4:2:0 and 4:2:2 layouts converted, and a picture still held never reused.
#include <gtest/gtest.h>

#include "player/decode/VideoDecoder.h"

namespace {

// A frame whose every sample of a plane is (plane base + row + column) & 0xFF.
ff::FramePointer MakeTestFrame(int width, int height, AVPixelFormat format) {
    ff::FramePointer f = ff::MakeFrame();
    f->width = width;
    f->height = height;
    f->format = format;
    if (width > 0 && height > 0) {
        EXPECT_EQ(av_frame_get_buffer(f.get(), 64), 0);
        const int chromaRows = format == AV_PIX_FMT_YUV422P ? height : (height + 1) / 2;
        const int rows[3] = {height, chromaRows, chromaRows};
        const int cols[3] = {width, (width + 1) / 2, (width + 1) / 2};
        for (int p = 0; p < 3; ++p) {
            for (int r = 0; r < rows[p]; ++r) {
                for (int c = 0; c < cols[p]; ++c)
                    f->data[p][r * f->linesize[p] + c] = uint8_t(p * 70 + r + c);
            }
        }
    }
    return f;
}

TEST(VideoDecoder, PicturesTakeTheirSizeFromEachFrame) {
    const struct {
        const char* name;
        int width, height;
        AVPixelFormat format;
        bool exact;  // planes copied as they are (else converted: only sizes are checked)
    } cases[] = {
        {"1080p", 1920, 1080, AV_PIX_FMT_YUV420P, true},
        {"smaller after it", 320, 180, AV_PIX_FMT_YUV420P, true},
        {"odd size", 321, 241, AV_PIX_FMT_YUV420P, true},
        {"full range 4:2:0", 64, 48, AV_PIX_FMT_YUVJ420P, true},
        {"4:2:2 converted", 64, 48, AV_PIX_FMT_YUV422P, false},
    };
    VideoDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ff::FramePointer frame = MakeTestFrame(c.width, c.height, c.format);
        ASSERT_GT(frame->linesize[0], 0);
        const PicturePtr p = decoder.ToPicture(frame.get());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, c.height);
        ASSERT_TRUE(p->valid());
        EXPECT_EQ(p->data.size(), Picture::BytesFor(c.width, c.height));
        const int cw = p->chromaWidth(), ch = p->chromaHeight();
        if (c.exact) {
            // Last sample of each plane, where a stride mix-up or a short chroma row shows.
            EXPECT_EQ(p->y()[(c.height - 1) * c.width + c.width - 1],
                      uint8_t(c.height - 1 + c.width - 1));
            EXPECT_EQ(p->u()[(ch - 1) * cw + cw - 1], uint8_t(70 + ch - 1 + cw - 1));
            EXPECT_EQ(p->v()[(ch - 1) * cw + cw - 1], uint8_t(140 + ch - 1 + cw - 1));
        } else {
            EXPECT_NEAR(p->y()[5 * c.width + 7], 12, 2);
        }
    }
    const ff::FramePointer empty = MakeTestFrame(0, 0, AV_PIX_FMT_YUV420P);
    EXPECT_FALSE(decoder.ToPicture(empty.get()));
}

TEST(VideoDecoder, APictureStillHeldIsNeverRefilled) {
    VideoDecoder decoder;
    const ff::FramePointer a = MakeTestFrame(32, 16, AV_PIX_FMT_YUV420P);
    const PicturePtr held = decoder.ToPicture(a.get());
    ASSERT_TRUE(held);
    const std::vector<uint8_t> before = held->data;
    for (int i = 0; i < 10; ++i) {
        const ff::FramePointer b = MakeTestFrame(48, 32, AV_PIX_FMT_YUV420P);
        const PicturePtr next = decoder.ToPicture(b.get());
        ASSERT_TRUE(next);
        EXPECT_NE(next.get(), held.get());
    }
    EXPECT_EQ(held->width, 32);
    EXPECT_EQ(held->data, before);
}

}  // namespace
