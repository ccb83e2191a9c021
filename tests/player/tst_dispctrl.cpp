// The playback panel and its player window on their own (no service): the camera rules, the
// buttons, the player's place, a stop that must not wait for a silent server, and messages of
// an earlier run that must not act on the next one.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QWheelEvent>

#include "PlayerTestKit.h"
#include "controls/CVekBut.h"
#include "platform/Dialogs.h"
#include "player/CDispCtrlDlg.h"
#include "player/CDispWnd.h"
#include "player/engine/PlayerEngine.h"
#include "service/CloudSession.h"
#include "settings/Settings.h"

namespace {

// Each test gets a fresh panel on a shown host window, a made-up account and a listener that
// stands in for the relay. A test drives the panel with StartLive, PlayRecordedFile or WM_COMMAND,
// then posts the WM_PLAYMSG a player would send, tagged with the run number it belongs to. Message
// boxes are answered by SetUp's responder and collected in messages_, so a test can compare the
// exact texts, or check that none appeared.
class DispCtrl : public ::testing::Test {
protected:
    void SetUp() override {
        App().language = QStringLiteral("english");
        BuildLanguagePath();
        session_.email = "demo@tamsorin.test";
        session_.user_token = "SECRET-TOKEN-42";
        // Without a responder a message box would wait for a click. This one captures the fixture,
        // so TearDown has to remove it before the fixture is gone.
        SetMessageResponder([this](const QString& text, int) {
            messages_ << text;
            return IDOK;
        });
        host_.resize(1000, 620);
        panel_ = new CDispCtrlDlg(&host_, &session_);
        panel_->setGeometry(0, 0, 1000, 620);
        host_.show();
    }
    void TearDown() override {
        // The panel goes while the session and the listener still exist. As a deleted child it
        // also leaves host_'s child list, so host_ does not delete it again.
        delete panel_;
        SetMessageResponder(nullptr);
        EndWait(nullptr);
    }

    // A camera whose relay accepts the connection and never answers: the panel stays loading.
    CameraRecord SilentCamera(const QString& model = QStringLiteral("DR-2CH"),
                              const QString& psn = QStringLiteral("PSN0001")) {
        CameraRecord r;
        r.psn = psn;
        r.dev_name = QStringLiteral("Family car");
        r.model = model;
        r.active = 1;
        r.lb_server_name = QStringLiteral("127.0.0.1");
        // Both ports lead to the same listener, so whichever protocol the panel tries, it meets
        // the same silence.
        r.lb_rtmp_port = silent_.port();
        r.lb_http_port = silent_.port();
        return r;
    }

    // Members are destroyed in reverse order, so host_ goes last. A panel left for host_ to delete
    // would outlive session_, whose address it was given.
    QWidget host_;
    CloudSession session_;
    CDispCtrlDlg* panel_ = nullptr;
    SilentListener silent_;
    QStringList messages_;
};

TEST_F(DispCtrl, CameraKindDecidesWhichLiveButtonsWork) {
    // The microphone needs an own camera; the rear lens needs an own camera with two lenses.
    // Hiding the name empties only that part of the title, so the space before the bracket stays.
    const struct {
        const char* name;
        const char* model;
        int shared;
        int showName;
        bool mic, rear;
        const char* title;
    } cases[] = {
        {"own two-lens camera", "DR-2CH", 0, 1, true, true, "Family car [ DR-2CH ]"},
        {"own single-lens camera", "DR-1ZC", 0, 1, true, false, "Family car [ DR-1ZC ]"},
        {"shared camera", "DR-2CH", 1, 1, false, false, "Family car [ DR-2CH ]"},
        {"shared camera that hides its name", "DR-2CH", 1, 0, false, false, " [ DR-2CH ]"},
    };
    // The cases share one panel with no stop between them. Each StartLive must therefore also undo
    // what the case before enabled, or the checks for disabled buttons fail from the second case
    // on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CameraRecord cam = SilentCamera(QString::fromLatin1(c.model));
        panel_->StartLive(&cam, c.shared, c.showName);
        EXPECT_EQ(panel_->micAllowed(), c.mic);
        EXPECT_EQ(panel_->rearAllowed(), c.rear);
        EXPECT_EQ(panel_->title(), QString::fromLatin1(c.title));
        // Until the first picture both wait, whatever the camera.
        EXPECT_FALSE(panel_->button(CDispCtrlDlg::kIdMic)->isEnabled());
        EXPECT_FALSE(panel_->button(CDispCtrlDlg::kIdFrontRear)->isEnabled());
        // A camera without a usable rear lens gets a disabled button, not a hidden one.
        EXPECT_TRUE(panel_->button(CDispCtrlDlg::kIdFrontRear)->isVisible());
        EXPECT_GT(panel_->loadingFrame(), 0);
        // The first picture of this run enables what the camera allows.
        PostMessageWith(panel_, WM_PLAYMSG, 0, 0, PlayRunTag{panel_->player()->run()});
        // The message is posted, so it takes effect only when the event loop runs. loadingFrame is
        // above 0 while loading and back at 0 once the first picture is in, which makes it the
        // sign to wait for.
        ASSERT_TRUE(WaitUntil([&] { return panel_->loadingFrame() == 0; }, 5000));
        EXPECT_EQ(panel_->button(CDispCtrlDlg::kIdMic)->isEnabled(), c.mic);
        EXPECT_EQ(panel_->button(CDispCtrlDlg::kIdFrontRear)->isEnabled(), c.rear);
        EXPECT_TRUE(panel_->player()->isVisible());
    }
    panel_->StopLive();
    EXPECT_FALSE(panel_->button(CDispCtrlDlg::kIdMic)->isVisible());
    EXPECT_TRUE(panel_->livePsn().isEmpty());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
}

TEST_F(DispCtrl, AddressCarriesTheCameraAndTheAccountEncoded) {
    CameraRecord cam = SilentCamera();
    // Nothing connects here: only the text of the address is built, so the host need not exist.
    cam.lb_server_name = QStringLiteral("relay.example");
    cam.lb_rtmp_port = 1935;
    session_.email = "a+b@c.de";
    // The values are encoded more strictly than a URL demands: besides + (%2B) and @ (%40), the
    // dot becomes %2E and the hyphen %2D. The dot in the host name stays as it is.
    EXPECT_EQ(CDispCtrlDlg::LiveAddress(session_, cam),
              QStringLiteral("rtmps://relay.example:1935/live?email=a%2Bb%40c%2Ede&"
                             "user_token=SECRET%2DTOKEN%2D42&psn=PSN0001&direction=1/tamsorin"));
}

TEST_F(DispCtrl, MessagesOfAStoppedRunAreIgnored) {
    const CameraRecord first = SilentCamera();
    panel_->StartLive(&first, 0, 1);
    // Read before the second StartLive, which gives the player a new run number.
    const int oldRun = panel_->player()->run();
    const CameraRecord second = SilentCamera(QStringLiteral("DR-2CH"), QStringLiteral("PSN0002"));
    // Started over the first view without a StopLive, the way a user switches cameras.
    panel_->StartLive(&second, 0, 1);
    ASSERT_NE(panel_->player()->run(), oldRun);
    // The old stream's refusal and end arrive late: neither may close the new live view.
    PostMessageWith(panel_, WM_PLAYMSG, 4, -1, PlayRunTag{oldRun});
    PostMessageWith(panel_, WM_PLAYMSG, 1, 0, PlayRunTag{oldRun});
    PostMessageWith(panel_, WM_PLAYMSG, 0, 0, PlayRunTag{oldRun});
    // A message of the current run, posted after them, proves they were handled.
    PostMessageWith(panel_, WM_PLAYMSG, 0, 0, PlayRunTag{panel_->player()->run()});
    ASSERT_TRUE(WaitUntil([&] { return panel_->loadingFrame() == 0; }, 5000));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
    // If an old message had closed the view, the serial number would be empty by now, as it is
    // after StopLive.
    EXPECT_EQ(panel_->livePsn(), QStringLiteral("PSN0002"));
}

TEST_F(DispCtrl, OpenFailuresShowTheirMessageAndCloseLiveView) {
    // Two values have a text of their own. -1 is neither of them and gets the general playback
    // message.
    const struct {
        int error;
        const char* key;
    } cases[] = {
        {-1414352120, "live_limit_error_msg"},
        {-1380275192, "error_server_error"},
        {-1, "live_play_error_msg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The check below compares the whole list, so a text left from the case before would fail
        // it.
        messages_.clear();
        const CameraRecord cam = SilentCamera();
        panel_->StartLive(&cam, 0, 1);
        // The run number is read after StartLive, because a message with an older one is ignored.
        PostMessageWith(panel_, WM_PLAYMSG, 4, c.error, PlayRunTag{panel_->player()->run()});
        ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }, 5000));
        EXPECT_EQ(messages_, QStringList{GetText(QString::fromLatin1(c.key), kMessage)});
    }
}

TEST(RecordedNames, NameAndStartTimeComeFromTheAddressOrPath) {
    // startMs counts milliseconds from midnight: 09:30:12 is 34212 s, so 34212000. Midnight itself
    // gives 0, which is why "no time" is -1. A name in a query is percent-decoded before its
    // extension is cut, so %5F and %2E come out as _ and a dot. Without an extension the name is
    // empty, and the 40-digit name is cut to 31 characters.
    const struct {
        const char* media;
        const char* name;
        int64_t startMs;
    } cases[] = {
        {"/home/u/Videos/20261215_093012_NF.mp4", "20261215_093012_NF",
         (9 * 3600 + 30 * 60 + 12) * 1000LL},
        {"https://h:1/proc/vod_file?psn=P&filename=20261215_235959_E.mp4&vod_token=t",
         "20261215_235959_E", (23 * 3600 + 59 * 60 + 59) * 1000LL},
        {"https://h:1/proc/vod_file?filename=20261215%5F000000%5FM%2Emp4&vod_token=t",
         "20261215_000000_M", 0},
        {"https://h:1/s3/P/20261215_101500_ER.mp4?expires=1&sig=2", "20261215_101500_ER",
         (10 * 3600 + 15 * 60) * 1000LL},
        {"/v/20261215_093012(1)_NF.MP4", "20261215_093012(1)_NF",
         (9 * 3600 + 30 * 60 + 12) * 1000LL},
        {"/v/20261215_256012_N.mp4", "20261215_256012_N", -1},  // no such hour
        {"/v/holiday.mp4", "holiday", -1},
        {"/v/no-extension", "", -1},
        {"/v/0123456789012345678901234567890123456789.mp4", "0123456789012345678901234567890", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media);
        const QString name = CDispCtrlDlg::RecordingNameOf(QString::fromLatin1(c.media));
        EXPECT_EQ(name, QString::fromLatin1(c.name));
        EXPECT_EQ(CDispCtrlDlg::StartOffsetMs(name), c.startMs);
    }
}

// A recording the service refuses: the message says whose limit was reached.
TEST_F(DispCtrl, RecordedOpenFailuresNameTheSourceOfTheRecording) {
    // The listener's port is known only at run time, so the addresses are put together here.
    const QString relay = QStringLiteral("https://127.0.0.1:%1").arg(silent_.port());
    // The camera's video name sits percent-encoded in the query, while the cloud's is the last
    // part of the path. Both must yield the same recording name.
    const QString camVideo =
        relay +
        QStringLiteral(
            "/proc/"
            "vod_file?email=a&user_token=b&psn=P&filename=20261215_093012%5FNF%2Emp4&vod_token=t");
    const QString camGps =
        relay +
        QStringLiteral("/proc/vod_file?email=a&user_token=b&psn=P&filename=20261215_093012_N.gps");
    const QString cloudVideo = relay + QStringLiteral("/s3/P/20261215_093012_NF.mp4?sig=x");
    const QString cloudGps =
        relay +
        QStringLiteral(
            "/app/"
            "user_s3_presigned_url.php?email=a&user_token=b&psn=P&filename=20261215_093012_N.gps");
    // Code 4 with one and the same value gives a different text for camera and cloud. The code
    // matters as well: -5 with code 4 gives the general playback message, with code 1 the one for
    // a file that cannot be played.
    const struct {
        bool camera;
        int code;
        int value;
        const char* key;
    } cases[] = {
        {true, 4, -1414352120, "vod_limit_error_msg"},
        {false, 4, -1414352120, "cloud_limit_error_msg"},
        {true, 4, -1380275192, "error_server_error"},
        {false, 4, -5, "live_play_error_msg"},
        {true, 1, -5, "can_not_fileplay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        messages_.clear();
        panel_->PlayRecordedFile(c.camera ? camGps : cloudGps, c.camera ? camVideo : cloudVideo);
        // No argument says where the recording lies, so the panel has to tell it from the
        // addresses.
        EXPECT_EQ(panel_->source(),
                  c.camera ? CDispCtrlDlg::kSourceCamera : CDispCtrlDlg::kSourceCloud);
        // The name comes from the video address: the GPS file's name ends in _N, not _NF.
        EXPECT_EQ(panel_->recordingName(), QStringLiteral("20261215_093012_NF"));
        EXPECT_GT(panel_->loadingFrame(), 0);
        PostMessageWith(panel_, WM_PLAYMSG, c.code, c.value, PlayRunTag{panel_->player()->run()});
        ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }, 5000));
        EXPECT_EQ(messages_, QStringList{GetText(QString::fromLatin1(c.key), kMessage)});
    }
    panel_->ResetRecordedFile();
}

TEST_F(DispCtrl, StopDuringABlockedConnectReturnsAtOnce) {
    const CameraRecord cam = SilentCamera();
    panel_->StartLive(&cam, 0, 1);
    // The relay took the connection and says nothing: the TLS handshake is waiting.
    ASSERT_TRUE(silent_.AcceptOne(5000));
    // The clock starts only after the connection was accepted. Stopping earlier could come before
    // the connect and would not test a blocked one.
    QElapsedTimer t;
    t.start();
    panel_->StopLive();
    EXPECT_LT(t.elapsed(), 1000);
    // Checked straight after the call, with no event loop in between: the player has stopped by
    // the time StopLive returns.
    EXPECT_FALSE(panel_->player()->IsPlaying());
    EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(DispCtrl, PlayerTakesTheLargest16By9RectangleUnlessFitToWindow) {
    // With 620 the area is 564 high. The full width of 1000 needs 562, so the width decides and 1
    // pixel stays free above. With 400 the area is only 344 high, so the height decides: 344 * 16
    // / 9 gives 611, with 194 pixels free on the left.
    const struct {
        int w, h;
        QRect expect;
    } cases[] = {
        // area 27 .. h - 29
        {1000, 620, QRect(0, 27 + (564 - 562) / 2, 1000, 562)},
        {1000, 400, QRect((1000 - 611) / 2, 27, 611, 344)},
    };
    for (const auto& c : cases) {
        panel_->resize(c.w, c.h);
        EXPECT_EQ(panel_->player()->geometry(), c.expect) << c.w << "x" << c.h;
    }
    // SendMessage returns after the command was handled, so the results can be checked without
    // waiting. The panel still has the 1000 x 400 of the last case, on which the expected
    // rectangle rests.
    SendMessage(panel_, WM_COMMAND, CDispCtrlDlg::kIdStretch, 0);
    EXPECT_TRUE(panel_->fitToWindow());
    EXPECT_EQ(panel_->player()->geometry(), QRect(0, 27, 1000, 400 - 56));
    // The tooltip names what the next click does, not the present state: in fit-to-window mode it
    // offers 16 : 9.
    EXPECT_EQ(panel_->ToolTipFor(CDispCtrlDlg::kIdStretch), QStringLiteral("16 : 9"));
    SendMessage(panel_, WM_COMMAND, CDispCtrlDlg::kIdStretch, 0);
    EXPECT_EQ(panel_->ToolTipFor(CDispCtrlDlg::kIdStretch),
              GetText(QStringLiteral("fit_play_screen"), kTooltip));
}

TEST_F(DispCtrl, ButtonsToggleTheirStateAndTooltip) {
    const struct {
        int id;
        const char* off;
        const char* on;
    } cases[] = {
        {CDispCtrlDlg::kIdFullScreen, "full_screen", "res_screen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(panel_->ToolTipFor(c.id), GetText(QString::fromLatin1(c.off), kTooltip));
        SendMessage(panel_, WM_COMMAND, c.id, 0);
        EXPECT_EQ(panel_->ToolTipFor(c.id), GetText(QString::fromLatin1(c.on), kTooltip));
    }
    // Puts the button back without a click, for when full screen ends some other way.
    panel_->ResetFullScreenButton();
    EXPECT_EQ(panel_->ToolTipFor(CDispCtrlDlg::kIdFullScreen),
              GetText(QStringLiteral("full_screen"), kTooltip));
    // Flips reach the player.
    SendMessage(panel_, WM_COMMAND, CDispCtrlDlg::kIdFlipUpDown, 0);
    // Each flip toggles its own bit, 1 for up-down and 2 for left-right. The three clicks give 1,
    // then 1 + 2 = 3, then 2, so undoing one flip leaves the other.
    EXPECT_EQ(panel_->player()->flipFlags(), 1);
    SendMessage(panel_, WM_COMMAND, CDispCtrlDlg::kIdFlipLeftRight, 0);
    EXPECT_EQ(panel_->player()->flipFlags(), 3);
    SendMessage(panel_, WM_COMMAND, CDispCtrlDlg::kIdFlipUpDown, 0);
    EXPECT_EQ(panel_->player()->flipFlags(), 2);
}

TEST_F(DispCtrl, WheelAndRightClickZoomWithinLimits) {
    const CameraRecord cam = SilentCamera();
    panel_->StartLive(&cam, 0, 1);
    CDispWnd* w = panel_->player();
    // The silent relay sends no picture that would bring the player up, so the test shows it
    // itself.
    w->show();
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &e);
    };
    // One notch is 120. Eight notches are one more than the seven levels, so the last must change
    // nothing.
    for (int i = 0; i < 8; ++i)
        wheel(120);
    EXPECT_EQ(w->zoomLevel(), 7);
    // Level 7 shows 2/16 of each side: an eightfold zoom, centred.
    EXPECT_EQ(w->CropFor(1920, 1080), QRect(840, 469, 240, 142));
    wheel(-120);
    EXPECT_EQ(w->zoomLevel(), 6);
    // A right click goes from a zoomed level, here 6, straight to 0, and from 0 straight to the
    // top level. An empty crop rectangle at level 0 means that nothing is cut off.
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(w->zoomLevel(), 0);
    EXPECT_EQ(w->CropFor(1920, 1080), QRect());
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(w->zoomLevel(), 7);

    // Dragging pans, never past the picture's edge, and only once the pointer left the anchor.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 100));
    // A move of 5 and 3 pixels still counts as being at the anchor, so a slightly shaky click does
    // not pan.
    QTest::mouseMove(w, QPoint(105, 103));
    EXPECT_EQ(w->panOffset(), QPoint(0, 0));
    // The x value alternates so that each move is to a new point, since a move to the same place
    // may bring no event. Dragging to the right brings the left part of the picture into view,
    // from 840 down to the edge at 0.
    for (int i = 0; i < 200; ++i)
        QTest::mouseMove(w, QPoint(i % 2 ? 400 : 401, 100));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(400, 100));
    const QRect crop = w->CropFor(1920, 1080);
    EXPECT_EQ(crop.left(), 0) << "panned fully left";
    // At the edge the crop stops moving but keeps its width of 1920 * 2 / 16 = 240, so panning
    // does not change the zoom.
    EXPECT_EQ(crop.width(), 240);
    panel_->StopLive();
    // Stopping resets the zoom, so the next camera does not start on a cut-out of its picture.
    EXPECT_EQ(w->zoomLevel(), 0);
}

}  // namespace
