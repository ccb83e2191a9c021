// The sound device on a machine without a sound server: Open says so once in the trace and the
// player goes on without sound. Its own program: Qt Multimedia looks for the server only once.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ToneAnalysis.h"
#include "player/audio/AudioOutput.h"
#include "settings/Settings.h"

namespace {

class AudioOutputNoDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        // An address where nothing listens, before anything asks Qt Multimedia for devices.
        qputenv("PULSE_SERVER",
                ("unix:" + dir_->filePath(QStringLiteral("none/native"))).toLocal8Bit());
        qputenv("PULSE_COOKIE", dir_->filePath(QStringLiteral("cookie")).toLocal8Bit());
        App().tracePath = dir_->filePath(QStringLiteral("trace.txt"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static QStringList TraceLines() {
        QFile f(App().tracePath);
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QTemporaryDir* dir_;
};
QTemporaryDir* AudioOutputNoDevice::dir_ = nullptr;

TEST_F(AudioOutputNoDevice, OpenFailsWithOneTraceLine) {
    SoundQueue queue;
    AudioOutput output(queue);
    EXPECT_FALSE(output.Open(44100, 2));
    EXPECT_FALSE(output.IsOpen());
    EXPECT_FALSE(queue.Format().valid()) << "nothing to convert to";

    const QStringList lines = TraceLines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[AudioOutput::Open(")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("no sound device")));

    // The decoding thread goes on pushing; nothing piles up, and closing is harmless.
    const auto block = tone::SineS16(44100, 2, 440, 1024);
    queue.Push(block.data(), block.size());
    EXPECT_EQ(queue.Size(), 0u);
    output.Close();
    EXPECT_FALSE(output.Open(48000, 1));
    EXPECT_EQ(TraceLines().size(), 2);
}

}  // namespace
