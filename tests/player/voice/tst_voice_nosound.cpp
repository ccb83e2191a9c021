// The microphone button on a machine without any sound server: the relay accepts the voice, the
// microphone can't be opened, and the start fails with its message, leaving nothing open. Its
// own program: Qt Multimedia looks for the server only once.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "../../integration/ViewerFixture.h"
#include "VoiceTestKit.h"
#include "controls/CVekBut.h"
#include "controls/CVekMenu.h"
#include "platform/Dialogs.h"
#include "player/CDispCtrlDlg.h"

namespace {

using namespace voicetest;

class VoiceNoSound : public ViewerTest {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        // An address where nothing listens, before anything asks Qt Multimedia for devices.
        qputenv("PULSE_SERVER",
                ("unix:" + dir_->filePath(QStringLiteral("none/native"))).toLocal8Bit());
        qputenv("PULSE_COOKIE", dir_->filePath(QStringLiteral("cookie")).toLocal8Bit());
        ViewerTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        ViewerTest::TearDownTestSuite();
        delete dir_;
        dir_ = nullptr;
    }
    static QTemporaryDir* dir_;
};
QTemporaryDir* VoiceNoSound::dir_ = nullptr;

TEST_F(VoiceNoSound, NoMicrophoneGivesMicErrorAndClosesTheSession) {
    RtmpThreadWatch watch;
    watch.Install();
    OpenSignedIn();
    emit Rows()->rowDoubleClicked(0);
    CDispCtrlDlg* panel = view_->panel();
    CVekImgBut* mic = panel->button(CDispCtrlDlg::kIdMic);
    ASSERT_TRUE(WaitFor([&] { return mic->isEnabled(); })) << messages_.join("|").toStdString();

    QTest::mouseClick(mic, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !messages_.isEmpty(); }, 20000));
    EXPECT_EQ(messages_, QStringList{GetText(QStringLiteral("mic_error"), kTooltip)});
    EXPECT_TRUE(TraceText().contains(QLatin1String("Mic. waveInOpen failed")))
        << TraceText().toStdString();
    EXPECT_FALSE(mic->isToggled());
    EXPECT_FALSE(panel->micTimerActive());
    EXPECT_TRUE(WaitFor([&] { return panel->micCtrl()->IsOff(); }, 10000));
    EXPECT_FALSE(panel->micCtrl()->deviceOpen());
    EXPECT_FALSE(IsWaiting());
    // The relay's voice session was opened, then closed again.
    EXPECT_GT(watch.calls, 0);
    EXPECT_EQ(watch.onUiThread, 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            const SimReply r = SimCall(HttpTransfer, sim->ControlUrl() + "/control/rtmp/sessions");
            for (const auto& v : QJsonDocument::fromJson(r.body).array())
                if (v.toObject().value("mode").toString() == "publish")
                    return false;
            return true;
        },
        10000));
    panel->StopLive();
}

}  // namespace
