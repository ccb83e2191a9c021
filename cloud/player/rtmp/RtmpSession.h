#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "RtmpChunk.h"
#include "RtmpTransport.h"
#include "RtmpUrl.h"

// Session error codes (ErrorCode()).
constexpr int kRtmpErrRejected = 1;        // NetConnection.Connect.Rejected
constexpr int kRtmpErrBadName = 2;         // NetStream.Publish.BadName: the camera is offline
constexpr int kRtmpErrStreamNotFound = 3;  // NetStream.Play.StreamNotFound: likewise, for play

// The relay's refusals that the viewer reports as such (the "reason" of a Rejected connect).
enum class RtmpRefusal { None, UsageLimit, ServerError };

// A pending event: five 32-bit values, the first the kind.
struct RtmpEvent {
    uint32_t values[5] = {0, 0, 0, 0, 0};
};
constexpr uint32_t kRtmpEventUnpublish = 2;

constexpr uint32_t kRtmpChunkSize = 4096;
constexpr uint32_t kRtmpAudioChannel = 6;

// A client RTMP session over TCP or TLS: play (live view) or publish (voice). Not thread safe:
// one thread drives it; only `interrupt` may be set from the owner before use and is then
// polled by that thread during every wait.
class RtmpSession {
public:
    RtmpSession();
    ~RtmpSession();
    RtmpSession(const RtmpSession&) = delete;
    RtmpSession& operator=(const RtmpSession&) = delete;

    // Forgets any previous session; error code 0, both chunk sizes 4096.
    void Init();
    bool SetupUrl(std::string_view url);
    // Publish instead of play.
    void EnableWrite() { write_ = true; }
    // Checked during connect, handshake and reads: true breaks the wait off at once.
    void SetInterrupt(std::function<bool()> check);
    // Called on entry to every network operation of the session (tests check the thread).
    void SetIoWatch(std::function<void()> watch) { transport_.ioWatch = std::move(watch); }
    // The extra trusted CA bundle; by default setup.ini [service] ca_file.
    void SetCaFile(std::string path) {
        caFile_ = std::move(path);
        caFileSet_ = true;
    }

    // A byte pipe in place of the socket, for replaying a server's messages without a network:
    // the session reads the chunks after the handshake from `in` and sends through `out`, and
    // counts as connected until Close(). Set after Init(), before Connect().
    void OpenPipe(RtmpByteSource& in, std::function<bool(const uint8_t*, size_t)> out);

    // TCP, TLS, handshake (all three skipped over a pipe), Set Chunk Size and the connect
    // command; true once the server accepted the connect.
    bool Connect();
    // createStream and play, or releaseStream, FCPublish, createStream and publish; reads
    // replies until the stream has started or the session ends.
    bool ConnectStream();

    bool IsConnected() const { return transport_.IsOpen() || pipeOpen_; }
    int ErrorCode() const { return errorCode_; }
    RtmpRefusal Refusal() const { return refusal_; }
    uint32_t StreamId() const { return streamId_; }
    bool Playing() const { return playing_; }
    bool Publishing() const { return publishing_; }
    // The server said the stream is over (Play.Stop, Play.Complete, UnpublishNotify).
    bool StreamEnded() const { return streamEnded_; }
    bool Interrupted() const { return transport_.interrupted(); }
    const RtmpUrl& url() const { return url_; }
    // The address with its secrets masked, for trace lines.
    const std::string& maskedUrl() const { return maskedUrl_; }

    // Reads one chunk: 1 a message is complete (in packet), 0 more chunks needed, -1 the
    // session failed or closed.
    int ReadChunk(RtmpPacket& packet);
    // Reads chunks until a message is complete; false when the session failed or closed.
    bool ReadPacket(RtmpPacket& packet);
    // Acts on control messages and commands; true for media and data messages, which are the
    // caller's.
    bool HandlePacket(const RtmpPacket& packet);
    // Sends one message at once. With queue, a command's transaction is remembered so its
    // _result can be matched.
    bool SendPacket(const RtmpPacket& packet, bool queue);
    // 1 readable, 0 not within the time, -1 error (errno).
    int PollReadable(int timeoutUs) { return transport_.PollReadable(timeoutUs); }
    // Takes the oldest pending event; false when none.
    bool GetEvent(RtmpEvent& event);

    void Close();

private:
    bool Handshake();
    // The same as ReadChunk and ReadPacket past the stash: set-up reads what the server sends
    // next, as the media it stashes would otherwise come straight back.
    int ReadPeerChunk(RtmpPacket& packet);
    bool ReadPeerPacket(RtmpPacket& packet);
    // Keeps media that arrived during set-up for the caller; false (traced, closed) past
    // kRtmpMaxPendingBytes.
    bool Stash(RtmpPacket packet);
    bool SendCommand(const char* name, std::vector<uint8_t> args, uint32_t channel,
                     uint32_t streamId, bool expectResult);
    void HandleCommand(const RtmpPacket& packet);
    void HandleStatus(const std::string& code, const std::string& level,
                      const std::string& description);
    void Refused(const std::string& code, const std::string& description,
                 const std::string& reason);
    void SendAckIfDue();
    bool SendControl(uint8_t type, std::vector<uint8_t> body);

    RtmpUrl url_;
    std::string maskedUrl_;
    bool write_ = false;
    std::string caFile_;
    bool caFileSet_ = false;
    RtmpTransport transport_;
    RtmpByteSource* pipeIn_ = nullptr;
    std::function<bool(const uint8_t*, size_t)> pipeOut_;
    bool pipeOpen_ = false;
    RtmpChunkReader reader_;
    uint32_t outChunkSize_ = kRtmpChunkSize;
    int errorCode_ = 0;
    RtmpRefusal refusal_ = RtmpRefusal::None;
    uint32_t streamId_ = 0;
    bool connected_ = false;  // connect answered with _result
    bool playing_ = false;
    bool publishing_ = false;
    bool streamEnded_ = false;
    uint32_t windowAckSize_ = 0;
    uint64_t lastAck_ = 0;
    uint32_t sentWindowAckSize_ = 0;
    uint32_t nextTransaction_ = 1;
    std::map<uint32_t, std::string> pendingCalls_;
    std::deque<RtmpEvent> events_;
    std::deque<RtmpPacket> stash_;  // media that arrived while the stream was being set up
    size_t stashBytes_ = 0;
};
