#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Replies arrive as posted messages, so the tests need an event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
