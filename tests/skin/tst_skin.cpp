/*
 * Loads the real skin into the one Skin singleton and checks what it hands out: list sizes, state
 * colours, slices, fonts, cursors and icon, first at ratio 1 and then at other device pixel
 * ratios. The SkinTest fixtures call Init before a test and load the ratio-1 skin again after it,
 * because a test may leave a failed or enlarged skin behind. Wrong manifests are made by adding a
 * line to the real one. Sharpness is judged by comparing one drawing made with different skin and
 * canvas ratios.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "PixelRatioKit.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {

QString programDir() {
    // The environment variable wins over the folder compiled in, so a built test can be pointed at
    // another program folder.
    const QByteArray env = qgetenv("TAMSORIN_PROGRAM_DIR");
    return env.isEmpty() ? QStringLiteral(TAMSORIN_PROGRAM_DIR) : QString::fromLocal8Bit(env);
}

// Every test starts and ends with the real skin loaded, drawn at ratio 1.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Skin::Get().Init(programDir(), 1)) << qPrintable(Skin::Get().lastError());
    }
    void TearDown() override { Skin::Get().Init(programDir(), 1); }
};

// Pixels of exactly this colour in an image.
int countColour(const QImage& img, const QColor& c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // rgb() leaves the alpha out, so a half-transparent edge pixel of the colour counts
            // too.
            if (img.pixelColor(x, y).rgb() == c.rgb())
                ++n;
        }
    }
    return n;
}

TEST_F(SkinTest, MissingSkinFolderFailsCleanly) {
    QTemporaryDir empty;
    Skin& skin = Skin::Get();
    EXPECT_FALSE(skin.Init(empty.path()));
    EXPECT_FALSE(skin.isReady());
    EXPECT_TRUE(skin.lastError().contains(QLatin1String("manifest")))
        << qPrintable(skin.lastError());
    // A failed Init must also drop what the fixture had loaded: the list is empty and the bitmap
    // null, not left over from the real skin.
    EXPECT_EQ(skin.list(SkinList::Btn18).count(), 0);
    EXPECT_TRUE(skin.bitmap(SkinRes::BackgroundBitmap).isNull());
    // Drawing from an empty skin is harmless.
    QImage img(30, 30, QImage::Format_ARGB32);
    QPainter p(&img);
    DrawSlices(p, 0, 0, 30, SliceRow::Normal);
    skin.list(SkinList::Icon18).draw(p, 27, QPoint(0, 0));
}

// One way to spoil a manifest: the lines added to the real text, and a word that lastError must
// contain so that the failure is the intended one.
struct BadManifest {
    const char* name;
    const char* lines;
    const char* errorMentions;
};

// gtest finds this by the argument's type and prints the case name in its messages instead of the
// raw bytes.
void PrintTo(const BadManifest& m, std::ostream* os) {
    *os << m.name;
}

class BadManifestTest : public SkinTest, public ::testing::WithParamInterface<BadManifest> {};

TEST_P(BadManifestTest, InitFails) {
    // A program folder with the real icons and a manifest that is wrong in one way.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/skin"));
    // With the real icons in place the unchanged part of the manifest can still load, which leaves
    // the added line as the cause of the failure.
    ASSERT_TRUE(QFile::link(programDir() + "/skin/icons", dir.path() + "/skin/icons"));
    QFile real(programDir() + "/skin/manifest.txt");
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    QByteArray text = real.readAll();
    // This relies on the real manifest ending with a line break; otherwise the added text would
    // run on from its last line.
    text += GetParam().lines;
    QFile f(dir.path() + "/skin/manifest.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    // Init opens the file by its path, so the buffered text has to be on disk before that.
    f.close();

    EXPECT_FALSE(Skin::Get().Init(dir.path()));
    EXPECT_FALSE(Skin::Get().isReady());
    EXPECT_TRUE(Skin::Get().lastError().contains(QLatin1String(GetParam().errorMentions)))
        << qPrintable(Skin::Get().lastError());
}

INSTANTIATE_TEST_SUITE_P(
    Skin, BadManifestTest,
    ::testing::Values(BadManifest{"MissingIcon", "icon18 28 one outline/no-such-icon light\n",
                                  "no-such-icon"},
                      BadManifest{"UnknownList", "icon99 0 one outline/x light\n", "icon99"},
                      BadManifest{"UnknownColour", "icon18 28 one outline/x purple\n", "purple"},
                      BadManifest{"UnknownKind", "icon18 28 triple outline/x\n", "triple"},
                      BadManifest{"NegativeIndex", "icon18 -1 one outline/x light\n", "-1"},
                      BadManifest{"BadListSize", "list btn18 0 18 black\n", "list btn18 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a list must offer: the logical size of its pictures, which holds at each ratio, and a lower
// bound for their number, so that adding pictures does not break the tests.
struct ListRow {
    SkinList id;
    QSize size;
    int atLeast;
};
constexpr ListRow kListRows[] = {
    {SkinList::Img23, {23, 23}, 3},    {SkinList::Slice, {7, 23}, 18},
    {SkinList::Btn18, {18, 18}, 18},   {SkinList::Img23b, {23, 23}, 23},
    {SkinList::Icon18, {18, 18}, 28},  {SkinList::Wait80, {80, 80}, 12},
    {SkinList::Title12, {12, 12}, 15}, {SkinList::Tool18, {18, 18}, 9},
};

TEST_F(SkinTest, ListsHaveTheirSizesAndEnoughPictures) {
    for (const ListRow& r : kListRows) {
        const ImageList& list = Skin::Get().list(r.id);
        SCOPED_TRACE(static_cast<int>(r.id));
        EXPECT_EQ(list.size(), r.size);
        EXPECT_GE(list.count(), r.atLeast);
        for (int i = 0; i < list.count(); ++i) {
            EXPECT_EQ(list.image(i).size(), r.size) << "picture " << i;
        }
    }
    // The waiting list is held to exactly 12, because WaitingFramesTurn steps from frame 11 back
    // to frame 0.
    EXPECT_EQ(Skin::Get().list(SkinList::Wait80).count(), 12);
}

// The palette colour nearest to the picture's strongest pixel (the most opaque one, or on an
// opaque picture the one farthest from its corner's background).
QColor strongestColour(const QImage& picture, const std::vector<QColor>& candidates) {
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const QColor bg = img.pixelColor(0, 0);
    // With a transparent corner only the alpha counts, so an opaque pixel scores 255000. Otherwise
    // the score is the sum of the three channel differences from the corner, at most 765.
    auto strength = [&](QColor c) {
        if (bg.alpha() == 0)
            return c.alpha() * 1000;
        return std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) +
               std::abs(c.blue() - bg.blue());
    };
    QColor best = bg;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Strictly greater, so among equally strong pixels the first one in reading order
            // stays.
            if (strength(c) > strength(best))
                best = c;
        }
    }
    QColor nearest;
    int nearestDistance = INT_MAX;
    for (const QColor& c : candidates) {
        const int d = std::abs(c.red() - best.red()) + std::abs(c.green() - best.green()) +
                      std::abs(c.blue() - best.blue());
        // The distance is again the sum of channel differences, so a colour slightly changed by
        // drawing still finds its palette entry. On a tie the earlier candidate wins, and with no
        // candidates the result is an invalid colour.
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = c;
        }
    }
    return nearest;
}

TEST_F(SkinTest, ButtonPicturesFollowTheStateColours) {
    // index disabled (mid), +1 normal (light), +2 pressed (accent); pairs grey then accent.
    struct Row {
        SkinList id;
        int index;
        QColor colour;
    };
    const Row rows[] = {
        {SkinList::Btn18, 6, Palette::mid},      {SkinList::Btn18, 7, Palette::light},
        {SkinList::Btn18, 8, Palette::accent},   {SkinList::Title12, 9, Palette::mid},
        {SkinList::Title12, 10, Palette::light}, {SkinList::Title12, 14, Palette::accent},
        {SkinList::Icon18, 26, Palette::grey},   {SkinList::Icon18, 27, Palette::accent},
        {SkinList::Img23b, 20, Palette::mid},    {SkinList::Img23b, 21, Palette::light},
        {SkinList::Icon18, 15, Palette::light},  {SkinList::Tool18, 5, Palette::accent},
        {SkinList::Icon18, 0, Palette::grey},    {SkinList::Icon18, 1, Palette::accent},
    };
    const std::vector<QColor> candidates = {Palette::mid, Palette::light, Palette::accent,
                                            Palette::grey};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(r.id) << " #" << r.index);
        // Comparing names makes a failure print both colours as #rrggbb.
        EXPECT_EQ(strongestColour(Skin::Get().list(r.id).image(r.index), candidates).name(),
                  r.colour.name());
    }
}

TEST_F(SkinTest, ImageButtonsSitOnBlackAndIconsOnNothing) {
    const QImage& button = Skin::Get().list(SkinList::Btn18).image(7);
    // rgba() includes the alpha, so the button's corner must be opaque black and not merely
    // transparent.
    EXPECT_EQ(button.pixelColor(0, 0).rgba(), Palette::black.rgba());
    const QImage& icon = Skin::Get().list(SkinList::Icon18).image(27);
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
}

TEST_F(SkinTest, WaitingFramesTurn) {
    const ImageList& wait = Skin::Get().list(SkinList::Wait80);
    for (int i = 0; i < 12; ++i) {
        // The modulo also compares frame 11 with frame 0, so the animation does not stand still
        // where it starts over.
        EXPECT_NE(wait.image(i), wait.image((i + 1) % 12)) << "frame " << i;
        EXPECT_GT(countColour(wait.image(i), Palette::accent), 0);
    }
}

// A row of the slice list is three pictures 7 wide: left, middle and right at row * 3, + 1 and +
// 2, so row 2 uses pictures 6, 7 and 8. The test checks that a drawn row fills exactly its width
// and shows the right slice at each end.
TEST_F(SkinTest, SlicesAreDrawnAtTheirPlaces) {
    // Draws on a marker colour at x = 5 and compares each column with the slice it must show.
    const ImageList& slices = Skin::Get().list(SkinList::Slice);
    const QColor marker(255, 0, 255);
    for (int row : {SliceRow::Disabled, SliceRow::Pressed, SliceRow::TabHover}) {
        // The widths go from a single slice (7) over overlapping ends (10) and two slices side by
        // side (14) to just under and over three slices (20, 22) and longer rows that are no
        // multiple of 7.
        for (int w : {7, 10, 14, 20, 22, 60, 61}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " width " << w);
            QImage img(80, 23, QImage::Format_ARGB32);
            img.fill(marker);
            {
                // The inner block ends the painter before the pixels are read.
                QPainter p(&img);
                DrawSlices(p, 5, 0, w, row);
            }
            // True when column x of the canvas equals column sx of the slice over the full height
            // of 23.
            auto columnIs = [&](int x, const QImage& slice, int sx) {
                for (int y = 0; y < 23; ++y) {
                    if (img.pixel(x, y) != slice.pixel(sx, y))
                        return false;
                }
                return true;
            };
            for (int x = 0; x < 80; ++x) {
                const bool inside = x >= 5 && x < 5 + w;
                // The marker must be gone inside the row and untouched outside it. For width 10
                // that means x 5 to 14 are painted, while 4 and 15 keep the marker.
                EXPECT_EQ(img.pixelColor(x, 11) != marker, inside) << "x " << x;
            }
            // At width 7 the right slice covers the left one.
            EXPECT_TRUE(columnIs(5, slices.image(row * 3 + (w > 7 ? 0 : 2)), 0));
            // The right slice ends flush with the row: at width 10 it covers x 8 to 14, and its
            // last column, 6, falls on 14.
            EXPECT_TRUE(columnIs(5 + w - 1, slices.image(row * 3 + 2), 6));
            // From 21 on, left, middle and right fit without overlapping, so the first column of
            // the middle slice must show at x = 12.
            if (w >= 21) {
                EXPECT_TRUE(columnIs(5 + 7, slices.image(row * 3 + 1), 0));
            }
        }
    }
    // The rows differ, or the states would look alike.
    for (int row = 0; row < 5; ++row) {
        // The middle slices are compared because they fill most of a long row. Only neighbouring
        // rows are checked, 0 with 1 up to 4 with 5.
        EXPECT_NE(slices.image(row * 3 + 1), slices.image((row + 1) * 3 + 1)) << row;
    }
}

TEST_F(SkinTest, FontsBrushBitmapsCursorsAndIcon) {
    Skin& skin = Skin::Get();
    EXPECT_EQ(skin.boldFont().pixelSize(), 13);
    EXPECT_EQ(skin.normalFont().pixelSize(), 13);
    EXPECT_EQ(skin.boldFont().weight(), QFont::Bold);
    EXPECT_EQ(skin.normalFont().weight(), QFont::Normal);

    EXPECT_EQ(skin.patternBrush().style(), Qt::TexturePattern);
    EXPECT_EQ(skin.bitmap(SkinRes::BackgroundBitmap).size(), QSize(1008, 593));
    for (int id : {SkinRes::TitleBitmap, SkinRes::TitleBitmapAlt}) {
        EXPECT_EQ(skin.bitmap(id).height(), 63) << id;
    }
    EXPECT_NE(skin.bitmap(SkinRes::TitleBitmap).toImage(),
              skin.bitmap(SkinRes::TitleBitmapAlt).toImage());
    // An unknown id gives a null pixmap, which callers can test for.
    EXPECT_TRUE(skin.bitmap(999).isNull());

    for (int id : {SkinRes::ColumnCursor, SkinRes::RowsCursor}) {
        const QCursor c = skin.cursor(id);
        EXPECT_EQ(c.shape(), Qt::BitmapCursor) << id;
        EXPECT_EQ(c.hotSpot(), QPoint(16, 16));
    }
    // An id without a skin cursor falls back to the plain arrow.
    EXPECT_EQ(skin.cursor(1).shape(), Qt::ArrowCursor);
    EXPECT_FALSE(skin.appIcon().isNull());
    // The desktop's sizes and their doubles for screens of ratio 2.
    for (int size : {16, 32, 48, 64, 96, 128, 256, 512}) {
        // availableSizes names the sizes the icon holds itself, so one that Qt would have to scale
        // does not pass.
        EXPECT_TRUE(skin.appIcon().availableSizes().contains(QSize(size, size))) << size;
    }
}

// --- drawn for screens of other device pixel ratios ---

TEST_F(SkinTest, RatioComesFromTheApplicationUnlessGiven) {
    // Without a second argument Init takes the ratio of the application; the explicit 2 below must
    // override it.
    ASSERT_TRUE(Skin::Get().Init(programDir()));
    EXPECT_EQ(Skin::Get().devicePixelRatio(), qGuiApp->devicePixelRatio());
    ASSERT_TRUE(Skin::Get().Init(programDir(), 2));
    EXPECT_EQ(Skin::Get().devicePixelRatio(), 2.0);
}

// Device pixels for a logical length, rounded up: 23 at 1.25 is 28.75 and gives 29, while 18 at
// 1.5 is exactly 27 and stays 27. The small amount taken off keeps a product that floating point
// puts just above a whole number from gaining a pixel.
int Pixels(int logical, qreal dpr) {
    return static_cast<int>(std::ceil(logical * dpr - 1e-6));
}

// SetUp replaces the one of SkinTest and loads the skin at the tested ratio; the inherited
// TearDown goes back to ratio 1.
class SkinRatioTest : public SkinTest, public ::testing::WithParamInterface<qreal> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Skin::Get().Init(programDir(), GetParam()))
            << qPrintable(Skin::Get().lastError());
    }
};

TEST_P(SkinRatioTest, PicturesHaveTheRatiosPixelsAndTheirLogicalSizes) {
    const qreal dpr = GetParam();
    Skin& skin = Skin::Get();
    EXPECT_EQ(skin.devicePixelRatio(), dpr);
    for (const ListRow& r : kListRows) {
        const ImageList& list = skin.list(r.id);
        SCOPED_TRACE(static_cast<int>(r.id));
        EXPECT_EQ(list.size(), r.size);
        EXPECT_GE(list.count(), r.atLeast);
        // Width and height are rounded up separately: a 7 x 23 slice at 1.25 needs 9 x 29 pixels.
        const QSize pixels(Pixels(r.size.width(), dpr), Pixels(r.size.height(), dpr));
        for (int i = 0; i < list.count(); ++i) {
            EXPECT_EQ(list.image(i).size(), pixels) << "picture " << i;
            EXPECT_EQ(list.image(i).devicePixelRatio(), dpr) << "picture " << i;
        }
    }
    for (auto [id, logical] : {std::pair{SkinRes::BackgroundBitmap, QSize(1008, 593)},
                               std::pair{SkinRes::TitleBitmap, QSize(320, 63)},
                               std::pair{SkinRes::TitleBitmapAlt, QSize(320, 63)}}) {
        const QPixmap& bitmap = skin.bitmap(id);
        EXPECT_EQ(bitmap.size(), QSize(Pixels(logical.width(), dpr), Pixels(logical.height(), dpr)))
            << id;
        EXPECT_EQ(bitmap.devicePixelRatio(), dpr) << id;
    }
    for (int id : {SkinRes::ColumnCursor, SkinRes::RowsCursor}) {
        const QCursor c = skin.cursor(id);
        EXPECT_EQ(c.pixmap().size(), QSize(Pixels(32, dpr), Pixels(32, dpr))) << id;
        EXPECT_EQ(c.pixmap().devicePixelRatio(), dpr) << id;
        // The hot spot does not grow with the pixmap: at 1.25 the cursor is 40 pixels wide and the
        // point is still (16, 16).
        EXPECT_EQ(c.hotSpot(), QPoint(16, 16)) << "logical, in the middle";
    }
}

INSTANTIATE_TEST_SUITE_P(Skin, SkinRatioTest, ::testing::Values(2.0, 1.25, 1.5),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores here, so 1.25
                             // becomes Ratio125.
                             return "Ratio" + std::to_string(int(info.param * 100));
                         });

TEST_F(SkinTest, SlicesMeetWithoutGapsAtFractionalRatios) {
    // Rounded up, each slice reaches past the next one's start, so a row has no seam of the
    // canvas showing through.
    for (qreal dpr : {1.25, 1.5, 1.75}) {
        ASSERT_TRUE(Skin::Get().Init(programDir(), dpr));
        QImage canvas(QSize(Pixels(80, dpr), Pixels(23, dpr)), QImage::Format_ARGB32);
        canvas.setDevicePixelRatio(dpr);
        const QColor marker(255, 0, 255);
        canvas.fill(marker);
        {
            QPainter p(&canvas);
            // 77 is eleven slices of 7, which gives ten joints where a seam could show.
            DrawSlices(p, 0, 0, 77, SliceRow::Normal);
        }
        const int y = canvas.height() / 2;
        // The last pixel is left out because the row may cover it only in part: 77 at 1.25 is
        // 96.25, so Pixels gives 97 and the loop stops after x = 95.
        for (int x = 0; x < Pixels(77, dpr) - 1; ++x) {
            EXPECT_NE(canvas.pixelColor(x, y), marker) << "ratio " << dpr << " x " << x;
        }
    }
}

// A picture of the skin drawn on a canvas of ratio 2, as a control paints it there.
struct Sample {
    const char* name;
    // Runs after Draw has loaded the skin, so it must fetch its picture from Skin::Get() at that
    // moment and not keep one from an earlier load.
    std::function<void(QPainter&)> draw;
    // Logical size of the canvas, the same at each ratio; it matches the picture so that no empty
    // border dilutes the measured share.
    QSize size;
};

void PrintTo(const Sample& s, std::ostream* os) {
    *os << s.name;
}

class SharpAtRatio2 : public SkinTest, public ::testing::WithParamInterface<Sample> {
protected:
    // The sample drawn with the skin made at skinRatio on a canvas of canvasRatio.
    QImage Draw(qreal skinRatio, qreal canvasRatio) {
        // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(Skin::Get().Init(programDir(), skinRatio));
        QImage canvas = RatioCanvas(GetParam().size, canvasRatio);
        QPainter p(&canvas);
        GetParam().draw(p);
        return canvas;
    }
};

// Draws the sample three times. The enlarged one is the control that must show no fine detail at
// all, the fine one must show some, and the coarse one proves that the added detail has not moved
// or changed the picture.
TEST_P(SharpAtRatio2, HasDetailFinerThanALogicalPixelAndShowsTheSame) {
    const QImage fine = Draw(2, 2);
    const QImage coarse = Draw(1, 1);
    // A ratio-1 skin on the same canvas: what Qt's enlargement gives, whole blocks only.
    const QImage enlarged = Draw(1, 2);
    EXPECT_EQ(SplitBlockShare(enlarged), 0.0) << "the measure sees enlargement";
    EXPECT_GT(SplitBlockShare(fine), 0.02);
    EXPECT_NE(fine, enlarged);
    EXPECT_LT(MeanBlockDifference(fine, coarse), 4.0) << "the same picture in the same place";
}

// Draws at the origin, so the picture fills a canvas of its own logical size.
void DrawListPicture(QPainter& p, SkinList id, int index) {
    Skin::Get().list(id).draw(p, index, QPoint(0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Skin, SharpAtRatio2,
    ::testing::Values(
        Sample{"ImageButton", [](QPainter& p) { DrawListPicture(p, SkinList::Btn18, 7); },
               {18, 18}},
        Sample{"ListIcon", [](QPainter& p) { DrawListPicture(p, SkinList::Icon18, 1); },
               {18, 18}},
        Sample{"TitleButton", [](QPainter& p) { DrawListPicture(p, SkinList::Title12, 10); },
               {12, 12}},
        Sample{"FileFilter", [](QPainter& p) { DrawListPicture(p, SkinList::Img23b, 1); },
               {23, 23}},
        Sample{"Toolbar", [](QPainter& p) { DrawListPicture(p, SkinList::Tool18, 1); },
               {18, 18}},
        Sample{"WaitFrame", [](QPainter& p) { DrawListPicture(p, SkinList::Wait80, 3); },
               {80, 80}},
        Sample{"SliceRow", [](QPainter& p) { DrawSlices(p, 0, 0, 60, SliceRow::Hover); },
               {60, 23}},
        Sample{"TitleBitmap",
               [](QPainter& p) { p.drawPixmap(0, 0, Skin::Get().bitmap(SkinRes::TitleBitmap)); },
               {320, 63}},
        Sample{"Background",
               [](QPainter& p) {
                   p.drawPixmap(0, 0, Skin::Get().bitmap(SkinRes::BackgroundBitmap));
               },
               {1008, 593}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Palette, NamesGiveTheColours) {
    EXPECT_EQ(Palette::byName("accent"), QColor(28, 133, 198));
    EXPECT_EQ(Palette::byName("buffer"), QColor(60, 63, 64));
    // An unknown name gives an invalid colour, and the lookup minds upper and lower case, so a
    // manifest has to spell the names exactly.
    EXPECT_FALSE(Palette::byName("none").isValid());
    EXPECT_FALSE(Palette::byName("Accent").isValid());
}

}  // namespace
