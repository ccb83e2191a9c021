#include <gtest/gtest.h>

#include <QCoreApplication>

// The sound sink runs on timers and queued calls: the tests need an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
