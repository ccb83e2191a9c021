/*
 * Tests the AMF0 writer and decoder that carry RTMP command and data messages. Some tests write
 * values and decode them back, which checks the two against each other; others feed hand-made
 * bytes, which pin the wire format and the forms the writer isn't used for here. A decode takes a
 * whole buffer and appends one value for each top-level item, and broken or too deeply nested
 * input must make it return false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/rtmp/Amf0.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

TEST(Amf0, WriterOutputDecodesBack) {
    std::vector<uint8_t> body;
    AmfWriter w(body);
    w.String("_error");
    w.Number(1);
    w.Null();
    w.BeginObject();
    w.Key("level");
    w.String("error");
    w.Key("code");
    w.String("NetConnection.Connect.Rejected");
    w.Key("reason");
    w.String("usage_limit");
    w.Key("n");
    w.Number(-2.5);
    w.Key("b");
    w.Boolean(true);
    w.EndObject();
    // A short string has a 16-bit length, at most 65535, so 70000 characters need the form with a
    // 32-bit length.
    w.String(std::string(70000, 'x'));  // long string form

    std::vector<AmfValue> v;
    ASSERT_TRUE(AmfDecode(body.data(), body.size(), v));
    // The object counts as one value whatever its members. The assertion stops the test here,
    // before the indexing below could go out of range.
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].string, "_error");
    EXPECT_EQ(v[1].number, 1);
    EXPECT_EQ(v[2].type, AmfValue::Type::Null);
    EXPECT_EQ(v[3].MemberString("code"), "NetConnection.Connect.Rejected");
    EXPECT_EQ(v[3].MemberString("reason"), "usage_limit");
    // 1 and -2.5 have exact double forms, so they can be compared without a tolerance.
    EXPECT_EQ(v[3].Member("n")->number, -2.5);
    EXPECT_TRUE(v[3].Member("b")->boolean);
    EXPECT_EQ(v[3].MemberString("missing"), "");
    EXPECT_EQ(v[3].MemberString("n"), "");  // not a string
    EXPECT_EQ(v[4].string.size(), 70000u);
}

TEST(Amf0, StringsKeepZeroBytes) {
    // "onGpsData" and a 48-byte sample full of zero bytes.
    std::vector<uint8_t> body;
    AmfWriter w(body);
    w.String("onGpsData");
    // The explicit count matters: built from a C string, the text would end at its first zero byte
    // and be empty.
    w.String(std::string(48, '\0'));
    std::vector<AmfValue> v;
    ASSERT_TRUE(AmfDecode(body.data(), body.size(), v));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].string, std::string(48, '\0'));
}

TEST(Amf0, EcmaArrayStrictArrayAndDate) {
    // The array claims 9 entries but holds one, so the decoder has to stop at the end marker 0, 0,
    // 9. 0x3FF0 followed by six zero bytes is the double 1.0. The date takes ten bytes after its
    // marker: an 8-byte double and a 2-byte time zone.
    const auto data = Bytes({0x08, 0, 0,    0,    9,  // ECMA array, count is only a hint
                             0,    1, 'a',  0x00, 0x3F, 0xF0, 0,    0, 0, 0, 0, 0,  // a: 1.0
                             0,    0, 0x09,                                         // end
                             0x0A, 0, 0,    0,    2,    0x05, 0x06,  // [null, undefined]
                             0x0B, 0, 0,    0,    0,    0,    0,    0, 0, 0, 0});  // date
    std::vector<AmfValue> v;
    ASSERT_TRUE(AmfDecode(data.data(), data.size(), v));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].type, AmfValue::Type::EcmaArray);
    EXPECT_EQ(v[0].Member("a")->number, 1.0);
    EXPECT_EQ(v[1].items.size(), 2u);
    EXPECT_EQ(v[2].type, AmfValue::Type::Date);
}

TEST(Amf0, RefusesBrokenInput) {
    // Each case must fail by itself. For the strict array, a decoder that allocated by the claimed
    // count would ask for 4294967295 items on the strength of five bytes.
    const std::vector<uint8_t> cases[] = {
        Bytes({0x00, 1, 2, 3}),                 // number cut short
        Bytes({0x02, 0, 5, 'a', 'b'}),          // string longer than the data
        Bytes({0x0C, 0xFF, 0xFF, 0xFF, 0xFF}),  // long string longer than the data
        Bytes({0x03, 0, 1, 'a'}),               // object without a value or end
        Bytes({0x07, 0, 1}),                    // reference: not used by RTMP commands
        Bytes({0x11}),                          // AMF3 switch
        Bytes({0x0A, 0xFF, 0xFF, 0xFF, 0xFF}),  // strict array claiming 4 billion items
        Bytes({0x01}),                          // boolean without its byte
    };
    for (const auto& c : cases) {
        std::vector<AmfValue> v;
        EXPECT_FALSE(AmfDecode(c.data(), c.size(), v));
    }
}

TEST(Amf0, NestingDepthIsBounded) {
    std::vector<uint8_t> deep;
    // Each round opens an object whose key "k" holds the object of the next round, 1000 levels
    // deep and without any end markers.
    for (int i = 0; i < 1000; ++i) {
        deep.push_back(0x03);
        deep.push_back(0);
        deep.push_back(1);
        deep.push_back('k');
    }
    std::vector<AmfValue> v;
    EXPECT_FALSE(AmfDecode(deep.data(), deep.size(), v));

    std::vector<uint8_t> shallow;
    // Exactly kAmfMaxDepth levels, the deepest nesting that must still pass: the innermost value
    // is null (0x05), and each object is closed by an empty key and 0x09.
    for (int i = 0; i < kAmfMaxDepth; ++i)
        shallow.insert(shallow.end(), {0x03, 0, 1, 'k'});
    shallow.push_back(0x05);
    for (int i = 0; i < kAmfMaxDepth; ++i)
        shallow.insert(shallow.end(), {0, 0, 0x09});
    // The failed decode may have left values behind, so the vector is emptied before it is used
    // again.
    v.clear();
    EXPECT_TRUE(AmfDecode(shallow.data(), shallow.size(), v));
}

}  // namespace
