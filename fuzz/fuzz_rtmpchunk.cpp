// RTMP chunks from the relay (outside input). The first byte sets the starting chunk size; the
// rest is the byte stream after the handshake. Every message that comes out must be within the
// limits, write back to chunks that read the same, and pass through the FLV builder.

#include "FuzzCommon.h"
#include "MemorySource.h"
#include "player/livesource/FlvBuilder.h"
#include "player/rtmp/Amf0.h"
#include "player/rtmp/RtmpChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    if (size < 1)
        return 0;
    RtmpChunkReader reader;
    reader.setChunkSize(1 + data[0] * 16);
    MemorySource src(data + 1, size - 1);
    FlvBuilder flv;
    for (int i = 0; i < 10000 && !src.done(); ++i) {
        RtmpPacket p;
        const auto r = reader.ReadChunk(src, p);
        if (r == RtmpChunkReader::kError)
            break;
        if (r != RtmpChunkReader::kComplete)
            continue;
        if (p.body.size() > kRtmpMaxMessageSize)
            __builtin_trap();
        if (p.type == kRtmpCommand || p.type == kRtmpData) {
            std::vector<AmfValue> values;
            AmfDecode(p.body.data(), p.body.size(), values);
        }
        GpsPacket gps;
        flv.Add(p, gps);
        std::vector<uint8_t> sink(flv.available());
        flv.Take(sink.data(), sink.size());

        // Written out and read back, the message is the same.
        if (p.channel < 2)
            continue;
        p.headerType = kHeaderFull;  // a fresh reader knows nothing of this chunk stream
        std::vector<uint8_t> bytes;
        RtmpWriteChunks(p, 4096, bytes);
        RtmpChunkReader again;
        again.setChunkSize(4096);
        MemorySource back(bytes.data(), bytes.size());
        RtmpPacket q;
        RtmpChunkReader::Result rr;
        do {
            rr = again.ReadChunk(back, q);
        } while (rr == RtmpChunkReader::kPartial);
        if (rr != RtmpChunkReader::kComplete || q.body != p.body || q.type != p.type ||
            q.timestamp != p.timestamp || q.streamId != p.streamId || q.channel != p.channel)
            __builtin_trap();
    }
    return 0;
}
