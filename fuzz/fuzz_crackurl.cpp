// A URL taken apart for a request (URLs come from server replies and settings). The first input
// byte sets the name capacity (the engine uses 260 and 4096); the rest is the URL in UTF-8.
// Whatever splits must put together to a URL that splits the same way.
#include <QString>

#include "FuzzCommon.h"
#include "http/HttpHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    if (size < 1)
        return 0;
    const int capacity = 1 + data[0] * 17;
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                          static_cast<qsizetype>(size - 1));

    CrackedUrl out;
    if (CrackUrl(url, capacity, out) != 0)
        return 0;
    if (out.hostName.isEmpty() || out.hostName.size() > 259 || out.port == 0 ||
        !out.objectName.startsWith(u'/') || out.objectName.size() > capacity - 1 ||
        !out.objectName.endsWith(out.extraInfo) ||
        (!out.extraInfo.isEmpty() && !out.extraInfo.startsWith(u'?')))
        __builtin_trap();

    const bool bracket = out.hostName.contains(u':') || out.hostName.startsWith(u'[');
    const QString host = bracket ? u'[' + out.hostName + u']' : out.hostName;
    const QString again = (out.secure ? QStringLiteral("https://") : QStringLiteral("http://")) +
                          host + u':' + QString::number(out.port) + out.objectName;
    CrackedUrl out2;
    if (CrackUrl(again, capacity, out2) != 0 || out2.secure != out.secure ||
        out2.hostName != out.hostName || out2.port != out.port ||
        out2.objectName != out.objectName || out2.extraInfo != out.extraInfo)
        __builtin_trap();
    (void)EncodeRequestTarget(out.objectName);
    return 0;
}
