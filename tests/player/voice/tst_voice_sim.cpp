// Two-way voice through the live view's microphone button, against the simulator's relay. The
// microphone is a private PulseAudio server's sine source at 600 Hz, so the tests can tell what
// the car hears: chimes, silence or the microphone.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "../../integration/ViewerFixture.h"
#include "../PlayerTestKit.h"
#include "../audio/PulseServer.h"
#include "../audio/ToneAnalysis.h"
#include "VoiceTestKit.h"
#include "controls/CVekBut.h"
#include "controls/CVekMenu.h"
#include "platform/Dialogs.h"
#include "player/CDispCtrlDlg.h"
#include "player/CDispWnd.h"

namespace {

using namespace voicetest;
using pulsetest::PulseServer;
using Clock = std::chrono::steady_clock;

// Used twice, as the pitch given to the sine source and as the pitch looked for in what the relay
// received, so the two can't drift apart.
constexpr int kToneHz = 600;

// One sound server serves the whole suite, while the call watch and the two starting marks belong
// to a single test. The relay's message list and the trace outlive a test, so Audio() and
// FailureLines() look only past those marks.
class VoiceSim : public ViewerTest {
protected:
    static void SetUpTestSuite() {
        // Before Qt's sound devices are first asked for: they look for the server once.
        pulse_ = new PulseServer;
        pulseError_ = pulse_->Start();
        // A failure is kept as text and asserted in SetUp(), so each test reports why it can't
        // run. The viewer's own set-up runs either way, which keeps it paired with the tear-down.
        if (pulseError_.empty() && !pulse_->AddSineSource(kToneHz))
            pulseError_ = "no sine source";
        ViewerTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        // The viewer goes before the sound server, the reverse of the set-up, so nothing of it
        // still uses the server when that is deleted.
        ViewerTest::TearDownTestSuite();
        delete pulse_;
        pulse_ = nullptr;
    }
    void SetUp() override {
        ViewerTest::SetUp();
        // A failed assertion here skips the test body, but TearDown() still runs.
        ASSERT_TRUE(pulseError_.empty()) << pulseError_;
        watch_.Install();
        since_ = LastSeq();
        // Counted in characters of the decoded text, not in bytes of the file, because
        // FailureLines() passes it to QString::mid().
        traceFrom_ = TraceText().size();
    }
    // The live view is stopped before the count is checked, so the calls that close a running talk
    // are covered too. view_ can be null when SetUp() gave up early.
    void TearDown() override {
        if (view_)
            view_->panel()->StopLive();
        EXPECT_EQ(watch_.onUiThread, 0) << "network calls of the voice on the UI thread";
        ViewerTest::TearDown();
    }

    CDispCtrlDlg* Panel() const { return view_->panel(); }
    CVekImgBut* Mic() const { return Panel()->button(CDispCtrlDlg::kIdMic); }
    CMicCtrl* Voice() const { return Panel()->micCtrl(); }

    // Signed in, the first camera's live view showing, its microphone button usable.
    void OpenLive() {
        OpenSignedIn();
        // The row's signal is emitted directly, with no real double click. Panel(), Mic() and
        // Voice() go through view_, so they are usable only from here on.
        emit Rows()->rowDoubleClicked(0);
        ASSERT_TRUE(WaitUntil([&] { return Mic()->isEnabled(); }))
            << messages_.join("|").toStdString();
    }
    void ClickMic() { QTest::mouseClick(Mic(), Qt::LeftButton); }

    // Starts a talk and waits until the button is on.
    void StartTalk() {
        // The click only begins the start. The button turns on later, so the toggled state is what
        // marks a running talk.
        ClickMic();
        ASSERT_TRUE(WaitUntil([&] { return Mic()->isToggled(); }, 20000))
            << messages_.join("|").toStdString();
        EXPECT_FALSE(IsWaiting()) << "the busy state ends once the talk runs";
        EXPECT_TRUE(Voice()->deviceOpen());
    }

    // A reply that isn't a JSON array becomes an empty one. Audio() then finds no messages and
    // Publishing() says false, just as with an idle relay.
    QJsonArray Relay(const char* what, const QString& query = {}) const {
        const SimReply r = SimCall(HttpTransfer, sim->ControlUrl() + QLatin1String(what) + query);
        return QJsonDocument::fromJson(r.body).array();
    }
    // Relies on the relay listing its messages oldest first. With none recorded the mark is 0.
    int LastSeq() const {
        const QJsonArray all = Relay("/control/rtmp/messages");
        return all.isEmpty() ? 0 : all.last().toObject().value("seq").toInt();
    }
    // The audio messages sent since the test began; publishMsid gets the publish's stream id.
    std::vector<AudioMessage> Audio(int* publishMsid = nullptr) const {
        std::vector<AudioMessage> out;
        for (const auto& v :
             Relay("/control/rtmp/messages", QStringLiteral("?since=%1").arg(since_))) {
            const QJsonObject o = v.toObject();
            const QJsonArray values = o.value("values").toArray();
            // A command message carries its name as the first value. If several publishes were
            // seen, the last one's id wins; if none was, the caller's variable keeps its value,
            // which is why ExpectWellFormed() demands an id above 0.
            if (publishMsid && !values.isEmpty() && values[0].toString() == "publish")
                *publishMsid = o.value("msid").toInt();
            // 8 is RTMP's message type for audio.
            if (o.value("type").toInt() != 8)
                continue;
            AudioMessage m;
            m.csid = o.value("csid").toInt();
            m.fmt = o.value("fmt").toInt();
            m.msid = o.value("msid").toInt();
            m.timestamp = o.value("timestamp").toInteger();
            m.body = QByteArray::fromBase64(o.value("body").toString().toLatin1());
            out.push_back(m);
        }
        return out;
    }
    bool Publishing() const {
        // Only publishing sessions count, since the live view goes on playing from the relay after
        // a talk has ended.
        for (const auto& v : Relay("/control/rtmp/sessions"))
            if (v.toObject().value("mode").toString() == "publish")
                return true;
        return false;
    }
    // Everything of a talk is closed: the control, the capture device and the relay's session.
    void ExpectAllClosed() {
        // The control is waited for first; the button, timer and device are then read once, as
        // they must be settled by that time. The sound server and the relay notice the closing on
        // their own side, so they get waits of their own.
        EXPECT_TRUE(WaitUntil([&] { return Voice()->IsOff(); }, 10000));
        EXPECT_FALSE(Mic()->isToggled());
        EXPECT_FALSE(Panel()->micTimerActive());
        EXPECT_FALSE(Voice()->deviceOpen());
        EXPECT_TRUE(WaitUntil([&] { return pulse_->RecordingStreams() == 0; }, 10000))
            << "the capture device stays open";
        EXPECT_TRUE(WaitUntil([&] { return !Publishing(); }, 10000))
            << "the relay still has the voice session";
        EXPECT_FALSE(IsWaiting());
    }
    // The failure lines of a talk that went wrong, since the test began.
    int FailureLines() const {
        // Occurrences are counted, so a line with two of these texts would count twice. The
        // bracket in "] RTMP_ERR" prevents that for APPRTMP_ERR_SEND, which contains RTMP_ERR as
        // well.
        const QString t = TraceText().mid(traceFrom_);
        return int(t.count(QStringLiteral("APPRTMP_ERR_SEND")) +
                   t.count(QStringLiteral("RTMP_SELECT_ERR")) +
                   t.count(QStringLiteral("] RTMP_ERR")) + t.count(QStringLiteral("Mic. capture")) +
                   t.count(QStringLiteral("Mic. no sound")));
    }
    void ExpectWellFormed(const std::vector<AudioMessage>& audio, int publishMsid) {
        ASSERT_GT(publishMsid, 0) << "no publish seen";
        for (size_t i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "message " << i);
            EXPECT_EQ(audio[i].body.size(), 1025);
            // The cast matters where char is signed: the byte would read as -14 and never equal
            // 0xF2, which is 242. An empty body is compared as 0 instead of being indexed.
            EXPECT_EQ(uint8_t(audio[i].body.isEmpty() ? 0 : audio[i].body[0]), 0xF2);
            EXPECT_EQ(audio[i].csid, 6);
            EXPECT_EQ(audio[i].fmt, 0) << "a full header every time";
            EXPECT_EQ(audio[i].timestamp, 0);
            EXPECT_EQ(audio[i].msid, publishMsid);
            // Stops at the first bad message rather than repeating the failure for hundreds.
            // HasFailure() covers the whole test, so after an earlier failure only message 0 is
            // looked at.
            if (HasFailure())
                return;
        }
    }

    static PulseServer* pulse_;
    static std::string pulseError_;
    RtmpThreadWatch watch_;
    int since_ = 0;
    qsizetype traceFrom_ = 0;
};
PulseServer* VoiceSim::pulse_ = nullptr;
std::string VoiceSim::pulseError_;

TEST_F(VoiceSim, TheCarHearsTheStartChimeTheMicrophoneAndTheStopChime) {
    OpenLive();
    StartTalk();
    // About three seconds of talk.
    ASSERT_TRUE(WaitUntil([&] { return Audio().size() >= 50; }, 20000));
    ClickMic();
    EXPECT_FALSE(Mic()->isToggled()) << "off at once";
    ExpectAllClosed();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();

    // Read after everything has closed, so the list is final and its last ten messages are the
    // real closing.
    int msid = 0;
    const std::vector<AudioMessage> audio = Audio(&msid);
    ASSERT_GE(audio.size(), 50u);
    ExpectWellFormed(audio, msid);
    EXPECT_EQ(Describe(audio, 0, 10), ExpectedOpening()) << TraceText().toStdString();
    EXPECT_EQ(Describe(audio, audio.size() - 10, 10), ExpectedClosing());
    // Ten messages are cut from either end. Of 50, 30 remain: 30,720 bytes, or 15,360 samples of
    // 16 bits, about 1.9 seconds at 8 kHz.
    const std::vector<uint8_t> pcm = Between(audio);
    const auto samples = tone::Channel(pcm.data(), pcm.size(), 1, 0);
    EXPECT_NEAR(tone::DominantFrequency(samples, kMicSampleRate), kToneHz, 5);
    // Describe() calls anything "microphone" that is neither silence nor a chime, so pitch and
    // loudness have to be checked separately.
    EXPECT_GT(tone::Rms(samples), 0.01) << "the microphone is heard";
    // Written as i + 10 < size because size() - 10 is unsigned and would wrap round for a list
    // shorter than ten.
    for (size_t i = 10; i + 10 < audio.size(); ++i)
        ASSERT_STREQ(Describe(audio[i].Pcm()), "microphone") << "message " << i;
    EXPECT_GT(watch_.calls, 0);
}

TEST_F(VoiceSim, ATalkEndsByItselfAfterThirtySeconds) {
    OpenLive();
    // Taken before the click, so the measured time includes connecting and can only be longer than
    // the talk itself.
    const auto started = Clock::now();
    StartTalk();
    EXPECT_TRUE(Panel()->micTimerActive());
    ASSERT_TRUE(WaitUntil([&] { return !Mic()->isToggled(); }, 45000));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_GE(seconds, 29.5) << "the talk was cut short";
    ExpectAllClosed();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    const std::vector<AudioMessage> audio = Audio();
    // 30 s are about 469 buffers of 64 ms, plus the ten after the stop.
    EXPECT_GE(audio.size(), 440u);
    EXPECT_EQ(Describe(audio, 0, 10), ExpectedOpening());
    EXPECT_EQ(Describe(audio, audio.size() - 10, 10), ExpectedClosing());
}

TEST_F(VoiceSim, APublishRefusedAtTheStartSaysMicError) {
    OpenLive();
    const QString micError = GetText(QStringLiteral("mic_error"), kTooltip);
    // The refusal is the JSON sent to the simulator, and traced is the text that this refusal must
    // leave in the trace.
    struct Case {
        const char* name;
        const char* refusal;
        const char* traced;
    } cases[] = {
        {"connect rejected", R"({"reason":"rejected","mode":"publish"})", "RTMP_ERR_NOT_CONNECTED"},
        {"camera offline", R"({"reason":"bad_name","mode":"publish"})", "RTMP_ERR_OFFLINE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        // Has to be set before the click, as it applies to the next publishing attempt.
        ASSERT_EQ(sim->Control("/control/rtmp/refuse", c.refusal), 200u);
        ClickMic();
        ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }, 20000));
        EXPECT_EQ(messages_, QStringList{micError});
        EXPECT_TRUE(TraceText().contains(QLatin1String(c.traced))) << TraceText().toStdString();
        ExpectAllClosed();
        // Audio() reaches back to the start of the test, so the second case also confirms that the
        // first sent nothing late.
        EXPECT_TRUE(Audio().empty()) << "nothing was sent";
    }
    // The refusals are used up: the next talk runs.
    messages_.clear();
    StartTalk();
    ClickMic();
    ExpectAllClosed();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(VoiceSim, TheRelayAskingToUnpublishIsTracedAndTheTalkGoesOn) {
    OpenLive();
    StartTalk();
    // Fifteen messages are past the ten of the opening, so the microphone is already being sent.
    ASSERT_TRUE(WaitUntil([&] { return Audio().size() >= 15; }, 20000));
    ASSERT_EQ(sim->Control("/control/rtmp/unpublish", R"({"psn":"TSDEMO000001"})"), 200u);
    ASSERT_TRUE(WaitUntil(
        [&] { return TraceText().contains(QLatin1String("RTMP_EVT_DO_UNPUBLISH")); }, 10000));
    // Counted after the request shows in the trace, so the ten further messages, some 640 ms of
    // sound, were sent in spite of it.
    const size_t at = Audio().size();
    EXPECT_TRUE(WaitUntil([&] { return Audio().size() >= at + 10; }, 10000))
        << "sending goes on until the user stops";
    EXPECT_TRUE(Mic()->isToggled());
    ClickMic();
    ExpectAllClosed();
    EXPECT_EQ(Describe(Audio(), Audio().size() - 10, 10), ExpectedClosing());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
}

TEST_F(VoiceSim, ALostConnectionEndsTheTalkQuietlyWithOneTraceLine) {
    OpenLive();
    StartTalk();
    ASSERT_TRUE(WaitUntil([&] { return Audio().size() >= 15; }, 20000));
    // Drops the publishing session alone; the playing one must survive, as the last check shows.
    ASSERT_EQ(sim->Control("/control/rtmp/drop", R"({"mode":"publish"})"), 200u);
    ASSERT_TRUE(WaitUntil([&] { return !Mic()->isToggled(); }, 10000)) << "the button stays on";
    ExpectAllClosed();
    EXPECT_TRUE(messages_.isEmpty())
        << "no message during a talk: " << messages_.join("|").toStdString();
    // Time for a flood of lines, had the failure been traced every 64 ms.
    QTest::qWait(1000);
    EXPECT_EQ(FailureLines(), 1) << TraceText().mid(traceFrom_).toStdString();
    // The live view itself goes on.
    EXPECT_TRUE(Panel()->player()->IsPlaying());
}

TEST_F(VoiceSim, TheSoundServerGoingAwayEndsTheTalkQuietly) {
    OpenLive();
    StartTalk();
    ASSERT_TRUE(WaitUntil([&] { return Audio().size() >= 15; }, 20000));
    // This ends the server the whole suite shares, and nothing starts it again. Tests that need
    // the microphone therefore have to stand above this one.
    pulse_->Kill();
    ASSERT_TRUE(WaitUntil([&] { return !Mic()->isToggled(); }, 15000)) << "the button stays on";
    // ExpectAllClosed() would also ask the killed server for its recording streams, so the checks
    // are made here directly.
    EXPECT_TRUE(WaitUntil([&] { return Voice()->IsOff(); }, 10000));
    EXPECT_FALSE(Voice()->deviceOpen());
    EXPECT_TRUE(WaitUntil([&] { return !Publishing(); }, 10000));
    EXPECT_FALSE(IsWaiting());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    EXPECT_EQ(FailureLines(), 1) << TraceText().mid(traceFrom_).toStdString();
}

// The voice control alone, toward a relay that takes the connection and never answers: the UI
// thread goes on while it waits, and closing the live view ends the wait at once.
TEST_F(VoiceSim, ASilentRelayNeitherBlocksTheWindowsNorHoldsThemUp) {
    SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    QWidget owner;
    CMicCtrl voice(&owner);
    // True means only that the attempt has begun, since this peer never answers. The second call
    // is refused while the first is pending and leaves it running, as IsOff() shows below.
    ASSERT_TRUE(voice.Connect(
        QStringLiteral("rtmps://127.0.0.1:%1/live?email=a&user_token=b&psn=c&mode=audio/tamsorin")
            .arg(silent.port())));
    EXPECT_FALSE(
        voice.Connect(QStringLiteral("rtmps://127.0.0.1:1/live?psn=c&mode=audio/tamsorin")))
        << "one talk at a time";
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QTest::qWait(1500);
    // 1,500 ms hold at most about 75 ticks of 20 ms. Asking for 20 tolerates a slow machine but
    // not a blocked event loop.
    EXPECT_GE(ticks, 20) << "the UI thread was held up";
    EXPECT_FALSE(voice.IsOff());
    const auto before = Clock::now();
    // Abort() has to finish the job before it returns: the state is read right after it, with no
    // wait in between.
    voice.Abort();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - before).count(), 2.0);
    EXPECT_TRUE(voice.IsOff());
    EXPECT_FALSE(voice.deviceOpen());
    // Shows that the watch saw this control's calls, without which the zero checked in TearDown()
    // would prove nothing.
    EXPECT_GT(watch_.calls, 0);
}

}  // namespace
