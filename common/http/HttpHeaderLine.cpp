/*
 * Parses response headers one line at a time into a state object the caller keeps for the whole
 * transfer. A status line resets that state, field lines fill it in, and a blank line decides from
 * the collected status and Location whether another response follows. Lines must therefore be
 * passed in the order they were received.
 */
#include "http/HttpHeaderLine.h"

#include <strings.h>
#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool startsWithNoCase(const char* data, size_t length, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return length >= n && strncasecmp(data, prefix, n) == 0;
}

QByteArray headerValue(const char* data, size_t length, size_t nameLength) {
    // nameLength counts the colon as well, such as 15 for "content-length:"; trimmed() then
    // removes the blanks and the line end.
    return QByteArray(data + nameLength, static_cast<qsizetype>(length - nameLength)).trimmed();
}

// The number after the status line's first space. The line is not 0-terminated, so strtol
// works on a bounded copy.
long statusCode(const char* data, size_t length) {
    const char* space = static_cast<const char*>(std::memchr(data, ' ', length));
    if (!space)
        return 0;
    char digits[32] = {};
    // At most 31 characters are copied, so the last byte of digits stays 0 and ends the number for
    // strtol. "HTTP/1.1 404 Not Found" copies from "404" on and gives 404.
    const size_t n = std::min(sizeof digits - 1, length - size_t(space + 1 - data));
    std::memcpy(digits, space + 1, n);
    return std::strtol(digits, nullptr, 10);
}

bool followedRedirect(const HttpHeaderState& s) {
    switch (s.responseCode) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            // A redirect status without a Location can't be followed, so its headers count as the
            // final ones.
            return s.hasLocation;
        default:
            return false;
    }
}

}  // namespace

bool TakeHeaderLine(HttpHeaderState& s, const char* data, size_t length) {
    if (startsWithNoCase(data, length, "HTTP/")) {
        s = HttpHeaderState();
        s.responseCode = statusCode(data, length);
        return false;
    }
    // The length is tested first so that data[0] is not read from an empty line.
    if (length <= 2 && (length == 0 || data[0] == '\r' || data[0] == '\n')) {
        // An interim response such as 100 is followed by another status line, so its blank line
        // ends nothing.
        if (s.responseCode >= 100 && s.responseCode < 200)
            return false;
        return !followedRedirect(s);
    }
    if (startsWithNoCase(data, length, "content-length:")) {
        bool ok = false;
        const qlonglong value = headerValue(data, length, 15).toLongLong(&ok);
        s.contentLength = ok && value >= 0 ? value : -1;
    } else if (startsWithNoCase(data, length, "transfer-encoding:")) {
        s.chunked = headerValue(data, length, 18).compare("chunked", Qt::CaseInsensitive) == 0;
    } else if (startsWithNoCase(data, length, "location:")) {
        s.hasLocation = !headerValue(data, length, 9).isEmpty();
    }
    return false;
}
