/*
 * Checks that the probe reports no OpenGL offscreen and that Create then builds a raster view as a
 * child covering the window.
 */
#include <QTemporaryDir>
#include <QWidget>

#include "PresentTestKit.h"
#include "player/present/CDrawDisp.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

TEST(ProbeOffscreen, FindsNoOpenGlAndPicksRaster) {
    EXPECT_EQ(CDrawDisp::ProbeDisplay() & CDrawDisp::kProbeOpenGl, 0);
    QWidget window;
    window.resize(100, 80);
    CDrawDisp disp;
    // Before Create the kind is an empty string, not null.
    EXPECT_STREQ(disp.kind(), "");
    EXPECT_EQ(disp.Create(&window, 64, 48), kFormatRgb32);
    EXPECT_STREQ(disp.kind(), "raster");
    ASSERT_NE(disp.draw()->Widget(), nullptr);
    EXPECT_EQ(disp.draw()->Widget()->parentWidget(), &window);
    // The window is never shown, so Create itself must set this 100x80 geometry.
    EXPECT_EQ(disp.draw()->Widget()->geometry(), window.rect());
}

}  // namespace
