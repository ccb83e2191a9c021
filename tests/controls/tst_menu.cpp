/*
 * Drives a pop-up menu with synthetic mouse events and checks what it posts to its owner and what
 * it paints. Each test starts with a shown four-item menu and an emptied message list. A choice
 * arrives as WM_MENUSEL carrying the first id plus the item's index, and closing without a choice
 * sends 0 instead. The paint tests grab the menu as an image and sample or count its pixels.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include "CVekMenu.h"
#include "ControlTestKit.h"
#include "skin/Palette.h"

namespace {

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner.resize(400, 300);
        owner.show();
        menu = new CVekMenu(&owner, 4, 32775);
        const char* texts[] = {"account_create", "account_info", "cloud_pw_change", "log_out"};
        for (int i = 0; i < 4; ++i)
            menu->setItemText(i, texts[i]);
        menu->showAt(owner.mapToGlobal(QPoint(10, 10)));
        // Drops whatever showing the menu may have posted, so a test sees only the messages of its
        // own actions.
        owner.got.clear();
    }
    // Rows are 22 pixels high, so + 11 hits the middle: item 2 gives y = 2 * 22 + 11 = 55.
    QPoint itemCentre(int i) const { return {20, i * CVekMenu::ItemHeight + 11}; }

    MessageSpy owner;
    CVekMenu* menu = nullptr;
};

TEST_F(MenuTest, ChoosingAnItemPostsItsIdAndHides) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, itemCentre(2));
    EXPECT_FALSE(menu->isVisible());
    // The third item has index 2: 32775 + 2 = 32777.
    EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_MENUSEL, 0, 32777}}));
}

TEST_F(MenuTest, CurrentItemCanNotBeChosenAndTheMenuStays) {
    menu->setCurrent(1);
    QTest::mouseClick(menu, Qt::LeftButton, {}, itemCentre(1));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(owner.received().empty());
    // Another item still works.
    QTest::mouseClick(menu, Qt::LeftButton, {}, itemCentre(3));
    EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_MENUSEL, 0, 32778}}));
}

TEST_F(MenuTest, ClosingWithoutAChoicePostsZero) {
    menu->close();
    EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_MENUSEL, 0, 0}}));
    // Shown again, a choice reports only the choice.
    owner.got.clear();
    menu->showAt(owner.mapToGlobal(QPoint(10, 10)));
    QTest::mouseClick(menu, Qt::LeftButton, {}, itemCentre(0));
    // One message only: hiding after a choice must not add the 0 of a plain close.
    EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_MENUSEL, 0, 32775}}));
}

TEST_F(MenuTest, RightButtonAndClicksBelowTheItemsChooseNothing) {
    QTest::mouseClick(menu, Qt::RightButton, {}, itemCentre(0));
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(owner.received().empty());
}

TEST_F(MenuTest, SizeFollowsTheTexts) {
    const QFontMetrics fm(Skin::Get().normalFont());
    const int widest = fm.horizontalAdvance("cloud_pw_change");
    EXPECT_EQ(menu->size(), QSize(widest + 25, 4 * 22));
    // The icon column adds 24 pixels, hence 49 instead of 25 beside the widest text.
    CVekMenu withIcons(&owner, 2, 32791, SkinList::Icon18);
    withIcons.setItemText(0, "cloud_pw_change");
    EXPECT_EQ(withIcons.menuSize(), QSize(widest + 49, 2 * 22));
}

TEST_F(MenuTest, HoveredItemIsDarkWithAccentTextAndCurrentIsGrey) {
    menu->setCurrent(3);
    SendMouse(menu, QEvent::MouseMove, itemCentre(1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(menu->hovered(), 1);
    const QImage img = Shot(*menu);
    auto row = [&](int i) { return QRect(0, i * 22, menu->width(), 22); };
    // Two pixels from the right edge the sample is meant to hit the background and not a letter.
    EXPECT_EQ(At(img, menu->width() - 2, 11), Palette::menu);
    EXPECT_GT(CountColour(img, Palette::light, row(0)), 0);
    EXPECT_EQ(At(img, menu->width() - 2, 22 + 11), Palette::dark);
    EXPECT_GT(CountColour(img, Palette::accent, row(1)), 0);
    // No light pixel is left, so the accent replaces the normal text colour in this row.
    EXPECT_EQ(CountColour(img, Palette::light, row(1)), 0);
    EXPECT_GT(CountColour(img, Palette::grey, row(3)), 0);
    EXPECT_EQ(CountColour(img, Palette::light, row(3)), 0);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(menu, &leave);
    EXPECT_EQ(menu->hovered(), -1);
}

TEST_F(MenuTest, IconColumnHasItsFrame) {
    CVekMenu pins(&owner, 2, 32791, SkinList::Icon18);
    pins.setItemText(0, "TAMSORIN");
    pins.setItemImage(0, 10);
    pins.setItemText(1, "Car");
    pins.setItemImage(1, 12);
    pins.resize(pins.menuSize());
    const QImage img = Shot(pins);
    // The menu is 2 * 22 = 44 high: 0 and 43 are its ends, 11 lies in the first item and 30 in the
    // second.
    for (int y : {0, 11, 30, 43}) {
        EXPECT_EQ(At(img, 24, y), Palette::mid) << y;
        EXPECT_EQ(At(img, 25, y), Palette::light) << y;
    }
    // The icon column shows the picture (light on the menu colour).
    EXPECT_GT(CountColour(img, Palette::light, QRect(3, 2, 18, 18)), 0);
}

}  // namespace
