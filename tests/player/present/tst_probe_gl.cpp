#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTemporaryDir>
#include <QWidget>

#include "PresentTestKit.h"
#include "player/present/CDrawDisp.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

// Points the program's setup.ini at a fresh folder for one test.
class SetupIni {
public:
    SetupIni() : saved_(App().settingsPath) {
        App().settingsPath = dir_.filePath(QStringLiteral("setup.ini"));
    }
    ~SetupIni() { App().settingsPath = saved_; }
    void SetPresenter(const QString& value) {
        ASSERT_TRUE(WriteProfileString(QStringLiteral("player"), QStringLiteral("presenter"), value,
                                       App().settingsPath));
    }

private:
    QTemporaryDir dir_;
    QString saved_;
};

// Xvfb's OpenGL is Mesa's llvmpipe: it works, but on the processor it costs more than raster.
TEST(ProbeOnX, PassesOverASoftwareRenderer) {
    EXPECT_EQ(CDrawDisp::ProbeDisplay() & CDrawDisp::kProbeOpenGl, 0);
}

TEST(ProbeOnX, SettingChoosesThePresenter) {
    struct Row {
        const char* setting;  // nullptr: no setup.ini entry
        int format;
        const char* kind;
        bool glWidget;
    };
    const Row rows[] = {
        {nullptr, kFormatRgb32, "raster", false},     {"auto", kFormatRgb32, "raster", false},
        {"raster", kFormatRgb32, "raster", false},    {"RASTER", kFormatRgb32, "raster", false},
        {"opengl", kFormatI420, "opengl", true},      {"OpenGL", kFormatI420, "opengl", true},
        {"something", kFormatRgb32, "raster", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting ? row.setting : "(none)");
        SetupIni ini;
        if (row.setting)
            ini.SetPresenter(QString::fromLatin1(row.setting));
        QWidget window;
        window.resize(100, 80);
        CDrawDisp disp;
        EXPECT_EQ(disp.Create(&window, 64, 48), row.format);
        EXPECT_STREQ(disp.kind(), row.kind);
        EXPECT_EQ(qobject_cast<QOpenGLWidget*>(disp.draw()->Widget()) != nullptr, row.glWidget);
    }
}

// The whole suite runs twice: on the newest OpenGL Mesa offers (one-channel red textures) and with
// Mesa held at 2.1 (luminance textures). This makes sure each run is on the version it covers.
TEST(ProbeOnX, ContextIsTheVersionThisRunCovers) {
    SetupIni ini;
    ini.SetPresenter(QStringLiteral("opengl"));
    QWidget window;
    window.resize(100, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CDrawDisp disp;
    ASSERT_EQ(disp.Create(&window, 64, 48), kFormatI420);
    auto* view = qobject_cast<QOpenGLWidget*>(disp.draw()->Widget());
    ASSERT_NE(view, nullptr);
    view->grabFramebuffer();  // Makes sure the widget has its context.
    ASSERT_NE(view->context(), nullptr);
    const int major = view->context()->format().majorVersion();
    const QByteArray held = qgetenv("MESA_GL_VERSION_OVERRIDE");
    if (held.isEmpty())
        EXPECT_GE(major, 3);
    else
        EXPECT_EQ(major, held.left(1).toInt());
}

}  // namespace
