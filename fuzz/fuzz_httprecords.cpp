// Record mode of the request engine: a reply arrives in pieces, each appended to the reply
// buffer (kept 0-terminated) and split into "<hex size>\r\n<record>\r\n" records. The first
// input byte sets the piece size; the rest is the reply.
#include <QByteArray>
#include <cstring>
#include <vector>

#include "FuzzCommon.h"
#include "http/HttpHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;

    std::vector<char> buffer(size + 1, '\0');
    char* reply = buffer.data();
    int32_t length = 0;
    int64_t pending = 0;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        std::memcpy(reply + length, data + at, n);
        length += static_cast<int32_t>(n);
        reply[length] = '\0';
        for (;;) {
            const QByteArray before(reply, length);
            const int64_t pendingBefore = pending;
            QByteArray record;
            const bool split = SplitRecordStep(reply, length, pending, record);
            if (length < 0 || length > before.size() || reply[length] != '\0' || pending < 0)
                __builtin_trap();
            // Only bytes at the front go; what stays is the old tail, unchanged.
            if (QByteArray(reply, length) != before.right(length))
                __builtin_trap();
            if (!split) {
                // Without a record, at most the size line went and a size is now pending.
                if (length != before.size() && (pendingBefore != 0 || pending == 0))
                    __builtin_trap();
                break;
            }
            // The record sits right before the two bytes that end it.
            const qsizetype consumed = before.size() - length;
            if (pending != 0 || consumed < record.size() + 2 ||
                before.mid(consumed - record.size() - 2, record.size()) != record)
                __builtin_trap();
            if (pendingBefore != 0 && record.size() != pendingBefore)
                __builtin_trap();
        }
    }
    return 0;
}
