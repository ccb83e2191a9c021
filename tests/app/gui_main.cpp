#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../KeepGlDrivers.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

// The main window needs a screen larger than its minimum size to be maximised: give the
// offscreen platform a 1920 x 1080 screen (a run under Xvfb has a real one). Settings and the trace
// go to a fresh TAMSORIN_HOME.
int main(int argc, char** argv) {
    // A test that needs a real X server starts itself again on one (listing needs none).
#ifdef TAMSORIN_TEST_XVFB
    const QByteArray xvfb = TAMSORIN_TEST_XVFB;
#else
    const QByteArray xvfb;
#endif
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!xvfb.isEmpty() && qgetenv("TAMSORIN_UNDER_XVFB").isEmpty() && !listing) {
        std::vector<char*> args{const_cast<char*>(xvfb.constData())};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execv(args[0], args.data());
        perror("run-under-xvfb");
        return 1;
    }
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
    // The map pane's pages run in Chromium, which refuses its sandbox as root.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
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
    const int result = RUN_ALL_TESTS();
    KeepGlDriversForLeakCheck();
    return result;
}
