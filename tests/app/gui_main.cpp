#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "settings/Settings.h"
#include "skin/Skin.h"

// The main window needs a screen larger than its minimum size to be maximised: give the
// offscreen platform a 1920 x 1080 screen (a run under Xvfb has a real one). Settings and the trace
// go to a fresh TAMSORIN_HOME.
int main(int argc, char** argv) {
    QTemporaryDir temp;
    const QString config = temp.path() + QStringLiteral("/screen.json");
    QFile f(config);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(R"({"screens":[{"name":"main","x":0,"y":0,"width":1920,"height":1080,)"
                R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        f.close();
    }
    // A test run on a real X server (tests/run-under-xvfb.sh) keeps it.
    if (qgetenv("QT_QPA_PLATFORM") != "xcb")
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("TAMSORIN_HOME", (temp.path() + QStringLiteral("/home")).toUtf8());
    QApplication app(argc, argv);
    QString programDir = QString::fromUtf8(qgetenv("TAMSORIN_PROGRAM_DIR"));
    if (programDir.isEmpty())
        programDir = QStringLiteral(TAMSORIN_PROGRAM_DIR);
    InitFolders(programDir);
    if (!Skin::Get().Init(App().programFolder)) {
        fprintf(stderr, "skin: %s\n", qPrintable(Skin::Get().lastError()));
        return 1;
    }
    LoadSettings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
