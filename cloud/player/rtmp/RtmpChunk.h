#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// RTMP message types used here.
enum RtmpType : uint8_t {
    kRtmpSetChunkSize = 1,
    kRtmpAbort = 2,
    kRtmpAck = 3,
    kRtmpUserControl = 4,
    kRtmpWindowAckSize = 5,
    kRtmpSetPeerBandwidth = 6,
    kRtmpAudio = 8,
    kRtmpVideo = 9,
    kRtmpDataAmf3 = 15,
    kRtmpCommandAmf3 = 17,
    kRtmpData = 18,
    kRtmpCommand = 20,
    kRtmpAggregate = 22,
};

// Chunk header forms: 0 full (11 bytes), 1 no stream id (7), 2 time delta only (3), 3 none.
enum RtmpHeader : uint8_t { kHeaderFull = 0, kHeaderMedium = 1, kHeaderSmall = 2, kHeaderNone = 3 };

// One RTMP message, whole.
struct RtmpPacket {
    uint8_t headerType = kHeaderFull;  // form of the first chunk, as received or to send
    uint8_t type = 0;
    uint32_t channel = 3;  // chunk stream id
    uint32_t timestamp = 0;
    uint32_t streamId = 0;
    std::vector<uint8_t> body;
};

// Limits for what a peer may make us hold: one message, all partly received messages together,
// and the number of chunk streams in use.
constexpr uint32_t kRtmpMaxMessageSize = 8u << 20;
constexpr size_t kRtmpMaxPendingBytes = 16u << 20;
constexpr size_t kRtmpMaxChunkStreams = 64;
constexpr uint32_t kRtmpMaxChunkSize = 0x7FFFFFFF;

// Where the reader takes its bytes from: Read fills exactly n bytes or fails.
class RtmpByteSource {
public:
    virtual ~RtmpByteSource() = default;
    virtual bool Read(uint8_t* buffer, size_t n) = 0;
};

// Reassembles messages from chunks of any header form, extended time stamps included.
// Set Chunk Size and Abort are applied here as they arrive (later chunks depend on them) and
// still returned to the caller.
class RtmpChunkReader {
public:
    enum Result { kError = -1, kPartial = 0, kComplete = 1 };

    // Reads one chunk. kComplete fills out with the message the chunk finished.
    Result ReadChunk(RtmpByteSource& source, RtmpPacket& out);
    uint32_t chunkSize() const { return chunkSize_; }
    void setChunkSize(uint32_t size) { chunkSize_ = size; }
    // Why the last kError happened (a source that failed leaves it empty).
    const std::string& error() const { return error_; }

private:
    struct Stream {
        bool extended = false;
        uint8_t type = 0;
        uint32_t length = 0;
        uint32_t timestamp = 0;
        uint32_t delta = 0;
        uint32_t streamId = 0;
        std::vector<uint8_t> body;  // grows with the data received, never by the declared length
        bool inProgress = false;
        uint8_t firstForm = kHeaderFull;  // header form of the message's first chunk
    };
    Result Fail(const char* why);

    uint32_t chunkSize_ = 128;
    std::map<uint32_t, Stream> streams_;
    size_t pendingBytes_ = 0;
    std::string error_;
};

// Appends the chunks of a message: the header form of the packet for the first chunk (full
// when the packet asks for it), form 3 for the rest.
void RtmpWriteChunks(const RtmpPacket& packet, uint32_t chunkSize, std::vector<uint8_t>& out);
