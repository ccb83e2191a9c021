#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "FlvBuilder.h"
#include "player/rtmp/RtmpSession.h"

// Open results for the relay's two refusals; every other failure is an ordinary FFmpeg error.
constexpr int kLiveErrUsageLimit = -1414352120;   // 0xABB2B308: usage limit reached
constexpr int kLiveErrServerError = -1380275192;  // 0xADBAAC08: the relay can't serve the stream
// Media type number of the GPS stream (FFmpeg's own types end at 4).
constexpr int kMediaTypeGps = 5;

// One packet of the live stream: an FFmpeg packet of one of format()'s streams, or a GPS
// sample. Packets come in the order the relay sent them.
struct LivePacket {
    enum class Kind { None, Media, Gps };
    Kind kind = Kind::None;
    int streamIndex = -1;  // media: the stream's index; GPS: -1 (its media type is kMediaTypeGps)
    AVPacket* packet = nullptr;  // media only; owned by the LivePacket
    GpsPacket gps;               // GPS only

    LivePacket();
    ~LivePacket();
    LivePacket(const LivePacket&) = delete;
    LivePacket& operator=(const LivePacket&) = delete;
};

// A camera's live stream (rtmps play) read through FFmpeg's FLV reader: our RTMP session
// produces FLV data behind a custom I/O context. One thread uses it; the interrupt callback
// may be flipped from any thread and ends a blocked open or read at once.
class LiveSource {
public:
    LiveSource();
    ~LiveSource();
    LiveSource(const LiveSource&) = delete;
    LiveSource& operator=(const LiveSource&) = delete;

    // Connects, plays, opens the FLV reader and reads the stream information. 0, or
    // kLiveErrUsageLimit / kLiveErrServerError for the relay's refusals, AVERROR_EXIT when
    // interrupted, AVERROR_STREAM_NOT_FOUND when the camera is offline, another AVERROR.
    int Open(const std::string& url, const AVIOInterruptCB& interrupt);
    AVFormatContext* format() const { return format_; }
    // The next packet: 0, AVERROR_EOF when the relay ended the stream, AVERROR_EXIT when
    // interrupted, another negative value when the connection failed.
    int Read(LivePacket& out);
    void Close();

    // The session under the reader (for its state; not to be driven directly).
    const RtmpSession& session() const { return *session_; }

private:
    static int ReadCallback(void* opaque, uint8_t* buffer, int size);
    int Fill(uint8_t* buffer, int size);
    bool Interrupted() const;

    std::unique_ptr<RtmpSession> session_;
    AVIOInterruptCB interrupt_{nullptr, nullptr};
    FlvBuilder flv_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVPacket* held_ = nullptr;  // read ahead to compare its position with queued GPS samples
    bool holding_ = false;
    struct QueuedGps {
        uint64_t offset;  // where in the FLV stream the sample arrived
        GpsPacket gps;
    };
    std::deque<QueuedGps> gps_;
};
