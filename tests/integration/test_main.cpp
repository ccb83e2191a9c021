#include <gtest/gtest.h>

#include <QCoreApplication>

// Replies come back as posted events: the tests need an application object to deliver them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
