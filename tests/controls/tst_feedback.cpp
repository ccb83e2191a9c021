/*
 * Checks the wait animation and the two translucent drag markers by their geometry, opacity and
 * grabbed pictures. CWaitMsg runs on a timer, so its tests keep the event loop going and poll
 * frame() until a condition holds or time runs out.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "CSizeLine.h"
#include "CWaitMsg.h"
#include "ControlTestKit.h"
#include "skin/Palette.h"

namespace {

TEST(CWaitMsg, AnimatesWhileShownAndStartsOverEachTime) {
    QWidget parent;
    CWaitMsg wait(&parent);
    EXPECT_EQ(wait.size(), QSize(80, 80));
    EXPECT_NEAR(wait.windowOpacity(), 120 / 255.0, 0.01);
    EXPECT_FALSE(wait.isAnimating());
    wait.showCentredAt(QPoint(200, 200));
    // Half of the 80 pixel size is taken off the centre: 200 - 40 = 160.
    EXPECT_EQ(wait.pos(), QPoint(160, 160));
    EXPECT_TRUE(wait.isAnimating());
    EXPECT_EQ(wait.frame(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wait.frame() >= 2; }, 5000));
    wait.hide();
    EXPECT_FALSE(wait.isAnimating());
    const int stopped = wait.frame();
    // The event loop runs during this wait, so a timer left on after hide() would move the frame.
    QTest::qWait(250);
    EXPECT_EQ(wait.frame(), stopped);
    wait.show();
    EXPECT_EQ(wait.frame(), 0);
}

TEST(CWaitMsg, FramesWrapAfterTwelve) {
    QWidget parent;
    CWaitMsg wait(&parent);
    wait.show();
    int highest = 0;
    bool wrapped = false;
    int last = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const int f = wait.frame();
            highest = std::max(highest, f);
            // A frame lower than the one seen before means the count began again; the highest
            // value seen must then be 11, as frames run from 0 to 11.
            if (f < last)
                wrapped = true;
            last = f;
            return wrapped;
        },
        10000));
    EXPECT_EQ(highest, 11);
}

TEST(CWaitMsg, BlackShowsThrough) {
    QWidget parent;
    CWaitMsg wait(&parent);
    wait.show();
    const QImage img = Shot(wait);
    EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0);
    EXPECT_GT(CountColour(img, Palette::accent), 0);
}

TEST(CSizeLine, ShowsASixPixelDarkFrameOverTheRectangle) {
    CSizeLine line;
    const QRect r(50, 60, 300, 200);
    line.showAt(r);
    EXPECT_TRUE(line.isVisible());
    EXPECT_EQ(line.geometry(), r);
    EXPECT_NEAR(line.windowOpacity(), 120 / 255.0, 0.01);
    const QImage img = Shot(line);
    struct Row {
        QPoint at;
        bool dark;
    };
    // Points on both sides of each edge: in a 300 by 200 window the frame covers x 0 to 5 and 294
    // to 299, and y 0 to 5 and 194 to 199. So 5 is dark and 6 clear, and (293, 193) is the last
    // clear corner.
    for (Row p : {Row{{0, 0}, true}, Row{{5, 100}, true}, Row{{150, 5}, true},
                  Row{{294, 100}, true}, Row{{150, 194}, true}, Row{{6, 100}, false},
                  Row{{150, 6}, false}, Row{{150, 100}, false}, Row{{293, 193}, false}}) {
        SCOPED_TRACE(testing::Message() << p.at.x() << "," << p.at.y());
        if (p.dark) {
            EXPECT_EQ(img.pixelColor(p.at), Palette::dark);
        } else {
            EXPECT_EQ(qAlpha(img.pixel(p.at)), 0);
        }
    }
    // Moving it along is another showAt.
    line.showAt(QRect(10, 10, 40, 40));
    EXPECT_EQ(line.geometry(), QRect(10, 10, 40, 40));
}

TEST(CSplitLine, IsFilledDark) {
    CSplitLine split;
    split.showAt(QRect(200, 30, 6, 400));
    EXPECT_EQ(split.geometry(), QRect(200, 30, 6, 400));
    const QImage img = Shot(split);
    EXPECT_EQ(CountColour(img, Palette::dark), 6 * 400);
    EXPECT_NEAR(split.windowOpacity(), 120 / 255.0, 0.01);
}

}  // namespace
