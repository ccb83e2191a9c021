#include <gtest/gtest.h>

#include <QApplication>

#include "PresentTestKit.h"

// Offscreen there is no screen to put OpenGL on: the probe must settle on raster.
const char* ExpectedKind() {
    return "raster";
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
