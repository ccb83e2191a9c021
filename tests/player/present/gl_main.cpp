// The OpenGL presenter needs a real display: this runs its tests under an Xvfb of their own,
// on whatever display number is free, through the xcb platform and Mesa's software OpenGL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "../../KeepGlDrivers.h"
#include "PresentTestKit.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

const char* ExpectedKind() {
    return "opengl";
}

namespace {

// The display number Xvfb reports once it accepts connections; empty when it could not start.
QByteArray StartXvfb(QProcess& xvfb) {
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server goes with the test, however the test ends.
    xvfb.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    xvfb.start();
    if (!xvfb.waitForStarted(10000))
        return {};
    QByteArray out;
    while (!out.contains('\n')) {
        if (!xvfb.waitForReadyRead(20000))
            return {};
        out += xvfb.readAllStandardOutput();
    }
    return out.trimmed();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    QProcess xvfb;
    const QByteArray display = StartXvfb(xvfb);
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", qPrintable(xvfb.errorString()));
        return 1;
    }
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Xvfb's OpenGL runs on the processor, where the probe prefers raster: these tests are about
    // the OpenGL presenter, so the setting asks for it (the probe's own tests set their own).
    QTemporaryDir settings;
    App().settingsPath = settings.filePath(QStringLiteral("setup.ini"));
    WriteProfileString(QStringLiteral("player"), QStringLiteral("presenter"),
                       QStringLiteral("opengl"), App().settingsPath);
    int result = 1;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
        KeepGlDriversForLeakCheck();
    }
    // Only after the last X connection is gone.
    xvfb.terminate();
    if (!xvfb.waitForFinished(10000))
        xvfb.kill();
    return result;
}
