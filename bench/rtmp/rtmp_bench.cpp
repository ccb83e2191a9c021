// Opens a live stream with our RTMP client and live media source and decodes up to the first
// picture of a key frame; prints the time that took. Run by bench/rtmp/run.sh.
//   tamsorin-rtmp-bench URL SETUP_INI
#include <chrono>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "player/livesource/LiveSource.h"
#include "settings/Settings.h"

// Exits with 2 on wrong usage and 1 when opening, finding video or decoding fails, so a time is
// printed only after a picture was decoded.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL SETUP_INI\n", argv[0]);
        return 2;
    }
    // Zero point of all three printed times; the settings and the connection set-up count towards
    // them.
    const auto start = std::chrono::steady_clock::now();
    App().settingsPath = QString::fromLocal8Bit(argv[2]);
    App().tracePath = QStringLiteral("/dev/null");

    LiveSource source;
    const int r = source.Open(argv[1], {nullptr, nullptr});
    if (r < 0) {
        std::fprintf(stderr, "open failed: %d\n", r);
        return 1;
    }
    const auto opened = std::chrono::steady_clock::now();
    AVFormatContext* fmt = source.format();
    const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        std::fprintf(stderr, "no video\n");
        return 1;
    }
    const AVCodec* codec = avcodec_find_decoder(fmt->streams[video]->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    // Must come before avcodec_open2: it hands over the stream's extradata, which a decoder may
    // need to read the packets.
    avcodec_parameters_to_context(dec, fmt->streams[video]->codecpar);
    if (avcodec_open2(dec, codec, nullptr) < 0)
        return 1;
    AVFrame* frame = av_frame_alloc();
    bool key = false;
    std::chrono::steady_clock::time_point keyAt;
    LivePacket p;
    for (;;) {
        if (source.Read(p) < 0) {
            std::fprintf(stderr, "stream ended before a picture\n");
            return 1;
        }
        // Other kinds of packet and other streams, such as sound, never reach the decoder.
        if (p.kind != LivePacket::Kind::Media || p.streamIndex != video)
            continue;
        // Only the first key frame sets the time; a later one, read while the decoder still holds
        // back its picture, leaves it alone.
        if (!key && (p.packet->flags & AV_PKT_FLAG_KEY)) {
            key = true;
            keyAt = std::chrono::steady_clock::now();
        }
        if (!key)
            continue;  // as the player does: nothing before the first key frame
        avcodec_send_packet(dec, p.packet);
        // The decoder may want more input before it gives a picture; any nonzero result just reads
        // the next packet.
        if (avcodec_receive_frame(dec, frame) == 0)
            break;
    }
    const auto ms = [&](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - start).count();
    };
    // The times are cumulative, not stages: open 100 and key frame read 250 mean 150 ms between
    // the two. The first one is taken here, after decoding.
    std::printf("first key frame %dx%d after %.1f ms (open %.1f, key frame read %.1f)\n",
                frame->width, frame->height, ms(std::chrono::steady_clock::now()), ms(opened),
                ms(keyAt));
    av_frame_free(&frame);
    avcodec_free_context(&dec);
    return 0;
}
