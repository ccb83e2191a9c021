// Live view through the real main window against the simulator's relay, on a real X server
// (tests/run-under-xvfb.sh): pictures on screen, the lens switch, refusals, a camera going
// offline, switching cameras, GPS to the map, and start/stop cycles that leave nothing behind.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QScreen>
#include <set>

#include "../integration/ViewerFixture.h"
#include "PlayerTestKit.h"
#include "controls/CVekBut.h"
#include "controls/CVekMenu.h"
#include "map/CCldMapDlg.h"
#include "player/CDispCtrlDlg.h"
#include "player/CDispWnd.h"

namespace {

constexpr const char* kFamilyCar = "TSDEMO000001";  // online, front and rear lens
constexpr const char* kVan = "TSDEMO000002";        // online

// Mean of |a - b| over the RGB channels of two images of the same size, 0..255.
double MeanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(x.size());
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            sum += std::abs(qRed(p[c]) - qRed(q[c])) + std::abs(qGreen(p[c]) - qGreen(q[c])) +
                   std::abs(qBlue(p[c]) - qBlue(q[c]));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

double MeanLevel(const QImage& image) {
    return MeanDifference(image, QImage(image.size(), QImage::Format_RGB32).copy());
}

// The picture as the screen should show it: BT.601 limited range to RGB.
QImage ToImage(const Picture& p) {
    QImage img(p.width, p.height, QImage::Format_RGB32);
    for (int r = 0; r < p.height; ++r) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(r));
        for (int c = 0; c < p.width; ++c) {
            const double y = 1.164 * (p.y()[r * p.width + c] - 16);
            const double u = p.u()[(r / 2) * p.chromaWidth() + c / 2] - 128;
            const double v = p.v()[(r / 2) * p.chromaWidth() + c / 2] - 128;
            line[c] = qRgb(qBound(0, int(y + 1.596 * v), 255),
                           qBound(0, int(y - 0.392 * u - 0.813 * v), 255),
                           qBound(0, int(y + 2.017 * u), 255));
        }
    }
    return img;
}

class LiveSim : public ViewerTest {
protected:
    static void SetUpTestSuite() {
        // No sound server, whatever the machine has: pictures must play without one.
        qputenv("PULSE_SERVER", "unix:/nonexistent/tamsorin-no-sound-server");
        ViewerTest::SetUpTestSuite();
        // Xvfb's OpenGL runs on the processor, so the probe would choose raster: the OpenGL
        // presenter is what these tests put on screen.
        WriteProfileString(QStringLiteral("player"), QStringLiteral("presenter"),
                           QStringLiteral("opengl"), App().settingsPath);
    }

    void TearDown() override {
        if (view_)
            view_->panel()->StopLive();
        for (const char* psn : {kFamilyCar, kVan})
            Live(psn, R"("gps":true,"audio":true,"size_change":false,"size_period":3,"hd":false)");
        sim->Control("/control/camera",
                     QByteArray(R"({"psn":")") + kFamilyCar + R"(","online":true,"direction":1})");
        ViewerTest::TearDown();
    }

    CDispCtrlDlg* panel() const { return view_->panel(); }
    const CameraRecord* Camera(const char* psn) const {
        for (const CameraRecord& r : view_->cameraList()->records) {
            if (r.psn == QLatin1String(psn))
                return &r;
        }
        return nullptr;
    }
    CDispWnd* player() const { return panel()->player(); }

    // Double-clicks the camera's row, as a user starts live view.
    void GoLive(const char* psn) {
        const CameraRecord* cam = Camera(psn);
        ASSERT_TRUE(cam);
        emit Rows()->rowDoubleClicked(int(cam - view_->cameraList()->records.data()));
    }

    // Waits until the player has shown n more pictures than now.
    bool WaitPictures(uint64_t n, int ms = 30000) {
        const uint64_t from = player()->picturesShown();
        return WaitUntil([&] { return player()->picturesShown() >= from + n; }, ms);
    }

    // What the screen shows of the player window.
    QImage Grab() const {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect r(player()->mapToGlobal(QPoint(0, 0)), player()->size());
        return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    }

    // Live stream settings of a camera on the relay, e.g. R"("gps":false)"; reset at tear-down.
    uint32_t Live(const char* psn, const char* settings) {
        return sim->Control("/control/rtmp/live",
                            QByteArray(R"({"psn":")") + psn + "\"," + settings + "}");
    }

    QJsonArray Requests() {
        const SimReply r = SimCall(HttpTransfer, sim->ControlUrl() + "/control/requests");
        const QJsonDocument d = QJsonDocument::fromJson(r.body);
        return d.isArray() ? d.array() : d.object().value("requests").toArray();
    }
};

TEST_F(LiveSim, DoubleClickShowsTheCameraMovingWithGpsOnTheMap) {
    OpenSignedIn();
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitUntil([&] { return player()->isVisible(); }))
        << messages_.join("|").toStdString();
    EXPECT_STREQ(player()->presenterKind(), "opengl")
        << QGuiApplication::platformName().toStdString() << " " << qgetenv("DISPLAY").toStdString()
        << "\n"
        << [] {
               QFile f(App().tracePath);
               return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
           }();
    EXPECT_EQ(panel()->loadingFrame(), 0);
    ASSERT_TRUE(WaitPictures(10));
    QTest::qWait(100);  // the repaint of the last picture reaches the screen
    const QImage first = Grab();
    const PicturePtr shown = player()->CurrentPicture();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(WaitPictures(25));
    QTest::qWait(100);
    const QImage second = Grab();
    // TAMSORIN_SCREENSHOT=file.png keeps what the screen shows, for the docs.
    if (const QString shot = qEnvironmentVariable("TAMSORIN_SCREENSHOT"); !shot.isEmpty()) {
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame_->x(), frame_->y(), frame_->width(), frame_->height())
            .save(shot);
    }
    EXPECT_GT(MeanLevel(first), 20.0) << "the picture is not black";
    EXPECT_GT(MeanDifference(first, second), 0.5) << "the picture moves";
    // It is the camera's picture: what the screen shows is what was decoded.
    EXPECT_LT(MeanDifference(first, ToImage(*shown)), 30.0);
    EXPECT_TRUE(panel()->button(CDispCtrlDlg::kIdFrontRear)->isEnabled());
    EXPECT_TRUE(panel()->button(CDispCtrlDlg::kIdMic)->isEnabled());

    // The live stream's positions reach the map pane.
    ASSERT_TRUE(WaitUntil([&] { return view_->mapPane()->livePositions() >= 2; }, 10000));
    const GPSINFO& pos = view_->mapPane()->lastPosition();
    EXPECT_EQ(pos.active, 1);
    EXPECT_NE(pos.latitude, 0.0);
    EXPECT_TRUE(view_->mapPane()->noGpsCameras().isEmpty());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();

    // No sound device: one trace line, and the pictures went on regardless. The token of the
    // address never reached the trace.
    EXPECT_FALSE(player()->IsSoundOpen());
    QFile trace(App().tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray log = trace.readAll();
    EXPECT_EQ(log.count("no sound device"), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(view_->session().user_token)) << log.toStdString();
}

TEST_F(LiveSim, LensSwitchShowsTheRearLens) {
    OpenSignedIn();
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitUntil([&] { return player()->isVisible(); }));
    ASSERT_TRUE(WaitPictures(10));
    const PicturePtr front = player()->CurrentPicture();
    QTest::mouseClick(panel()->button(CDispCtrlDlg::kIdFrontRear), Qt::LeftButton);
    EXPECT_EQ(panel()->rear(), 1);
    // The relay was asked for the rear lens.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const QJsonValue& v : Requests()) {
                const QJsonObject o = v.toObject();
                if (o.value("path").toString() == "/proc/live_direction" &&
                    o.value("query").toString().contains("direction=2"))
                    return true;
            }
            return false;
        },
        10000))
        << QJsonDocument(Requests()).toJson().right(1500).toStdString()
        << messages_.join("|").toStdString();
    // The rear lens is another picture: other size and other content.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const PicturePtr p = player()->CurrentPicture();
            return p && (p->width != front->width || p->height != front->height);
        },
        15000));
    ASSERT_TRUE(WaitPictures(5));
    QTest::qWait(100);
    EXPECT_GT(MeanDifference(Grab(), ToImage(*front)), 20.0);
    EXPECT_EQ(panel()->ToolTipFor(CDispCtrlDlg::kIdFrontRear),
              GetText(QStringLiteral("front"), kTooltip));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(LiveSim, RefusedLensChangeLeavesTheButtonOnTheLensShown) {
    OpenSignedIn();
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitPictures(5));
    ASSERT_EQ(sim->Control("/control/next",
                           R"({"endpoint":"/proc/live_direction","status":422,"times":1})"),
              200u);
    QTest::mouseClick(panel()->button(CDispCtrlDlg::kIdFrontRear), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }));
    EXPECT_EQ(messages_, QStringList{Msg("camera_busy")});
    EXPECT_EQ(panel()->rear(), 0);
    EXPECT_FALSE(panel()->button(CDispCtrlDlg::kIdFrontRear)->isToggled());
    EXPECT_FALSE(player()->IsWaiting());
    // Live view goes on with the front lens.
    ASSERT_TRUE(WaitPictures(10));
    EXPECT_EQ(player()->CurrentPicture()->width, 640);
}

TEST_F(LiveSim, LateLensReplyLeavesTheNextLiveViewAlone) {
    OpenSignedIn();
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitPictures(5));
    ASSERT_EQ(sim->Control("/control/next", R"({"endpoint":"/proc/live_direction","status":422,)"
                                            R"("delay_ms":1500,"times":1})"),
              200u);
    QTest::mouseClick(panel()->button(CDispCtrlDlg::kIdFrontRear), Qt::LeftButton);
    // Another camera before the relay answers: its view starts on the front lens.
    GoLive(kVan);
    ASSERT_TRUE(WaitUntil([&] { return panel()->livePsn() == QLatin1String(kVan); }, 5000));
    // The relay has answered (the journal holds the reply), and the viewer has read it since.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const QJsonValue& v : Requests()) {
                if (v.toObject().value("path").toString() == "/proc/live_direction" &&
                    v.toObject().value("status").toInt() == 422)
                    return true;
            }
            return false;
        },
        10000));
    ASSERT_TRUE(WaitPictures(25));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(panel()->rear(), 0);
    EXPECT_FALSE(panel()->button(CDispCtrlDlg::kIdFrontRear)->isToggled());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(LiveSim, FullScreenByButtonAndDoubleClickEndsWithEscape) {
    OpenSignedIn();
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitUntil([&] { return player()->isVisible(); }));
    QTest::mouseClick(panel()->button(CDispCtrlDlg::kIdFullScreen), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return view_->layoutState().videoFull; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return panel()->geometry() == view_->rect(); }, 5000));
    EXPECT_EQ(panel()->ToolTipFor(CDispCtrlDlg::kIdFullScreen),
              GetText(QStringLiteral("res_screen"), kTooltip));
    QTest::keyClick(frame_->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !view_->layoutState().videoFull; }, 5000));
    EXPECT_EQ(panel()->ToolTipFor(CDispCtrlDlg::kIdFullScreen),
              GetText(QStringLiteral("full_screen"), kTooltip));
    // A double click on the picture asks for full screen too.
    QTest::mouseDClick(player(), Qt::LeftButton, {}, player()->rect().center());
    ASSERT_TRUE(WaitUntil([&] { return view_->layoutState().videoFull; }, 5000));
    QTest::keyClick(frame_->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !view_->layoutState().videoFull; }, 5000));
    EXPECT_TRUE(player()->IsPlaying());
    // With nothing full screen, ESC closes live view.
    QTest::keyClick(frame_->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return view_->layoutState().panelCollapsed(); }, 5000));
    EXPECT_FALSE(player()->IsPlaying());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(LiveSim, UsageLimitShowsItsMessageAndClosesThePanel) {
    OpenSignedIn();
    ASSERT_EQ(sim->Control("/control/rtmp/refuse", R"({"reason":"usage_limit","mode":"play"})"),
              200u);
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }));
    EXPECT_EQ(messages_, QStringList{Msg("live_limit_error_msg")});
    ASSERT_TRUE(WaitUntil([&] { return view_->layoutState().panelCollapsed(); }, 5000));
    EXPECT_TRUE(panel()->livePsn().isEmpty());
    EXPECT_FALSE(player()->IsPlaying());
}

TEST_F(LiveSim, CameraGoingOfflineEndsLiveViewWithItsMessage) {
    OpenSignedIn();
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitPictures(10));
    ASSERT_EQ(sim->Control("/control/camera",
                           QByteArray(R"({"psn":")") + kFamilyCar + R"(","online":false})"),
              200u);
    ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }));
    EXPECT_EQ(messages_, QStringList{Msg("live_fail")});
    ASSERT_TRUE(WaitUntil([&] { return view_->layoutState().panelCollapsed(); }, 5000));
    EXPECT_FALSE(player()->IsPlaying());
}

TEST_F(LiveSim, ClosingAndStartingAnotherCameraAtOnceKeepsTheSecond) {
    OpenSignedIn();
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitPictures(5));
    QTest::mouseClick(panel()->button(CDispCtrlDlg::kIdClose), Qt::LeftButton);
    GoLive(kVan);
    ASSERT_TRUE(WaitUntil([&] { return panel()->livePsn() == QLatin1String(kVan); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return player()->isVisible(); }));
    // Still running well after the first camera's stop has played out.
    ASSERT_TRUE(WaitPictures(50));
    EXPECT_EQ(panel()->livePsn(), QLatin1String(kVan));
    EXPECT_FALSE(view_->layoutState().panelCollapsed());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(LiveSim, StreamWithoutSoundIsRefused) {
    OpenSignedIn();
    ASSERT_EQ(Live(kFamilyCar, R"("audio":false)"), 200u);
    GoLive(kFamilyCar);
    ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }));
    EXPECT_EQ(messages_, QStringList{Msg("live_play_error_msg")});
    ASSERT_TRUE(WaitUntil([&] { return view_->layoutState().panelCollapsed(); }, 5000));
    EXPECT_EQ(player()->picturesShown(), 0u);
}

TEST_F(LiveSim, NoGpsInTheStreamIsToldToTheMapOnce) {
    OpenSignedIn();
    ASSERT_EQ(Live(kVan, R"("gps":false)"), 200u);
    GoLive(kVan);
    ASSERT_TRUE(WaitUntil([&] { return !view_->mapPane()->noGpsCameras().isEmpty(); }, 15000));
    // Another three seconds of pictures tell it no second time.
    ASSERT_TRUE(WaitPictures(75));
    EXPECT_EQ(view_->mapPane()->noGpsCameras(), QStringList{QString::fromLatin1(kVan)});
    EXPECT_EQ(view_->mapPane()->livePositions(), 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(LiveSim, PictureSizeChangingMidStreamKeepsPlaying) {
    OpenSignedIn();
    ASSERT_EQ(Live(kVan, R"("size_change":true,"size_period":1)"), 200u);
    GoLive(kVan);
    std::set<std::pair<int, int>> sizes;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (const PicturePtr p = player()->CurrentPicture())
                sizes.insert({p->width, p->height});
            return sizes.size() >= 2 && player()->picturesShown() > 75;
        },
        30000));
    EXPECT_TRUE(sizes.count({640, 360}));
    EXPECT_TRUE(sizes.count({320, 180}));
    EXPECT_TRUE(player()->IsPlaying());
    // The screen shows the pictures after the changes (a grab may fall on a repaint under load).
    EXPECT_TRUE(WaitUntil([&] { return MeanLevel(Grab()) > 20.0; }, 5000));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(LiveSim, StartStopCyclesLeaveNothingBehind) {
    OpenSignedIn();
    // The map's pages (threads, sockets and memory of their own) settle before counting.
    ASSERT_TRUE(WaitUntil([&] { return !view_->mapPane()->spinnerRunning(); }, 60000));
    QTest::qWait(3000);
    const CameraRecord* cam = Camera(kFamilyCar);
    ASSERT_TRUE(cam);
    const QString address = CDispCtrlDlg::LiveAddress(view_->session(), *cam);
    CDispWnd* w = player();
    auto cycle = [&](int i) {
        ASSERT_EQ(w->StartPlay(address, 1, QString::fromLatin1(kFamilyCar), 0), 1);
        // Stop at every stage: while connecting, while opening, while playing.
        if (i % 3 == 1)
            WaitUntil([&] { return w->picturesShown() > 0; }, 50);
        else if (i % 3 == 2)
            WaitUntil([] { return false; }, 5);
        w->StopPlay();
    };
    for (int i = 0; i < 20; ++i)
        cycle(i);
    QCoreApplication::processEvents();
    const ProcessCounts before = CountProcess();
    for (int i = 0; i < 200; ++i)
        cycle(i);
    // Posted messages of the stopped runs are delivered (and ignored) before counting.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // A short-lived thread of someone else's (a name lookup, a pool worker) may be about at
    // the moment of counting; a leak per cycle would be hundreds and never go away.
    ProcessCounts after;
    WaitUntil(
        [&] {
            after = CountProcess();
            return after.threads <= before.threads && after.fds <= before.fds;
        },
        3000);
    // Fewer is fine: an idle pool thread of Qt or Mesa may end meanwhile.
    EXPECT_LE(after.threads, before.threads) << before.threadNames.join(",").toStdString() << " -> "
                                             << after.threadNames.join(",").toStdString();
    EXPECT_LE(after.fds, before.fds);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory and a record of every allocation's stack: there its
    // leak check at exit stands in for this.
    EXPECT_LT(after.rssKb - before.rssKb, 8 * 1024) << before.rssKb << " -> " << after.rssKb;
#endif
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

}  // namespace
