// The G-sensor dialog playing the simulator's demo recordings (sealed by the recording writer,
// with their .3gf tracks): the sliders follow the picture, a recording's end plays the next
// newer one, and recordings that can't be played or have lost their track.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "GsensorTestKit.h"
#include "camera_settings/gsensor/CSenDisp.h"
#include "camera_settings/gsensor/CSenDispDlg.h"
#include "camera_settings/gsensor/CSetSenDlg.h"
#include "camera_settings/gsensor/CVekSenSld.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "controls/CVekTimeBar.h"
#include "map/track/GsensorTrack.h"
#include "platform/WinMessage.h"
#include "player/engine/PlayerEngine.h"

using namespace gsensor_test;

namespace {

constexpr const char* kCar = "TSDEMO000001";
// Ten seconds each; the first is the newer.
constexpr const char* kNewer = "20261215_101500_EF";
// The names begin with date and time, and the dialog lists the newer first: kNewer is row 0 and
// this one row 1.
constexpr const char* kOlder = "20261215_093012_NF";

QString Media(const QString& file) {
    return QStringLiteral(TAMSORIN_SIM_MEDIA_DIR "/%1/%2").arg(QLatin1String(kCar), file);
}

// The last letter of a recording's name is dropped for its track: 20261215_093012_NF has
// 20261215_093012_N.3gf beside it.
QString TrackName(const QString& name) {
    return name.chopped(1) + QStringLiteral(".3gf");
}

class GsensorPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The demo recordings, made once with ffmpeg and kept beside the build.
        QProcess p;
        // The whole environment is copied so that python3 and the tools it starts are still found
        // on PATH; PYTHONPATH is replaced to make the cloudsim package importable.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(TAMSORIN_SOURCE_DIR "/tools"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        // With -c, Python puts "-c" itself in argv[0], so argv[1] is the scenario, argv[2] the
        // folder to write to and argv[3] the recording writer.
        p.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys\nfrom cloudsim import demomedia\n"
                                "demomedia.make(sys.argv[1], sys.argv[2], sys.argv[3])\n"),
                 QStringLiteral(TAMSORIN_SOURCE_DIR "/tools/cloudsim/scenarios/demo.json"),
                 QStringLiteral(TAMSORIN_SIM_MEDIA_DIR), QStringLiteral(TAMSORIN_RECWRITER)});
        // The result is also false when python3 can't be started, so that case fails here and not
        // on the exit code.
        ASSERT_TRUE(p.waitForFinished(300000));
        ASSERT_EQ(p.exitCode(), 0);
    }

    // Every test gets fresh copies in the fixture's folder, so one may delete a track or add
    // broken recordings without touching the shared media.
    void SetUp() override {
        for (const char* n : {kNewer, kOlder})
            ASSERT_TRUE(Copy(QLatin1String(n)));
    }

    // QFile::copy doesn't overwrite, so this is false when a target already exists as well as when
    // a source is missing.
    bool Copy(const QString& name) {
        return QFile::copy(Media(name + QStringLiteral(".mp4")),
                           fx.path(name + QStringLiteral(".mp4"))) &&
               QFile::copy(Media(TrackName(name)), fx.path(TrackName(name)));
    }

    // Opens the dialog on the folder and waits until it shows.
    std::unique_ptr<CSetSenDlg> Open() {
        // Tests that add recordings of their own write them before calling this, so that the list
        // has them when it opens.
        auto dlg = std::make_unique<CSetSenDlg>(nullptr, std::array<int, 3>{50, 50, 50},
                                                CSetSenDlg::kModeNormal);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    // Gives -1 when the recording isn't listed. Rows are looked up by name because newer files
    // added by a test push the others down.
    static int RowOf(const CSetSenDlg& dlg, const char* name) {
        for (int i = 0; i < dlg.list()->GetItemCount(); ++i) {
            if (dlg.list()->GetItemText(i, 0) == QLatin1String(name))
                return i;
        }
        return -1;
    }

    // The total is 0 until a recording has been opened, and stays 0 for one that can't be played.
    static bool WaitStarted(const CSetSenDlg& dlg) {
        return WaitUntil([&] { return dlg.player()->total() > 0; });
    }

    // Stands in for a drag on the time bar, with the position in milliseconds. Callers check the
    // emptied traces right after it, so the message has to be handled before this returns.
    static void SeekTo(CSetSenDlg& dlg, int ms) { SendMessage(dlg.player(), WM_TIMEBARPOS, 0, ms); }

    GsensorFixture fx;
};

}  // namespace

TEST_F(GsensorPlay, TracesMoveWithThePicture) {
    auto dlg = Open();
    CSenDispDlg* player = dlg->player();
    ASSERT_EQ(dlg->list()->GetItemCount(), 2);
    // Goes through the list's signal, as a double click would, so the link from list to player is
    // covered too; the other tests call PlayRow directly.
    emit dlg->list()->rowDoubleClicked(RowOf(*dlg, kOlder));
    EXPECT_EQ(dlg->selectedRow(), 1);
    ASSERT_TRUE(WaitStarted(*dlg)) << fx.messages.join('|').toStdString();
    EXPECT_NEAR(double(player->total()), 10000.0, 150.0);
    EXPECT_EQ(player->timeBar()->Total(), 10);
    EXPECT_TRUE(player->playing());
    EXPECT_TRUE(player->playButton()->isEnabled());
    EXPECT_FALSE(player->track().samples.empty());

    // The part of the dialog that holds the three sliders. Comparing its pixels shows that the
    // traces are drawn and not just collected.
    const QRect sliders(22, 308, 838, 101);
    ASSERT_TRUE(WaitUntil([&] { return dlg->slider(0)->trace().size() >= 10; }));
    const QImage first = dlg->grab(sliders).toImage();
    const int64_t firstAt = player->video()->positionMs();
    // Waits for 1.5 seconds of picture, not of wall time, so a slow machine doesn't grab the same
    // moment twice.
    ASSERT_TRUE(WaitUntil([&] { return player->video()->positionMs() >= firstAt + 1500; }));
    const QImage second = dlg->grab(sliders).toImage();
    EXPECT_NE(first, second);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(dlg->slider(i)->trace().size(), 10u);
    EXPECT_TRUE(fx.messages.isEmpty());
}

TEST_F(GsensorPlay, SeekClearsTheTracesAndFeedsTheSampleShown) {
    auto dlg = Open();
    CSenDispDlg* player = dlg->player();
    dlg->PlayRow(RowOf(*dlg, kOlder));
    ASSERT_TRUE(WaitStarted(*dlg));
    ASSERT_TRUE(WaitUntil([&] { return dlg->slider(0)->trace().size() >= 3; }));
    // Playing on would add more samples after a seek, and the wait for exactly one below could
    // miss its moment.
    player->playButton()->click();  // pause
    EXPECT_FALSE(player->playing());
    ASSERT_TRUE(player->video()->IsPaused());

    // Paused, a seek shows one picture: each slider starts over with its axis of that
    // picture's sample. Backwards too (the look-up starts again from the first sample).
    GsensorCursor cursor(player->track());
    for (const int target : {5000, 2300, 7700}) {
        SCOPED_TRACE(target);
        SeekTo(*dlg, target);
        for (int a = 0; a < 3; ++a)
            EXPECT_TRUE(dlg->slider(a)->trace().empty());
        ASSERT_TRUE(WaitUntil([&] { return dlg->slider(2)->trace().size() == 1; }, 5000));
        const int64_t shown = player->video()->positionMs();
        EXPECT_NEAR(double(shown), double(target), 40.0);
        // The expected sample is looked up for the picture really shown, not for the target, as a
        // seek may land up to 40 ms beside it.
        const GsensorSample* s = cursor.Find(shown);
        ASSERT_NE(s, nullptr);
        for (int a = 0; a < 3; ++a) {
            ASSERT_EQ(dlg->slider(a)->recent().size(), 1u);
            EXPECT_EQ(dlg->slider(a)->recent().back(), s->axis[size_t(a)]);
        }
        // Whole seconds, cut and not rounded: a picture at 7700 ms gives "7 / 10".
        EXPECT_EQ(player->timeBar()->Label(), QStringLiteral("%1 / 10").arg(int(shown / 1000)));
    }
}

TEST_F(GsensorPlay, EndOfARecordingPlaysTheNextNewerAndTheNewestStops) {
    auto dlg = Open();
    CSenDispDlg* player = dlg->player();
    // The list runs from new to old, so moving on to the next newer recording means going up one
    // row, from 1 to 0.
    ASSERT_EQ(RowOf(*dlg, kNewer), 0);
    dlg->PlayRow(RowOf(*dlg, kOlder));
    ASSERT_TRUE(WaitStarted(*dlg));
    EXPECT_EQ(player->name(), QLatin1String(kOlder));
    // Leaves one of the ten seconds to play, so the end is reached by playing and not by the seek
    // itself.
    SeekTo(*dlg, 9000);

    ASSERT_TRUE(WaitUntil([&] { return player->name() == QLatin1String(kNewer); }));
    EXPECT_EQ(dlg->selectedRow(), 0);
    EXPECT_EQ(dlg->list()->GetSelectedRow(), 0);
    ASSERT_TRUE(WaitStarted(*dlg));
    EXPECT_TRUE(player->playing());
    const int run = player->video()->run();
    // An end notice of the recording before, handled late, moves nothing on.
    auto stale = std::make_unique<PayloadOf<PlayRunTag>>(PlayRunTag{run - 1});
    // The notice carries the number of the run that ended. This one is one too low for the
    // recording now playing, so neither the name nor the run may change.
    SendMessage(dlg.get(), WM_PLAYPANEL, 0, 0, std::move(stale));
    EXPECT_EQ(player->name(), QLatin1String(kNewer));
    EXPECT_EQ(player->video()->run(), run);
    SeekTo(*dlg, 9000);

    // The newest has nothing newer: playing stops and nothing else starts.
    ASSERT_TRUE(WaitUntil([&] { return !player->video()->IsPlaying(); }));
    EXPECT_FALSE(player->playing());
    EXPECT_TRUE(player->name().isEmpty());
    // The number is the same as before the end, so no further run was begun, not even of the same
    // recording.
    EXPECT_EQ(player->video()->run(), run);
    EXPECT_EQ(dlg->selectedRow(), 0);
    EXPECT_FALSE(player->playButton()->isEnabled());
    EXPECT_EQ(player->timeBar()->Label(), QStringLiteral("00 / 00"));
    EXPECT_TRUE(fx.messages.isEmpty()) << fx.messages.join('|').toStdString();
}

TEST_F(GsensorPlay, RecordingThatCannotBePlayedSaysSo) {
    // Three ways to fail: 4096 bytes that form no boxes, an empty file, and a start cut short. The
    // last has a 24-byte ftyp box (0x18), then the header of a 4096-byte moov box (0x1000) with
    // nothing behind it. Its length, 32, is given because the first zero would otherwise end the
    // string. The literal is split because \x18 would take in the f of ftyp as another hex digit.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"20261216_100000_NF", QByteArray(4096, 'x')},
        {"20261216_110000_NF", QByteArray()},
        // Boxes that start like a recording and stop.
        {"20261216_120000_NF", QByteArray("\0\0\0\x18"
                                          "ftypisom\0\0\0\0isomiso2\0\0\x10\0moov",
                                          32)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(fx.path(QLatin1String(c.name) + QStringLiteral(".mp4")), c.bytes));
        // A good track goes beside each, so that the picture file alone is what fails.
        ASSERT_TRUE(QFile::copy(Media(TrackName(QLatin1String(kOlder))),
                                fx.path(TrackName(QLatin1String(c.name)))));
    }
    auto dlg = Open();
    const QString text = GetText(QStringLiteral("can_not_fileplay"), kMessage);
    ASSERT_FALSE(text.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx.messages.clear();
        dlg->PlayRow(RowOf(*dlg, c.name));
        // The failure arrives later, so right after PlayRow the player still counts as playing.
        EXPECT_TRUE(dlg->player()->playing());
        ASSERT_TRUE(WaitUntil([&] { return !fx.messages.isEmpty(); }));
        EXPECT_EQ(fx.messages, QStringList{text});
        EXPECT_FALSE(dlg->player()->playing());
        EXPECT_EQ(dlg->player()->total(), 0);
        // The path is compared without .mp4, so the check doesn't depend on what follows the name
        // in the trace.
        EXPECT_TRUE(
            TraceText().contains(QStringLiteral("invalid file ") + fx.path(QLatin1String(c.name))));
    }
    // A good one plays after them.
    fx.messages.clear();
    dlg->PlayRow(RowOf(*dlg, kOlder));
    ASSERT_TRUE(WaitStarted(*dlg));
    EXPECT_TRUE(fx.messages.isEmpty());
}

TEST_F(GsensorPlay, RecordingWhoseTrackWentPlaysWithoutSamples) {
    auto dlg = Open();
    ASSERT_EQ(dlg->list()->GetItemCount(), 2);
    const QString track = fx.path(TrackName(QLatin1String(kOlder)));
    // Removed after the dialog has listed the recordings, so the row is still there to play.
    ASSERT_TRUE(QFile::remove(track));
    CSenDispDlg* player = dlg->player();
    dlg->PlayRow(RowOf(*dlg, kOlder));
    ASSERT_TRUE(WaitStarted(*dlg));
    ASSERT_TRUE(WaitUntil([&] { return player->video()->positionMs() >= 1000; }));
    EXPECT_TRUE(player->track().samples.empty());
    for (int a = 0; a < 3; ++a)
        EXPECT_TRUE(dlg->slider(a)->trace().empty());
    EXPECT_TRUE(TraceText().contains(track + QStringLiteral(" file open failed")));
    EXPECT_TRUE(fx.messages.isEmpty());
}

TEST_F(GsensorPlay, RecordingsPastSixtyFiveSecondsFindTheirLaterSamples) {
    // 70 s of pictures and a track whose 16-bit stamps wrap after 65,535 ms: a sample every
    // 500 ms, each with values of its own.
    const QString name = QStringLiteral("20261201_000000_NF");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -g 25 at 25 pictures a second, key frames are at most one second apart, so a seek has
    // little to decode.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=160x96:rate=25:duration=70", "-c:v", "libx264", "-preset",
                  "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", fx.path(name + ".mp4")});
    ASSERT_TRUE(ffmpeg.waitForFinished(120000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    QByteArray track;
    // High byte first; a negative value goes out in two's complement, -100 as FF 9C.
    const auto put16 = [&](int v) {
        track.append(char((v >> 8) & 0xFF));
        track.append(char(v & 0xFF));
    };
    // There are 141 samples of ten bytes: a zero, the stamp and three axes. The one at 68000 ms (i
    // = 136) is stamped 68000 - 65536 = 2464, so it looks like one from the first seconds. Its
    // values 36, -36, 36 tell it from i = 4 at 2000 ms, which has -96, 96, 4.
    for (int i = 0; i * 500 <= 70000; ++i) {
        put16(0);
        put16((i * 500) & 0xFFFF);
        put16(i % 200 - 100);
        put16(100 - i % 200);
        put16(i % 50);
    }
    ASSERT_TRUE(WriteFile(fx.path(TrackName(name)), track));

    auto dlg = Open();
    CSenDispDlg* player = dlg->player();
    dlg->PlayRow(RowOf(*dlg, "20261201_000000_NF"));
    ASSERT_TRUE(WaitStarted(*dlg));
    player->playButton()->click();  // pause
    // Past the wrap, back before it, then past it again, so the look-up has to cope with the wrap
    // in both directions.
    for (const int target : {68000, 2400, 66000}) {
        SCOPED_TRACE(target);
        SeekTo(*dlg, target);
        ASSERT_TRUE(WaitUntil([&] { return dlg->slider(0)->recent().size() == 1; }, 5000));
        // Index of the last sample at or before the picture: 2400 ms gives 4, and 66000 ms gives
        // 132.
        const int i = int(player->video()->positionMs() / 500);
        EXPECT_EQ(dlg->slider(0)->recent().back(), i % 200 - 100);
        EXPECT_EQ(dlg->slider(1)->recent().back(), 100 - i % 200);
        EXPECT_EQ(dlg->slider(2)->recent().back(), i % 50);
    }
    EXPECT_EQ(player->timeBar()->Total(), 70);
}
