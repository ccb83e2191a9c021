/*
 * Runs the client side of an RTMP session, for playing or publishing, over a network transport or
 * a caller's pipe. The order is Init, SetupUrl, Connect, ConnectStream, then reading packets. Both
 * connect steps send commands and then read until HandlePacket, through HandleCommand and
 * HandleStatus, sets the flag they wait for; media that arrives meanwhile goes to a stash that
 * later reads empty first. Failures and refusals end in Close, which stops further reading, while
 * errorCode_ and refusal_ keep the cause.
 */
#include "RtmpSession.h"

#include <chrono>
#include <cstring>
#include <random>

#include "Amf0.h"
#include "RtmpLog.h"

namespace {

constexpr int kHandshakeSize = 1536;
constexpr uint32_t kWindowAckSize = 2500000;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, uint16_t(v >> 16));
    Put16(out, uint16_t(v));
}
uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Lets the chunk reader draw from the transport. It only borrows the transport, so ReadPeerChunk
// can make one for each call.
class TransportSource : public RtmpByteSource {
public:
    explicit TransportSource(RtmpTransport& t) : t_(t) {}
    bool Read(uint8_t* buffer, size_t n) override { return t_.ReadFull(buffer, n); }

private:
    RtmpTransport& t_;
};

}  // namespace

RtmpSession::RtmpSession() {
    Init();
}

RtmpSession::~RtmpSession() {
    Close();
}

// Returns the session to its starting state for another connection. Play mode is restored and the
// pipe is forgotten, so publish mode and OpenPipe have to come after this call. The address and
// the interrupt check are kept.
void RtmpSession::Init() {
    Close();
    // Incoming chunks are 128 bytes until the server announces its size (the relay announces
    // 4096 at once); assuming 4096 earlier would misread a server that keeps the default.
    reader_ = RtmpChunkReader();
    outChunkSize_ = kRtmpChunkSize;
    errorCode_ = 0;
    refusal_ = RtmpRefusal::None;
    streamId_ = 0;
    connected_ = playing_ = publishing_ = streamEnded_ = false;
    windowAckSize_ = 0;
    lastAck_ = 0;
    sentWindowAckSize_ = 0;
    nextTransaction_ = 1;
    pendingCalls_.clear();
    events_.clear();
    stash_.clear();
    stashBytes_ = 0;
    write_ = false;
    pipeIn_ = nullptr;
    pipeOut_ = nullptr;
}

// Replaces the network connection: Connect then skips both opening and handshake. The source is
// kept by pointer and must outlive its use here, and out must be callable because SendPacket calls
// it untested.
void RtmpSession::OpenPipe(RtmpByteSource& in, std::function<bool(const uint8_t*, size_t)> out) {
    pipeIn_ = &in;
    pipeOut_ = std::move(out);
    pipeOpen_ = true;
}

bool RtmpSession::SetupUrl(std::string_view url) {
    // Set before parsing, so the failure message can show the masked form too.
    maskedUrl_ = MaskRtmpSecrets(url);
    if (!ParseRtmpUrl(url, url_)) {
        RtmpTrace("RtmpSession::SetupUrl", __LINE__, "Not an RTMP address: %s\n",
                  maskedUrl_.c_str());
        return false;
    }
    return true;
}

void RtmpSession::SetInterrupt(std::function<bool()> check) {
    transport_.interrupt = std::move(check);
}

// Can be called repeatedly, and from within message handling. Results such as errorCode_,
// streamEnded_, queued events and stashed packets survive, so the caller can still collect them. A
// pipe session needs OpenPipe again before the next Connect.
void RtmpSession::Close() {
    transport_.Close();
    pipeOpen_ = false;
    connected_ = playing_ = publishing_ = false;
}

// Sends the version byte and a 1536-byte block together, reads the server's counterpart, echoes
// its block and reads the final one. The content of that last block is not compared with what was
// sent; reading it matters because chunks start right behind it.
bool RtmpSession::Handshake() {
    std::vector<uint8_t> c(1 + kHandshakeSize);
    c[0] = 3;  // plain RTMP
    const uint32_t uptime =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    c[1] = uint8_t(uptime >> 24);
    c[2] = uint8_t(uptime >> 16);
    c[3] = uint8_t(uptime >> 8);
    c[4] = uint8_t(uptime);
    std::random_device seed;
    std::mt19937 random(seed());
    // Index 0 is the version, 1 to 4 the time and 5 to 8 stay zero, so the random part runs from 9
    // to 1536 inclusive in a vector of 1537 bytes.
    for (int i = 9; i <= kHandshakeSize; ++i)
        c[i] = uint8_t(random());
    if (!transport_.WriteAll(c.data(), c.size()))
        return false;

    std::vector<uint8_t> s(1 + kHandshakeSize);
    if (!transport_.ReadFull(s.data(), s.size()))
        return false;
    if (s[0] != 3) {
        RtmpTrace("RtmpSession::Handshake", __LINE__, "Server asks for RTMP version %d\n", s[0]);
        return false;
    }
    // C2 echoes S1.
    if (!transport_.WriteAll(s.data() + 1, kHandshakeSize))
        return false;
    std::vector<uint8_t> s2(kHandshakeSize);
    return transport_.ReadFull(s2.data(), s2.size());
}

// Brings the session up to the server's acceptance of the connect command. The address must be set
// even with a pipe, since the application name and tcUrl sent to the server come from it.
bool RtmpSession::Connect() {
    const char* tag = "RtmpSession::Connect";
    if (url_.host.empty()) {
        RtmpTrace(tag, __LINE__, "No address set\n");
        return false;
    }
    if (pipeIn_) {
        if (!pipeOpen_)
            return false;
    } else {
        if (!caFileSet_)
            caFile_ = RtmpCaFileSetting();
        if (!transport_.Open(url_.host, url_.port, url_.secure, caFile_, tag))
            return false;
        if (!Handshake()) {
            RtmpTrace(tag, __LINE__, "%s, handshake failed%s.\n", tag,
                      transport_.interrupted() ? " (interrupted)" : "");
            Close();
            return false;
        }
    }

    RtmpPacket chunkSize;
    chunkSize.type = kRtmpSetChunkSize;
    chunkSize.channel = 2;
    chunkSize.headerType = kHeaderFull;
    Put32(chunkSize.body, kRtmpChunkSize);
    outChunkSize_ = 128;  // the peer reads our chunks at 128 bytes until this arrives
    if (!SendPacket(chunkSize, false)) {
        RtmpTrace(tag, __LINE__, "%s, RTMP Send Set Chunk Size failed.\n", tag);
        Close();
        return false;
    }
    // Raised only after the announcement has gone out, so the connect command is the first message
    // cut at the new size.
    outChunkSize_ = kRtmpChunkSize;

    std::vector<uint8_t> args;
    AmfWriter w(args);
    w.BeginObject();
    w.Key("app");
    w.String(url_.app);
    if (write_) {
        w.Key("type");
        w.String("nonprivate");
        w.Key("flashVer");
        w.String("FMLE/3.0 (compatible; FMSc/1.0)");
        w.Key("tcUrl");
        w.String(url_.tcUrl);
    } else {
        w.Key("flashVer");
        w.String("LNX 9,0,124,2");
        w.Key("tcUrl");
        w.String(url_.tcUrl);
        w.Key("fpad");
        w.Boolean(false);
        w.Key("capabilities");
        w.Number(15);
        w.Key("audioCodecs");
        w.Number(3191);
        w.Key("videoCodecs");
        w.Number(252);
        w.Key("videoFunction");
        w.Number(1);
    }
    w.EndObject();
    // After Init this takes transaction number 1, and the answer is matched to the command by that
    // number.
    if (!SendCommand("connect", std::move(args), 3, 0, true)) {
        RtmpTrace(tag, __LINE__, "%s, sending connect failed.\n", tag);
        Close();
        return false;
    }

    RtmpPacket packet;
    while (!connected_) {
        // Reads from the peer directly. ReadPacket would hand back packets just stashed here, and
        // the loop would circle over them without reaching the server's answer.
        if (!ReadPeerPacket(packet))
            return false;
        if (HandlePacket(packet) && !Stash(std::move(packet)))
            return false;
    }
    return true;
}

// Asks for a stream and waits until it runs. The play or publish command is not sent here:
// HandleCommand sends it when the createStream answer brings the stream id. When publishing after
// a fresh Connect, releaseStream, FCPublish and createStream have transaction numbers 2, 3 and 4.
bool RtmpSession::ConnectStream() {
    if (!connected_ || !IsConnected())
        return false;
    if (write_) {
        std::vector<uint8_t> name;
        AmfWriter(name).Null();
        AmfWriter(name).String(url_.playPath);
        if (!SendCommand("releaseStream", name, 3, 0, true) ||
            !SendCommand("FCPublish", name, 3, 0, true))
            return false;
    }
    std::vector<uint8_t> none;
    AmfWriter(none).Null();
    if (!SendCommand("createStream", none, 3, 0, true))
        return false;

    RtmpPacket packet;
    while (!(write_ ? publishing_ : playing_)) {
        if (!ReadPeerPacket(packet))
            return false;
        if (HandlePacket(packet)) {
            // The packet that ends the wait is kept for the first later read. In this case
            // playing_ may still be false on return.
            if (!Stash(std::move(packet)))
                return false;
            if (!write_)
                break;  // media before the status: the stream is running
        }
    }
    return true;
}

// Keeps media in order of arrival until the caller reads it. The total of the bodies is limited
// because a server could send media for as long as it withholds the awaited answer.
bool RtmpSession::Stash(RtmpPacket packet) {
    stashBytes_ += packet.body.size();
    if (stashBytes_ > kRtmpMaxPendingBytes) {
        RtmpTrace("RtmpSession::Stash", __LINE__,
                  "Over %zu bytes of media from %s before the stream started\n",
                  kRtmpMaxPendingBytes, maskedUrl_.c_str());
        Close();
        return false;
    }
    stash_.push_back(std::move(packet));
    return true;
}

// Returns 1 with a whole packet, 0 when a chunk was read but its message is incomplete, and -1 on
// failure. Stashed packets come first, even after Close, because the connection is not looked at
// until the stash is empty.
int RtmpSession::ReadChunk(RtmpPacket& packet) {
    if (!stash_.empty()) {
        stashBytes_ -= stash_.front().body.size();
        packet = std::move(stash_.front());
        stash_.pop_front();
        return 1;
    }
    return ReadPeerChunk(packet);
}

int RtmpSession::ReadPeerChunk(RtmpPacket& packet) {
    if (!IsConnected())
        return -1;
    TransportSource socket(transport_);
    RtmpByteSource& source = pipeIn_ ? *pipeIn_ : socket;
    const RtmpChunkReader::Result r = reader_.ReadChunk(source, packet);
    if (r == RtmpChunkReader::kError) {
        // The reader gives a text only for malformed data. An empty one means the source failed,
        // and then a timeout is the one cause reported here.
        if (!reader_.error().empty())
            RtmpTrace("RtmpSession::ReadChunk", __LINE__, "Bad data from %s: %s\n",
                      maskedUrl_.c_str(), reader_.error().c_str());
        else if (transport_.timedOut())
            RtmpTrace("RtmpSession::ReadChunk", __LINE__, "No data from %s for %d s\n",
                      maskedUrl_.c_str(), transport_.receiveTimeoutMs / 1000);
        Close();
        return -1;
    }
    SendAckIfDue();
    return r == RtmpChunkReader::kComplete ? 1 : 0;
}

bool RtmpSession::ReadPacket(RtmpPacket& packet) {
    if (!stash_.empty())
        return ReadChunk(packet) > 0;  // the stash holds whole packets
    return ReadPeerPacket(packet);
}

// Reads chunks until one completes a message. Partly received messages stay in reader_ between
// calls, so a message of several chunks needs no buffer here.
bool RtmpSession::ReadPeerPacket(RtmpPacket& packet) {
    for (;;) {
        const int r = ReadPeerChunk(packet);
        if (r < 0)
            return false;
        if (r > 0)
            return true;
    }
}

void RtmpSession::SendAckIfDue() {
    if (!windowAckSize_)
        return;
    const uint64_t in = transport_.bytesIn();
    // Acknowledges at half the window, so that the sender need not stop at its limit: a window of
    // 2500000 is answered every 1250000 bytes or a little later, since the check runs once per
    // chunk.
    if (in - lastAck_ < windowAckSize_ / 2)
        return;
    lastAck_ = in;
    std::vector<uint8_t> body;
    // The field has 32 bits, so the reported total wraps to 0 after 4294967295 while the local
    // count goes on.
    Put32(body, static_cast<uint32_t>(in));
    SendControl(kRtmpAck, std::move(body));
}

// Control messages travel on chunk stream 2 with message stream id 0, the packet's default.
bool RtmpSession::SendControl(uint8_t type, std::vector<uint8_t> body) {
    RtmpPacket p;
    p.type = type;
    p.channel = 2;
    p.headerType = kHeaderFull;
    p.body = std::move(body);
    return SendPacket(p, false);
}

bool RtmpSession::SendPacket(const RtmpPacket& packet, bool queue) {
    if (!IsConnected())
        return false;
    std::vector<uint8_t> bytes;
    // Room for the largest first header: 3 bytes for the channel, 11 for the message header and 4
    // for an extended time stamp. Further chunk headers let the vector grow.
    bytes.reserve(packet.body.size() + 18);
    RtmpWriteChunks(packet, outChunkSize_, bytes);
    // An answer carries just the transaction number, so the command's name is noted under it, read
    // back from the encoded body. This happens before the write, so the entry exists by the time
    // an answer can arrive.
    if (queue && packet.type == kRtmpCommand) {
        std::vector<AmfValue> v;
        AmfDecode(packet.body.data(), packet.body.size(), v);
        if (v.size() >= 2 && v[0].IsString() && v[1].IsNumber() && v[1].number > 0)
            pendingCalls_[static_cast<uint32_t>(v[1].number)] = v[0].string;
    }
    if (pipeIn_)
        return pipeOut_(bytes.data(), bytes.size());
    return transport_.WriteAll(bytes.data(), bytes.size());
}

// args holds the already encoded values that follow the name and number, starting with the command
// object or null. Commands that expect no answer get number 0, which SendPacket does not record.
bool RtmpSession::SendCommand(const char* name, std::vector<uint8_t> args, uint32_t channel,
                              uint32_t streamId, bool expectResult) {
    RtmpPacket p;
    p.type = kRtmpCommand;
    p.channel = channel;
    p.streamId = streamId;
    p.headerType = kHeaderFull;
    AmfWriter w(p.body);
    w.String(name);
    w.Number(expectResult ? nextTransaction_++ : 0);
    p.body.insert(p.body.end(), args.begin(), args.end());
    return SendPacket(p, expectResult);
}

// Returns true for media, which the caller has to keep or pass on, and false for what was dealt
// with here. It may close the session, so the caller must be ready for the next read to fail.
bool RtmpSession::HandlePacket(const RtmpPacket& packet) {
    switch (packet.type) {
        case kRtmpSetChunkSize:
        case kRtmpAbort:
        case kRtmpAck:
            return false;  // the reader applied them
        case kRtmpWindowAckSize:
            if (packet.body.size() >= 4)
                windowAckSize_ = Be32(packet.body.data());
            return false;
        case kRtmpSetPeerBandwidth:
            // Answered once for each connection; a failed send leaves the mark unset, so the next
            // such message tries again.
            if (packet.body.size() >= 4 && sentWindowAckSize_ != kWindowAckSize) {
                std::vector<uint8_t> body;
                Put32(body, kWindowAckSize);
                if (SendControl(kRtmpWindowAckSize, std::move(body)))
                    sentWindowAckSize_ = kWindowAckSize;
            }
            return false;
        case kRtmpUserControl:
            // Event 6 asks and 7 answers: 00 06 00 00 10 00 is returned as 00 07 00 00 10 00.
            if (packet.body.size() >= 6 && packet.body[0] == 0 && packet.body[1] == 6) {
                // Ping request: answer with the same time stamp.
                std::vector<uint8_t> body = {0, 7};
                body.insert(body.end(), packet.body.begin() + 2, packet.body.begin() + 6);
                SendControl(kRtmpUserControl, std::move(body));
            }
            return false;
        case kRtmpCommand:
            HandleCommand(packet);
            return false;
        case kRtmpAudio:
        case kRtmpVideo:
        case kRtmpData:
        case kRtmpAggregate:
            return true;
        default:
            return false;  // AMF3 and shared objects: not used by the relay
    }
}

void RtmpSession::HandleCommand(const RtmpPacket& packet) {
    const char* tag = "RtmpSession::HandleCommand";
    std::vector<AmfValue> v;
    // The result is ignored on purpose of the next check: values decoded before a bad one remain
    // in v, and the name and number are enough to go on.
    AmfDecode(packet.body.data(), packet.body.size(), v);
    if (v.size() < 2 || !v[0].IsString() || !v[1].IsNumber()) {
        RtmpTrace(tag, __LINE__, "Unreadable command of %zu bytes from %s\n", packet.body.size(),
                  maskedUrl_.c_str());
        return;
    }
    const std::string& name = v[0].string;
    // Converting a double outside the range of uint32_t is undefined, so such numbers, negative
    // ones and NaN become 0.
    const uint32_t txn =
        v[1].number > 0 && v[1].number < 4294967296.0 ? static_cast<uint32_t>(v[1].number) : 0;
    static const AmfValue kNone;
    // The values are name, transaction number, command object and information. With fewer than
    // four, kNone makes the member lookups below return empty strings.
    const AmfValue& info = v.size() > 3 ? v[3] : kNone;

    if (name == "_result" || name == "_error") {
        std::string method;
        auto it = pendingCalls_.find(txn);
        if (it != pendingCalls_.end()) {
            method = it->second;
            // Removed at the first answer, so a repeated one finds no method and cannot start the
            // stream twice.
            pendingCalls_.erase(it);
        }
        const std::string code = info.MemberString("code");
        if (name == "_error") {
            if (method == "connect" || code == "NetConnection.Connect.Rejected") {
                Refused(code, info.MemberString("description"), info.MemberString("reason"));
            } else if (method != "releaseStream" && method != "FCPublish") {
                RtmpTrace(tag, __LINE__, "%s refused: %s\n", MaskRtmpSecrets(method).c_str(),
                          MaskRtmpSecrets(code.substr(0, 100)).c_str());
            }
            return;
        }
        if (method == "connect") {
            connected_ = true;
        } else if (method == "createStream") {
            // Written so that NaN fails too.
            if (v.size() < 4 || !v[3].IsNumber() ||
                !(v[3].number >= 1 && v[3].number <= 0xFFFFFF)) {
                RtmpTrace(tag, __LINE__, "createStream answered without a stream id\n");
                Close();
                return;
            }
            // From here on the stream has its id, and play or publish is sent on it. Neither gets
            // a transaction number, because the server reports their outcome through onStatus,
            // which sets playing_ or publishing_.
            streamId_ = static_cast<uint32_t>(v[3].number);
            std::vector<uint8_t> args;
            AmfWriter w(args);
            w.Null();
            w.String(url_.playPath);
            if (write_) {
                w.String("live");
                SendCommand("publish", args, 4, streamId_, false);
            } else {
                w.Number(-1000);  // live only
                SendCommand("play", args, 8, streamId_, false);
                // Set Buffer Length for the stream: 3 s.
                std::vector<uint8_t> body = {0, 3};
                // For stream 1 the body is 00 03, then 00 00 00 01, then 00 00 0B B8, which is
                // 3000 milliseconds.
                Put32(body, streamId_);
                Put32(body, 3000);
                SendControl(kRtmpUserControl, std::move(body));
            }
        }
        return;
    }
    if (name == "onStatus") {
        HandleStatus(info.MemberString("code"), info.MemberString("level"),
                     info.MemberString("description"));
        return;
    }
    if (name == "close") {
        RtmpTrace(tag, __LINE__, "The server closed the session\n");
        Close();
        return;
    }
    // The server asks the publisher to stop. The stream is deleted but the connection stays open,
    // and the caller learns of it through GetEvent.
    if (name == "DoUnpublish") {
        // A repeated request finds 0 here and sends no second deleteStream, though it still queues
        // an event.
        if (streamId_) {
            std::vector<uint8_t> args;
            AmfWriter w(args);
            w.Null();
            w.Number(streamId_);
            SendCommand("deleteStream", args, 3, 0, false);
            streamId_ = 0;
        }
        publishing_ = false;
        RtmpTrace(tag, __LINE__, "<<<<<< %s: <%s>\n", tag, name.c_str());
        RtmpEvent e;
        e.values[0] = kRtmpEventUnpublish;
        events_.push_back(e);
        return;
    }
    // onBWDone, onFCPublish, onFCUnpublish and the like need no answer.
}

// Known codes are decided first, whatever their level; the level matters just for the rest.
void RtmpSession::HandleStatus(const std::string& code, const std::string& level,
                               const std::string& description) {
    const char* tag = "RtmpSession::HandleStatus";
    if (code == "NetStream.Play.Start" || code == "NetStream.Play.Reset") {
        // Reset only precedes the start, so it must not end the wait in ConnectStream.
        if (code == "NetStream.Play.Start")
            playing_ = true;
        return;
    }
    if (code == "NetStream.Publish.Start") {
        publishing_ = true;
        return;
    }
    if (code == "NetConnection.Connect.Rejected") {
        Refused(code, description, std::string());
        return;
    }
    if (code == "NetStream.Publish.BadName") {
        // Stored before closing, and Close leaves it alone, so the caller can tell this failure
        // from a lost connection.
        errorCode_ = kRtmpErrBadName;
        streamId_ = 0;
        RtmpTrace(tag, __LINE__, "BadName: Closing connection: %s\n",
                  MaskRtmpSecrets(code).c_str());
        Close();
        return;
    }
    if (code == "NetStream.Play.StreamNotFound") {
        errorCode_ = kRtmpErrStreamNotFound;
        streamId_ = 0;
        RtmpTrace(tag, __LINE__, "StreamNotFound: Closing connection: %s\n",
                  MaskRtmpSecrets(code).c_str());
        Close();
        return;
    }
    if (code == "NetStream.Play.Stop" || code == "NetStream.Play.Complete" ||
        code == "NetStream.Play.UnpublishNotify") {
        // The connection is left open and packets can still be read; the flag alone records the
        // end.
        streamEnded_ = true;
        RtmpTrace(tag, __LINE__, "Stream ended: %s\n", code.c_str());
        return;
    }
    if (level == "error") {
        RtmpTrace(tag, __LINE__, "Server error %s: %s\n",
                  MaskRtmpSecrets(code.substr(0, 100)).c_str(),
                  MaskRtmpSecrets(description.substr(0, 200)).c_str());
        // These codes leave nothing to go on with, so the session closes; other errors are just
        // logged.
        if (code == "NetConnection.Connect.Closed" || code == "NetStream.Failed" ||
            code == "NetStream.Publish.Denied" || code == "NetStream.Play.Failed") {
            streamId_ = 0;
            Close();
        }
    }
}

// Ends the session when the server turns the connection down. A reason other than the two compared
// here leaves refusal_ unchanged, which is None after Init.
void RtmpSession::Refused(const std::string& code, const std::string& description,
                          const std::string& reason) {
    errorCode_ = kRtmpErrRejected;
    if (reason == "usage_limit")
        refusal_ = RtmpRefusal::UsageLimit;
    else if (reason == "server_error")
        refusal_ = RtmpRefusal::ServerError;
    streamId_ = 0;
    // Server text is cut to a fixed length, so a long answer cannot flood the log.
    RtmpTrace("RtmpSession::HandleStatus", __LINE__, "Rejected: Closing connection: %s\n",
              MaskRtmpSecrets(code.empty() ? "NetConnection.Connect.Rejected" : code.substr(0, 100))
                  .c_str());
    if (!description.empty() || !reason.empty())
        RtmpTrace("RtmpSession::HandleStatus", __LINE__, "%s (reason %s)\n",
                  MaskRtmpSecrets(description.substr(0, 200)).c_str(),
                  reason.empty() ? "none" : MaskRtmpSecrets(reason.substr(0, 40)).c_str());
    Close();
}

// Hands out events oldest first, one per call. With none waiting, event is left untouched.
bool RtmpSession::GetEvent(RtmpEvent& event) {
    if (events_.empty())
        return false;
    event = events_.front();
    events_.pop_front();
    return true;
}
