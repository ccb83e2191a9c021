// Live sound through the main window: the simulator's front lens sounds at 440 Hz and its rear
// lens at 880 Hz; a private PulseAudio server's null sink is recorded to hear which one plays.
#include "../integration/ViewerFixture.h"
#include "PlayerTestKit.h"
#include "audio/PulseServer.h"
#include "audio/ToneAnalysis.h"
#include "controls/CVekMenu.h"
#include "player/CDispCtrlDlg.h"
#include "player/CDispWnd.h"

namespace {

using pulsetest::PulseServer;
using pulsetest::Recorder;
using namespace tone;

constexpr int kRate = PulseServer::kSinkRate;
constexpr int kChannels = PulseServer::kSinkChannels;
constexpr int kBytesPerSecond = kRate * kChannels * 2;

class LiveSound : public ViewerTest {
protected:
    static void SetUpTestSuite() {
        // Before Qt's sound devices are first asked for: they look for the server once.
        pulse_ = new PulseServer;
        pulseError_ = pulse_->Start();
        ViewerTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        ViewerTest::TearDownTestSuite();
        delete pulse_;
        pulse_ = nullptr;
    }
    void TearDown() override {
        if (view_)
            view_->panel()->StopLive();
        ViewerTest::TearDown();
    }

    static PulseServer* pulse_;
    static std::string pulseError_;
};
PulseServer* LiveSound::pulse_ = nullptr;
std::string LiveSound::pulseError_;

TEST_F(LiveSound, CameraSoundReachesTheDeviceAtItsPitch) {
    ASSERT_TRUE(pulseError_.empty()) << pulseError_;
    Recorder rec;
    ASSERT_TRUE(rec.Start(20000)) << rec.Errors().toStdString();
    OpenSignedIn();
    const CameraRecord& cam = view_->cameraList()->records.front();
    ASSERT_EQ(cam.psn, QStringLiteral("TSDEMO000001"));
    emit Rows()->rowDoubleClicked(0);
    CDispWnd* player = view_->panel()->player();
    ASSERT_TRUE(WaitUntil([&] { return player->IsSoundOpen(); }))
        << messages_.join("|").toStdString();
    // Two seconds of sound after the device opened.
    const qsizetype from = rec.Data().size();
    ASSERT_TRUE(WaitUntil([&] { return rec.Data().size() >= from + 2 * kBytesPerSecond; }));
    const QByteArray tail = rec.Data().mid(from + kBytesPerSecond / 2);
    const auto left = Channel(reinterpret_cast<const uint8_t*>(tail.constData()),
                              size_t(tail.size()), kChannels, 0);
    EXPECT_GT(Rms(left), 0.02) << "the camera's sound is heard";
    EXPECT_NEAR(DominantFrequency(left, kRate), 440.0, 5.0);
    EXPECT_GT(player->picturesShown(), 0u);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();

    // Closing live view silences the device.
    view_->panel()->StopLive();
    EXPECT_FALSE(player->IsSoundOpen());
    EXPECT_TRUE(WaitUntil([&] { return pulse_->PlayingStreams() == 0; }, 10000));
}

}  // namespace
