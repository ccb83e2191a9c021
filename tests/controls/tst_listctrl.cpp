/*
 * Tests the list control with real clicks on its viewport, and reads the results from its getters,
 * its Qt signals, the messages its owner records and the colours in a grabbed picture. Mouse
 * positions count from the top of the viewport, but Shot takes in the header as well, so picture
 * positions add its 23 pixels. Rows are 21 pixels high, and nearly all coordinates follow from
 * these two numbers.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "CVekListCtrl.h"
#include "CVekMenu.h"
#include "ControlTestKit.h"
#include "skin/Palette.h"

namespace {

// A list of four rows, one full-width column, inside an owner that records messages.
class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.resize(300, 200);
        list = new CVekListCtrl(1198, &owner);
        list->setGeometry(0, 0, 300, 200);
        // The column is 280 wide in a list of 300, which leaves a strip on the right where the
        // header has no column.
        list->InsertColumn(0, "my_camera (4/8)", Qt::AlignLeft, 280);
        for (int i = 0; i < 4; ++i)
            list->InsertItem(i, QString("cam %1 [ T42 ]").arg(i), i % 2);
        owner.show();
    }
    // Centre of a row in viewport coordinates (the header is above the viewport).
    QPoint rowPoint(int row, int x = 150) const { return {x, row * 21 + 10}; }
    // Reads a pixel at half the row's height and at x 270, inside the column but past the short
    // captions. Row 2 is read at y 23 + 42 + 10 = 75.
    QColor rowBackground(int row) {
        const QImage img = Shot(*list);
        return At(img, 270, 23 + row * 21 + 10);
    }
    // Leaves out the first and last pixel line of the row, where frame lines would disturb a
    // colour count: row 1 gives y 45 to 63.
    QRect rowRect(int row, int left = 0, int width = 280) const {
        return {left, 23 + row * 21 + 1, width, 19};
    }

    MessageSpy owner;
    // Owned by owner as its child widget, so the fixture never deletes it.
    CVekListCtrl* list = nullptr;
};

TEST_F(ListTest, RowColoursFollowSelectionMenuRowAndEnabled) {
    list->SetSelectedRow(1);
    list->SetMenuRow(3);
    EXPECT_EQ(rowBackground(0), Palette::light);
    EXPECT_EQ(rowBackground(1), Palette::dark);
    EXPECT_EQ(rowBackground(2), Palette::light);
    EXPECT_EQ(rowBackground(3), Palette::dark);
    QImage img = Shot(*list);
    // Starts at x 30 to skip the item image, which has accent pixels of its own in row 1.
    EXPECT_GT(CountColour(img, Palette::accent, rowRect(1, 30, 200)), 0);
    EXPECT_GT(CountColour(img, Palette::black, rowRect(0, 30, 200)), 0);
    EXPECT_EQ(CountColour(img, Palette::accent, rowRect(0, 30, 200)), 0);

    // Neither the selected row nor the menu row may stay dark in a disabled list.
    list->setEnabled(false);
    EXPECT_EQ(rowBackground(1), Palette::light);
    EXPECT_EQ(rowBackground(3), Palette::light);
}

TEST_F(ListTest, RowsAre21PixelsWithGreyFramesAndHeader23) {
    EXPECT_EQ(list->header()->height(), 23);
    EXPECT_EQ(list->visualItemRect(list->topLevelItem(2)).top(), 42);
    EXPECT_EQ(list->visualItemRect(list->topLevelItem(2)).height(), 21);
    const QImage img = Shot(*list);
    EXPECT_EQ(At(img, 270, 23 + 21), Palette::grey);  // top edge of row 1
    EXPECT_EQ(At(img, 0, 23 + 30), Palette::grey);    // left edge
}

TEST_F(ListTest, ItemImageMovesTheText) {
    // Row 1 has image 1 (online camera, accent) at x 2..19; its text starts 21 pixels on.
    const QImage img = Shot(*list);
    EXPECT_GT(CountColour(img, Palette::accent, QRect(2, 23 + 21 + 2, 18, 18)), 0);
    EXPECT_EQ(CountColour(img, Palette::black, QRect(2, 23 + 21 + 2, 20, 18)), 0);
    EXPECT_GT(CountColour(img, Palette::black, QRect(24, 23 + 21 + 2, 60, 18)), 0);
}

TEST_F(ListTest, SelectionAndDoubleClickAreReported) {
    QSignalSpy changed(list, &CVekListCtrl::selectedRowChanged);
    QSignalSpy doubled(list, &CVekListCtrl::rowDoubleClicked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(2));
    EXPECT_EQ(list->GetSelectedRow(), 2);
    // A click may report the change more than once, so only the last value is checked; the ASSERT
    // keeps last() off an empty list.
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toInt(), 2);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowPoint(2));
    ASSERT_EQ(doubled.size(), 1);
    EXPECT_EQ(doubled.at(0).at(0).toInt(), 2);
    list->SetSelectedRow(-1);
    EXPECT_EQ(list->GetSelectedRow(), -1);
}

TEST_F(ListTest, DoubleClickOnEmptySpaceIsReportedWithoutARow) {
    QSignalSpy doubled(list, &CVekListCtrl::rowDoubleClicked);
    // Row 1 is selected first, so a control that reported the selection instead of the row under
    // the mouse would give 1 and not -1.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(1));
    ASSERT_EQ(list->GetSelectedRow(), 1);
    // Below the last row: the owner decides what a double click there means.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowPoint(6));
    ASSERT_EQ(doubled.size(), 1);
    EXPECT_EQ(doubled.at(0).at(0).toInt(), -1);
    // Other buttons still say nothing.
    QTest::mouseDClick(list->viewport(), Qt::RightButton, {}, rowPoint(6));
    EXPECT_EQ(doubled.size(), 1);
}

TEST_F(ListTest, CheckZoneTogglesAndTellsTheOwner) {
    list->SetCheckColumn(true);
    struct Row {
        int x;
        bool toggles;
    };
    // The check zone is x 0 to 16, and 17 is the first position that selects the row instead.
    for (Row r : {Row{0, true}, Row{16, true}, Row{17, false}, Row{100, false}}) {
        SCOPED_TRACE(r.x);
        list->SetCheck(2, false);
        list->SetSelectedRow(-1);
        // Cleared after the two resets, so that only what the click causes is compared.
        owner.got.clear();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(2, r.x));
        EXPECT_EQ(list->GetCheck(2), r.toggles);
        if (r.toggles) {
            // The message carries the list's id in wParam and the row in lParam. The click is used
            // up by the check, so the selection stays at -1.
            EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_COMMAND, 1198, 2}}));
            EXPECT_EQ(list->GetSelectedRow(), -1);
        } else {
            EXPECT_TRUE(owner.received().empty());
            EXPECT_EQ(list->GetSelectedRow(), 2);
        }
    }
}

TEST_F(ListTest, CheckMarksShowTheTick) {
    list->SetCheckColumn(true);
    list->SetCheck(0, true);
    const QImage img = Shot(*list);
    const QRect check0(2, 23 + 2, 18, 18), check2(2, 23 + 42 + 2, 18, 18);
    EXPECT_GT(CountColour(img, Palette::accent, check0), 0);  // image 27
    EXPECT_EQ(CountColour(img, Palette::accent, check2), 0);  // image 26 is grey
    // Shrunk by a pixel on each side, so grey has to be found inside the picture and not just on
    // its rim.
    EXPECT_GT(CountColour(img, Palette::grey, check2.adjusted(1, 1, -1, -1)), 0);
}

TEST_F(ListTest, RightClickMarksTheMenuRowAndOpensTheMenu) {
    CVekMenu menu(&owner, 4, 32771);
    for (int i = 0; i < 4; ++i)
        menu.setItemText(i, "item");
    list->SetPopupMenu(&menu);
    const QPoint at = rowPoint(2, 40);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
    EXPECT_EQ(list->GetMenuRow(), 2);
    EXPECT_EQ(list->GetSelectedRow(), -1);
    EXPECT_TRUE(menu.isVisible());
    // The menu opens with its top left corner at the click, in screen coordinates. A right click
    // marks the row as the menu row but doesn't select it.
    EXPECT_EQ(menu.pos(), list->viewport()->mapToGlobal(at));
    EXPECT_EQ(rowBackground(2), Palette::dark);
}

TEST_F(ListTest, RowOperations) {
    list->InsertColumn(1, "exp", Qt::AlignHCenter, 135);
    list->SetItemText(1, 1, "2026-12-31");
    list->SetItemData(1, QStringLiteral("psn-1"));
    EXPECT_EQ(list->GetItemText(1, 1), QStringLiteral("2026-12-31"));
    EXPECT_EQ(list->ColumnText(0), QStringLiteral("my_camera (4/8)"));
    EXPECT_EQ(list->ColumnAlignment(1), Qt::AlignHCenter);
    list->SetMenuRow(3);
    // Removing row 0 moves the others up: the data set on row 1 is then found at 0, and the menu
    // row goes from 3 to 2.
    EXPECT_TRUE(list->DeleteItem(0));
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemData(0).toString(), QStringLiteral("psn-1"));
    EXPECT_EQ(list->GetMenuRow(), 2);  // follows its row
    // A row out of range is refused with false and changes nothing; in the same way, asking for
    // the image of a missing row gives -1.
    EXPECT_FALSE(list->DeleteItem(7));
    list->DeleteAllItems();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetMenuRow(), -1);
    EXPECT_EQ(list->GetItemImage(0), -1);
}

TEST_F(ListTest, HeaderUsesTheTabRowAndDimsWhenDisabled) {
    const ImageList& slices = Skin::Get().list(SkinList::Slice);
    const QColor tab = slices.image(SliceRow::Tab * 3 + 1).pixelColor(3, 11);
    const QColor off = slices.image(SliceRow::Disabled * 3 + 1).pixelColor(3, 11);
    // If the skin had the same colour for both rows, the checks below couldn't tell a dimmed
    // header from a normal one.
    ASSERT_NE(tab, off);
    // Relies on the list having installed a CVekHeaderCtrl as its header, since the cast itself
    // doesn't check the type.
    CVekHeaderCtrl* header = static_cast<CVekHeaderCtrl*>(list->header());
    QImage on = Shot(*header);
    EXPECT_EQ(At(on, 250, 11), tab);  // inside the column, past its caption
    EXPECT_EQ(At(on, 290, 11), tab);  // right of the last column
    EXPECT_GT(CountColour(on, Palette::light, QRect(0, 0, 200, 23)), 0);
    list->setEnabled(false);
    QImage dim = Shot(*header);
    EXPECT_EQ(At(dim, 250, 11), off);
    EXPECT_GT(CountColour(dim, Palette::black, QRect(0, 0, 200, 23)), 0);
    EXPECT_EQ(CountColour(dim, Palette::light, QRect(0, 0, 200, 23)), 0);
}

}  // namespace
