/*
 * Reads a relay's live stream through FFmpeg. Open connects the RTMP session and then lets the FLV
 * reader pull bytes through ReadCallback and Fill, which turn session messages into FLV data on
 * demand. GPS samples met on the way are queued with their stream offset. Read keeps one media
 * packet in hand and compares its position with the queue, so that both kinds leave in arrival
 * order. Close takes it all down and also runs at the start of Open.
 */
#include "LiveSource.h"

#include "player/rtmp/RtmpLog.h"

namespace {

constexpr int kIoBufferSize = 64 * 1024;
// Samples the reader has not asked for yet; one a second normally, so this is minutes' worth.
constexpr size_t kMaxQueuedGps = 256;
// How much of the stream the reader looks at to find its streams when one announced is missing.
constexpr int kMaxAnalyzeSeconds = 3;

}  // namespace

LivePacket::LivePacket() = default;

LivePacket::~LivePacket() {
    av_packet_free(&packet);
}

LiveSource::LiveSource() = default;

LiveSource::~LiveSource() {
    Close();
}

bool LiveSource::Interrupted() const {
    return interrupt_.callback && interrupt_.callback(interrupt_.opaque);
}

// A failed Open leaves what it built for Close or the next Open to free. held_ is allocated last,
// so Read refuses with EINVAL until everything before it has worked.
int LiveSource::Open(const std::string& url, const AVIOInterruptCB& interrupt) {
    const char* tag = "LiveSource::Open";
    Close();
    interrupt_ = interrupt;
    session_ = std::make_unique<RtmpSession>();
    session_->SetInterrupt([this] { return Interrupted(); });
    if (!session_->SetupUrl(url))
        return AVERROR(EINVAL);
    if (!session_->Connect()) {
        if (session_->Interrupted())
            return AVERROR_EXIT;
        switch (session_->Refusal()) {
            case RtmpRefusal::UsageLimit:
                RtmpTrace(tag, __LINE__, "Usage limit reached: %s\n",
                          session_->maskedUrl().c_str());
                return kLiveErrUsageLimit;
            case RtmpRefusal::ServerError:
                RtmpTrace(tag, __LINE__, "Relay server error: %s\n", session_->maskedUrl().c_str());
                return kLiveErrServerError;
            case RtmpRefusal::None:
                break;
        }
        return session_->ErrorCode() == kRtmpErrRejected ? AVERROR(ECONNREFUSED) : AVERROR(EIO);
    }
    if (!session_->ConnectStream()) {
        if (session_->Interrupted())
            return AVERROR_EXIT;
        return session_->ErrorCode() == kRtmpErrStreamNotFound ? AVERROR_STREAM_NOT_FOUND
                                                               : AVERROR(EIO);
    }

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return AVERROR(ENOMEM);
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &LiveSource::ReadCallback, nullptr,
                             nullptr);
    if (!io_) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    io_->seekable = 0;
    format_ = avformat_alloc_context();
    if (!format_)
        return AVERROR(ENOMEM);
    // With pb set beforehand, FFmpeg reads through it and needs no address; closing the input then
    // leaves io_ for Close to free.
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->interrupt_callback = interrupt_;
    // Frame rate guessing would hold the first picture back by a second of video.
    format_->fps_probe_size = 0;
    // The FLV header announces sound and picture whatever the camera sends; without a limit the
    // reader would wait 90 s of stream for a sound stream that never comes.
    format_->max_analyze_duration = kMaxAnalyzeSeconds * AV_TIME_BASE;
    const AVInputFormat* flv = av_find_input_format("flv");
    int r = avformat_open_input(&format_, nullptr, flv, nullptr);
    if (r < 0) {
        RtmpTrace(tag, __LINE__, "FLV reader refused %s: %d\n", session_->maskedUrl().c_str(), r);
        format_ = nullptr;  // freed by the failed open
        return Interrupted() ? AVERROR_EXIT : r;
    }
    r = avformat_find_stream_info(format_, nullptr);
    if (r < 0)
        return Interrupted() ? AVERROR_EXIT : r;
    held_ = av_packet_alloc();
    return held_ ? 0 : AVERROR(ENOMEM);
}

int LiveSource::ReadCallback(void* opaque, uint8_t* buffer, int size) {
    return static_cast<LiveSource*>(opaque)->Fill(buffer, size);
}

int LiveSource::Fill(uint8_t* buffer, int size) {
    while (flv_.available() == 0) {
        if (Interrupted())
            return AVERROR_EXIT;
        // Reached only with no bytes left, so what was built before the relay ended the stream is
        // delivered first.
        if (session_->StreamEnded())
            return AVERROR_EOF;
        RtmpPacket packet;
        if (!session_->ReadPacket(packet)) {
            if (session_->Interrupted())
                return AVERROR_EXIT;
            return session_->StreamEnded() ? AVERROR_EOF : AVERROR(EIO);
        }
        if (!session_->HandlePacket(packet))
            continue;
        GpsPacket gps;
        if (flv_.Add(packet, gps) == FlvBuilder::Kind::Gps) {
            if (gps_.size() >= kMaxQueuedGps) {
                RtmpTrace("LiveSource::Fill", __LINE__, "GPS sample at %u ms dropped: queue full\n",
                          gps_.front().gps.timestampMs);
                gps_.pop_front();
            }
            // The offset is where the next media tag will start. A sample queued at 5000 thus
            // comes after the packets of tags below 5000 and before the one starting there.
            gps_.push_back({flv_.writeOffset(), gps});
        }
    }
    return static_cast<int>(flv_.Take(buffer, static_cast<size_t>(size)));
}

int LiveSource::Read(LivePacket& out) {
    out.kind = LivePacket::Kind::None;
    out.streamIndex = -1;
    if (!format_ || !held_)
        return AVERROR(EINVAL);
    if (!holding_) {
        const int r = av_read_frame(format_, held_);
        if (r < 0) {
            // At the end or on an error the queued samples go out first, one per call; the error
            // is returned once the queue is empty.
            if (gps_.empty())
                return r;
        } else {
            holding_ = true;
        }
    }
    // A packet without a position can't be compared, so waiting samples go before it. The packet
    // stays in held_ for a later call.
    if (!gps_.empty() &&
        (!holding_ || held_->pos < 0 || gps_.front().offset <= static_cast<uint64_t>(held_->pos))) {
        out.kind = LivePacket::Kind::Gps;
        out.gps = gps_.front().gps;
        gps_.pop_front();
        return 0;
    }
    if (!out.packet)
        out.packet = av_packet_alloc();
    if (!out.packet)
        return AVERROR(ENOMEM);
    // Moving into a packet that still holds data would leak it, so the caller's previous packet is
    // released here; its contents last until the next media packet is read into out.
    av_packet_unref(out.packet);
    av_packet_move_ref(out.packet, held_);
    holding_ = false;
    out.kind = LivePacket::Kind::Media;
    out.streamIndex = out.packet->stream_index;
    return 0;
}

void LiveSource::Close() {
    // The reader goes first, as it still points at io_, whose callback uses session_ and flv_.
    if (format_)
        avformat_close_input(&format_);
    if (io_) {
        // FFmpeg may have replaced the buffer Open allocated, so the current one is freed through
        // io_.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    av_packet_free(&held_);
    holding_ = false;
    gps_.clear();
    if (session_)
        session_->Close();
    session_.reset();
    // A new connection starts again with an FLV header and offset 0, from which the positions of
    // its packets count.
    flv_ = FlvBuilder();
}
