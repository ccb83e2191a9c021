// The RTMP session's handling of what the relay sends after the handshake (outside input):
// control messages, _result/_error to connect and createStream, onStatus, close, DoUnpublish.
// The first input byte picks play or publish; the rest is the server's chunk stream, fed
// through a pipe in place of the socket. The session runs connect, stream set-up and reading
// as the player does. It must end in a consistent state, and everything it sent must read
// back as well-formed chunks and commands.
#include <vector>

#include "FuzzCommon.h"
#include "MemorySource.h"
#include "player/rtmp/Amf0.h"
#include "player/rtmp/RtmpSession.h"

namespace {

// What the client sent: chunks at 128 bytes until its own Set Chunk Size, every command with a
// name and a transaction number.
void CheckSent(const std::vector<uint8_t>& sent) {
    MemorySource in(sent.data(), sent.size());
    RtmpChunkReader reader;
    size_t messages = 0;
    for (;;) {
        RtmpPacket p;
        const auto r = reader.ReadChunk(in, p);
        if (r == RtmpChunkReader::kError)
            break;
        if (r != RtmpChunkReader::kComplete)
            continue;
        ++messages;
        if (p.type == kRtmpCommand) {
            std::vector<AmfValue> v;
            AmfDecode(p.body.data(), p.body.size(), v);
            if (v.size() < 2 || !v[0].IsString() || !v[1].IsNumber())
                __builtin_trap();
        }
    }
    if (!reader.error().empty() || (!sent.empty() && messages == 0))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    if (size < 1)
        return 0;
    RtmpSession session;
    if (!session.SetupUrl("rtmps://relay.example.com:443/live?psn=P1&user_token=T0k/tamsorin"))
        __builtin_trap();
    const bool publish = data[0] & 1;
    if (publish)
        session.EnableWrite();
    MemorySource server(data + 1, size - 1);
    std::vector<uint8_t> sent;
    session.OpenPipe(server, [&sent](const uint8_t* p, size_t n) {
        sent.insert(sent.end(), p, p + n);
        return true;
    });

    if (session.Connect() && session.ConnectStream()) {
        RtmpPacket packet;
        for (int i = 0; i < 10000 && session.ReadPacket(packet); ++i)
            session.HandlePacket(packet);
    }
    RtmpEvent event;
    while (session.GetEvent(event))
        if (event.values[0] != kRtmpEventUnpublish)
            __builtin_trap();

    const int error = session.ErrorCode();
    if (error < 0 || error > kRtmpErrStreamNotFound ||
        (session.Refusal() != RtmpRefusal::None && error != kRtmpErrRejected) ||
        session.StreamId() > 0xFFFFFF || (session.Publishing() && !publish))
        __builtin_trap();
    CheckSent(sent);
    return 0;
}
