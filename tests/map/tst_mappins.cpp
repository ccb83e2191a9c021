/*
 * Follows camera positions from the server's reply to the pins on the map. ParseGpsList turns the
 * JSON body into GPSINFO entries, PinLabel and PinStateFor derive a pin's text and state from an
 * entry, and PinTable stores the pins and reports what changed. The table keeps its pins from call
 * to call, so in the merge tests each expectation depends on the lists merged before it. The last
 * tests cover the conversion between world coordinates and those of the second map page.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <cmath>
#include <set>

#include "map/MapCoords.h"
#include "map/MapPins.h"

namespace {

// The defaults describe a camera that stands still, is active, shares no video and is in mode 0.
// Speed is in knots, as PinLabel expects it.
GPSINFO Entry(const char* psn, double lat, double lng, double knots = 0, int active = 1,
              int shareVideo = 0, int mode = 0, const char* name = "") {
    GPSINFO e;
    e.psn = QString::fromLatin1(psn);
    e.dev_name = QString::fromLatin1(name);
    e.latitude = lat;
    e.longitude = lng;
    e.speed = knots;
    e.active = active;
    e.share_video = shareVideo;
    e.mode = mode;
    return e;
}

// --- position list replies ------------------------------------------------------------------

TEST(GpsListReply, ReadsEntriesAndRepairsATrailingComma) {
    struct Case {
        const char* name;
        const char* body;
        // Tells whether the reply held a list with entries, not whether one of them was usable:
        // two entries off the globe still give true, with none kept and two skipped.
        bool ok;
        int entries;
        // Entries dropped for a coordinate that is no number or out of range. Together with the
        // kept ones they make up the length of the list sent.
        int skipped;
        // nullptr means the trace is not compared in that row.
        const char* trace;
    };
    // The comma repair must not hide other damage: a body with a trailing comma and also a member
    // without a value still counts as unparsable. An empty list, a missing list and an info that
    // is no array share one message, while text that is not JSON gets another. An entry without
    // coordinates is kept at 0, 0, which is a valid place.
    const Case cases[] = {
        {"plain",
         R"({"device list":{"info":[{"psn":"A1","dev_name":"Van","latitude":"37.5","longitude":"127.0",)"
         R"("speed":"10","active":"on","share_video":"off","mode":"0"}]}})",
         true, 1, 0, nullptr},
        {"trailing comma",
         R"({"device list":{"info":[{"psn":"A1","latitude":"1","longitude":"2"},]}})", true, 1, 0,
         nullptr},
        {"numbers instead of texts",
         R"({"device list":{"info":[{"psn":"A1","latitude":1.5,"longitude":-2.25,"speed":3}]}})",
         true, 1, 0, nullptr},
        {"missing members default to zero",
         R"({"device list":{"info":[{"psn":"A1"}]}})", true, 1, 0, nullptr},
        {"not a number is left out",
         R"({"device list":{"info":[{"psn":"A1","latitude":"north","longitude":"2"},)"
         R"({"psn":"A2","latitude":"1","longitude":"2"}]}})",
         true, 1, 1, nullptr},
        {"off the globe is left out",
         R"({"device list":{"info":[{"psn":"A1","latitude":"91","longitude":"2"},)"
         R"({"psn":"A2","latitude":"1","longitude":"-181"}]}})",
         true, 0, 2, nullptr},
        {"empty list", R"({"device list":{"info":[]}})", false, 0, 0,
         "GPS List count zero failed.\n"},
        {"no list", R"({"other":1})", false, 0, 0, "GPS List count zero failed.\n"},
        {"info not an array", R"({"device list":{"info":{"psn":"A"}}})", false, 0, 0,
         "GPS List count zero failed.\n"},
        {"garbage", "<html>502</html>", false, 0, 0, "GPS parse failed\n"},
        {"comma inside and broken elsewhere", R"({"device list":{"info":[{"psn":,]}})", false, 0,
         0, "GPS parse failed\n"},
        {"empty body", "", false, 0, 0, "GPS parse failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GpsListResult r = ParseGpsList(QByteArray(c.body));
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(int(r.list.size()), c.entries);
        EXPECT_EQ(r.skipped, c.skipped);
        if (c.trace)
            EXPECT_STREQ(r.trace, c.trace);
    }
}

TEST(GpsListReply, FieldsFollowTheirRules) {
    // The first entry has well-formed values, the second near misses such as "ON", "yes" and a
    // mode that is no number.
    const GpsListResult r = ParseGpsList(QByteArray(
        R"({"device list":{"info":[)"
        R"({"psn":"A1","dev_name":"<b>Van</b>","latitude":"-33.8","longitude":"151.2","speed":"-1",)"
        R"("active":"on","share_video":"on","mode":"1"},)"
        R"({"psn":"A2","latitude":"1","longitude":"2","active":"ON","share_video":"yes","mode":"x"}]}})"));
    ASSERT_TRUE(r.ok);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(r.list.size(), 2u);
    // The name arrives as sent, with its markup neither stripped nor escaped.
    EXPECT_EQ(r.list[0].dev_name, QStringLiteral("<b>Van</b>"));
    EXPECT_DOUBLE_EQ(r.list[0].latitude, -33.8);
    // A negative speed is passed on unchanged. PinLabel is what turns it into dashes.
    EXPECT_DOUBLE_EQ(r.list[0].speed, -1);
    EXPECT_EQ(r.list[0].active, 1);
    EXPECT_EQ(r.list[0].share_video, 1);
    EXPECT_EQ(r.list[0].mode, 1);
    // Only exactly "on" is on.
    EXPECT_EQ(r.list[1].active, 0);
    EXPECT_EQ(r.list[1].share_video, 0);
    // An unreadable mode counts as 0 and the entry stays, unlike an unreadable latitude, which
    // drops the whole entry.
    EXPECT_EQ(r.list[1].mode, 0);
}

// --- labels and states ----------------------------------------------------------------------

TEST(PinLabel, SpeedInTheChosenUnitOrParked) {
    struct Case {
        double knots;
        // Modes 1 and 2 both give the parked text, and 0 shows the speed.
        int mode;
        // 0 is km/h and 1 is mph.
        int unit;
        const char* label;
    };
    // The speed is cut to a whole number after the conversion, so 0.5 knots, or 0.926 km/h, shows
    // as 0. Negative speeds and 1e300, which no int can hold, show dashes instead of a number.
    const Case cases[] = {
        {10, 0, 0, "18 km/h"},  // 18.52 truncated
        {10, 0, 1, "11 mph"},   // 11.5 truncated
        {0, 0, 0, "0 km/h"},
        {-1, 0, 0, "--- km/h"},
        {-1, 0, 1, "--- mph"},
        {55, 1, 0, "parked"},  // parked whatever the speed
        {-1, 2, 1, "parked"},
        {0.5, 0, 0, "0 km/h"},
        {1e300, 0, 0, "--- km/h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PinLabel(c.knots, c.mode, c.unit, QStringLiteral("parked")),
                  QString::fromLatin1(c.label));
    }
}

// For an own camera the active flag alone decides, whatever share_video says. For another's camera
// active is looked at first: switched off it is offline even with sharing on, and sharing matters
// only while it is active.
TEST(PinState, FromOwnershipAndFlags) {
    EXPECT_EQ(PinStateFor(true, Entry("a", 0, 0, 0, 1)), kPinOwnOnline);
    EXPECT_EQ(PinStateFor(true, Entry("a", 0, 0, 0, 0, 1)), kPinOwnOffline);
    EXPECT_EQ(PinStateFor(false, Entry("a", 0, 0, 0, 1, 1)), kPinSharedOnline);
    EXPECT_EQ(PinStateFor(false, Entry("a", 0, 0, 0, 0, 1)), kPinOtherOffline);
    EXPECT_EQ(PinStateFor(false, Entry("a", 0, 0, 0, 1, 0)), kPinOtherNoVideo);
}

// --- merging lists into pins ----------------------------------------------------------------

class PinMerge : public ::testing::Test {
protected:
    // Hands the table the two things it does not know itself: which cameras are the user's own,
    // looked up by psn, and how a label is worded, here in km/h.
    std::vector<PinChange> Merge(const std::vector<GPSINFO>& list) {
        return table.Merge(
            list, [this](const QString& psn) { return own.count(psn) > 0; },
            [](const GPSINFO& e) { return PinLabel(e.speed, e.mode, 0, QStringLiteral("parked")); });
    }
    // Lives for one test, as googletest builds a new fixture for each, but stays filled through
    // all the Merge calls inside that test.
    PinTable table;
    std::set<QString> own{QStringLiteral("OWN1")};
};

TEST_F(PinMerge, NewPinsThenOnlyWhatChanged) {
    auto changes = Merge({Entry("OWN1", 37.5, 127.0, 10), Entry("B", 37.6, 127.1, 0, 1, 1)});
    ASSERT_EQ(changes.size(), 2u);
    // A new pin has the one flag kPinNew. Its position, label and state are not flagged besides.
    EXPECT_EQ(changes[0].flags, kPinNew);
    EXPECT_EQ(table.pin(0).state, kPinOwnOnline);
    EXPECT_EQ(table.pin(1).state, kPinSharedOnline);
    EXPECT_EQ(table.pin(0).label, QStringLiteral("18 km/h"));

    // The same list again: nothing to send.
    EXPECT_TRUE(Merge({Entry("OWN1", 37.5, 127.0, 10), Entry("B", 37.6, 127.1, 0, 1, 1)}).empty());

    // A move below the fourth decimal is not sent; one at it is.
    EXPECT_TRUE(Merge({Entry("OWN1", 37.50009, 127.00009, 10)}).empty());
    // The step from 37.5 to 37.5001 counts, while 37.50009 did not. Rounding to four decimals
    // would have turned 37.50009 into 37.5001 and reported a move.
    changes = Merge({Entry("OWN1", 37.5001, 127.0, 10)});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].flags, kPinMoved);

    // Label, name and state each get their flag.
    changes = Merge({Entry("B", 37.6, 127.1, 20, 0, 1, 0, "Taxi")});
    ASSERT_EQ(changes.size(), 1u);
    // B was absent from the lists just before, yet it still has index 1 and is not reported as
    // new. A camera missing from a list therefore keeps its pin.
    EXPECT_EQ(changes[0].index, 1);
    // The label goes from "0 km/h" to "37 km/h" (20 knots are 37.04 km/h), the name from empty to
    // "Taxi", and the state changes because active is now 0. The position is the same, so
    // kPinMoved must be absent.
    EXPECT_EQ(changes[0].flags, kPinLabel | kPinName | kPinState);
    EXPECT_EQ(table.pin(1).state, kPinOtherOffline);
}

TEST_F(PinMerge, ThirtyPinsAtMost) {
    std::vector<GPSINFO> list;
    // The psn texts "0" to "34" are all different, so each entry asks for a pin of its own, five
    // more than fit.
    for (int i = 0; i < 35; ++i)
        list.push_back(Entry(QByteArray::number(i).constData(), i, i));
    EXPECT_EQ(Merge(list).size(), size_t(kMaxPins));
    EXPECT_EQ(table.count(), kMaxPins);
    // Known cameras still move when the table is full; new ones are dropped.
    const auto changes = Merge({Entry("3", 50, 50), Entry("new", 1, 1)});
    ASSERT_EQ(changes.size(), 1u);
    // Camera "3" took the fourth place in the first list and keeps that index. "new" finds no room
    // and leaves no change record either.
    EXPECT_EQ(changes[0].index, 3);
}

TEST_F(PinMerge, DoubleClickFindsOnlyOpenablePinsInTheBox) {
    Merge({Entry("OWN1", 10, 10), Entry("B", 10.001, 10.001, 0, 1, 1), Entry("C", 10.002, 10, 0, 0),
           Entry("D", 10, 10.001, 0, 1, 0), Entry("E", 20, 20, 0, 1, 1)});
    // The box is given by two corners, and the result holds pin indexes in table order.
    const auto found = table.FindOpenable(9.99, 9.99, 10.01, 10.01);
    // OWN1 is found although its share_video is 0: an own camera needs no sharing to be opened,
    // whereas D is left out for just that reason.
    EXPECT_EQ(found, (std::vector<int>{0, 1}));  // C offline, D without video, E outside
    EXPECT_TRUE(table.FindOpenable(0, 0, 1, 1).empty());
}

TEST(FollowedPin, MovesOnlyWithAFixAndAtTheFourthDecimal) {
    PinTable table;
    // The table is empty before this call, so the followed camera becomes pin 0. Its state is
    // passed in and not worked out from the entry.
    EXPECT_EQ(table.PlaceFollowed(Entry("", 1, 2), kPinSharedOnline, QStringLiteral("0 km/h")),
              kPinNew);
    EXPECT_EQ(table.pin(0).state, kPinSharedOnline);
    EXPECT_EQ(table.FollowTo(Entry("", 1.00005, 2), QStringLiteral("0 km/h")), 0);
    // 1.0002 differs from the placed latitude 1 at the fourth decimal, while the 1.00005 above did
    // not and gave no flag at all.
    EXPECT_EQ(table.FollowTo(Entry("", 1.0002, 2), QStringLiteral("0 km/h")), kPinMoved);
    GPSINFO noFix = Entry("", 5, 5);
    noFix.active = 0;
    // Without a fix only the label is updated. The position 5, 5 is disregarded, and the state
    // given to PlaceFollowed stays as well, since kPinState is not among the flags.
    EXPECT_EQ(table.FollowTo(noFix, QStringLiteral("--- km/h")), kPinLabel);
    EXPECT_DOUBLE_EQ(table.pin(0).latitude, 1.0002);
}

// --- the second page's coordinates ---------------------------------------------------------

TEST(Page1Coordinates, RoundTripLandsOnTheSameSpot) {
    // In and far outside China: the way back must undo both steps everywhere, or a page switch
    // moves the map by kilometres.
    const LatLng places[] = {{39.9087, 116.3975},  {22.2783, 114.1747}, {39.176081, -98.985275},
                             {51.5007, -0.1246},   {-33.8568, 151.2153}, {0, 0},
                             {64.1466, -21.9426},  {-54.8019, -68.3030}, {84.9, 179.9}};
    for (const LatLng& p : places) {
        // Adds the place to a failure message, as the loop would not otherwise show which one
        // failed.
        SCOPED_TRACE(testing::Message() << p.latitude << "," << p.longitude);
        const LatLng page = WorldToPage1(p);
        const LatLng back = Page1ToWorld(page);
        // 1e-9 degrees of latitude is about a tenth of a millimetre on the ground, which leaves no
        // room for a way back that is only roughly right.
        EXPECT_NEAR(back.latitude, p.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, p.longitude, 1e-9);
    }
}

TEST(Page1Coordinates, OffsetIsTheExpectedSizeInChina) {
    // Beijing: the two steps move a point by a few hundred metres, not more.
    const LatLng p{39.9087, 116.3975};
    const LatLng page = WorldToPage1(p);
    const double dLat = page.latitude - p.latitude, dLng = page.longitude - p.longitude;
    // The lower limit catches a conversion that returns its input unchanged, the upper one a step
    // applied with the wrong size. The distance is in plain degrees, with latitude and longitude
    // weighed alike, so this is a check of magnitude and not of exact metres.
    EXPECT_GT(std::hypot(dLat, dLng), 0.002);
    EXPECT_LT(std::hypot(dLat, dLng), 0.03);
}

}  // namespace
