#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "player/livesource/LiveSource.h"

// What the player opens: one back end per kind of address behind one small interface. Owned
// and used by the player's read thread; the interrupt callback may fire from any thread.
class StreamSource {
public:
    virtual ~StreamSource() = default;

    // 0, or a negative error (the relay's refusals as kLiveErrUsageLimit / kLiveErrServerError,
    // AVERROR_EXIT when interrupted, AVERROR_STREAM_NOT_FOUND for an offline camera).
    virtual int Open(const std::string& address, const AVIOInterruptCB& interrupt) = 0;
    // The opened container, its stream information read.
    virtual AVFormatContext* format() const = 0;
    // The next media packet or GPS sample: 0, AVERROR_EOF at the end, AVERROR_EXIT when
    // interrupted, another negative value when the connection failed.
    virtual int Read(LivePacket& out) = 0;
    virtual void Close() = 0;
};

// A camera's live stream over RTMPS.
std::unique_ptr<StreamSource> MakeLiveStreamSource();

// The address as it may appear in the trace log: tokens and passwords masked.
std::string MaskSourceAddress(std::string_view address);
