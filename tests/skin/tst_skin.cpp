#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {

QString programDir() {
    const QByteArray env = qgetenv("TAMSORIN_PROGRAM_DIR");
    return env.isEmpty() ? QStringLiteral(TAMSORIN_PROGRAM_DIR) : QString::fromLocal8Bit(env);
}

// Every test starts and ends with the real skin loaded.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Skin::Get().Init(programDir())) << qPrintable(Skin::Get().lastError());
    }
    void TearDown() override { Skin::Get().Init(programDir()); }
};

// Pixels of exactly this colour in an image.
int countColour(const QImage& img, const QColor& c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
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
    EXPECT_EQ(skin.list(SkinList::Btn18).count(), 0);
    EXPECT_TRUE(skin.bitmap(SkinRes::BackgroundBitmap).isNull());
    // Drawing from an empty skin is harmless.
    QImage img(30, 30, QImage::Format_ARGB32);
    QPainter p(&img);
    DrawSlices(p, 0, 0, 30, SliceRow::Normal);
    skin.list(SkinList::Icon18).draw(p, 27, QPoint(0, 0));
}

struct BadManifest {
    const char* name;
    const char* lines;
    const char* errorMentions;
};

void PrintTo(const BadManifest& m, std::ostream* os) {
    *os << m.name;
}

class BadManifestTest : public SkinTest, public ::testing::WithParamInterface<BadManifest> {};

TEST_P(BadManifestTest, InitFails) {
    // A program folder with the real icons and a manifest that is wrong in one way.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/skin"));
    ASSERT_TRUE(QFile::link(programDir() + "/skin/icons", dir.path() + "/skin/icons"));
    QFile real(programDir() + "/skin/manifest.txt");
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    QByteArray text = real.readAll();
    text += GetParam().lines;
    QFile f(dir.path() + "/skin/manifest.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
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

TEST_F(SkinTest, ListsHaveTheirSizesAndEnoughPictures) {
    struct Row {
        SkinList id;
        QSize size;
        int atLeast;
    };
    const Row rows[] = {
        {SkinList::Img23, {23, 23}, 3},    {SkinList::Slice, {7, 23}, 18},
        {SkinList::Btn18, {18, 18}, 18},   {SkinList::Img23b, {23, 23}, 23},
        {SkinList::Icon18, {18, 18}, 28},  {SkinList::Wait80, {80, 80}, 12},
        {SkinList::Title12, {12, 12}, 15}, {SkinList::Tool18, {18, 18}, 9},
    };
    for (const Row& r : rows) {
        const ImageList& list = Skin::Get().list(r.id);
        SCOPED_TRACE(static_cast<int>(r.id));
        EXPECT_EQ(list.size(), r.size);
        EXPECT_GE(list.count(), r.atLeast);
        for (int i = 0; i < list.count(); ++i) {
            EXPECT_EQ(list.image(i).size(), r.size) << "picture " << i;
        }
    }
    EXPECT_EQ(Skin::Get().list(SkinList::Wait80).count(), 12);
}

// The palette colour nearest to the picture's strongest pixel (the most opaque one, or on an
// opaque picture the one farthest from its corner's background).
QColor strongestColour(const QImage& picture, const std::vector<QColor>& candidates) {
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const QColor bg = img.pixelColor(0, 0);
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
            if (strength(c) > strength(best))
                best = c;
        }
    }
    QColor nearest;
    int nearestDistance = INT_MAX;
    for (const QColor& c : candidates) {
        const int d = std::abs(c.red() - best.red()) + std::abs(c.green() - best.green()) +
                      std::abs(c.blue() - best.blue());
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
        EXPECT_EQ(strongestColour(Skin::Get().list(r.id).image(r.index), candidates).name(),
                  r.colour.name());
    }
}

TEST_F(SkinTest, ImageButtonsSitOnBlackAndIconsOnNothing) {
    const QImage& button = Skin::Get().list(SkinList::Btn18).image(7);
    EXPECT_EQ(button.pixelColor(0, 0).rgba(), Palette::black.rgba());
    const QImage& icon = Skin::Get().list(SkinList::Icon18).image(27);
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
}

TEST_F(SkinTest, WaitingFramesTurn) {
    const ImageList& wait = Skin::Get().list(SkinList::Wait80);
    for (int i = 0; i < 12; ++i) {
        EXPECT_NE(wait.image(i), wait.image((i + 1) % 12)) << "frame " << i;
        EXPECT_GT(countColour(wait.image(i), Palette::accent), 0);
    }
}

TEST_F(SkinTest, SlicesAreDrawnAtTheirPlaces) {
    // Draws on a marker colour at x = 5 and compares each column with the slice it must show.
    const ImageList& slices = Skin::Get().list(SkinList::Slice);
    const QColor marker(255, 0, 255);
    for (int row : {SliceRow::Disabled, SliceRow::Pressed, SliceRow::TabHover}) {
        for (int w : {7, 10, 14, 20, 22, 60, 61}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " width " << w);
            QImage img(80, 23, QImage::Format_ARGB32);
            img.fill(marker);
            {
                QPainter p(&img);
                DrawSlices(p, 5, 0, w, row);
            }
            auto columnIs = [&](int x, const QImage& slice, int sx) {
                for (int y = 0; y < 23; ++y) {
                    if (img.pixel(x, y) != slice.pixel(sx, y))
                        return false;
                }
                return true;
            };
            for (int x = 0; x < 80; ++x) {
                const bool inside = x >= 5 && x < 5 + w;
                EXPECT_EQ(img.pixelColor(x, 11) != marker, inside) << "x " << x;
            }
            // At width 7 the right slice covers the left one.
            EXPECT_TRUE(columnIs(5, slices.image(row * 3 + (w > 7 ? 0 : 2)), 0));
            EXPECT_TRUE(columnIs(5 + w - 1, slices.image(row * 3 + 2), 6));
            if (w >= 21) {
                EXPECT_TRUE(columnIs(5 + 7, slices.image(row * 3 + 1), 0));
            }
        }
    }
    // The rows differ, or the states would look alike.
    for (int row = 0; row < 5; ++row) {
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
    EXPECT_TRUE(skin.bitmap(999).isNull());

    for (int id : {SkinRes::ColumnCursor, SkinRes::RowsCursor}) {
        const QCursor c = skin.cursor(id);
        EXPECT_EQ(c.shape(), Qt::BitmapCursor) << id;
        EXPECT_EQ(c.hotSpot(), QPoint(16, 16));
    }
    EXPECT_EQ(skin.cursor(1).shape(), Qt::ArrowCursor);
    EXPECT_FALSE(skin.appIcon().isNull());
    EXPECT_EQ(skin.appIcon().availableSizes().size(), 6);
}

TEST(Palette, NamesGiveTheColours) {
    EXPECT_EQ(Palette::byName("accent"), QColor(28, 133, 198));
    EXPECT_EQ(Palette::byName("buffer"), QColor(60, 63, 64));
    EXPECT_FALSE(Palette::byName("none").isValid());
    EXPECT_FALSE(Palette::byName("Accent").isValid());
}

}  // namespace
