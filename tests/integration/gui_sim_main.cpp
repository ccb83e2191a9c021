#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "settings/Settings.h"
#include "skin/Skin.h"

// Windows against the simulator: an offscreen 1920 x 1080 screen, the skin from the program
// folder. Each suite's simulator fixture sets up its own TAMSORIN_HOME.
int main(int argc, char** argv) {
    QTemporaryDir temp;
    const QString config = temp.path() + QStringLiteral("/screen.json");
    QFile f(config);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(R"({"screens":[{"name":"main","x":0,"y":0,"width":1920,"height":1080,)"
                R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
        f.close();
    }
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
