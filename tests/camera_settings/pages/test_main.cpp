/*
 * Runs the page tests, offscreen unless QT_QPA_PLATFORM is set, after loading the skin; the
 * environment's TAMSORIN_PROGRAM_DIR goes before the built-in folder, and a skin that fails to
 * load ends the run with 1.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "skin/Skin.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const QByteArray dir = qgetenv("TAMSORIN_PROGRAM_DIR");
    if (!Skin::Get().Init(dir.isEmpty() ? QStringLiteral(TAMSORIN_PROGRAM_DIR)
                                        : QString::fromLocal8Bit(dir))) {
        fprintf(stderr, "skin: %s\n", qPrintable(Skin::Get().lastError()));
        return 1;
    }
    return RUN_ALL_TESTS();
}
