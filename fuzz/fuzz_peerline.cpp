// The peer-link line a local process sends, and the "vue=" argument another instance passes.
// Whatever is accepted must be a peer code and survive formatting and parsing again.
#include <QByteArray>
#include <QString>

#include "FuzzCommon.h"
#include "platform/PeerLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    WPARAM code = 0;
    LPARAM lParam = 0;
    if (ParsePeerLine(line, code, lParam)) {
        if (code != SC_PEER_RESTORE && code != SC_PEER_CLOSE && code != SC_PEER_SETUP)
            __builtin_trap();
        QByteArray again = FormatPeerLine(code, lParam);
        if (!again.endsWith('\n'))
            __builtin_trap();
        again.chop(1);
        WPARAM code2 = 0;
        LPARAM lParam2 = 0;
        if (!ParsePeerLine(again, code2, lParam2) || code2 != code || lParam2 != lParam)
            __builtin_trap();
    }

    const PeerHandle handle = ParseVueArgument(QString::fromUtf8(line));
    if (handle != 0 && ParseVueArgument(FormatVueArgument(handle)) != handle)
        __builtin_trap();
    return 0;
}
