/*
 * Gives a test its own temporary folder tree and puts the process back afterwards. SetUp points
 * the environment variable into temp_ and resets App() before it calls InitFolders, and TearDown
 * undoes the variable and the values.
 */
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/Settings.h"

// A fresh program folder and data folder (through TAMSORIN_HOME) for each test, and a clean
// set of process-wide values.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        savedHome_ = qgetenv("TAMSORIN_HOME");
        qputenv("TAMSORIN_HOME", home().toUtf8());
        QDir().mkpath(program() + QStringLiteral("/lng"));
        App() = AppValues{};
        InitFolders(program());
    }

    void TearDown() override {
        App() = AppValues{};
        // qgetenv returns a null array for an unset variable but an empty one for a variable set
        // to nothing, so the two states are restored differently.
        if (savedHome_.isNull()) {
            qunsetenv("TAMSORIN_HOME");
        } else {
            qputenv("TAMSORIN_HOME", savedHome_);
        }
    }

    QString home() const { return temp_.path() + QStringLiteral("/home"); }
    QString program() const { return temp_.path() + QStringLiteral("/program"); }

    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }

    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir temp_;
    QByteArray savedHome_;
};
