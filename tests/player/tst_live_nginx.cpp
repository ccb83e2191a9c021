// The playback panel against peers we did not write: the ffmpeg command line publishes a camera
// stream to nginx's RTMP module behind a TLS front, and the panel plays it as a live camera.
#include <gtest/gtest.h>

#include <QTest>

#include "../rtmp/TestPeers.h"
#include "PlayerTestKit.h"
#include "platform/Dialogs.h"
#include "player/CDispCtrlDlg.h"
#include "player/CDispWnd.h"
#include "service/CloudSession.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

using namespace rtmptest;

namespace {

class LiveNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        nginx_ = new Nginx;
        startError_ = nginx_->Start();
        if (startError_.empty())
            WriteProfileString(QStringLiteral("service"), QStringLiteral("ca_file"),
                               QString::fromStdString(nginx_->caFile), App().settingsPath);
    }
    static void TearDownTestSuite() {
        delete nginx_;
        nginx_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(startError_.empty()) << startError_;
        SetMessageResponder([this](const QString& text, int) {
            messages_ << text;
            return IDOK;
        });
    }
    void TearDown() override { SetMessageResponder(nullptr); }

    static Nginx* nginx_;
    static std::string startError_;
    QStringList messages_;
};
Nginx* LiveNginx::nginx_ = nullptr;
std::string LiveNginx::startError_;

TEST_F(LiveNginx, PanelPlaysWhatFfmpegPublishes) {
    Child ffmpeg;
    ASSERT_TRUE(StartCameraPublisher(
        ffmpeg, "rtmp://127.0.0.1:" + std::to_string(nginx_->rtmpPort) + "/live/tamsorin", 30));
    CloudSession session;
    session.email = "driver@example.org";
    session.user_token = "NGINX-TOKEN-77";
    CameraRecord camera;
    camera.psn = QStringLiteral("NGX0001");
    camera.model = QStringLiteral("T42R");
    camera.dev_name = QStringLiteral("nginx");
    camera.active = 1;
    camera.lb_server_name = QStringLiteral("localhost");
    camera.lb_rtmp_port = nginx_->tlsPort;

    QWidget host;
    host.resize(800, 520);
    auto* panel = new CDispCtrlDlg(&host, &session);
    panel->setGeometry(0, 0, 800, 520);
    host.show();
    panel->StartLive(&camera, 0, 1);
    // nginx holds the player until the publisher's first key frame.
    ASSERT_TRUE(WaitUntil([&] { return panel->player()->picturesShown() >= 25; }, 30000))
        << messages_.join("|").toStdString();
    EXPECT_TRUE(panel->player()->isVisible());
    EXPECT_EQ(panel->loadingFrame(), 0);
    const PicturePtr p = panel->player()->CurrentPicture();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 320);
    EXPECT_EQ(p->height, 240);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    panel->StopLive();
    EXPECT_FALSE(panel->player()->IsPlaying());
    delete panel;
    // The token travelled to nginx but never into the trace.
    EXPECT_EQ(ReadFile(App().tracePath.toStdString()).find("NGINX-TOKEN-77"), std::string::npos);
}

}  // namespace
