/*
 * Drives the button controls from outside: clicks and moves go in as Qt events, the owner's
 * messages come back through a MessageSpy, and pictures grabbed with Shot are compared with Skin
 * images or counted by Palette colour. Together the tests pin down which state wins when several
 * hold at once, with disabled over toggled or hover, and pressed over hover. The Skin is one
 * object shared by all tests, and most of them expect it at ratio 1. The ratio 2 fixture at the
 * end makes it anew and therefore has to put it back afterwards.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>
#include <memory>

#include "CVekBut.h"
#include "ControlTestKit.h"
#include "PixelRatioKit.h"
#include "skin/Palette.h"

namespace {

TEST(CVekBut, ClickSendsItsIdToTheOwner) {
    MessageSpy owner;
    owner.resize(300, 100);
    // Declared after owner, so the buttons are destroyed first and leave their parent's child
    // list. In the other order the parent would delete them and the unique_ptrs would delete them
    // again.
    std::vector<std::unique_ptr<CVekBut>> buttons;
    buttons.emplace_back(new CVekImgBut(1229, &owner, 0));
    buttons.emplace_back(new CVekTextBut(1105, &owner, "Refresh", 14));
    buttons.emplace_back(new CVekTabBut(1110, &owner, "Cloud"));
    buttons.emplace_back(new CVekToolBut(1003, &owner, "Setup", 0));
    buttons.emplace_back(new CVekChkBut(1229, &owner, 0));
    owner.show();
    for (auto& b : buttons) {
        SCOPED_TRACE(b->metaObject()->className());
        EXPECT_EQ(b->objectName(), QString::number(b->id()));
        // The spy keeps everything it ever received, so without this each button would also be
        // compared with the messages of the ones before it.
        owner.got.clear();
        // The event is handed straight to the widget, so it doesn't matter that the buttons were
        // never laid out side by side.
        QTest::mouseClick(b.get(), Qt::LeftButton, {}, QPoint(3, 3));
        // Comparing the whole vector also fails on a second message, not just on a wrong id or a
        // non-zero lParam.
        EXPECT_EQ(owner.received(), (std::vector<MessageSpy::Got>{{WM_COMMAND, b->id(), 0}}));

        owner.got.clear();
        b->setEnabled(false);
        QTest::mouseClick(b.get(), Qt::LeftButton, {}, QPoint(3, 3));
        // received() delivers posted events first, so an empty result means nothing was sent, not
        // that a message is still queued.
        EXPECT_TRUE(owner.received().empty());
    }
}

TEST(CVekBut, ClickGoesToTheOwnerThatWasSet) {
    QWidget parent;
    MessageSpy other;
    CVekTextBut b(1107, &parent, "New");
    b.setOwner(&other);
    parent.show();
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 5));
    // Calling received() here delivers a posted message before got is read directly below, and the
    // ASSERT stops the test before got[0] is read from an empty vector.
    ASSERT_EQ(other.received().size(), 1u);
    EXPECT_EQ(other.got[0].wParam, 1107);
}

TEST(CVekBut, HoverComesWithTheFirstMoveAndGoesOnLeave) {
    QWidget parent;
    CVekTextBut text(1, &parent, "Text");
    CVekChkBut check(2, &parent, 0);
    parent.show();
    // No enter event comes first, so the move alone must switch hover on. Qt drops a move with no
    // button held unless the widget tracks the mouse, so this also needs tracking to be on.
    SendMouse(&text, QEvent::MouseMove, {4, 4}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(text.isHover());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&text, &leave);
    EXPECT_FALSE(text.isHover());
    // The check button doesn't track hover.
    SendMouse(&check, QEvent::MouseMove, {4, 4}, Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(check.isHover());
}

// One row of the state table. The offset is added to the button's first image: 0 for disabled, 1
// for normal, 2 for pressed or toggled, so a button made with index 6 shows image 7 in its normal
// state.
struct ImageState {
    const char* name;
    bool enabled, down, toggled;
    int offset;
};

// Gives gtest a readable name for a failing row. It's found through the argument's namespace, so
// it has to stay beside ImageState.
void PrintTo(const ImageState& s, std::ostream* os) {
    *os << s.name;
}

class ImageButState : public ::testing::TestWithParam<ImageState> {};

TEST_P(ImageButState, ShowsThePictureOfItsState) {
    const ImageState& s = GetParam();
    QWidget parent;
    CVekImgBut b(1008, &parent, 6);
    b.setEnabled(s.enabled);
    b.setDown(s.down);
    b.setToggled(s.toggled);
    EXPECT_EQ(b.size(), QSize(18, 18));
    // Both sides are brought to ARGB32, because two QImages with the same picture can compare
    // unequal when their formats differ.
    const QImage want = Skin::Get()
                            .list(SkinList::Btn18)
                            .image(6 + s.offset)
                            .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(Shot(b), want);
}

// DisabledToggled fixes the order of precedence: the button shows image 6 + 0, not 6 + 2. The last
// argument turns the row names into test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(CVekImgBut, ImageButState,
                         ::testing::Values(ImageState{"Disabled", false, false, false, 0},
                                           ImageState{"DisabledToggled", false, false, true, 0},
                                           ImageState{"Normal", true, false, false, 1},
                                           ImageState{"Pressed", true, true, false, 2},
                                           ImageState{"Toggled", true, false, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CVekImgBut, SizesItselfToItsList) {
    QWidget parent;
    CVekImgBut home(1002, &parent, 20, SkinList::Img23b);
    EXPECT_EQ(home.size(), QSize(23, 23));
    // An index of -1 stands for no picture; the button must still paint, without a light pixel.
    CVekImgBut none(1003, &parent, -1);
    EXPECT_EQ(CountColour(Shot(none), Palette::light), 0);
}

// The width is the text plus 10, or plus 31 when there is an icon, but at least 60. A text of 130
// pixels would give 140 and 161, while "OK" and an empty caption stay at 60.
TEST(CVekTextBut, WidthRule) {
    const QFontMetrics fm(Skin::Get().normalFont());
    const QString longText = "new_camera_registration";
    const int text = fm.horizontalAdvance(longText);
    // If the font made the long text too narrow, the minimum of 60 would hide the sum the next
    // checks are after.
    ASSERT_GT(text + 10, 60);
    EXPECT_EQ(CVekTextBut::WidthFor(longText, false), text + 10);
    EXPECT_EQ(CVekTextBut::WidthFor(longText, true), text + 31);
    EXPECT_EQ(CVekTextBut::WidthFor("OK", false), 60);
    EXPECT_EQ(CVekTextBut::WidthFor("OK", true), 60);
    EXPECT_EQ(CVekTextBut::WidthFor("", false), 60);
}

TEST(CVekTextBut, CaptionIsAccentWhilePressedOrToggled) {
    QWidget parent;
    CVekTextBut b(1106, &parent, "Live View", 17);
    b.resize(120, 23);
    // Begins to the right of the icon, which covers x 5 to 22, so icon pixels of the same colours
    // aren't counted; 26 + 94 reaches the full width of 120.
    const QRect caption(26, 0, 94, 23);

    QImage normal = Shot(b);
    EXPECT_EQ(CountColour(normal, Palette::accent, caption), 0);
    EXPECT_GT(CountColour(normal, Palette::light, caption), 0);

    b.setDown(true);
    QImage pressed = Shot(b);
    EXPECT_GT(CountColour(pressed, Palette::accent, caption), 0);
    EXPECT_EQ(CountColour(pressed, Palette::light, caption), 0);
    // Released again so that the last comparison sees the toggled state alone. It takes in the
    // whole picture, background and icon included.
    b.setDown(false);

    b.setToggled(true);
    EXPECT_EQ(Shot(b), pressed);
}

TEST(CVekTextBut, BackgroundRowFollowsTheState) {
    // The middle slice of the state row shows at x = 10, below the caption's reach (no text).
    QWidget parent;
    CVekTextBut b(1, &parent, "");
    b.resize(80, 23);
    parent.show();
    const ImageList& slices = Skin::Get().list(SkinList::Slice);
    // Each state has a row of three slices and the middle one is the second, so row 2 would give
    // image 7. The pixel is read at y 11, the same height as on the button, so a shading from top
    // to bottom doesn't matter.
    auto middleOf = [&](int row) { return slices.image(row * 3 + 1).pixelColor(3, 11); };
    EXPECT_EQ(At(Shot(b), 10, 11), middleOf(SliceRow::Normal));
    SendMouse(&b, QEvent::MouseMove, {4, 4}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(At(Shot(b), 10, 11), middleOf(SliceRow::Hover));
    // No leave event was sent since the move, so pressed has to win over hover here.
    b.setDown(true);
    EXPECT_EQ(At(Shot(b), 10, 11), middleOf(SliceRow::Pressed));
    b.setDown(false);
    b.setEnabled(false);
    EXPECT_EQ(At(Shot(b), 10, 11), middleOf(SliceRow::Disabled));
}

TEST(CVekTabBut, CaptionColourAndWidth) {
    QWidget parent;
    CVekTabBut tab(1111, &parent, "Local Disk");
    EXPECT_EQ(tab.width(),
              QFontMetrics(Skin::Get().normalFont()).horizontalAdvance("Local Disk") + 10);
    EXPECT_GT(CountColour(Shot(tab), Palette::light), 0);
    tab.setToggled(true);
    QImage current = Shot(tab);
    EXPECT_GT(CountColour(current, Palette::accent), 0);
    EXPECT_EQ(CountColour(current, Palette::light), 0);
    // The tab is still toggled at this point: disabled must take the accent away and draw the
    // caption black.
    tab.setEnabled(false);
    QImage disabled = Shot(tab);
    EXPECT_GT(CountColour(disabled, Palette::black), 0);
    EXPECT_EQ(CountColour(disabled, Palette::accent), 0);
}

TEST(CVekToolBut, FillsAndFramesByState) {
    QWidget parent;
    CVekToolBut b(1003, &parent, "Setup", 0);
    b.resize(110, CVekToolBut::Height);
    parent.show();
    EXPECT_EQ(b.height(), 35);
    // The normal fill mixes two colours, so a single pixel may be either; the counts further down
    // show that both occur.
    auto inPattern = [](const QColor& c) { return c == Palette::black || c == Palette::dark; };

    QImage normal = Shot(b);
    EXPECT_TRUE(inPattern(At(normal, 1, 1)));
    EXPECT_TRUE(inPattern(At(normal, 100, 33)));
    EXPECT_GT(CountColour(normal, Palette::black), 0);
    EXPECT_GT(CountColour(normal, Palette::dark), 0);

    b.setDown(true);
    QImage pressed = Shot(b);
    EXPECT_EQ(At(pressed, 1, 1), Palette::dark);
    EXPECT_EQ(At(pressed, 100, 33), Palette::dark);
    EXPECT_EQ(At(pressed, 0, 0), Palette::dark);
    // The caption area, from x 38 to the right edge at 110, clear of the toolbar icon at x 10 to
    // 27.
    EXPECT_GT(CountColour(pressed, Palette::accent, QRect(38, 0, 72, 35)), 0);
    b.setDown(false);

    // Hover: outer frame mid top-left / accent bottom-right, inner dark / mid.
    SendMouse(&b, QEvent::MouseMove, {50, 10}, Qt::NoButton, Qt::NoButton);
    QImage hover = Shot(b);
    // On a button of 110 by 35 the outer frame lies at x 0 and 109 and y 0 and 34, the inner one a
    // pixel further in. So y 1 is the inner top edge and x 108 the inner right edge.
    EXPECT_EQ(At(hover, 50, 0), Palette::mid);
    EXPECT_EQ(At(hover, 50, 34), Palette::accent);
    EXPECT_EQ(At(hover, 50, 1), Palette::dark);
    EXPECT_EQ(At(hover, 108, 20), Palette::mid);

    b.setEnabled(false);
    QImage disabled = Shot(b);
    EXPECT_GT(CountColour(disabled, Palette::mid, QRect(38, 0, 72, 35)), 0);
    EXPECT_EQ(CountColour(disabled, Palette::light, QRect(38, 0, 72, 35)), 0);
}

TEST(CVekChkBut, PictureIsIndexPlusTick) {
    QWidget parent;
    CVekChkBut f(1229, &parent, 4);
    const ImageList& list = Skin::Get().list(SkinList::Img23b);
    EXPECT_EQ(Shot(f), list.image(4).convertToFormat(QImage::Format_ARGB32));
    f.setTicked(true);
    EXPECT_EQ(Shot(f), list.image(5).convertToFormat(QImage::Format_ARGB32));
    // A click reports; the tick is the owner's to set.
    parent.show();
    // The box is ticked before the click, so a control that flipped its own tick would fail here.
    QTest::mouseClick(&f, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(f.isTicked());
}

// On a screen of ratio 2 the buttons show pictures drawn for it, not ratio-1 ones Qt enlarged.
class ButtonsAtRatio2 : public ::testing::Test {
protected:
    // The environment variable, when set and not empty, replaces the directory compiled into the
    // test.
    static QString ProgramDir() {
        const QByteArray dir = qgetenv("TAMSORIN_PROGRAM_DIR");
        return dir.isEmpty() ? QStringLiteral(TAMSORIN_PROGRAM_DIR) : QString::fromLocal8Bit(dir);
    }
    // Runs after a failed test too, so later tests in the same process find the ratio 1 pictures
    // they compare with.
    void TearDown() override { Skin::Get().Init(ProgramDir(), 1); }

    // The logical rectangle r of w painted on a canvas of ratio 2, the skin made at skinRatio.
    static QImage Paint(QWidget& w, qreal skinRatio, const QRect& r) {
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value. The widgets already exist when the skin is made anew, so they must paint from
        // the new pictures.
        EXPECT_TRUE(Skin::Get().Init(ProgramDir(), skinRatio));
        QImage canvas = RatioCanvas(w.size(), 2);
        w.render(&canvas);
        return CopyLogical(canvas, r);
    }
};

TEST_F(ButtonsAtRatio2, PicturesAndSlicesAreSharp) {
    QWidget parent;
    CVekImgBut image(1229, &parent, 6);
    CVekTextBut text(1105, &parent, "Refresh", 14);
    text.resize(120, 23);
    CVekToolBut tool(1003, &parent, "Setup", 0);
    tool.resize(110, CVekToolBut::Height);
    CVekChkBut filter(1230, &parent, 4);
    struct Row {
        const char* name;
        QWidget& button;
        QRect picture;  // where the button draws its skin picture, clear of its caption
    };
    // The rectangles are in logical pixels. The slices of the text button are looked at only in x
    // 0 to 4, because its icon begins at 5.
    const Row rows[] = {
        {"image button", image, QRect(0, 0, 18, 18)},
        {"text button icon", text, QRect(5, 3, 18, 18)},
        {"text button slices", text, QRect(0, 0, 5, 23)},
        {"toolbar icon", tool, QRect(10, 8, 18, 18)},
        {"file filter", filter, QRect(0, 0, 23, 23)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Doubling a ratio 1 picture turns each pixel into an even block of 2 by 2, so no block
        // may be split, hence exactly 0. Pictures made for ratio 2 have detail inside the blocks,
        // and more than 5 percent must show it.
        EXPECT_EQ(SplitBlockShare(Paint(r.button, 1, r.picture)), 0.0)
            << "a ratio-1 skin is enlarged in whole blocks";
        EXPECT_GT(SplitBlockShare(Paint(r.button, 2, r.picture)), 0.05);
    }
}

}  // namespace
