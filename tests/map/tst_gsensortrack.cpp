// The .3gf reader: records, limits, a cut-off last record, stamps past 65.5 s, an unreadable file;
// and the look-up a player makes as it goes forward and seeks back.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "map/track/GsensorTrack.h"

namespace {

// Builds one 10-byte record: two filler bytes, then the stamp and three axes as 16-bit values,
// high byte first. The cast keeps the low 16 bits, so -2 becomes FF FE and a stamp of 65400
// becomes FF 78.
std::string Record(int ms, int a, int b, int c) {
    std::string r(2, '\x7f');  // the unused bytes hold anything
    for (int v : {ms, a, b, c}) {
        const auto u = static_cast<uint16_t>(v);
        r += char(u >> 8);
        r += char(u & 0xFF);
    }
    return r;
}

// A large drop in the stamp means the 16-bit counter wrapped: 264 after 65400 becomes 264 + 65536
// = 65800, and the following 800 keeps that offset and becomes 66336. The drop from 500 to 480 is
// kept as it is. Axis values are limited to -250 to 250, and an incomplete record at the end is
// ignored.
TEST(GsensorTrack, RecordsAreReadLimitedAndContinuedPastTheSixteenBitStamp) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<int64_t> times;
        std::vector<std::array<int16_t, 3>> axes;
    } cases[] = {
        {"empty", "", {}, {}},
        {"two records and five stray bytes",
         Record(0, 1, -2, 3) + Record(100, -250, 250, 0) + "\1\2\3\4\5",
         {0, 100},
         {{1, -2, 3}, {-250, 250, 0}}},
        {"values beyond the limits", Record(40, -32768, 32767, 251), {40}, {{-250, 250, 250}}},
        {"a recording longer than 65.5 s",
         Record(65000, 0, 0, 0) + Record(65400, 0, 0, 0) + Record(264, 0, 0, 0) +
             Record(800, 0, 0, 0),
         {65000, 65400, 65800, 66336},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"a small step back is no wrap",
         Record(500, 0, 0, 0) + Record(480, 0, 0, 0),
         {500, 480},
         {{0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GsensorTrack t = ReadGsensorTrack(c.data);
        ASSERT_EQ(t.samples.size(), c.times.size());
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(t.samples[i].timeMs, c.times[i]) << i;
            EXPECT_EQ(t.samples[i].axis, c.axes[i]) << i;
        }
    }
}

TEST(GsensorTrack, LookUpGivesTheLatestSampleNotLaterThanTheTime) {
    // The first axis numbers the records from 1 to 5, which leaves 0 in the table to mean that
    // nothing is found, as before the first sample or after the last.
    const GsensorTrack t =
        ReadGsensorTrack(Record(100, 1, 0, 0) + Record(200, 2, 0, 0) + Record(300, 3, 0, 0) +
                         Record(65500, 4, 0, 0) + Record(100, 5, 0, 0));  // 65,636 ms
    GsensorCursor cursor(t);
    // As a player asks: forward, a seek back, forward again, past the end.
    const std::pair<int64_t, int> asks[] = {{99, 0},    {100, 1},   {150, 1},   {299, 2},
                                            {300, 3},   {65500, 4}, {65600, 4}, {120, 1},
                                            {65636, 5}, {65637, 0}, {250, 2}};
    for (const auto& [time, axis] : asks) {
        const GsensorSample* s = cursor.Find(time);
        if (axis == 0) {
            EXPECT_EQ(s, nullptr) << time;
        } else {
            ASSERT_NE(s, nullptr) << time;
            EXPECT_EQ(s->axis[0], axis) << time;
        }
    }
    GsensorTrack none;
    EXPECT_EQ(GsensorCursor(none).Find(0), nullptr);
}

TEST(GsensorTrack, AFileThatCannotBeOpenedLeavesNoSamples) {
    QTemporaryDir dir;
    // Starts with one sample, so the check for an empty track proves that a failed load clears
    // what was there.
    GsensorTrack t = ReadGsensorTrack(Record(1, 1, 1, 1));
    EXPECT_FALSE(LoadGsensorTrack(dir.filePath(QStringLiteral("missing.3gf")), t));
    EXPECT_TRUE(t.samples.empty());
}

}  // namespace
