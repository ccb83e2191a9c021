/*
 * Turns RTMP chunks into whole messages and messages into chunks. RtmpChunkReader keeps one Stream
 * per chunk stream id, because chunks of different messages may be interleaved and short headers
 * take the values they omit from the previous header of the same stream. ReadChunk takes exactly
 * one chunk from the source and reports whether it completed a message. RtmpWriteChunks keeps no
 * such state: the caller chooses a header form that fits what the receiver already knows.
 */
#include "RtmpChunk.h"

#include <algorithm>

namespace {

uint32_t Be24(const uint8_t* p) {
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void Put24(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    Put24(out, v);
}

}  // namespace

RtmpChunkReader::Result RtmpChunkReader::Fail(const char* why) {
    error_ = why;
    return kError;
}

// After kError the source may stand in the middle of a chunk, so reading on would take payload for
// headers.
RtmpChunkReader::Result RtmpChunkReader::ReadChunk(RtmpByteSource& source, RtmpPacket& out) {
    error_.clear();
    uint8_t b[11];
    if (!source.Read(b, 1))
        return kError;
    const uint8_t form = b[0] >> 6;
    uint32_t csid = b[0] & 0x3F;
    // The low six bits hold ids from 2 up; 0 and 1 announce one or two more bytes. Second byte
    // 0x0A gives 64 + 10 = 74; bytes 0x01 0x02 after a 1 give 64 + 1 + 512 = 577.
    if (csid == 0) {
        if (!source.Read(b, 1))
            return kError;
        csid = 64 + b[0];
    } else if (csid == 1) {
        if (!source.Read(b, 2))
            return kError;
        csid = 64 + b[0] + (uint32_t(b[1]) << 8);
    }

    auto it = streams_.find(csid);
    if (it == streams_.end()) {
        if (form != kHeaderFull)
            return Fail("chunk continues a stream that never had a full header");
        if (streams_.size() >= kRtmpMaxChunkStreams)
            return Fail("too many chunk streams");
        it = streams_.emplace(csid, Stream()).first;
    }
    Stream& s = it->second;

    static const int kHeaderBytes[4] = {11, 7, 3, 0};
    const int n = kHeaderBytes[form];
    if (n && !source.Read(b, n))
        return kError;
    if (form != kHeaderNone && s.inProgress)
        return Fail("new message header while a message is still incomplete");

    uint32_t stamp = 0;
    if (form != kHeaderNone) {
        stamp = Be24(b);
        // 0xFFFFFF means that the real value follows in four more bytes. The flag stays with the
        // stream because later form 3 chunks have no field that could tell.
        s.extended = stamp == 0xFFFFFF;
        if (form <= kHeaderMedium) {
            s.length = Be24(b + 3);
            s.type = b[6];
        }
        if (form == kHeaderFull)
            s.streamId =
                b[7] | (uint32_t(b[8]) << 8) | (uint32_t(b[9]) << 16) | (uint32_t(b[10]) << 24);
    }
    if (s.extended) {
        // Form 3 chunks of a stream with an extended time stamp repeat it.
        if (!source.Read(b, 4))
            return kError;
        if (form != kHeaderNone)
            stamp = Be32(b);
    }
    // Forms 1 and 2 carry a difference, and form 3 repeats the last one: a full header at 1000,
    // then a delta of 20, then a form 3 message give 1000, 1020 and 1040. Continuation chunks must
    // skip this block, or the time would advance with each chunk.
    if (!s.inProgress) {
        if (form == kHeaderFull) {
            // A form 3 message after a full header advances by that header's time stamp.
            s.timestamp = stamp;
            s.delta = stamp;
        } else {
            if (form != kHeaderNone)
                s.delta = stamp;
            s.timestamp += s.delta;
        }
        if (s.length > kRtmpMaxMessageSize)
            return Fail("message larger than allowed");
        s.body.clear();
        s.inProgress = true;
        s.firstForm = form;
    }

    // A 300-byte message at chunk size 128 arrives as 128, 128 and 44 bytes. An empty message has
    // want 0 and completes at once.
    const uint32_t want = std::min<uint32_t>(chunkSize_, s.length - uint32_t(s.body.size()));
    if (pendingBytes_ + want > kRtmpMaxPendingBytes)
        return Fail("too much data in incomplete messages");
    const size_t at = s.body.size();
    s.body.resize(at + want);
    if (want && !source.Read(s.body.data() + at, want)) {
        // Takes the unread space back, so the body again holds just the bytes counted in
        // pendingBytes_.
        s.body.resize(at);
        return kError;
    }
    pendingBytes_ += want;
    if (s.body.size() < s.length)
        return kPartial;

    // The finished body leaves the stream, so its bytes no longer count as pending.
    pendingBytes_ -= s.body.size();
    s.inProgress = false;
    out.headerType = s.firstForm;
    out.type = s.type;
    out.channel = csid;
    out.timestamp = s.timestamp;
    out.streamId = s.streamId;
    out.body = std::move(s.body);
    s.body = std::vector<uint8_t>();

    if (out.type == kRtmpSetChunkSize) {
        if (out.body.size() < 4)
            return Fail("short Set Chunk Size");
        const uint32_t size = Be32(out.body.data()) & 0x7FFFFFFF;
        if (size < 1)
            return Fail("chunk size 0");
        // Applies from the next chunk on, also to messages already begun on other streams.
        chunkSize_ = size;
    } else if (out.type == kRtmpAbort && out.body.size() >= 4) {
        auto other = streams_.find(Be32(out.body.data()));
        if (other != streams_.end() && other->second.inProgress) {
            // Without this the dropped bytes would count against the limit for as long as the
            // reader lives.
            pendingBytes_ -= other->second.body.size();
            other->second.body = std::vector<uint8_t>();
            other->second.inProgress = false;
        }
    }
    return kComplete;
}

// chunkSize must be at least 1, or the loop makes no progress. The time stamp is written as given,
// so with form 1 or 2 the receiver takes it as a delta.
void RtmpWriteChunks(const RtmpPacket& packet, uint32_t chunkSize, std::vector<uint8_t>& out) {
    auto basic = [&](uint8_t form) {
        const uint32_t id = packet.channel;
        if (id >= 2 && id <= 63) {
            out.push_back(uint8_t(form << 6 | id));
        } else if (id >= 64 && id <= 319) {
            out.push_back(uint8_t(form << 6));
            out.push_back(uint8_t(id - 64));
        } else {
            out.push_back(uint8_t(form << 6 | 1));
            out.push_back(uint8_t((id - 64) & 0xFF));
            out.push_back(uint8_t((id - 64) >> 8));
        }
    };
    const uint8_t form = packet.headerType > kHeaderNone ? uint8_t(kHeaderFull) : packet.headerType;
    const bool extended = packet.timestamp >= 0xFFFFFF;
    const uint32_t size = static_cast<uint32_t>(packet.body.size());
    basic(form);
    if (form != kHeaderNone)
        Put24(out, extended ? 0xFFFFFF : packet.timestamp);
    if (form <= kHeaderMedium) {
        Put24(out, size);
        out.push_back(packet.type);
    }
    if (form == kHeaderFull) {
        const uint32_t id = packet.streamId;  // little-endian, as the protocol has it
        out.push_back(uint8_t(id));
        out.push_back(uint8_t(id >> 8));
        out.push_back(uint8_t(id >> 16));
        out.push_back(uint8_t(id >> 24));
    }
    if (extended)
        Put32(out, packet.timestamp);
    uint32_t done = 0;
    // The body is tested after the first pass, so an empty one still gets its header. On channel
    // 3, 300 bytes at chunk size 128 become 12 header bytes, the body and two one-byte form 3
    // headers.
    for (;;) {
        const uint32_t n = std::min(chunkSize, size - done);
        out.insert(out.end(), packet.body.begin() + done, packet.body.begin() + done + n);
        done += n;
        if (done >= size)
            break;
        basic(kHeaderNone);
        if (extended)
            Put32(out, packet.timestamp);
    }
}
