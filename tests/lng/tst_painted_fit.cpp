// The toolbar's captions as painted on this screen, in every language. Run at ratio 1 and, as
// TextFitAtRatio2, at QT_SCALE_FACTOR=2, where the skin and the text are drawn at twice the pixels.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QStringList>

#include "ToolbarKit.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {

// Pixels of the last three logical columns of a toolbar button that are not its background
// pattern: a caption cut by the button's edge leaves some there (unless it is cut in a gap
// between words), one that fits stays 10 pixels short of it.
int InkAtRightEdge(const QImage& shot) {
    const int from = shot.width() - static_cast<int>(3 * shot.devicePixelRatio());
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = from; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y) | 0xFF000000u;
            ink += c != Palette::black.rgb() && c != Palette::dark.rgb();
        }
    }
    return ink;
}

class PaintedFitTest : public ::testing::Test {
protected:
    void TearDown() override { App().languagePath.clear(); }
};

TEST_F(PaintedFitTest, ToolbarCaptionsAreNotCutAtTheScreensRatio) {
    // The skin is drawn for this screen, as the viewer does at start-up.
    ASSERT_EQ(Skin::Get().devicePixelRatio(), qGuiApp->devicePixelRatio());
    const QFontMetrics fm(Skin::Get().normalFont());
    QStringList cut;
    for (const QString& language : LanguageNames()) {
        ToolbarInLanguage t(language);
        const auto buttons = t.buttons();
        ASSERT_EQ(buttons.size(), 3);
        for (CVekToolBut* b : buttons) {
            const QImage shot = b->grab().toImage();
            ASSERT_EQ(shot.devicePixelRatio(), qGuiApp->devicePixelRatio());
            if (const int ink = InkAtRightEdge(shot)) {
                cut << QStringLiteral("%1: \"%2\" (%3 px of text in %4) leaves %5 pixels at the edge")
                           .arg(language, b->text())
                           .arg(fm.horizontalAdvance(b->text()))
                           .arg(b->width())
                           .arg(ink);
            }
        }
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

TEST_F(PaintedFitTest, ACaptionTooLongForItsButtonIsSeen) {
    // The check above on a button made too narrow for its caption on purpose.
    QWidget parent;
    CVekToolBut b(1003, &parent, QStringLiteral("Kameraeinstellungen"), 0);
    b.resize(90, CVekToolBut::Height);
    EXPECT_GT(InkAtRightEdge(b.grab().toImage()), 0);
    b.resize(CToolBarDlg::ButtonWidth(
                 QFontMetrics(Skin::Get().normalFont()).horizontalAdvance(b.text())),
             CVekToolBut::Height);
    EXPECT_EQ(InkAtRightEdge(b.grab().toImage()), 0);
}

}  // namespace
