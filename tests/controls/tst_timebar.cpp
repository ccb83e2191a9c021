/*
 * Pins down how a playback bar converts between pixels and milliseconds, what it paints and when
 * it reports to its owner. The available extent is given in pixels, the position in milliseconds
 * and the total in seconds; a scale in milliseconds per pixel, 400 unless set, links the first
 * two. SetPos moves the bar from the owner's side and is clamped to the extent, while a mouse drag
 * moves it from the user's side and posts WM_TIMEBARPOS on release. The extent has to be set
 * before the position, or the clamp holds it at 0.
 */
#include <gtest/gtest.h>

#include "CVekTimeBar.h"
#include "ControlTestKit.h"
#include "skin/Palette.h"

namespace {

// The playback panel's bar: 200 x 18, so 150 pixels of bar (60 s) and the 50-pixel label.
class TimeBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.resize(300, 50);
        bar = new CVekTimeBar(1300, &owner);
        bar->setGeometry(10, 10, 200, 18);
        owner.show();
    }
    MessageSpy owner;
    CVekTimeBar* bar = nullptr;
};

TEST_F(TimeBarTest, PaintsPlayedAvailableAndRest) {
    bar->SetTotal(60);
    bar->SetAvailable(100);
    bar->SetPos(20000);  // 50 pixels
    const QImage img = Shot(*bar);
    struct Row {
        int x;
        QColor colour;
    };
    // At 400 ms per pixel the played part ends at x = 50 and the extent at x = 100. Both edges are
    // sampled on either side, and 151 falls in the label.
    for (Row r : {Row{0, Palette::accent}, Row{49, Palette::accent}, Row{50, Palette::buffer},
                  Row{99, Palette::buffer}, Row{100, Palette::grey}, Row{149, Palette::grey},
                  Row{151, Palette::black}}) {
        EXPECT_EQ(At(img, r.x, 9), r.colour) << r.x;
    }
    EXPECT_GT(CountColour(img, Palette::light, QRect(150, 0, 50, 18)), 0);
    EXPECT_EQ(bar->Label(), QStringLiteral("20 / 60"));
}

TEST_F(TimeBarTest, LabelStartsAtZeroZero) {
    EXPECT_EQ(bar->Label(), QStringLiteral("00 / 00"));
    bar->SetTotal(42);
    // Without an extent the next SetPos would be clamped to 0 and the label would not show 4.
    bar->SetAvailable(150);
    bar->SetPos(4000);
    EXPECT_EQ(bar->Label(), QStringLiteral("4 / 42"));
    bar->Reset();
    EXPECT_EQ(bar->Label(), QStringLiteral("00 / 00"));
    EXPECT_EQ(bar->Pos(), 0);
}

TEST_F(TimeBarTest, OwnerPositionIsClampedToTheAvailableExtent) {
    struct Row {
        int available, set, expect;
    };
    // An extent of 100 pixels caps the position at 100 * 400 = 40000 ms, and 150 caps it at 60000.
    // A negative position becomes 0, as does 1200 while nothing is available.
    for (Row r : {Row{100, 50000, 40000}, Row{100, -5, 0}, Row{0, 1200, 0}, Row{150, 30000, 30000},
                  Row{150, 70000, 60000}}) {
        SCOPED_TRACE(r.set);
        bar->SetAvailable(r.available);
        bar->SetPos(r.set);
        EXPECT_EQ(bar->Pos(), r.expect);
    }
    // Drawn at the available extent, never beyond it.
    bar->SetAvailable(100);
    bar->SetPos(55000);
    const QImage img = Shot(*bar);
    EXPECT_EQ(At(img, 99, 9), Palette::accent);
    EXPECT_EQ(At(img, 100, 9), Palette::grey);
}

TEST_F(TimeBarTest, DragFollowsThePointerAndPostsMillisecondsOnRelease) {
    bar->SetAvailable(150);
    SendMouse(bar, QEvent::MouseButtonPress, {30, 9}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(bar->IsDragging());
    EXPECT_EQ(bar->Pos(), 12000);
    // A move has no button of its own; the held left button goes in the last argument.
    SendMouse(bar, QEvent::MouseMove, {60, 9}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar->Pos(), 24000);
    bar->SetPos(4000);  // the player's clock is ignored while dragging
    EXPECT_EQ(bar->Pos(), 24000);
    // Moves alone post nothing, so the owner gets one position for the drag and not one per step.
    EXPECT_TRUE(owner.received().empty());
    SendMouse(bar, QEvent::MouseButtonRelease, {60, 9}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(bar->IsDragging());
    EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_TIMEBARPOS, 0, 24000}}));
    // With the drag over, the owner's position counts again.
    bar->SetPos(4000);
    EXPECT_EQ(bar->Pos(), 4000);
}

TEST_F(TimeBarTest, DragStaysOnTheBar) {
    bar->SetAvailable(150);
    SendMouse(bar, QEvent::MouseButtonPress, {10, 9}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseMove, {-40, 9}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(bar->Pos(), 0);
    SendMouse(bar, QEvent::MouseMove, {400, 9}, Qt::NoButton, Qt::LeftButton);
    // Past the right end the pointer counts as x = 150, not 200: the label is no part of the
    // range.
    EXPECT_EQ(bar->Pos(), 150 * 400);
    SendMouse(bar, QEvent::MouseButtonRelease, {400, 9}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_TIMEBARPOS, 0, 60000}}));
}

// A three-minute recording fits the 150 pixels: every part of it can be reached.
TEST_F(TimeBarTest, ALongerRecordingScalesTheBar) {
    bar->SetTotal(180);
    // 180000 ms over 150 pixels makes 1200 ms per pixel.
    bar->SetScale(1200);
    bar->SetAvailable(150);
    bar->SetPos(179000);
    // Kept to the millisecond and not rounded to a pixel: 149 * 1200 would give 178800.
    EXPECT_EQ(bar->Pos(), 179000);
    EXPECT_EQ(bar->Label(), QStringLiteral("179 / 180"));
    SendMouse(bar, QEvent::MouseButtonPress, {75, 9}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(bar->Pos(), 90000);
    SendMouse(bar, QEvent::MouseMove, {400, 9}, Qt::NoButton, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseButtonRelease, {400, 9}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_TIMEBARPOS, 0, 180000}}));
    // A short one fills the bar too: 10 s over 150 pixels.
    bar->SetTotal(10);
    // 10000 / 150 = 66.7 is rounded up: 150 * 67 = 10050 covers the whole recording, where 66
    // would stop at 9900.
    bar->SetScale(67);
    bar->SetAvailable(150);
    bar->SetPos(5000);
    EXPECT_EQ(bar->Pos(), 5000);
    EXPECT_EQ(bar->Label(), QStringLiteral("5 / 10"));
    // A scale of 0 would map every pixel to the same moment, so the bar raises it to 1.
    bar->SetScale(0);
    EXPECT_EQ(bar->Scale(), 1);
    bar->Reset();
    EXPECT_EQ(bar->Scale(), CVekTimeBar::MsPerPixel);
}

TEST_F(TimeBarTest, PressesThatDoNotStartADrag) {
    bar->SetAvailable(150);
    bar->SetPos(8000);
    // In the label area.
    SendMouse(bar, QEvent::MouseButtonPress, {170, 9}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseButtonRelease, {170, 9}, Qt::LeftButton, Qt::NoButton);
    // While disabled.
    bar->setEnabled(false);
    SendMouse(bar, QEvent::MouseButtonPress, {30, 9}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(bar, QEvent::MouseButtonRelease, {30, 9}, Qt::LeftButton, Qt::NoButton);
    bar->setEnabled(true);
    // With the right button.
    SendMouse(bar, QEvent::MouseButtonPress, {30, 9}, Qt::RightButton, Qt::RightButton);
    SendMouse(bar, QEvent::MouseButtonRelease, {30, 9}, Qt::RightButton, Qt::NoButton);
    // Checked once for all three attempts. A drag begun at x = 30 would have moved the position to
    // 12000, and its release would have posted a message.
    EXPECT_EQ(bar->Pos(), 8000);
    EXPECT_TRUE(owner.received().empty());
}

}  // namespace
