/*
 * Checks the RTMP chunk layer without a network: bytes built by hand go through a memory source
 * into the chunk reader, and the resulting messages are compared with expected values. The reader
 * keeps state per chunk stream, so each test uses a fresh one and the order of the chunks is part
 * of the test. Further cases feed it broken or oversized input and expect an error with a text.
 * The writer is checked once against exact header bytes and then by reading its output back, which
 * needs the same chunk size on both sides.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/rtmp/RtmpChunk.h"

namespace {

// Plays the connection. A read gives all n bytes or fails without moving, so input that is cut
// short shows up as a failed read.
class MemorySource : public RtmpByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> data) : data_(std::move(data)) {}
    bool Read(uint8_t* buffer, size_t n) override {
        // pos_ never passes the size, so the unsigned subtraction cannot wrap; adding n to pos_
        // could.
        if (data_.size() - pos_ < n)
            return false;
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool done() const { return pos_ == data_.size(); }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// Builds chunk bytes by hand.
struct Bytes {
    std::vector<uint8_t> v;
    // Keeps the low 8 bits only, so the wider writers below can pass shifted values without
    // masking. Returning the object allows chaining.
    Bytes& u8(int b) {
        v.push_back(uint8_t(b));
        return *this;
    }
    // Most significant byte first: 1000 becomes 00 03 E8.
    Bytes& u24(uint32_t x) { return u8(x >> 16).u8(x >> 8).u8(x); }
    Bytes& u32(uint32_t x) { return u8(x >> 24).u24(x); }
    // Least significant byte first. RTMP sends the message stream id this way, unlike its other
    // numbers, so 1 becomes 01 00 00 00.
    Bytes& le32(uint32_t x) { return u8(x).u8(x >> 8).u8(x >> 16).u8(x >> 24); }
    Bytes& str(const char* s) {
        v.insert(v.end(), s, s + std::strlen(s));
        return *this;
    }
    // Full header on chunk stream csid (below 64).
    Bytes& full(int csid, uint32_t ts, uint32_t len, int type, uint32_t sid) {
        // Form 0 has zero in the top two bits, so the first byte is the csid itself. With the 11
        // bytes after it the header is 12 bytes long.
        return u8(csid).u24(ts).u24(len).u8(type).le32(sid);
    }
};

// Reads chunks until the source is used up or the reader reports an error. A chunk that only
// continues a message adds nothing; messages completed before an error are still returned.
// Protocol control messages are returned too, so tests have to count them.
std::vector<RtmpPacket> ReadAll(RtmpChunkReader& reader, MemorySource& src, bool& failed) {
    std::vector<RtmpPacket> out;
    failed = false;
    while (!src.done()) {
        RtmpPacket p;
        const auto r = reader.ReadChunk(src, p);
        if (r == RtmpChunkReader::kError) {
            failed = true;
            break;
        }
        if (r == RtmpChunkReader::kComplete)
            out.push_back(std::move(p));
    }
    return out;
}

std::string Body(const RtmpPacket& p) {
    return std::string(p.body.begin(), p.body.end());
}

TEST(RtmpChunkReader, AllFourHeaderFormsCarryTimeAndLength) {
    Bytes b;
    b.full(4, 1000, 3, 9, 1).str("abc");
    b.u8(1 << 6 | 4).u24(40).u24(2).u8(8).str("de");  // form 1: delta 40, new length and type
    b.u8(2 << 6 | 4).u24(20).str("fg");               // form 2: delta 20
    // The stamps add up as 1000, 1000 + 40 = 1040, 1040 + 20 = 1060, and 1080 by repeating the
    // last delta. Length 2 and type 8 carry over from the form 1 header.
    b.u8(3 << 6 | 4).str("hi");                       // form 3 starting a message: delta again
    RtmpChunkReader reader;
    MemorySource src(b.v);
    bool failed;
    const auto packets = ReadAll(reader, src, failed);
    ASSERT_FALSE(failed) << reader.error();
    ASSERT_EQ(packets.size(), 4u);
    const struct {
        uint32_t ts;
        int type;
        const char* body;
    } want[] = {{1000, 9, "abc"}, {1040, 8, "de"}, {1060, 8, "fg"}, {1080, 8, "hi"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(packets[i].timestamp, want[i].ts) << i;
        EXPECT_EQ(packets[i].type, want[i].type) << i;
        EXPECT_EQ(packets[i].streamId, 1u) << i;
        EXPECT_EQ(Body(packets[i]), want[i].body) << i;
    }
}

TEST(RtmpChunkReader, FormThreeAfterAFullHeaderRepeatsItsTimeStampAsDelta) {
    // Audio at a steady 23 ms: one full header, then bare form 3 headers.
    Bytes b;
    // The stamp 23 also serves as the delta for what follows: 23, 46, 69.
    b.full(6, 23, 2, 8, 1).str("a1");
    b.u8(3 << 6 | 6).str("a2");
    b.u8(3 << 6 | 6).str("a3");
    RtmpChunkReader reader;
    MemorySource src(b.v);
    bool failed;
    const auto packets = ReadAll(reader, src, failed);
    ASSERT_FALSE(failed) << reader.error();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].timestamp, 23u);
    EXPECT_EQ(packets[1].timestamp, 46u);
    EXPECT_EQ(packets[2].timestamp, 69u);
    EXPECT_EQ(Body(packets[2]), "a3");
}

TEST(RtmpChunkReader, InterleavedStreamsAndLongChunkStreamIds) {
    RtmpChunkReader reader;
    // With chunks of 4 bytes the six-byte message splits into 4 + 2 and the five-byte one into 4 +
    // 1, which leaves room to interleave them.
    reader.setChunkSize(4);
    Bytes b;
    b.full(6, 0, 6, 8, 1).str("AAAA");
    // A low part of 0 says that one more byte holds the id less 64, here 236.
    b.u8(0).u8(300 - 64).u24(5).u24(5).u8(9).le32(1).str("VVVV");  // two-byte id 300
    b.u8(3 << 6 | 6).str("aa");
    // A low part of 1 says that two bytes follow, low byte first: 64 + 255 + 255 * 256 = 65599.
    // This message is complete at once and so overtakes the one on stream 300.
    b.u8(1).u8(0xFF).u8(0xFF).u24(7).u24(1).u8(18).le32(1).str("D");
    b.u8(3 << 6).u8(300 - 64).str("v");
    MemorySource src(b.v);
    bool failed;
    const auto packets = ReadAll(reader, src, failed);
    ASSERT_FALSE(failed) << reader.error();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(Body(packets[0]), "AAAAaa");
    EXPECT_EQ(packets[0].channel, 6u);
    EXPECT_EQ(packets[1].channel, 65599u);  // the highest id
    EXPECT_EQ(Body(packets[2]), "VVVVv");
    EXPECT_EQ(packets[2].channel, 300u);
}

TEST(RtmpChunkReader, ExtendedTimestampRepeatsOnContinuationChunks) {
    RtmpChunkReader reader;
    reader.setChunkSize(4);
    Bytes b;
    // 0xFFFFFF in the 24-bit field means that the real value follows in 32 bits. The continuation
    // chunk repeats those 4 bytes; a reader that did not expect them would take them for message
    // data.
    b.full(5, 0xFFFFFF, 6, 9, 1).u32(0x01020304).str("abcd");
    b.u8(3 << 6 | 5).u32(0x01020304).str("ef");
    b.u8(2 << 6 | 5).u24(0xFFFFFF).u32(0x10).str("ghij");  // extended delta
    b.u8(3 << 6 | 5).u32(0x10).str("kl");
    MemorySource src(b.v);
    bool failed;
    const auto packets = ReadAll(reader, src, failed);
    ASSERT_FALSE(failed) << reader.error();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].timestamp, 0x01020304u);
    EXPECT_EQ(Body(packets[0]), "abcdef");
    // The extended value of a form 2 header is a delta: 0x01020304 + 0x10.
    EXPECT_EQ(packets[1].timestamp, 0x01020314u);
}

TEST(RtmpChunkReader, SetChunkSizeAppliesToTheNextChunk) {
    RtmpChunkReader reader;
    Bytes b;
    // A Set Chunk Size message, type 1 on chunk stream 2. If the new size did not apply at once,
    // the reader would look for a chunk header after 128 bytes and find an 'x'.
    b.full(2, 0, 4, 1, 0).u32(4096);
    b.full(4, 0, 300, 9, 1);
    b.v.insert(b.v.end(), 300, 'x');  // one chunk at the new size
    MemorySource src(b.v);
    bool failed;
    const auto packets = ReadAll(reader, src, failed);
    ASSERT_FALSE(failed) << reader.error();
    // The Set Chunk Size message itself is the first of the two.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(reader.chunkSize(), 4096u);
    EXPECT_EQ(packets[1].body.size(), 300u);
}

TEST(RtmpChunkReader, AbortDropsThePartialMessage) {
    RtmpChunkReader reader;
    reader.setChunkSize(4);
    Bytes b;
    b.full(4, 0, 8, 9, 1).str("1234");
    // Four of the eight bytes are pending at this point. Without the abort, the full header that
    // follows would be an error, as a case of the next test shows.
    b.full(2, 0, 4, 2, 0).u32(4);      // abort chunk stream 4
    b.full(4, 10, 2, 9, 1).str("ok");  // a new message, full header allowed again
    MemorySource src(b.v);
    bool failed;
    const auto packets = ReadAll(reader, src, failed);
    ASSERT_FALSE(failed) << reader.error();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Body(packets[1]), "ok");
}

// Each input must stop the reader with an error and a text. In the last case 128 of 200 bytes have
// arrived, so only a continuation is allowed there.
TEST(RtmpChunkReader, HostileInputFailsCleanly) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"continuation without a header", Bytes().u8(3 << 6 | 4).str("abc").v},
        {"form 1 on an unknown stream", Bytes().u8(1 << 6 | 4).u24(0).u24(1).u8(8).str("a").v},
        {"message over the limit", Bytes().full(4, 0, 0xFFFFFF, 9, 1).v},
        {"chunk size 0", Bytes().full(2, 0, 4, 1, 0).u32(0).v},
        {"short Set Chunk Size", Bytes().full(2, 0, 2, 1, 0).u8(0).u8(1).v},
        {"new header in the middle of a message",
         Bytes().full(4, 0, 200, 9, 1).str(std::string(128, 'x').c_str()).full(4, 0, 1, 9, 1).v},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RtmpChunkReader reader;
        MemorySource src(c.bytes);
        bool failed;
        ReadAll(reader, src, failed);
        EXPECT_TRUE(failed);
        EXPECT_FALSE(reader.error().empty());
    }
}

TEST(RtmpChunkReader, MemoryStaysBoundedAcrossManyStreams) {
    // Chunk streams that each hold the start of a large message: the pending-bytes limit.
    {
        RtmpChunkReader reader;
        // Chunks of 1 MiB let each stream hold 1 MiB of a message that never completes; the total,
        // not any single message, goes over the limit.
        reader.setChunkSize(1 << 20);
        Bytes b;
        for (int csid = 4; csid < 4 + 20; ++csid) {
            b.full(csid, 0, kRtmpMaxMessageSize - 1, 9, 1);
            // Appends the 1 MiB of message data as zeros.
            b.v.resize(b.v.size() + (1 << 20), 0);
        }
        MemorySource src(b.v);
        bool failed;
        ReadAll(reader, src, failed);
        EXPECT_TRUE(failed);
        EXPECT_EQ(reader.error(), "too much data in incomplete messages");
    }
    // Many chunk streams with a byte each: the stream limit.
    {
        RtmpChunkReader reader;
        reader.setChunkSize(1);
        Bytes b;
        // The second byte is the id less 64, so the streams run from 64 up. It must fit in 8 bits,
        // or ids would repeat and no new stream would be opened. Length 2 with one byte sent keeps
        // each message incomplete.
        for (int id = 0; id < int(kRtmpMaxChunkStreams) + 5; ++id)
            b.u8(0).u8(id).u24(0).u24(2).u8(9).le32(1).u8('x');
        MemorySource src(b.v);
        bool failed;
        ReadAll(reader, src, failed);
        EXPECT_TRUE(failed);
        EXPECT_EQ(reader.error(), "too many chunk streams");
    }
}

TEST(RtmpChunkWriter, VoiceMessageIsOneChunkWithAFullHeader) {
    RtmpPacket p;
    p.type = kRtmpAudio;
    p.channel = 6;
    p.headerType = kHeaderFull;
    p.timestamp = 0;
    p.streamId = 1;
    p.body.assign(1025, 0x11);
    p.body[0] = 0xF2;
    std::vector<uint8_t> out;
    // 1025 bytes fit into one chunk of 4096, so no continuation header may appear.
    RtmpWriteChunks(p, 4096, out);
    ASSERT_EQ(out.size(), 1u + 11u + 1025u);
    EXPECT_EQ(out[0], 0x06);  // form 0, chunk stream 6
    const std::vector<uint8_t> header(out.begin() + 1, out.begin() + 12);
    // Three bytes of time stamp 0, the length 0x000401 = 1025, type 8, then stream id 1 with its
    // low byte first.
    EXPECT_EQ(header, (std::vector<uint8_t>{0, 0, 0, 0, 0x04, 0x01, 8, 1, 0, 0, 0}));
    EXPECT_EQ(out[12], 0xF2);
}

TEST(RtmpChunkWriter, WhatIsWrittenReadsBack) {
    // The cases sit on the borders: an empty body, exactly one chunk, one byte more, the last time
    // stamp that fits in 24 bits and the first that needs the extended field, and channels 70 and
    // 400, whose ids take one and two extra bytes.
    const struct {
        uint32_t channel;
        uint32_t ts;
        size_t size;
        uint32_t chunk;
    } cases[] = {{3, 0, 0, 128},
                 {3, 5, 128, 128},
                 {4, 0xFFFFFE, 129, 128},
                 {70, 0xFFFFFF, 1000, 100},
                 {400, 0x12345678, 9000, 4096},
                 {6, 7, 1025, 4096}};
    for (const auto& c : cases) {
        RtmpPacket p;
        p.type = kRtmpVideo;
        p.channel = c.channel;
        p.timestamp = c.ts;
        p.streamId = 7;
        // The factor 31 is odd, so the byte values repeat only after 256 steps, and a chunk lost
        // or put in the wrong place shows up in the comparison.
        for (size_t i = 0; i < c.size; ++i)
            p.body.push_back(uint8_t(i * 31));
        std::vector<uint8_t> bytes;
        RtmpWriteChunks(p, c.chunk, bytes);
        RtmpChunkReader reader;
        // Has to match the writer's size, or the reader would look for headers in the wrong
        // places.
        reader.setChunkSize(c.chunk);
        MemorySource src(bytes);
        bool failed;
        const auto packets = ReadAll(reader, src, failed);
        ASSERT_FALSE(failed) << reader.error();
        ASSERT_EQ(packets.size(), 1u) << c.channel;
        EXPECT_EQ(packets[0].channel, c.channel);
        EXPECT_EQ(packets[0].timestamp, c.ts);
        EXPECT_EQ(packets[0].streamId, 7u);
        EXPECT_EQ(packets[0].body, p.body);
    }
}

}  // namespace
