/*
 * Exercises a custom title bar: its four buttons, the double click, dragging and painting. Buttons
 * and double click post commands to the frame, while a drag moves the frame directly. The bar
 * keeps its own maximised flag, which picks the image of button 1203 and decides whether the next
 * command is SC_MAXIMIZE or SC_RESTORE.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "CTitleBar.h"
#include "CVekBut.h"
#include "ControlTestKit.h"
#include "skin/Palette.h"

namespace {

// The frame is a top-level window that records what the title bar posts to it.
class TitleBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        frame.setGeometry(100, 100, 800, 500);
        bar = new CTitleBar(&frame, &frame, SkinRes::TitleBitmap);
        bar->setGeometry(0, 0, 800, 63);
        frame.show();
    }
    MessageSpy frame;
    CTitleBar* bar = nullptr;
};

TEST_F(TitleBarTest, ButtonsAreLaidOutFromTheRightEdge) {
    struct Row {
        int id, x;
    };
    // Steps of 22 from the right edge: 1204 sits at 800 - 22 = 778 and 1201 at 800 - 4 * 22 = 712.
    // The 12-pixel buttons are centred vertically: (63 - 12) / 2 = 25, the half dropped.
    for (Row r : {Row{1204, 778}, Row{1203, 756}, Row{1202, 734}, Row{1201, 712}}) {
        EXPECT_EQ(bar->button(r.id)->geometry(), QRect(r.x, 25, 12, 12)) << r.id;
    }
    // A resize has to lay them out again: 500 - 22 = 478 and (40 - 12) / 2 = 14.
    bar->resize(500, 40);
    EXPECT_EQ(bar->button(1204)->pos(), QPoint(478, 14));
    EXPECT_EQ(bar->button(1201)->pos(), QPoint(412, 14));
}

TEST_F(TitleBarTest, ButtonsPostTheirCommandsToTheFrame) {
    using G = MessageSpy::Got;
    auto click = [&](int id) {
        // Clearing first lets each call return only the messages of its own click.
        frame.got.clear();
        QTest::mouseClick(bar->button(id), Qt::LeftButton, {}, QPoint(5, 5));
        return frame.received();
    };
    EXPECT_EQ(click(1201), (std::vector<G>{{WM_COMMAND, 1201, 0}}));
    EXPECT_EQ(click(1202), (std::vector<G>{{WM_SYSCOMMAND, SC_MINIMIZE, 0}}));
    EXPECT_EQ(click(1203), (std::vector<G>{{WM_SYSCOMMAND, SC_MAXIMIZE, 0}}));
    // The flag flips with the click itself, without waiting for an answer from the frame.
    EXPECT_TRUE(bar->isMaximized());
    EXPECT_EQ(bar->button(1203)->image(), 12);
    EXPECT_EQ(click(1203), (std::vector<G>{{WM_SYSCOMMAND, SC_RESTORE, 0}}));
    EXPECT_EQ(bar->button(1203)->image(), 6);
    EXPECT_EQ(click(1204), (std::vector<G>{{WM_SYSCOMMAND, SC_CLOSE, 0}}));
}

TEST_F(TitleBarTest, FrameKeepsTheMaximiseImageInStep) {
    bar->setMaximized(true);
    EXPECT_EQ(bar->button(1203)->image(), 12);
    frame.got.clear();
    // The flag set above turns the double click into a restore, and the bar then clears it.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(400, 30));
    EXPECT_EQ(frame.received(), (std::vector<MessageSpy::Got>{{WM_SYSCOMMAND, SC_RESTORE, 0}}));
    EXPECT_FALSE(bar->isMaximized());
}

TEST_F(TitleBarTest, DragMovesTheFrameOnlyPastFivePixels) {
    struct Row {
        QPoint move;
        bool moves;
    };
    // One axis has to exceed 5: {5, 5} stays with both at the limit, while {6, 0} moves.
    for (Row r : {Row{{3, 0}, false}, Row{{5, 5}, false}, Row{{-5, 3}, false}, Row{{6, 0}, true},
                  Row{{0, -10}, true}, Row{{10, 10}, true}}) {
        SCOPED_TRACE(testing::Message() << r.move.x() << "," << r.move.y());
        frame.move(100, 100);
        const QPoint start = frame.pos();
        const QPoint press(300, 30);
        // Need not match the window's real place, since only the difference between two global
        // positions counts.
        const QPoint pressGlobal(700, 400);
        SendMouse(bar, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton,
                  pressGlobal);
        SendMouse(bar, QEvent::MouseMove, press + r.move, Qt::NoButton, Qt::LeftButton,
                  pressGlobal + r.move);
        // The full distance is applied, with the first pixels not taken off: {6, 0} brings x from
        // 100 to 106.
        EXPECT_EQ(frame.pos(), r.moves ? start + r.move : start);
        SendMouse(bar, QEvent::MouseButtonRelease, press + r.move, Qt::LeftButton, Qt::NoButton,
                  pressGlobal + r.move);
        // After the release the pointer no longer drags.
        SendMouse(bar, QEvent::MouseMove, press, Qt::NoButton, Qt::NoButton,
                  pressGlobal + QPoint(40, 40));
        EXPECT_EQ(frame.pos(), r.moves ? start + r.move : start);
    }
}

TEST_F(TitleBarTest, OnceMovingTheFrameFollowsEvenSmallSteps) {
    const QPoint g(500, 300);
    SendMouse(bar, QEvent::MouseButtonPress, {200, 20}, Qt::LeftButton, Qt::LeftButton, g);
    SendMouse(bar, QEvent::MouseMove, {200, 20}, Qt::NoButton, Qt::LeftButton, g + QPoint(8, 0));
    // Only 2 and 1 pixels from the press, yet it counts because the step of 8 has already begun
    // the drag.
    SendMouse(bar, QEvent::MouseMove, {200, 20}, Qt::NoButton, Qt::LeftButton, g + QPoint(2, 1));
    EXPECT_EQ(frame.pos(), QPoint(102, 101));
    SendMouse(bar, QEvent::MouseButtonRelease, {200, 20}, Qt::LeftButton, Qt::NoButton, g);
}

TEST_F(TitleBarTest, PaintsTheTitleBitmapOnBlack) {
    const QImage img = Shot(*bar);
    const QImage title = Skin::Get().bitmap(SkinRes::TitleBitmap).toImage();
    EXPECT_EQ(img.pixelColor(5, 5).rgb(), title.pixelColor(5, 5).rgb());
    // QImage equality includes size and format, so the bitmap must be 63 rows high and is
    // converted to the format of the shot.
    EXPECT_EQ(img.copy(0, 0, title.width(), 63), title.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(At(img, 600, 5), Palette::black);
}

}  // namespace
