// The session against a scripted peer over plain TCP: what it sends, in which order, and how it
// answers the server's control messages. The peer speaks through our own chunk code, so the
// byte layout itself is pinned by the chunk tests and by the real peers (nginx, the relay).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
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

using Clock = std::chrono::steady_clock;

// Feeds the chunk reader from a blocking socket. The descriptor is borrowed: nothing here closes
// it, so its owner must keep it open for as long as reads go on.
class FdSource : public RtmpByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    bool Read(uint8_t* b, size_t n) override {
        size_t done = 0;
        // recv on a stream may hand over fewer bytes than asked for, so a 1537-byte read can take
        // several turns; each one continues at b + done.
        while (done < n) {
            const ssize_t r = ::recv(fd_, b + done, n - done, 0);
            // Zero means the other side has closed, a negative value an error. Both end the read,
            // even when part of the n bytes has already been stored in b.
            if (r <= 0)
                return false;
            done += size_t(r);
        }
        return true;
    }

private:
    int fd_;
};

// `fill` has run to its end before the body is returned, so the lambdas passed in may capture the
// script's locals, such as the transaction number, by reference.
std::vector<uint8_t> Command(std::function<void(AmfWriter&)> fill) {
    std::vector<uint8_t> body;
    AmfWriter w(body);
    fill(w);
    return body;
}

// Big-endian, as the protocol's 32-bit fields are: Be32(1000) gives 0, 0, 3, 232.
std::vector<uint8_t> Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// One connection: handshake, then `script` is called for every message the client sends and
// may answer through `send`. Everything the client sent is kept.
class ScriptedPeer {
public:
    using Send =
        std::function<void(uint8_t type, uint32_t csid, uint32_t sid, std::vector<uint8_t> body)>;
    // Runs on the peer's own thread. It must be set before Start, since Run calls it without
    // testing for an empty function. The values are empty for a message that is not a command.
    std::function<void(const RtmpPacket&, const std::vector<AmfValue>&, const Send&)> script;
    int port = 0;

    // Hands out a copy made under the lock, so a test can look at the messages while the peer's
    // thread is still adding to them.
    std::vector<RtmpPacket> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    // The listener opens here and not in Start, so the port is known while the test still writes
    // its script and its URL.
    ScriptedPeer() { listener_ = rtmptest::ListenOnLoopback(port); }
    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    // The shutdowns wake a thread that is blocked in accept or recv, which lets the join finish.
    // The descriptors are closed only after the join, so their numbers can't be reused while the
    // thread still reads from them.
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
        // The client opens with a version byte and a 1536-byte block, 1537 bytes in all, and ends
        // the handshake with a second block of 1536.
        std::vector<uint8_t> c(1537), s2(1536);
        if (!in.Read(c.data(), c.size()))
            return;
        // The server's whole half goes out at once: the version byte, its own block left at zero,
        // and the echo of the client's block, 3073 bytes together.
        std::vector<uint8_t> s(1 + 1536 * 2, 0);
        s[0] = 3;
        // The echo starts at offset 1537, behind the version and the server's own block. The copy
        // skips the client's version byte.
        std::memcpy(s.data() + 1 + 1536, c.data() + 1, 1536);
        ::send(conn_, s.data(), s.size(), MSG_NOSIGNAL);
        // The client's last block is only taken off the stream so that the first chunk header
        // comes next; its content is not compared.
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
            // One call takes one chunk. A message longer than the chunk size needs several calls,
            // and the reader, which lives as long as the connection, holds the part that has come
            // so far.
            if (r == RtmpChunkReader::kError)
                return;
            if (r != RtmpChunkReader::kComplete)
                continue;
            // Decoded afresh for each message, so values from an earlier command can't reach the
            // script.
            std::vector<AmfValue> values;
            if (p.type == kRtmpCommand)
                AmfDecode(p.body.data(), p.body.size(), values);
            {
                // The lock covers the recording alone, not the script, whose sends may block.
                // Recording comes first, so once the client sees an answer, the message that
                // caused it is already in the list.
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

// A short label for comparing the order of messages: a command gives its name, other messages
// their number, such as "type 1" for Set Chunk Size. A command that yields no value at all becomes
// "?".
std::string Name(const RtmpPacket& p) {
    if (p.type != kRtmpCommand)
        return "type " + std::to_string(p.type);
    std::vector<AmfValue> v;
    AmfDecode(p.body.data(), p.body.size(), v);
    return v.empty() ? std::string("?") : v[0].string;
}

// Runs a full play set-up against the peer, then checks both what the session reports and what the
// peer recorded. The two sides run on different threads, so the acknowledgement has to be waited
// for.
TEST(RtmpSession, PlaysAndAnswersTheServersControlMessages) {
    App().tracePath = QStringLiteral("/dev/null");
    ScriptedPeer peer;
    peer.script = [](const RtmpPacket& p, const std::vector<AmfValue>& v,
                     const ScriptedPeer::Send& send) {
        // Each answer has to repeat the request's transaction number, the second value, so shorter
        // commands are passed over.
        if (p.type != kRtmpCommand || v.size() < 2)
            return;
        const double txn = v[1].number;
        if (v[0].string == "connect") {
            // A window of only 1000 bytes makes an acknowledgement due within the 3000 bytes of
            // video sent later. The three control messages come before the connect answer, so the
            // session must deal with them while it is still waiting.
            send(kRtmpWindowAckSize, 2, 0, Be32(1000));
            // Four bytes of big-endian size, 0x1000 or 4096, and then one byte for the kind of
            // limit.
            send(kRtmpSetPeerBandwidth, 2, 0, {0, 0, 0x10, 0, 2});
            // The first two bytes are the event type, 6 for a ping. The last four are the stamp
            // that the pong has to bring back unchanged.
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
                     // A stream id other than 1 shows that the session takes the number from the
                     // answer: a fixed 1 would fail the checks on StreamId and on the play
                     // command's stream.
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
    // The text after the last slash is the stream name. Everything before it, query included,
    // belongs to the app, as the checks on the connect command below confirm.
    ASSERT_TRUE(session.SetupUrl("rtmp://127.0.0.1:" + std::to_string(peer.port) +
                                 "/live?psn=P&user_token=T/tamsorin"));
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.ConnectStream());
    EXPECT_TRUE(session.Playing());
    EXPECT_EQ(session.StreamId(), 7u);
    RtmpPacket video;
    // The 3000 bytes arrive as 24 chunks, 23 full ones of 128 bytes and one of 56, and must come
    // back as a single message.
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
    // Closed before the snapshot below, which is a copy; later arrivals at the peer can't change
    // what is checked.
    session.Close();

    const std::vector<RtmpPacket> received = peer.Received();
    std::vector<std::string> order;
    // These point into `received`, which is const and never resized, so they stay valid to the end
    // of the test. Null means that no such message was seen.
    const RtmpPacket* pong = nullptr;
    const RtmpPacket* ack = nullptr;
    const RtmpPacket* play = nullptr;
    for (const auto& p : received) {
        order.push_back(Name(p));
        // The event type takes two bytes and its high byte is zero here, so the second byte alone
        // tells a pong, 7, from other control events. The size test keeps the index in range.
        if (p.type == kRtmpUserControl && p.body.size() >= 2 && p.body[1] == 7)
            pong = &p;
        if (p.type == kRtmpAck && !ack)
            ack = &p;
        if (Name(p) == "play")
            play = &p;
    }
    // Set Chunk Size, connect, createStream and play make at least four. Stopping here on fewer
    // keeps the fixed indexes below in range.
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "type 1");  // Set Chunk Size before anything else
    EXPECT_EQ(received[0].body, Be32(4096));
    EXPECT_EQ(received[0].channel, 2u);
    // The first chunk on a channel has no earlier header to build on, so it must carry the full
    // one.
    EXPECT_EQ(received[0].headerType, kHeaderFull);
    EXPECT_EQ(order[1], "connect");
    ASSERT_NE(pong, nullptr);
    EXPECT_EQ(pong->body, (std::vector<uint8_t>{0, 7, 1, 2, 3, 4}));
    ASSERT_NE(ack, nullptr);
    // The body is a big-endian count of the bytes received. Anything from half of the 1000-byte
    // window upward passes, so the test does not fix the exact point at which the session
    // acknowledges.
    EXPECT_GE(uint32_t(ack->body[0]) << 24 | ack->body[1] << 16 | ack->body[2] << 8 | ack->body[3],
              500u);
    ASSERT_NE(play, nullptr);
    std::vector<AmfValue> args;
    AmfDecode(play->body.data(), play->body.size(), args);
    // Name, transaction number, null, stream name and start position.
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[3].string, "tamsorin");
    EXPECT_EQ(args[4].number, -1000);  // live only
    EXPECT_EQ(play->streamId, 7u);

    std::vector<AmfValue> connect;
    AmfDecode(received[1].body.data(), received[1].body.size(), connect);
    ASSERT_GE(connect.size(), 3u);
    EXPECT_EQ(connect[2].MemberString("app"), "live?psn=P&user_token=T");
    // The tcUrl ends where the app ends: the query stays in it and the stream name does not.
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
        // Puts the common head of an answer, "_result", the transaction number and a null, in
        // front of whatever `rest` writes. It captures by reference, which holds because it is
        // used only within this one call of the script.
        auto result = [&](std::function<void(AmfWriter&)> rest) {
            send(kRtmpCommand, 3, 0, Command([&](AmfWriter& w) {
                     w.String("_result");
                     w.Number(txn);
                     w.Null();
                     rest(w);
                 }));
        };
        // releaseStream and FCPublish get no answer from this peer, so the session must go on to
        // createStream without waiting for one.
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
    // Switches the session from playing to publishing, so it has to come before ConnectStream,
    // which then sends publish where it would have sent play.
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
    // The comparison takes in every command, so a stray play or a command sent twice fails it as
    // well.
    EXPECT_EQ(order, (std::vector<std::string>{"connect", "releaseStream", "FCPublish",
                                               "createStream", "publish"}));
    std::vector<AmfValue> publish;
    for (const auto& p : received)
        if (Name(p) == "publish")
            AmfDecode(p.body.data(), p.body.size(), publish);
    // If no publish was recorded the list is still empty, and the test stops here before the fixed
    // indexes are used.
    ASSERT_EQ(publish.size(), 5u);
    EXPECT_EQ(publish[3].string, "tamsorin");
    EXPECT_EQ(publish[4].string, "live");
}

// Bytes read from memory: the server's side of a session fed through the pipe, or what the
// session sent through it.
class BufferSource : public RtmpByteSource {
public:
    // Grows at the end while pos_ moves on separately, so bytes may be added between reads. It is
    // public because the pipe's callback appends to it directly.
    std::vector<uint8_t> bytes;
    // One message in 128-byte chunks.
    void Add(uint8_t type, uint32_t csid, uint32_t sid, std::vector<uint8_t> body) {
        RtmpPacket p;
        p.type = type;
        p.channel = csid;
        p.streamId = sid;
        p.body = std::move(body);
        RtmpWriteChunks(p, 128, bytes);
    }
    bool Read(uint8_t* b, size_t n) override {
        // All or nothing: a read that asks for more than is left takes no bytes and fails, which
        // looks to the chunk reader like a connection that has ended.
        if (bytes.size() - pos_ < n)
            return false;
        std::memcpy(b, bytes.data() + pos_, n);
        pos_ += n;
        return true;
    }

private:
    size_t pos_ = 0;
};

TEST(RtmpSession, ACreateStreamAnswerWithoutAUsableStreamIdEndsTheSession) {
    App().tracePath = QStringLiteral("/dev/null");
    // Each entry writes the fourth value of the createStream answer. Message headers have 24 bits
    // for the stream id, so 16777216 is the first number too large. The text "1" must not be taken
    // for a number, and the last entry leaves the value out.
    const struct {
        const char* name;
        std::function<void(AmfWriter&)> id;
    } cases[] = {
        {"NaN", [](AmfWriter& w) { w.Number(std::nan("")); }},
        {"zero", [](AmfWriter& w) { w.Number(0); }},
        {"negative", [](AmfWriter& w) { w.Number(-1); }},
        {"over 24 bits", [](AmfWriter& w) { w.Number(16777216); }},
        {"text", [](AmfWriter& w) { w.String("1"); }},
        {"missing", [](AmfWriter&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferSource server;
        // Both answers are laid down before the session sends anything, so the transaction numbers
        // can't be copied from the requests. They are fixed to the session's own count: connect is
        // 1 and createStream 2.
        server.Add(kRtmpCommand, 3, 0, Command([](AmfWriter& w) {
                       w.String("_result");
                       w.Number(1);  // connect
                       w.Null();
                       w.Null();
                   }));
        server.Add(kRtmpCommand, 3, 0, Command([&](AmfWriter& w) {
                       w.String("_result");
                       w.Number(2);  // createStream
                       w.Null();
                       c.id(w);
                   }));
        BufferSource sent;
        RtmpSession session;
        ASSERT_TRUE(session.SetupUrl("rtmps://relay.example.com/live/tamsorin"));
        // The pipe stands in for the socket: reads come from `server` and writes go to the
        // callback. The buffer holds no handshake bytes, so both directions start straight with
        // chunks, and `sent` can be parsed from its first byte.
        session.OpenPipe(server, [&sent](const uint8_t* p, size_t n) {
            sent.bytes.insert(sent.bytes.end(), p, p + n);
            return true;
        });
        // Connect still succeeds, because the first answer is a good one; the refusal has to come
        // from ConnectStream.
        ASSERT_TRUE(session.Connect());
        EXPECT_FALSE(session.ConnectStream());
        EXPECT_FALSE(session.IsConnected());
        EXPECT_EQ(session.StreamId(), 0u);

        // Nothing was asked of a stream that does not exist.
        RtmpChunkReader reader;
        std::vector<std::string> commands;
        for (;;) {
            RtmpPacket p;
            const auto r = reader.ReadChunk(sent, p);
            // Reaching the end of the captured bytes shows up as an error too, and that is how
            // this loop ends.
            if (r == RtmpChunkReader::kError)
                break;
            if (r == RtmpChunkReader::kComplete && p.type == kRtmpCommand)
                commands.push_back(Name(p));
        }
        EXPECT_EQ(commands, (std::vector<std::string>{"connect", "createStream"}));
    }
}

// Media the server sends before it answers connect is kept for the caller, in order, while the
// set-up goes on reading (it used to take the kept message back for ever).
TEST(RtmpSession, MediaDuringSetUpIsKeptForTheCaller) {
    App().tracePath = QStringLiteral("/dev/null");
    // Both set-ups run over the same arrangement of messages, since they wait for different
    // answers and number their commands differently.
    for (const bool publish : {false, true}) {
        SCOPED_TRACE(publish ? "publish" : "play");
        BufferSource server;
        // The media bodies are the single bytes 1, 2 and 3, placed before the connect answer,
        // between the two answers and after the status, so the list at the end shows order and
        // losses at once.
        server.Add(kRtmpVideo, 6, 1, {1});
        server.Add(kRtmpCommand, 3, 0, Command([](AmfWriter& w) {
                       w.String("_result");
                       w.Number(1);  // connect
                       w.Null();
                       w.Null();
                   }));
        server.Add(kRtmpData, 5, 1, {2});
        server.Add(kRtmpCommand, 3, 0, Command([&](AmfWriter& w) {
                       w.String("_result");
                       // When publishing, releaseStream and FCPublish take transactions 2 and 3,
                       // so createStream is the fourth; when playing it directly follows connect.
                       w.Number(publish ? 4 : 2);  // createStream
                       w.Null();
                       w.Number(1);
                   }));
        server.Add(kRtmpCommand, 5, 1, Command([&](AmfWriter& w) {
                       w.String("onStatus");
                       w.Number(0);
                       w.Null();
                       w.BeginObject();
                       w.Key("code");
                       w.String(publish ? "NetStream.Publish.Start" : "NetStream.Play.Start");
                       w.EndObject();
                   }));
        server.Add(kRtmpAudio, 4, 1, {3});
        RtmpSession session;
        ASSERT_TRUE(session.SetupUrl("rtmps://relay.example.com/live/tamsorin"));
        if (publish)
            session.EnableWrite();
        session.OpenPipe(server, [](const uint8_t*, size_t) { return true; });
        ASSERT_TRUE(session.Connect());
        ASSERT_TRUE(session.ConnectStream());
        EXPECT_EQ(session.Publishing(), publish);
        std::vector<uint8_t> order;
        RtmpPacket p;
        // Runs until the buffer is used up. HandlePacket returns false for what the session deals
        // with itself, so only media adds to the list.
        while (session.ReadPacket(p))
            if (session.HandlePacket(p))
                order.push_back(p.body.at(0));
        // Play ends its set-up at the first media after connect; the rest comes in the reads.
        EXPECT_EQ(order, (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(session.StreamId(), 1u);
    }
}

TEST(RtmpSession, ConnectFailuresAreTraced) {
    // mkdtemp writes the final name over the X characters, so this has to be an array that can be
    // changed and not a pointer to a literal.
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
    // 111 is Linux's number for a refused connection; the trace must hold both the number and its
    // text.
    EXPECT_NE(trace.find("failed to connect socket. 111 (Connection refused)"), std::string::npos)
        << trace;
    // With a single path segment there is no stream name left after the app, so the URL is
    // refused. The check below covers the traces of both sessions for the token.
    RtmpSession noAddress;
    EXPECT_FALSE(noAddress.SetupUrl("rtmps://h/only?user_token=HIDDEN"));
    EXPECT_EQ(ReadFile(App().tracePath.toStdString()).find("HIDDEN"), std::string::npos);
    std::system((std::string("rm -rf ") + dir).c_str());
}

// A trace file of its own, removed at the end.
class TraceFile {
public:
    TraceFile() {
        char dir[] = "/tmp/rtmp-trace.XXXXXX";
        if (mkdtemp(dir))
            dir_ = dir;
        App().tracePath = QString::fromStdString(dir_ + "/trace.txt");
    }
    ~TraceFile() {
        // The path is changed before the directory goes, so later traces don't aim at a place that
        // has been removed.
        App().tracePath = QStringLiteral("/dev/null");
        if (!dir_.empty())
            std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string dir() const { return dir_; }
    // Reads the file again on each call, so a test can follow the trace while a connect is still
    // running on another thread.
    std::string Text() const { return ReadFile(dir_ + "/trace.txt"); }

private:
    std::string dir_;
};

// Addresses as a name lookup hands them out, in this order.
class Addresses {
public:
    Addresses(std::initializer_list<std::pair<const char*, int>> list) {
        for (const auto& [ip, port] : list) {
            // A new node starts zeroed, so its ai_next is null and the last one ends the list by
            // itself.
            Node& n = nodes_.emplace_back();
            n.info.ai_socktype = SOCK_STREAM;
            n.info.ai_protocol = IPPROTO_TCP;
            n.info.ai_addr = reinterpret_cast<sockaddr*>(&n.address);
            if (std::strchr(ip, ':')) {
                auto* a6 = reinterpret_cast<sockaddr_in6*>(&n.address);
                a6->sin6_family = n.info.ai_family = AF_INET6;
                a6->sin6_port = htons(uint16_t(port));
                inet_pton(AF_INET6, ip, &a6->sin6_addr);
                n.info.ai_addrlen = sizeof *a6;
            } else {
                auto* a4 = reinterpret_cast<sockaddr_in*>(&n.address);
                a4->sin_family = n.info.ai_family = AF_INET;
                a4->sin_port = htons(uint16_t(port));
                inet_pton(AF_INET, ip, &a4->sin_addr);
                n.info.ai_addrlen = sizeof *a4;
            }
            // The node before is linked once its successor exists: adding the second address sets
            // the link of nodes_[0], adding the third that of nodes_[1].
            if (nodes_.size() > 1)
                nodes_[nodes_.size() - 2].info.ai_next = &n.info;
        }
    }
    Addresses(const Addresses&) = delete;  // the links point into this one
    Addresses& operator=(const Addresses&) = delete;
    const addrinfo* get() const { return nodes_.empty() ? nullptr : &nodes_.front().info; }

private:
    struct Node {
        addrinfo info{};
        // Large enough and suitably aligned for either address family, so one node type serves
        // both.
        sockaddr_storage address{};
    };
    std::deque<Node> nodes_;  // stable addresses for the ai_next links
};

// A listener on 127.0.0.1 whose connections only the test takes.
class Listener {
public:
    // The port is left at zero for bind, which makes the kernel choose a free one; getsockname
    // then reads back which it was.
    explicit Listener(int backlog) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, backlog);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        for (int f : fillers_)
            close(f);
        close(fd_);
    }
    int port = 0;

    // Connections waiting to be accepted, and how many may wait.
    std::pair<uint32_t, uint32_t> Queue() const {
        tcp_info info{};
        socklen_t len = sizeof info;
        getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len);
        return {info.tcpi_unacked, info.tcpi_sacked};
    }

    // Fills the accept queue: the kernel then drops every further SYN, and a connect to this
    // listener hangs like one to a host that has gone away. False if it can't be done here.
    bool BlackHole() {
        for (int i = 0; i < 16; ++i) {
            const auto [queued, room] = Queue();
            // The kernel lets in one more than the limit, so the queue is full only above it. With
            // a backlog of 0 the first turn sees 0 > 0 and connects once; the second sees 1 > 0
            // and is done.
            if (queued > room)
                return true;
            const int c = socket(AF_INET, SOCK_STREAM, 0);
            // Stored before the connect, so the destructor closes it even when a later step gives
            // up. The fillers must stay open, since they are what occupies the queue.
            fillers_.push_back(c);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                return false;
            // Until the kernel has put it in the queue.
            for (int w = 0; Queue().first == queued; ++w) {
                // About two seconds of waiting in 1 ms steps, after which the queue is taken not
                // to behave as needed.
                if (w == 2000)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return false;
    }

    // Takes one waiting connection and closes it, so asking changes the answer: with a single
    // connection queued, a second call returns false. Accept is made non-blocking for the moment,
    // so an empty queue answers at once.
    bool HasConnectionWaiting() {
        const int flags = fcntl(fd_, F_GETFL);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        const int c = accept(fd_, nullptr, nullptr);
        fcntl(fd_, F_SETFL, flags);
        if (c < 0)
            return false;
        close(c);
        return true;
    }

private:
    int fd_ = -1;
    std::vector<int> fillers_;
};

// Tells which of several addresses a socket ended up at, as the test listeners differ by port.
// Returns -1 when the socket has no peer.
int PeerPort(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    return a.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}

TEST(RtmpTransport, AnAddressThatFailsGivesWayToTheNext) {
    TraceFile trace;
    // The kernel completes connections to this listener by itself while its queue has room, so no
    // thread has to accept them.
    Listener relay(8);
    Listener hole(0);
    ASSERT_TRUE(hole.BlackHole()) << "accept queue of " << hole.Queue().second;
    const int nobody = FreePort();
    const struct {
        const char* name;
        Addresses addresses;
    } cases[] = {
        {"refused on ::1", {{"::1", nobody}, {"127.0.0.1", relay.port}}},
        {"refused on 127.0.0.1", {{"127.0.0.1", nobody}, {"127.0.0.1", relay.port}}},
        {"black hole", {{"127.0.0.1", hole.port}, {"127.0.0.1", relay.port}}},
        {"two in a row", {{"::1", nobody}, {"127.0.0.1", hole.port}, {"127.0.0.1", relay.port}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RtmpTransport transport;
        transport.connectTimeoutMs = 4000;
        const auto start = Clock::now();
        ASSERT_TRUE(transport.Connect(c.addresses.get(), "test"));
        // The black hole gets half of the limit (what is left, shared with the relay's
        // address); had it been given all of it, the connect would take the whole limit.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
        // The port proves that the connection went to the relay's address and not to one of those
        // before it.
        EXPECT_EQ(PeerPort(transport.fd()), relay.port);
        // The limit spent on an earlier address must not remain as a timeout once a later one has
        // succeeded.
        EXPECT_FALSE(transport.timedOut());
        // This also empties the relay's queue, so each case has to bring a connection of its own.
        EXPECT_TRUE(relay.HasConnectionWaiting());
    }
    const std::string text = trace.Text();
    EXPECT_NE(text.find("failed to connect socket.. 110 (Connection timed out)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("no connection to 127.0.0.1:" + std::to_string(hole.port) +
                        ", trying the next address"),
              std::string::npos)
        << text;
}

TEST(RtmpTransport, NoAddressTakesTheConnection) {
    TraceFile trace;
    Listener hole(0);
    ASSERT_TRUE(hole.BlackHole());
    RtmpTransport transport;
    transport.connectTimeoutMs = 300;
    // The temporary list lives until the end of the full expression, so the pointer stays valid
    // for the whole of Connect.
    EXPECT_FALSE(transport.Connect(
        Addresses({{"127.0.0.1", FreePort()}, {"127.0.0.1", hole.port}}).get(), "test"));
    EXPECT_FALSE(transport.IsOpen());
    // The first address is refused and the last one runs out of time. The result must read as a
    // timeout and not as a stop by the caller.
    EXPECT_TRUE(transport.timedOut());
    EXPECT_FALSE(transport.interrupted());
}

TEST(RtmpTransport, AStopDuringAnyAddressEndsTheConnectAtOnce) {
    Listener relay(8);
    Listener hole(0);
    ASSERT_TRUE(hole.BlackHole());
    const int nobody = FreePort();
    const struct {
        const char* name;
        Addresses addresses;
        size_t failedBefore;  // addresses given up before the one the stop lands in
    } cases[] = {
        {"first", {{"127.0.0.1", hole.port}, {"127.0.0.1", relay.port}}, 0},
        {"second", {{"::1", nobody}, {"127.0.0.1", hole.port}, {"127.0.0.1", relay.port}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh trace for each case, because the stopper counts lines in it; those of an earlier
        // case would make it move too soon.
        TraceFile trace;
        RtmpTransport transport;
        transport.connectTimeoutMs = 30000;  // only the stop can end it soon
        // Counts the transport's calls to its interrupt callback. The stopper uses the count to
        // tell that a connect is waiting at that moment.
        std::atomic<int> checks{0};
        std::atomic<bool> stop{false};
        transport.interrupt = [&] {
            ++checks;
            return stop.load();
        };
        // Not atomic: the stopper writes it and this thread reads it only after the join, which
        // orders the two.
        Clock::time_point stopped;
        // Gives the stopper a way out when the connect returns before its conditions are met;
        // without it the join below could wait for ever.
        std::atomic<bool> ended{false};
        std::thread stopper([&] {
            // Until `ready`, or false when the connect has ended without the stop.
            auto waitFor = [&](auto ready) {
                while (!ready()) {
                    if (ended)
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return true;
            };
            auto moved = [&] {
                const std::string t = trace.Text();
                size_t n = 0;
                // Counts how often the phrase occurs, once for each address given up. The first
                // case needs none and goes on at once; the second waits for the refusal on ::1.
                for (size_t at = t.find("trying the next address"); at != std::string::npos;
                     at = t.find("trying the next address", at + 1))
                    ++n;
                return n;
            };
            // Once the addresses before have been given up, the next check is made while the
            // connect to the black hole is under way.
            if (!waitFor([&] { return moved() >= c.failedBefore; }))
                return;
            // The count is remembered only after the earlier addresses are gone, so the change
            // waited for next belongs to a check made later than that.
            const int seen = checks;
            if (!waitFor([&] { return checks != seen; }))
                return;
            // Taken just before the stop is set, so the time measured includes the whole of the
            // transport's reaction.
            stopped = Clock::now();
            stop = true;
        });
        const bool ok = transport.Connect(c.addresses.get(), "test");
        const auto returned = Clock::now();
        ended = true;
        stopper.join();
        // If the stopper left early the stop was never given, and the checks below would say
        // nothing about interruption.
        ASSERT_TRUE(stop) << "the connect ended before the stop: " << trace.Text();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(transport.interrupted());
        EXPECT_LT(returned - stopped, std::chrono::seconds(1));
        EXPECT_FALSE(relay.HasConnectionWaiting());  // a stop does not move on
    }
}

// True when this machine's lookup of localhost gives ::1 before 127.0.0.1.
bool LocalhostIpv6First() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo("localhost", "1", &hints, &list) != 0)
        return false;
    const bool first = list->ai_family == AF_INET6;
    freeaddrinfo(list);
    return first;
}

// A function of its own returning void, as the ASSERT macros leave by a plain return. They leave
// only this function, not the test that called it.
void ConnectByNameToAnIpv4OnlyPeer() {
    ASSERT_TRUE(LocalhostIpv6First());
    TraceFile trace;
    ScriptedPeer peer;  // 127.0.0.1 only
    peer.script = [](const RtmpPacket& p, const std::vector<AmfValue>& v,
                     const ScriptedPeer::Send& send) {
        // Nothing past connect is answered, because the test ends once Connect has succeeded.
        if (p.type == kRtmpCommand && v.size() >= 2 && v[0].string == "connect")
            send(kRtmpCommand, 3, 0, Command([&](AmfWriter& w) {
                     w.String("_result");
                     w.Number(v[1].number);
                     w.Null();
                     w.Null();
                 }));
    };
    peer.Start();
    RtmpSession session;
    ASSERT_TRUE(session.SetupUrl("rtmp://localhost:" + std::to_string(peer.port) +
                                 "/live?psn=P&user_token=HIDDEN/tamsorin"));
    ASSERT_TRUE(session.Connect()) << trace.Text();
    const std::string text = trace.Text();
    // Without this line in the trace the success would prove little: it shows that ::1 was tried
    // first and given up for the IPv4 address.
    EXPECT_NE(text.find("no connection to [::1]:" + std::to_string(peer.port)), std::string::npos)
        << text;
    EXPECT_EQ(text.find("HIDDEN"), std::string::npos);
}

TEST(RtmpSession, LocalhostReachesARelayListeningOnIpv4Only) {
    if (LocalhostIpv6First()) {
        ConnectByNameToAnIpv4OnlyPeer();
        return;
    }
    // The variable is set only for the run started below. If the lookup is still unchanged there,
    // the test fails here and does not start yet another copy of itself.
    ASSERT_EQ(std::getenv("TAMSORIN_TEST_OWN_HOSTS"), nullptr) << "the hosts file did not take";
    // This machine lists no ::1 for localhost: run the case again in a private mount namespace
    // whose /etc/hosts does, as a stock desktop's does.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "localhost has no ::1 first here and user namespaces are not available";
    TraceFile scratch;
    {
        // The inner scope closes the stream, so the file is fully written before the other process
        // mounts it.
        std::ofstream hosts(scratch.dir() + "/hosts");
        hosts << "::1 localhost\n127.0.0.1 localhost\n";
    }
    // readlink adds no terminator. The zeroed array and the length of one less than its size leave
    // a zero behind the path.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    int status = -1;
    // The bind mount exists only inside the new namespace, so the machine's own hosts file is
    // untouched. The && keeps the test from running when the mount fails, and exec makes the exit
    // status that of the test program.
    const std::string out =
        Output("unshare -rm sh -c 'mount --bind " + scratch.dir() + "/hosts /etc/hosts && " +
                   "TAMSORIN_TEST_OWN_HOSTS=1 exec " + self +
                   " --gtest_filter=RtmpSession.LocalhostReachesARelayListeningOnIpv4Only' 2>&1",
               &status);
    EXPECT_EQ(status, 0) << out;
    // The status alone is not enough: a skipped test also ends with zero. The summary line proves
    // that exactly one test ran and passed.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
