// Recorded playback of local files: exact steps and seeks (with and without B-frames, groups
// longer than the picture cache), recordings past 65.5 s, pause, the end of the file, speeds
// with their sound, and files that can't be played.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <fstream>
#include <random>

#include "RecordedTestKit.h"
#include "settings/Settings.h"

using namespace recorded_test;

namespace {

// One engine on one recording, with its sink, owner and a sound queue that has a device format.
struct Player {
    RecordingSink sink;
    SoundQueue sound;
    PlayOwner owner;
    RecordedEngine engine{sink, sound};

    bool Start(const std::string& path, bool verify = false, int run = 7, bool withSound = true) {
        RecordedStart s;
        s.address = path;
        s.verify = verify;
        s.sound = withSound;
        s.run = run;
        s.owner = &owner;
        return engine.Start(s);
    }
    // Waits for the first picture (code 0) or a failure (code 4).
    bool Opened() {
        return WaitUntil([&] { return owner.Count(0) > 0 || owner.Count(4) > 0; }) &&
               owner.Count(0) > 0;
    }
    // The picture number shown and the engine's position agree.
    void ExpectAt(int number) {
        EXPECT_EQ(sink.last(), number);
        EXPECT_EQ(engine.positionMs(), int64_t(number) * 40);
    }
};

std::string TraceText() {
    QFile f(App().tracePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

class RecordedEngineTest : public ::testing::Test {
protected:
    void SetUp() override { App().tracePath = traceDir_.path() + "/trace.txt"; }
    QTemporaryDir traceDir_;
};

TEST_F(RecordedEngineTest, StepsAndSeeksLandOnTheExactPicture) {
    const Recording cases[] = {
        {"bf0_g25", 6, 0, 25},
        {"bf3_g25", 6, 3, 25},
        // A group of 100 pictures: more than the cache keeps.
        {"bf3_g100", 6, 3, 100},
    };
    for (const Recording& r : cases) {
        SCOPED_TRACE(r.name);
        const std::string path = MakeRecording(r);
        ASSERT_FALSE(path.empty());
        Player p;
        ASSERT_TRUE(p.Start(path));
        p.engine.Pause(true);
        ASSERT_TRUE(p.Opened());
        ASSERT_GT(p.sink.count(), 0u);  // the picture came before the message
        EXPECT_EQ(p.sink.numbers().front(), 0);
        // The first picture is announced before any position (reading progress may come first).
        ASSERT_TRUE(WaitUntil([&] { return p.owner.Count(2) > 0; }));
        for (const PlayMsg& m : p.owner.msgs) {
            EXPECT_EQ(m.run, 7);
            ASSERT_NE(m.code, 2) << "a position before the first picture";
            if (m.code == 0)
                break;
        }
        EXPECT_NEAR(p.engine.durationMs(), 6000, 100);
        ASSERT_TRUE(WaitUntil([&] { return p.engine.indexComplete(); }));

        // Seeks show the last picture at or before the time.
        const struct {
            int64_t ms;
            int number;
        } seeks[] = {{0, 0},     {39, 0},     {40, 1},      {1000, 25}, {1019, 25}, {2520, 63},
                     {3999, 99}, {5960, 149}, {99999, 149}, {-5, 0},    {2999, 74}, {3000, 75}};
        for (const auto& s : seeks) {
            p.engine.SeekTo(s.ms);
            SCOPED_TRACE(s.ms);
            p.ExpectAt(s.number);
        }

        // Forward across a key frame (75 with either group length).
        p.engine.SeekTo(72 * 40);
        for (int n = 73; n <= 78; ++n) {
            p.engine.StepFrame(false);
            p.ExpectAt(n);
        }

        // Back in the middle of a group: the first step decodes it, the next ones take the
        // pictures it kept.
        p.engine.SeekTo(70 * 40);
        p.engine.StepFrame(true);
        p.ExpectAt(69);
        const uint64_t decoded = p.engine.picturesDecoded();
        for (int n = 68; n >= 50; --n) {
            p.engine.StepFrame(true);
            p.ExpectAt(n);
        }
        EXPECT_EQ(p.engine.picturesDecoded(), decoded);
        // Into the group before (or further into the long one), then forward again.
        for (int n = 49; n >= 44; --n) {
            p.engine.StepFrame(true);
            p.ExpectAt(n);
        }
        for (int n = 45; n <= 52; ++n) {
            p.engine.StepFrame(false);
            p.ExpectAt(n);
        }
        // Down to the first picture; there is nothing before it.
        p.engine.SeekTo(80);
        p.engine.StepFrame(true);
        p.ExpectAt(1);
        p.engine.StepFrame(true);
        p.ExpectAt(0);
        p.engine.StepFrame(true);
        p.ExpectAt(0);

        // Every shown picture was told to the panel, with its position.
        ASSERT_TRUE(WaitUntil([&] { return p.owner.Count(2) == int(p.engine.picturesShown()); }));
        EXPECT_EQ(p.owner.Last(2)->value, 0);
        EXPECT_TRUE(p.engine.IsPaused());
        p.engine.Stop();
        EXPECT_FALSE(p.engine.IsRunning());
    }
}

TEST_F(RecordedEngineTest, RecordingLongerThanSixtyFiveSeconds) {
    // 2000 pictures and 3400 sound packets: past 16-bit time stamps and fixed-size tables.
    const std::string path = MakeRecording({"long80", 80, 0, 25});
    ASSERT_FALSE(path.empty());
    Player p;
    ASSERT_TRUE(p.Start(path));
    p.engine.Pause(true);
    ASSERT_TRUE(p.Opened());
    EXPECT_NEAR(p.engine.durationMs(), 80000, 100);
    EXPECT_TRUE(p.owner.Has(0, int32_t(p.engine.durationMs())));
    ASSERT_TRUE(WaitUntil([&] { return p.engine.indexComplete(); }));
    p.engine.SeekTo(70000);
    p.ExpectAt(1750);
    p.engine.SeekTo(65536 + 40);
    p.ExpectAt(1639);
    p.engine.StepFrame(false);
    p.ExpectAt(1640);
    p.engine.SeekTo(79999);
    p.ExpectAt(1999);
    p.engine.StepFrame(true);
    p.ExpectAt(1998);
    ASSERT_TRUE(WaitUntil([&] { return p.owner.Has(2, 79920); }));
    // The reader's progress reached the end.
    ASSERT_TRUE(WaitUntil([&] { return p.owner.Has(3, 79960); }));
}

TEST_F(RecordedEngineTest, PauseHoldsThePictureAndResumeGoesOn) {
    const std::string path = MakeRecording({"bf0_g25", 6, 0, 25});
    ASSERT_FALSE(path.empty());
    Player p;
    ASSERT_TRUE(p.Start(path));
    ASSERT_TRUE(p.Opened());
    ASSERT_TRUE(WaitUntil([&] { return p.engine.positionMs() >= 400; }));
    p.engine.Pause(true);
    EXPECT_TRUE(p.engine.IsPaused());
    const int at = p.sink.last();
    ASSERT_GE(at, 10);
    EXPECT_EQ(p.engine.positionMs(), at * 40);
    // One step from where it stopped: the clock is not running underneath.
    p.engine.StepFrame(false);
    p.ExpectAt(at + 1);
    p.engine.Pause(false);
    EXPECT_FALSE(p.engine.IsPaused());
    ASSERT_TRUE(WaitUntil([&] { return p.engine.positionMs() >= (at + 12) * 40; }));
    // Pictures came in order, none twice, none left out.
    const std::vector<int> seen = p.sink.numbers();
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], seen[i - 1] + 1) << "at " << i;
}

TEST_F(RecordedEngineTest, EndOfFilePausesThenStepsBackAndReplays) {
    const std::string path = MakeRecording({"bf3_short", 2, 3, 25});
    ASSERT_FALSE(path.empty());
    Player p;
    ASSERT_TRUE(p.Start(path));
    p.engine.SetSpeed(3);
    ASSERT_TRUE(p.Opened());
    ASSERT_TRUE(WaitUntil([&] { return p.owner.Has(1, 0); }));
    EXPECT_TRUE(p.engine.IsPaused());
    p.ExpectAt(49);
    EXPECT_EQ(p.owner.Count(1), 1);
    p.engine.StepFrame(true);
    p.ExpectAt(48);
    p.engine.StepFrame(false);
    p.ExpectAt(49);
    p.engine.StepFrame(false);  // nothing after the last picture
    p.ExpectAt(49);
    // Play again: from the start.
    const size_t before = p.sink.count();
    p.engine.Pause(false);
    ASSERT_TRUE(WaitUntil([&] { return p.sink.count() > before; }));
    EXPECT_EQ(p.sink.numbers()[before], 0);
    ASSERT_TRUE(WaitUntil([&] { return p.owner.Count(1) == 2; }));
    p.ExpectAt(49);
}

TEST_F(RecordedEngineTest, SpeedsScaleTheClockAndOnlyNormalSpeedHasSound) {
    const std::string path = MakeRecording({"bf0_30s", 30, 0, 25});
    ASSERT_FALSE(path.empty());
    Player p;
    p.sound.SetFormat({44100, 2});
    ASSERT_TRUE(p.Start(path));
    ASSERT_TRUE(p.Opened());
    EXPECT_EQ(p.sink.format(), std::make_pair(44100, 1));

    // Media time per wall time at each speed, and the sound pushed meanwhile.
    const auto measure = [&](int speed, uint64_t* soundBytes) {
        p.engine.SetSpeed(speed);
        EXPECT_EQ(p.engine.speed(), speed);
        WaitUntil([] { return false; }, 200);  // the new clock settles
        const int64_t from = p.engine.positionMs();
        const uint64_t soundFrom = p.sound.Size() + p.sound.DroppedBytes();
        QElapsedTimer wall;
        wall.start();
        WaitUntil([] { return false; }, 1500);
        *soundBytes = p.sound.Size() + p.sound.DroppedBytes() - soundFrom;
        return double(p.engine.positionMs() - from) / double(wall.elapsed());
    };
    uint64_t sound1 = 0, sound3 = 0, sound0 = 0, sound2 = 0;
    const double normal = measure(1, &sound1);
    const double four = measure(3, &sound3);
    const double half = measure(0, &sound0);
    const double twice = measure(2, &sound2);
    EXPECT_NEAR(normal, 1.0, 0.35);
    EXPECT_NEAR(four / normal, 4.0, 1.4);
    EXPECT_NEAR(twice / normal, 2.0, 0.7);
    EXPECT_NEAR(half / normal, 0.5, 0.2);
    // About a second and a half of 44.1 kHz stereo at normal speed; none at the others.
    EXPECT_GT(sound1, 150000u);
    EXPECT_EQ(sound3, 0u);
    EXPECT_EQ(sound0, 0u);
    EXPECT_EQ(sound2, 0u);
}

TEST_F(RecordedEngineTest, WithoutSoundOnlyThePicturesPlay) {
    // Off, a recording with sound feeds nothing to a queue that has a device, and one without
    // sound plays to its end instead of being refused.
    const struct {
        const char* name;
        Recording recording;
    } cases[] = {
        {"with sound", {"bf0_short", 2, 0, 25}},
        {"no sound", {"nosound", 2, 0, 25, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeRecording(c.recording);
        ASSERT_FALSE(path.empty());
        Player p;
        p.sound.SetFormat({44100, 2});
        // Normal speed: the one speed that has sound.
        ASSERT_TRUE(p.Start(path, true, 7, false));
        ASSERT_TRUE(p.Opened());
        ASSERT_TRUE(WaitUntil([&] { return p.owner.Has(1, 0); }));
        p.ExpectAt(49);
        EXPECT_EQ(p.sound.Size() + p.sound.DroppedBytes(), 0u);
        EXPECT_EQ(p.sink.format(), std::make_pair(0, 0));  // nobody asked for a sound device
        EXPECT_EQ(p.owner.Count(4), 0);
    }
}

TEST_F(RecordedEngineTest, FilesThatCannotBePlayedAreRefused) {
    const std::string good = MakeRecording({"bf0_g25", 6, 0, 25});
    const std::string silent = MakeRecording({"nosound", 2, 0, 25, false, false});
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(silent.empty());
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path.toStdString();
    };
    QFile goodFile(QString::fromStdString(good));
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray whole = goodFile.readAll();
    std::mt19937 random(1234);
    QByteArray noise(200000, 0);
    for (auto& c : noise)
        c = char(random());

    const struct {
        const char* name;
        std::string path;
        bool verify;
        const char* trace;
    } cases[] = {
        {"random bytes", write("noise.mp4", noise), false, "avformat_open_input failed"},
        {"empty", write("empty.mp4", {}), false, "avformat_open_input failed"},
        {"missing", dir.path().toStdString() + "/nothere.mp4", false, "avformat_open_input failed"},
        // The index lies at the end, so the first half opens nothing.
        {"cut in half", write("half.mp4", whole.left(whole.size() / 2)), false,
         "avformat_open_input failed"},
        {"text", write("text.mp4", "not a recording\n"), false, "avformat_open_input failed"},
        {"no sound", silent, false, "no audio stream founded"},
        {"random bytes, checked first", write("noise2.mp4", noise), true, "invalid file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player p;
        ASSERT_TRUE(p.Start(c.path, c.verify));
        EXPECT_FALSE(p.Opened());
        ASSERT_EQ(p.owner.Count(4), 1);
        EXPECT_LT(p.owner.Last(4)->value, 0);
        if (c.verify) {
            EXPECT_EQ(p.owner.Last(4)->value, -1);  // the box check's own refusal
        }
        EXPECT_EQ(p.owner.Count(0), 0);
        EXPECT_EQ(p.sink.count(), 0u);
        // Commands on a run that failed return at once.
        p.engine.StepFrame(false);
        p.engine.SeekTo(1000);
        p.engine.Pause(false);
        EXPECT_EQ(p.engine.positionMs(), -1);
        p.engine.Stop();
        EXPECT_NE(TraceText().find(std::string(c.trace) + " " + c.path), std::string::npos)
            << TraceText();
    }
}

TEST_F(RecordedEngineTest, CutRecordingPlaysWhatItHas) {
    // Index in front, pictures cut off after about half: what is there plays, then the end.
    const std::string path = MakeRecording({"bf3_fast", 6, 3, 25, true});
    ASSERT_FALSE(path.empty());
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    QTemporaryDir dir;
    const QString cut = dir.path() + "/cut.mp4";
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(whole.left(whole.size() / 2));
    out.close();
    Player p;
    ASSERT_TRUE(p.Start(cut.toStdString()));
    p.engine.SetSpeed(3);
    ASSERT_TRUE(p.Opened());
    ASSERT_TRUE(WaitUntil([&] { return p.owner.Has(1, 0); }));
    // Near the cut, pictures may be damaged or missing, so they are judged by position.
    const int64_t last = p.engine.positionMs();
    EXPECT_GT(last, 20 * 40);
    EXPECT_LT(last, 149 * 40);
    ASSERT_GT(p.sink.count(), 20u);
    EXPECT_EQ(p.sink.numbers()[20], 20);
    const size_t shown = p.sink.count();
    p.engine.StepFrame(true);
    EXPECT_LT(p.engine.positionMs(), last);
    EXPECT_GE(p.engine.positionMs(), last - 3 * 40);
    EXPECT_EQ(p.sink.count(), shown + 1);
    p.engine.SeekTo(1000);
    EXPECT_EQ(p.sink.last(), 25);
}

TEST_F(RecordedEngineTest, StopAndRestartOnAnotherRun) {
    const std::string path = MakeRecording({"bf0_g25", 6, 0, 25});
    ASSERT_FALSE(path.empty());
    Player p;
    ASSERT_TRUE(p.Start(path, false, 1));
    ASSERT_TRUE(p.Opened());
    p.engine.Stop();
    EXPECT_FALSE(p.engine.IsRunning());
    p.engine.Stop();                    // twice is fine
    QCoreApplication::processEvents();  // what the first run posted before it stopped
    p.owner.msgs.clear();
    ASSERT_TRUE(p.Start(path, true, 2));
    p.engine.Pause(true);
    ASSERT_TRUE(p.Opened());
    EXPECT_EQ(p.engine.speed(), 1);
    // (A seek goes no further than the reader has read.)
    ASSERT_TRUE(WaitUntil([&] { return p.engine.indexComplete(); }));
    p.engine.SeekTo(2000);
    p.ExpectAt(50);
    ASSERT_TRUE(WaitUntil([&] { return p.owner.Has(2, 2000); }));
    for (const auto& m : p.owner.msgs)
        EXPECT_EQ(m.run, 2);
}

}  // namespace
