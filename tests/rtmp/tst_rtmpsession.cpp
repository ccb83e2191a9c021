// The session against a scripted peer over plain TCP: what it sends, in which order, and how it
// answers the server's control messages. The peer speaks through our own chunk code, so the
// byte layout itself is pinned by the chunk tests and by the real peers (nginx, the relay).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TestPeers.h"
#include "player/rtmp/Amf0.h"
#include "player/rtmp/RtmpSession.h"
#include "settings/Settings.h"

using namespace rtmptest;

namespace {

class FdSource : public RtmpByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    bool Read(uint8_t* b, size_t n) override {
        size_t done = 0;
        while (done < n) {
            const ssize_t r = ::recv(fd_, b + done, n - done, 0);
            if (r <= 0)
                return false;
            done += size_t(r);
        }
        return true;
    }

private:
    int fd_;
};

std::vector<uint8_t> Command(std::function<void(AmfWriter&)> fill) {
    std::vector<uint8_t> body;
    AmfWriter w(body);
    fill(w);
    return body;
}

std::vector<uint8_t> Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// One connection: handshake, then `script` is called for every message the client sends and
// may answer through `send`. Everything the client sent is kept.
class ScriptedPeer {
public:
    using Send =
        std::function<void(uint8_t type, uint32_t csid, uint32_t sid, std::vector<uint8_t> body)>;
    std::function<void(const RtmpPacket&, const std::vector<AmfValue>&, const Send&)> script;
    int port = 0;

    std::vector<RtmpPacket> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    ScriptedPeer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedPeer() {
        if (conn_ >= 0)
            shutdown(conn_, SHUT_RDWR);
        shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(listener_);
        if (conn_ >= 0)
            close(conn_);
    }

private:
    void Run() {
        conn_ = accept(listener_, nullptr, nullptr);
        if (conn_ < 0)
            return;
        FdSource in(conn_);
        std::vector<uint8_t> c(1537), s2(1536);
        if (!in.Read(c.data(), c.size()))
            return;
        std::vector<uint8_t> s(1 + 1536 * 2, 0);
        s[0] = 3;
        std::memcpy(s.data() + 1 + 1536, c.data() + 1, 1536);
        ::send(conn_, s.data(), s.size(), MSG_NOSIGNAL);
        if (!in.Read(s2.data(), s2.size()))
            return;
        RtmpChunkReader reader;  // 128 until the client announces
        const Send send = [this](uint8_t type, uint32_t csid, uint32_t sid,
                                 std::vector<uint8_t> body) {
            RtmpPacket p;
            p.type = type;
            p.channel = csid;
            p.streamId = sid;
            p.body = std::move(body);
            std::vector<uint8_t> bytes;
            RtmpWriteChunks(p, 128, bytes);  // this peer never announces a size
            ::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        };
        for (;;) {
            RtmpPacket p;
            const auto r = reader.ReadChunk(in, p);
            if (r == RtmpChunkReader::kError)
                return;
            if (r != RtmpChunkReader::kComplete)
                continue;
            std::vector<AmfValue> values;
            if (p.type == kRtmpCommand)
                AmfDecode(p.body.data(), p.body.size(), values);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(p);
            }
            script(p, values, send);
        }
    }

    std::mutex mutex_;
    std::vector<RtmpPacket> received_;  // guarded by mutex_
    int listener_ = -1;
    int conn_ = -1;
    std::thread thread_;
};

std::string Name(const RtmpPacket& p) {
    if (p.type != kRtmpCommand)
        return "type " + std::to_string(p.type);
    std::vector<AmfValue> v;
    AmfDecode(p.body.data(), p.body.size(), v);
    return v.empty() ? std::string("?") : v[0].string;
}

TEST(RtmpSession, PlaysAndAnswersTheServersControlMessages) {
    App().tracePath = QStringLiteral("/dev/null");
    ScriptedPeer peer;
    peer.script = [](const RtmpPacket& p, const std::vector<AmfValue>& v,
                     const ScriptedPeer::Send& send) {
        if (p.type != kRtmpCommand || v.size() < 2)
            return;
        const double txn = v[1].number;
        if (v[0].string == "connect") {
            send(kRtmpWindowAckSize, 2, 0, Be32(1000));
            send(kRtmpSetPeerBandwidth, 2, 0, {0, 0, 0x10, 0, 2});
            send(kRtmpUserControl, 2, 0, {0, 6, 1, 2, 3, 4});  // ping
            send(kRtmpCommand, 3, 0, Command([&](AmfWriter& w) {
                     w.String("_result");
                     w.Number(txn);
                     w.Null();
                     w.BeginObject();
                     w.Key("code");
                     w.String("NetConnection.Connect.Success");
                     w.EndObject();
                 }));
        } else if (v[0].string == "createStream") {
            send(kRtmpCommand, 3, 0, Command([&](AmfWriter& w) {
                     w.String("_result");
                     w.Number(txn);
                     w.Null();
                     w.Number(7);
                 }));
        } else if (v[0].string == "play") {
            send(kRtmpCommand, 5, 7, Command([](AmfWriter& w) {
                     w.String("onStatus");
                     w.Number(0);
                     w.Null();
                     w.BeginObject();
                     w.Key("level");
                     w.String("status");
                     w.Key("code");
                     w.String("NetStream.Play.Start");
                     w.EndObject();
                 }));
            // Enough video, in 128-byte chunks, that an acknowledgement falls due.
            send(kRtmpVideo, 6, 7, std::vector<uint8_t>(3000, 0x17));
        }
    };
    peer.Start();

    RtmpSession session;
    ASSERT_TRUE(session.SetupUrl("rtmp://127.0.0.1:" + std::to_string(peer.port) +
                                 "/live?psn=P&user_token=T/tamsorin"));
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.ConnectStream());
    EXPECT_TRUE(session.Playing());
    EXPECT_EQ(session.StreamId(), 7u);
    RtmpPacket video;
    ASSERT_TRUE(session.ReadPacket(video));
    EXPECT_TRUE(session.HandlePacket(video));  // media is the caller's
    EXPECT_EQ(video.body.size(), 3000u);
    EXPECT_EQ(video.streamId, 7u);
    // Give the peer a moment to take the acknowledgement, then look at what it got.
    for (int i = 0; i < 50; ++i) {
        bool acked = false;
        for (const auto& p : peer.Received())
            acked = acked || p.type == kRtmpAck;
        if (acked)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    session.Close();

    const std::vector<RtmpPacket> received = peer.Received();
    std::vector<std::string> order;
    const RtmpPacket* pong = nullptr;
    const RtmpPacket* ack = nullptr;
    const RtmpPacket* play = nullptr;
    for (const auto& p : received) {
        order.push_back(Name(p));
        if (p.type == kRtmpUserControl && p.body.size() >= 2 && p.body[1] == 7)
            pong = &p;
        if (p.type == kRtmpAck && !ack)
            ack = &p;
        if (Name(p) == "play")
            play = &p;
    }
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "type 1");  // Set Chunk Size before anything else
    EXPECT_EQ(received[0].body, Be32(4096));
    EXPECT_EQ(received[0].channel, 2u);
    EXPECT_EQ(received[0].headerType, kHeaderFull);
    EXPECT_EQ(order[1], "connect");
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->body, (std::vector<uint8_t>{0, 7, 1, 2, 3, 4}));
    ASSERT_NE(ack, nullptr);
    EXPECT_GE(uint32_t(ack->body[0]) << 24 | ack->body[1] << 16 | ack->body[2] << 8 | ack->body[3],
              500u);
    ASSERT_NE(play, nullptr);
    std::vector<AmfValue> args;
    AmfDecode(play->body.data(), play->body.size(), args);
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[3].string, "tamsorin");
    EXPECT_EQ(args[4].number, -1000);  // live only
    EXPECT_EQ(play->streamId, 7u);

    std::vector<AmfValue> connect;
    AmfDecode(received[1].body.data(), received[1].body.size(), connect);
    ASSERT_GE(connect.size(), 3u);
    EXPECT_EQ(connect[2].MemberString("app"), "live?psn=P&user_token=T");
    EXPECT_EQ(connect[2].MemberString("tcUrl"),
              "rtmp://127.0.0.1:" + std::to_string(peer.port) + "/live?psn=P&user_token=T");
}

TEST(RtmpSession, PublishAsksForTheStreamInOrder) {
    App().tracePath = QStringLiteral("/dev/null");
    ScriptedPeer peer;
    peer.script = [](const RtmpPacket& p, const std::vector<AmfValue>& v,
                     const ScriptedPeer::Send& send) {
        if (p.type != kRtmpCommand || v.size() < 2)
            return;
        const double txn = v[1].number;
        auto result = [&](std::function<void(AmfWriter&)> rest) {
            send(kRtmpCommand, 3, 0, Command([&](AmfWriter& w) {
                     w.String("_result");
                     w.Number(txn);
                     w.Null();
                     rest(w);
                 }));
        };
        if (v[0].string == "connect")
            result([](AmfWriter& w) { w.Null(); });
        else if (v[0].string == "createStream")
            result([](AmfWriter& w) { w.Number(1); });
        else if (v[0].string == "publish")
            send(kRtmpCommand, 5, 1, Command([](AmfWriter& w) {
                     w.String("onStatus");
                     w.Number(0);
                     w.Null();
                     w.BeginObject();
                     w.Key("code");
                     w.String("NetStream.Publish.Start");
                     w.EndObject();
                 }));
    };
    peer.Start();
    RtmpSession session;
    ASSERT_TRUE(session.SetupUrl("rtmp://127.0.0.1:" + std::to_string(peer.port) +
                                 "/live?mode=audio/tamsorin"));
    session.EnableWrite();
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.ConnectStream());
    EXPECT_TRUE(session.Publishing());
    session.Close();
    const std::vector<RtmpPacket> received = peer.Received();
    std::vector<std::string> order;
    for (const auto& p : received)
        if (p.type == kRtmpCommand)
            order.push_back(Name(p));
    EXPECT_EQ(order, (std::vector<std::string>{"connect", "releaseStream", "FCPublish",
                                               "createStream", "publish"}));
    std::vector<AmfValue> publish;
    for (const auto& p : received)
        if (Name(p) == "publish")
            AmfDecode(p.body.data(), p.body.size(), publish);
    ASSERT_EQ(publish.size(), 5u);
    EXPECT_EQ(publish[3].string, "tamsorin");
    EXPECT_EQ(publish[4].string, "live");
}

TEST(RtmpSession, ConnectFailuresAreTraced) {
    char dir[] = "/tmp/rtmp-trace.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    App().tracePath = QString::fromLocal8Bit(dir) + QStringLiteral("/trace.txt");
    const int port = FreePort();  // nobody listens
    RtmpSession session;
    ASSERT_TRUE(session.SetupUrl("rtmps://127.0.0.1:" + std::to_string(port) +
                                 "/live?user_token=HIDDEN/tamsorin"));
    EXPECT_FALSE(session.Connect());
    EXPECT_FALSE(session.IsConnected());
    const std::string trace = ReadFile(App().tracePath.toStdString());
    EXPECT_NE(trace.find("failed to connect socket. 111 (Connection refused)"), std::string::npos)
        << trace;
    RtmpSession noAddress;
    EXPECT_FALSE(noAddress.SetupUrl("rtmps://h/only?user_token=HIDDEN"));
    EXPECT_EQ(ReadFile(App().tracePath.toStdString()).find("HIDDEN"), std::string::npos);
    std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
