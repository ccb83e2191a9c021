#include "CDrawDisp.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include "CGlDraw.h"
#include "CRasterDraw.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

bool IsSoftwareRenderer(const QByteArray& renderer) {
    for (const char* name :
         {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"}) {
        if (renderer.contains(name))
            return true;
    }
    return false;
}

// Without a graphics device OpenGL can only run on the processor: then the probe does not even
// make a context, which would load the software renderer (tens of MB) for nothing.
bool HasGraphicsDevice() {
#ifdef Q_OS_LINUX
    const QStringList nodes =
        QDir(QStringLiteral("/dev/dri"))
            .entryList({QStringLiteral("renderD*"), QStringLiteral("card*")}, QDir::System);
    return !nodes.isEmpty() || QFile::exists(QStringLiteral("/dev/nvidia0"));
#else
    return true;
#endif
}

int RunProbe() {
    const QString platform = QGuiApplication::platformName();
    // These platforms draw into memory only; a context there would not reach a screen.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return 0;
    if (!HasGraphicsDevice()) {
        Trace("CDrawDisp::ProbeDisplay", __LINE__, "no graphics device: raster is used\n");
        return 0;
    }
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    if (!context.create())
        return 0;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return 0;
    const QSurfaceFormat format = context.format();
    const bool versionOk = format.majorVersion() >= 2;
    const bool shadersOk = versionOk && CGlDraw::ShadersBuild();
    const auto* renderer =
        reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // A renderer that runs on the processor costs more than the raster presenter and holds a
    // compiler in memory: only a real graphics device is worth it.
    const bool software = IsSoftwareRenderer(renderer ? renderer : "");
    Trace("CDrawDisp::ProbeDisplay", __LINE__, "%s %d.%d (%s)%s\n",
          context.isOpenGLES() ? "OpenGL ES" : "OpenGL", format.majorVersion(),
          format.minorVersion(), renderer ? renderer : "?",
          !versionOk   ? ": version too old"
          : !shadersOk ? ": shaders failed"
          : software   ? ": software renderer, raster is used"
                       : "");
    context.doneCurrent();
    return shadersOk && !software ? CDrawDisp::kProbeOpenGl : 0;
}

}  // namespace

CDrawDisp::CDrawDisp() = default;
CDrawDisp::~CDrawDisp() = default;

int CDrawDisp::ProbeDisplay() {
    static const int probe = RunProbe();
    return probe;
}

int CDrawDisp::Create(QWidget* window, int width, int height) {
    if (!window)
        return 0;
    QString choice;
    if (!App().settingsPath.isEmpty())
        choice = ReadProfileString(QStringLiteral("player"), QStringLiteral("presenter"), QString(),
                                   App().settingsPath)
                     .trimmed()
                     .toLower();
    bool useGl = false;
    if (choice == QLatin1String("opengl"))
        useGl = true;
    else if (choice != QLatin1String("raster"))
        useGl = (ProbeDisplay() & kProbeOpenGl) != 0;

    draw_.reset();
    int format = 0;
    if (useGl) {
        draw_ = std::make_unique<CGlDraw>();
        format = draw_->Create(window, width, height);
    }
    gl_ = format != 0;
    if (!gl_) {
        draw_ = std::make_unique<CRasterDraw>();
        format = draw_->Create(window, width, height);
    }
    Trace("CDrawDisp::Create", __LINE__, "Presenter: %s (setting \"%s\").\n", kind(),
          qPrintable(choice));
    return format;
}

const char* CDrawDisp::kind() const {
    if (!draw_)
        return "";
    return gl_ ? "opengl" : "raster";
}
