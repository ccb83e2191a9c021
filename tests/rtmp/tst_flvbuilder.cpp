/*
 * Tests the step from RTMP messages to an FLV byte stream, and the decoding of camera GPS samples.
 * Packets go into the builder, which queues FLV bytes for the reader or fills in the GPS packet,
 * and its return value tells which happened. Tests drain the queue and compare exact bytes; those
 * that don't care about the file header drain it first, since it is queued from the start. The
 * last test needs no builder and runs samples with known fields straight through the decoder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GpsSampleMaker.h"
#include "player/livesource/FlvBuilder.h"
#include "player/rtmp/Amf0.h"

namespace {

RtmpPacket Packet(uint8_t type, uint32_t ts, std::vector<uint8_t> body) {
    RtmpPacket p;
    p.type = type;
    p.timestamp = ts;
    p.body = std::move(body);
    return p;
}

// Takes exactly what is queued, so a second call with no Add between them returns nothing.
std::vector<uint8_t> TakeAll(FlvBuilder& flv) {
    std::vector<uint8_t> out(flv.available());
    flv.Take(out.data(), out.size());
    return out;
}

TEST(FlvBuilder, WritesHeaderAndTagsWithBackPointers) {
    FlvBuilder flv;
    GpsPacket gps;
    // The 9-byte file header and the 4-byte zero back pointer are written before any packet comes.
    EXPECT_EQ(flv.writeOffset(), 13u);
    EXPECT_EQ(flv.Add(Packet(kRtmpVideo, 0x01020304, {0x17, 0, 1, 2}), gps),
              FlvBuilder::Kind::Media);
    const auto bytes = TakeAll(flv);
    // After the 13 header bytes comes the tag: type 9, size 4, then the time stamp with its low 24
    // bits first (02 03 04) and its top byte (01) after them, and a zero stream id. The closing 15
    // is the 11-byte tag header plus the 4-byte body.
    const std::vector<uint8_t> want = {'F', 'L', 'V',  1, 5, 0, 0,    0,    9,    0,    0,
                                       0,   0,   9,    0, 0, 4, 0x02, 0x03, 0x04, 0x01, 0,
                                       0,   0,   0x17, 0, 1, 2, 0,    0,    0,    15};
    EXPECT_EQ(bytes, want);
    // writeOffset counts all bytes ever queued, 32 here, and doesn't fall when they are taken,
    // unlike available().
    EXPECT_EQ(flv.writeOffset(), want.size());
    EXPECT_EQ(flv.available(), 0u);
}

TEST(FlvBuilder, SeparatesGpsSamplesFromOtherData) {
    FlvBuilder flv;
    TakeAll(flv);
    const auto sample = MakeGpsSample({});
    std::vector<uint8_t> body;
    AmfWriter w(body);
    w.String("onGpsData");
    w.String(std::string(sample.begin(), sample.end()));
    GpsPacket gps;
    EXPECT_EQ(flv.Add(Packet(kRtmpData, 1234, body), gps), FlvBuilder::Kind::Gps);
    EXPECT_EQ(gps.timestampMs, 1234u);
    EXPECT_EQ(gps.data, sample);
    EXPECT_EQ(flv.available(), 0u);  // nothing for the FLV reader

    // A sample of the wrong size is dropped; other data messages pass, without a publisher's
    // @setDataFrame wrapper.
    std::vector<uint8_t> shortSample;
    AmfWriter(shortSample).String("onGpsData");
    AmfWriter(shortSample).String(std::string(47, 'x'));
    EXPECT_EQ(flv.Add(Packet(kRtmpData, 0, shortSample), gps), FlvBuilder::Kind::Ignored);
    std::vector<uint8_t> meta;
    AmfWriter(meta).String("@setDataFrame");
    AmfWriter(meta).String("onMetaData");
    EXPECT_EQ(flv.Add(Packet(kRtmpData, 0, meta), gps), FlvBuilder::Kind::Media);
    const auto bytes = TakeAll(flv);
    // An 11-byte tag header, a 13-byte body (string marker, 2-byte length, 10 characters) and a
    // 4-byte back pointer. The name therefore starts at 11 + 3 = 14.
    ASSERT_EQ(bytes.size(), 11u + 13u + 4u);
    EXPECT_EQ(bytes[0], kRtmpData);
    EXPECT_EQ(std::string(bytes.begin() + 14, bytes.begin() + 24), "onMetaData");
}

TEST(FlvBuilder, SplitsAggregateMessages) {
    // Two tags inside one aggregate, time stamps relative to the first.
    std::vector<uint8_t> agg = {8, 0, 0, 1, 0, 0, 100, 0, 0, 0, 0, 0xAF, 0, 0, 0, 12,
                                9, 0, 0, 1, 0, 0, 140, 0, 0, 0, 0, 0x27, 0, 0, 0, 12};
    FlvBuilder flv;
    TakeAll(flv);
    GpsPacket gps;
    EXPECT_EQ(flv.Add(Packet(kRtmpAggregate, 5000, agg), gps), FlvBuilder::Kind::Media);
    const auto bytes = TakeAll(flv);
    ASSERT_EQ(bytes.size(), 32u);
    // Bytes 4 to 6 of a tag hold the low 24 bits of the time, so byte 6 is the lowest. The second
    // tag starts at 16, after 11 + 1 + 4 bytes.
    EXPECT_EQ(bytes[6], 0x88);       // 5000 = 0x1388
    EXPECT_EQ(bytes[16 + 6], 0xB0);  // 5040 = 0x13B0
    // Broken aggregates add nothing.
    EXPECT_EQ(flv.Add(Packet(kRtmpAggregate, 0, {9, 0, 0, 200, 0}), gps),
              FlvBuilder::Kind::Ignored);
}

TEST(GpsSample, DecodesTheCameraLayout) {
    // Positions are degrees times 100 plus whole minutes, with the fraction of a minute apart:
    // 3733 and 1234 mean 37 degrees 33.1234 minutes. Fractions are padded to four digits, so a
    // speed of 45 with 500 is 45.05, not 45.5. South and west turn negative. Without a fix, or
    // with time 0, the position stays 0 and the speed is -1.
    const struct {
        const char* name;
        GpsSampleFields f;
        bool valid, fix, modeP;
        double lat, lon, speed;
    } cases[] = {
        {"north east",
         {1, 3733, 1234, 'N', 12658, 5678, 'E', 45, 500, '1', 'A'},
         true,
         true,
         false,
         37 + 33.1234 / 60,
         126 + 58.5678 / 60,
         45.05},
        {"south west, parked",
         {1, 3345, 0, 'S', 7030, 9999, 'W', 0, 0, '1', 'P'},
         true,
         true,
         true,
         -(33 + 45.0 / 60),
         -(70 + 30.9999 / 60),
         0},
        {"fraction above 9999 reads as more digits",
         {1, 1000, 12345, 'N', 0, 0, 'E', 1, 10000, '2', 'A'},
         true,
         true,
         false,
         10 + 0.12345 / 60,
         0,
         1.10000},
        {"no fix",
         {1, 3733, 1234, 'N', 12658, 5678, 'E', 45, 0, '0', 'A'},
         true,
         false,
         false,
         0,
         0,
         -1},
        {"time 0 is invalid",
         {0, 3733, 1234, 'N', 12658, 5678, 'E', 45, 0, '1', 'A'},
         false,
         true,
         false,
         0,
         0,
         -1},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, which would otherwise not tell which sample
        // failed.
        SCOPED_TRACE(c.name);
        const auto s = MakeGpsSample(c.f);
        const GpsFix g = DecodeGpsSample(s.data(), s.size());
        EXPECT_EQ(g.valid, c.valid);
        EXPECT_EQ(g.fix, c.fix);
        EXPECT_EQ(g.modeP, c.modeP);
        // The expected values come from divisions by 60, so they are compared within a tiny
        // tolerance instead of exactly.
        EXPECT_NEAR(g.latitude, c.lat, 1e-9);
        EXPECT_NEAR(g.longitude, c.lon, 1e-9);
        EXPECT_NEAR(g.speed, c.speed, 1e-9);
    }
    auto bad = MakeGpsSample({});
    // Byte 3 has to be the comma that MakeGpsSample puts there; another character makes the whole
    // sample invalid.
    bad[3] = ';';
    EXPECT_FALSE(DecodeGpsSample(bad.data(), bad.size()).valid);
    EXPECT_FALSE(DecodeGpsSample(bad.data(), 47).valid);
}

}  // namespace
