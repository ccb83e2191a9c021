// The client against the simulated camera relay: refusals, GPS samples, certificates, stops and
// what the relay sees of the voice.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <thread>

#include "../integration/SimFixture.h"
#include "TestPeers.h"
#include "player/livesource/LiveSource.h"
#include "player/rtmp/RtmpSession.h"

using namespace rtmptest;

namespace {

using Clock = std::chrono::steady_clock;

// Filled by SetUpTestSuite and used by the helpers below, which therefore work only after the
// suite has been set up.
CloudSim* sim = nullptr;
std::string token;
std::string rtmpBase;  // rtmps://host:port of the relay, from the camera list

// Looked up at each call, so it follows whatever settings file is current at that moment.
std::string CaFile() {
    return ReadProfileString(QStringLiteral("service"), QStringLiteral("ca_file"), QString(),
                             App().settingsPath)
        .toStdString();
}

// One request to the simulator (the tests' own text only goes into the command line).
std::string Call(const char* method, const QString& url, const std::string& body = {},
                 const char* type = "application/x-www-form-urlencoded") {
    // Each argument stands in single quotes, which lets the double quotes of JSON through
    // unchanged; an argument must not contain a single quote itself.
    std::string cmd = "python3 '" TAMSORIN_SOURCE_DIR "/tests/rtmp/simpost.py' " +
                      std::string(method) + " '" + url.toStdString() + "' '" + CaFile() + "'";
    // The type goes only with a body, so a GET or DELETE passes three arguments and a POST with a
    // body five.
    if (!body.empty())
        cmd += " '" + body + "' '" + type + "'";
    return Output(cmd);
}
std::string Post(const QString& url, const std::string& body) {
    return Call("POST", url, body);
}

// Text that is not JSON gives a null document, whose lookups yield empty values; callers notice a
// bad reply by checking for those.
QJsonDocument Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text));
}

// A reply that begins with "HTTP " counts as an error; rfind with position 0 looks at the start
// only. The assertion leaves just this helper, so the calling test goes on, though marked as
// failed.
void Control(const char* path, const std::string& json) {
    const std::string reply =
        Call("POST", sim->ControlUrl() + QLatin1String(path), json, "application/json");
    ASSERT_EQ(reply.rfind("HTTP ", 0), std::string::npos) << reply;
}

// The default user is evaluated at each call, so it is the token from the login, not the empty
// string the variable starts with.
std::string Address(const char* psn, const char* query, const std::string& user = token) {
    return rtmpBase + "/live?email=demo%40tamsorin.test&user_token=" + user + "&psn=" + psn + "&" +
           query + "/tamsorin";
}

// The result 1 makes a blocking open or read give up; opaque points at the test's own deadline.
int DeadlinePassed(void* opaque) {
    return Clock::now() > *static_cast<Clock::time_point*>(opaque) ? 1 : 0;
}

// Logs in once and finds the relay the way a client would: the login yields the token, the token
// yields the camera list, and the list yields the relay's host and port. A failure on the way
// leaves rtmpBase empty, which SetUp reports in each test.
class RtmpSim : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = new CloudSim;
        ASSERT_TRUE(sim->Start());
        const std::string login =
            Post(sim->Url("account") + QStringLiteral("/app/user_login.php"),
                 "email=demo%40tamsorin.test&passwd="
                 "0EAD2060B65992DCA4769AF601A1B3A35EF38CFAD2C2C465BB160EA764157C5D"
                 "&mobile_uuid=RTMP1&mobile_name=rtmp");
        token = Json(login).object().value("user_token").toString().toStdString();
        ASSERT_FALSE(token.empty()) << login;
        const std::string list = Post(sim->Url("was") + QStringLiteral("/app/device_list.php"),
                                      "email=demo%40tamsorin.test&user_token=" + token);
        // The key really contains a space. Missing keys fall through as empty objects, so a wrong
        // reply ends as an empty array and is caught by the assertion.
        const QJsonArray cams =
            Json(list).object().value("device list").toObject().value("info").toArray();
        ASSERT_FALSE(cams.isEmpty()) << list;
        // The first camera's relay serves all the tests; they differ only in the psn they put into
        // the address.
        const QJsonObject cam = cams.first().toObject();
        rtmpBase = "rtmps://" + cam.value("lb_server_name").toString().toStdString() + ":" +
                   cam.value("lb_rtmp_port").toString().toStdString();
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(sim, nullptr);
        ASSERT_FALSE(rtmpBase.empty());
    }
};

// The refusal rule is installed on the simulator first and then met by a real open, so both the
// relay's answer and its mapping to an error value are covered.
TEST_F(RtmpSim, RefusalsComeBackAsTheirErrorValues) {
    const struct {
        const char* rule;
        int expect;
    } cases[] = {
        {R"({"reason":"usage_limit","mode":"play"})", kLiveErrUsageLimit},
        {R"({"reason":"server_error","mode":"play"})", kLiveErrServerError},
        {R"({"reason":"rejected","mode":"play"})", AVERROR(ECONNREFUSED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        Control("/control/rtmp/refuse", c.rule);
        // A new deadline for each case, so a slow one does not use up the time of the next.
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        LiveSource source;
        EXPECT_EQ(source.Open(Address("TSDEMO000001", "direction=1"), {DeadlinePassed, &deadline}),
                  c.expect);
        // The session reports the same code for all three reasons; only the value returned by Open
        // tells them apart.
        EXPECT_EQ(source.session().ErrorCode(), kRtmpErrRejected);
    }
    // An offline camera is no refusal: the play finds no stream.
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    LiveSource offline;
    EXPECT_EQ(offline.Open(Address("TSDEMO000003", "direction=1"), {DeadlinePassed, &deadline}),
              AVERROR_STREAM_NOT_FOUND);
}

// Reads media and GPS from one Read loop and checks two things: where each sample sits among the
// media, and what its bytes decode to.
TEST_F(RtmpSim, GpsSamplesArriveInOrderAmongTheMedia) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    LiveSource source;
    ASSERT_EQ(source.Open(Address("TSDEMO000001", "direction=1"), {DeadlinePassed, &deadline}), 0);
    int video = -1;
    for (unsigned i = 0; i < source.format()->nb_streams; ++i)
        if (source.format()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            video = static_cast<int>(i);
    ASSERT_GE(video, 0);

    std::vector<GpsPacket> samples;
    // The check below gives a sample 250 ms of slack against the latest media: after media at 5000
    // ms a sample stamped 4750 passes and 4749 fails. Starting at -1 lets a sample come before any
    // media.
    int64_t lastMediaMs = -1;
    LivePacket p;
    // Ends after three samples; until then a Read that fails, for instance at the deadline, ends
    // the test.
    while (samples.size() < 3) {
        ASSERT_EQ(source.Read(p), 0);
        if (p.kind == LivePacket::Kind::Media) {
            // Each stream counts in its own time base, so dts is brought to milliseconds before it
            // is compared with a GPS time stamp.
            const AVRational tb = source.format()->streams[p.streamIndex]->time_base;
            if (p.packet->dts != AV_NOPTS_VALUE)
                lastMediaMs = av_rescale_q(p.packet->dts, tb, {1, 1000});
            continue;
        }
        ASSERT_EQ(p.kind, LivePacket::Kind::Gps);
        // In the relay's order: never before the media that was sent ahead of it.
        EXPECT_GE(int64_t(p.gps.timestampMs) + 250, lastMediaMs);
        samples.push_back(p.gps);
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        const GpsFix g = DecodeGpsSample(samples[i].data.data(), 48);
        EXPECT_TRUE(g.valid);
        EXPECT_TRUE(g.fix);
        EXPECT_FALSE(g.modeP);
        EXPECT_NEAR(g.speed, 18.5, 1e-9);
        // The camera drives a small square from its scenario position.
        EXPECT_GE(g.latitude, 37.566535 - 1e-5);
        // The square's side is 0.002 degrees of latitude, from 37.566535 to 37.568535; 1e-5 on
        // either side absorbs rounding.
        EXPECT_LE(g.latitude, 37.566535 + 0.002 + 1e-5);
        EXPECT_GE(g.longitude, 126.977969 - 1e-5);
        EXPECT_LE(g.longitude, 126.977969 + 0.0026);
        // The first sample has no predecessor. From the second on, the decoded clock must step by
        // exactly 1000 ms, while the message time stamp only has to grow.
        if (i > 0) {
            const GpsFix before = DecodeGpsSample(samples[i - 1].data.data(), 48);
            EXPECT_EQ(g.time, before.time + 1000);  // one a second
            EXPECT_GT(samples[i].timestampMs, samples[i - 1].timestampMs);
        }
    }
}

// Two ways a read can end: the far side stops, which gives end of file, or our own interrupt
// fires, which gives the exit code. Callers have to be able to tell them apart.
TEST_F(RtmpSim, ACameraGoingOfflineEndsTheStreamAndAStopEndsARead) {
    struct Flag {
        std::atomic<bool> stop{false};
    } flag;
    // A lambda without captures converts to the plain function pointer FFmpeg wants, so the flag
    // travels through opaque.
    AVIOInterruptCB cb{[](void* o) { return static_cast<Flag*>(o)->stop.load() ? 1 : 0; }, &flag};
    {
        LiveSource source;
        ASSERT_EQ(source.Open(Address("TSDEMO000002", "direction=1"), cb), 0);
        LivePacket p;
        // Twenty good reads show that the stream is running, so the end seen later comes from the
        // camera going offline.
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(source.Read(p), 0);
        Control("/control/camera", R"({"psn":"TSDEMO000002","online":false})");
        int r = 0;
        const auto until = Clock::now() + std::chrono::seconds(10);
        // Packets already buffered still return 0, so the loop reads through them to the first
        // other result. If 10 s pass without one, r is still 0 and the check below fails.
        while (r == 0 && Clock::now() < until)
            r = source.Read(p);
        EXPECT_EQ(r, AVERROR_EOF);
        EXPECT_TRUE(source.session().StreamEnded());
        // The next block opens the same camera, so it has to be online again.
        Control("/control/camera", R"({"psn":"TSDEMO000002","online":true})");
    }
    {
        LiveSource source;
        ASSERT_EQ(source.Open(Address("TSDEMO000002", "direction=1"), cb), 0);
        LivePacket p;
        ASSERT_EQ(source.Read(p), 0);
        // Taken before the flag is set, so the 100 ms bound covers the whole way from the stop to
        // the last Read, including packets still held.
        const auto stopped = Clock::now();
        flag.stop = true;
        int r = 0;
        while (r == 0)
            r = source.Read(p);  // what FFmpeg still holds, then the stop
        EXPECT_EQ(r, AVERROR_EXIT);
        EXPECT_LT(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count(),
            100);
    }
}

// Both servers are reachable and differ only in their certificate, so the handshake itself must
// fail.
TEST_F(RtmpSim, CertificatesThatDoNotFitAreRefused) {
    for (const char* role : {"wrong_host", "untrusted"}) {
        SCOPED_TRACE(role);
        const QString https = sim->Url(role);  // https://host:port
        RtmpSession session;
        // mid(5) cuts off "https" and keeps "://host:port", which then follows "rtmps".
        ASSERT_TRUE(session.SetupUrl("rtmps" + https.mid(5).toStdString() +
                                     "/live?psn=TSDEMO000001/tamsorin"));
        EXPECT_FALSE(session.Connect());
        EXPECT_FALSE(session.IsConnected());
    }
    // Connect returns false for a network fault as well; the two reasons in the trace show that it
    // was the certificate check, and which part of it.
    const std::string trace = ReadFile(App().tracePath.toStdString());
    EXPECT_NE(trace.find("refused: hostname mismatch"), std::string::npos);
    EXPECT_NE(trace.find("refused: unable to get local issuer certificate"), std::string::npos);
}

TEST_F(RtmpSim, StopDuringABlockedConnectReturnsAtOnce) {
    // A listener that never accepts: TCP completes, TLS never gets an answer.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one; getsockname below reads back
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The kernel completes TCP connections for a listening socket by itself, up to the backlog, so
    // no accept is needed for the client to get as far as TLS.
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);

    std::atomic<bool> running{true};
    // The sense is turned round here: the callback asks for a stop, 1, once running is false.
    AVIOInterruptCB cb{[](void* o) { return static_cast<std::atomic<bool>*>(o)->load() ? 0 : 1; },
                       &running};
    Clock::time_point stopped;
    std::thread stopper([&] {
        // Gives Open time to get into the handshake, so that the stop meets a call that is already
        // blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before running changes, so Open cannot return because of the stop before this time
        // is taken.
        stopped = Clock::now();
        running = false;
    });
    LiveSource source;
    const int r = source.Open(
        "rtmps://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/live?psn=X/tamsorin", cb);
    // Taken before the join, so waiting for the thread does not count as Open's time.
    const auto returned = Clock::now();
    // Has to come before stopped is read: the join makes the other thread's plain write visible
    // here.
    stopper.join();
    close(fd);
    EXPECT_EQ(r, AVERROR_EXIT);
    // Without the stop the handshake waits out the 5 s connect time-out; the bound leaves room
    // for a loaded machine and still tells the two apart.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - stopped).count(),
              2000);
}

// Sends five voice messages, has the relay end the publish, and then asks the relay what it
// received.
TEST_F(RtmpSim, VoiceMessagesReachTheRelayAsSent) {
    // Clears the relay's record, so the count of five at the end holds only what this test sends.
    Call("DELETE", sim->ControlUrl() + QStringLiteral("/control/rtmp/messages"));
    RtmpSession session;
    ASSERT_TRUE(session.SetupUrl(Address("TSDEMO000001", "mode=audio")));
    session.EnableWrite();
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.ConnectStream());
    ASSERT_TRUE(session.Publishing());
    RtmpPacket audio;
    audio.type = kRtmpAudio;
    audio.channel = kRtmpAudioChannel;
    audio.headerType = kHeaderFull;
    audio.streamId = session.StreamId();
    for (int m = 0; m < 5; ++m) {
        // Each body is filled with its message number and the first byte then overwritten with the
        // sound format, so byte 1 tells the messages apart at the relay.
        audio.body.assign(1025, uint8_t(m));
        audio.body[0] = 0xF2;
        ASSERT_TRUE(session.SendPacket(audio, false));
    }
    // The relay asks the publisher to stop: the session forgets its stream and says so once.
    Control("/control/rtmp/unpublish", R"({"psn":"TSDEMO000001"})");
    RtmpEvent event;
    const auto until = Clock::now() + std::chrono::seconds(5);
    bool got = false;
    // Polls in short steps for up to 5 s. The event is asked for in every round, after any packet
    // has been handled, because handling is what can raise it.
    while (!got && Clock::now() < until) {
        if (session.PollReadable(300) > 0) {
            RtmpPacket in;
            ASSERT_TRUE(session.ReadPacket(in));
            session.HandlePacket(in);
        }
        got = session.GetEvent(event);
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(event.values[0], kRtmpEventUnpublish);
    EXPECT_EQ(session.StreamId(), 0u);
    EXPECT_FALSE(session.GetEvent(event));  // reading cleared it
    session.Close();

    const QJsonArray seen =
        Json(Call("GET", sim->ControlUrl() + QStringLiteral("/control/rtmp/messages"))).array();
    int voice = 0;
    for (const auto& v : seen) {
        const QJsonObject m = v.toObject();
        // Type 8 is RTMP audio; commands and control messages in the record are passed over.
        if (m.value("type").toInt() != 8)
            continue;
        ++voice;
        EXPECT_EQ(m.value("length").toInt(), 1025);
        // Chunk stream 6 and form 0 are what the channel and the full header set above turn into
        // on the wire.
        EXPECT_EQ(m.value("csid").toInt(), 6);
        EXPECT_EQ(m.value("fmt").toInt(), 0);
        EXPECT_EQ(m.value("timestamp").toInt(), 0);
        const QByteArray body = QByteArray::fromBase64(m.value("body").toString().toLatin1());
        ASSERT_EQ(body.size(), 1025);
        EXPECT_EQ(uint8_t(body[0]), 0xF2);
        // voice is already counted up here, so the third message has voice 3 and must carry byte
        // 2. This checks the order as well as the content.
        EXPECT_EQ(uint8_t(body[1]), voice - 1);
    }
    EXPECT_EQ(voice, 5);
}

// The two refusals come at different steps: a bad token already fails Connect, while an offline
// camera lets Connect succeed and fails ConnectStream. Either way the session ends up
// disconnected.
TEST_F(RtmpSim, RejectedAndBadNameEndAPublishWithTheirCodes) {
    {
        RtmpSession session;
        // The third argument replaces the login token in the address.
        ASSERT_TRUE(session.SetupUrl(Address("TSDEMO000001", "mode=audio", "not-a-token")));
        session.EnableWrite();
        EXPECT_FALSE(session.Connect());
        EXPECT_EQ(session.ErrorCode(), kRtmpErrRejected);
        EXPECT_EQ(session.Refusal(), RtmpRefusal::None);
        EXPECT_FALSE(session.IsConnected());
    }
    {
        RtmpSession session;  // the offline camera
        ASSERT_TRUE(session.SetupUrl(Address("TSDEMO000003", "mode=audio")));
        session.EnableWrite();
        ASSERT_TRUE(session.Connect());
        EXPECT_FALSE(session.ConnectStream());
        EXPECT_EQ(session.ErrorCode(), kRtmpErrBadName);
        EXPECT_EQ(session.StreamId(), 0u);
        EXPECT_FALSE(session.IsConnected());
    }
    const std::string trace = ReadFile(App().tracePath.toStdString());
    EXPECT_NE(trace.find("Rejected: Closing connection: NetConnection.Connect.Rejected"),
              std::string::npos);
    EXPECT_NE(trace.find("BadName: Closing connection: NetStream.Publish.BadName"),
              std::string::npos);
    // The offline camera's address carried the real token, so this shows that the trace leaves it
    // out even when a publish fails.
    EXPECT_EQ(trace.find(token), std::string::npos);
}

}  // namespace

// Qt's application object is created before any test runs and outlives them all, as Qt code used
// by the tests may rely on it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
