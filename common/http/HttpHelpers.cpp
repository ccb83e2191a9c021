/*
 * Does the text work of the request engine: taking URLs apart, encoding the request target,
 * cutting size-prefixed records out of a growing reply, masking secrets for traces and wording
 * error codes. No state is kept here between calls; the progress of SplitRecordStep lives in
 * variables its caller passes in again. CrackUrl's objectName is the input EncodeRequestTarget
 * expects, and LogError builds on ErrorText.
 */
#include "http/HttpHelpers.h"

#include <QStringDecoder>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "settings/Settings.h"
#include "settings/TraceKeys.h"

namespace {

constexpr int kHostNameMax = 259;

}  // namespace

uint32_t CrackUrl(const QString& url, int nameCapacity, CrackedUrl& out) {
    out = CrackedUrl{};
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    // Index 0 means an empty scheme, as in "://host", and is refused like a missing separator.
    if (schemeEnd <= 0)
        return ERROR_WINHTTP_INVALID_URL;
    const QString scheme = url.left(schemeEnd).toLower();
    if (scheme == u"https")
        out.secure = true;
    else if (scheme != u"http")
        return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;

    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    // The authority ends at the first of these characters, so an '@' or ':' in the path or query
    // plays no part in the host and port checks below.
    while (authorityEnd < url.size() && url[authorityEnd] != u'/' && url[authorityEnd] != u'?' &&
           url[authorityEnd] != u'#')
        ++authorityEnd;
    const QString authority = url.mid(authorityStart, authorityEnd - authorityStart);
    if (authority.contains(u'@'))
        return ERROR_WINHTTP_INVALID_URL;  // credentials never travel in our URLs

    QString host;
    QString portText;
    // Brackets enclose an IPv6 address, whose own colons would otherwise be taken for the port
    // separator. "[::1]:8080" gives host "::1" and port text "8080"; WHttpOpen puts the brackets
    // back.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return ERROR_WINHTTP_INVALID_URL;
        host = authority.mid(1, close - 1);
        const QString rest = authority.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return ERROR_WINHTTP_INVALID_URL;
            portText = rest.mid(1);
        }
    } else {
        const qsizetype colon = authority.indexOf(u':');
        host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0)
            portText = authority.mid(colon + 1);
    }
    if (host.isEmpty())
        return ERROR_WINHTTP_INVALID_URL;
    // The host goes into a new URL that libcurl parses again, so characters that could change its
    // meaning there are refused.
    for (QChar c : host) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u'%' || c == u'\\')
            return ERROR_WINHTTP_INVALID_URL;
    }
    if (host.size() > kHostNameMax)
        return ERROR_INSUFFICIENT_BUFFER;

    out.port = out.secure ? 443 : 80;
    // A colon with nothing behind it, as in "host:", keeps the scheme's default port.
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok, 10);
        // toUInt also accepts leading blanks and a plus sign; the test of the first character
        // keeps "+80" out.
        if (!ok || port == 0 || port > 65535 || !portText.at(0).isDigit())
            return ERROR_WINHTTP_INVALID_URL;
        out.port = static_cast<uint16_t>(port);
    }

    qsizetype fragment = url.indexOf(u'#', authorityEnd);
    if (fragment < 0)
        fragment = url.size();
    qsizetype query = url.indexOf(u'?', authorityEnd);
    // A '?' behind the '#' belongs to the fragment, so the query is clamped to start there and
    // ends up empty: "/a#b?c" gives the path "/a" and no query.
    if (query < 0 || query > fragment)
        query = fragment;
    QString path = url.mid(authorityEnd, query - authorityEnd);
    if (path.isEmpty())
        path = QStringLiteral("/");
    out.extraInfo = url.mid(query, fragment - query);
    // Path and query share one limit: with a nameCapacity of 260 they may have 259 characters
    // together.
    if (path.size() > nameCapacity - 1 || out.extraInfo.size() > nameCapacity - 1 ||
        path.size() + out.extraInfo.size() > nameCapacity - 1)
        return ERROR_INSUFFICIENT_BUFFER;
    out.hostName = host;
    out.objectName = path + out.extraInfo;
    return 0;
}

// Encodes byte by byte after the conversion to UTF-8, so "é" becomes "%C3%A9". A '%' passes
// through unchanged, which keeps text that is already encoded, such as "%20", from being encoded
// twice.
QByteArray EncodeRequestTarget(const QString& objectName) {
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = objectName.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // strchr would also match its own terminating 0, but a 0 byte has already been caught by
        // the first comparison.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// A record is a hex size line, that many bytes, and two closing bytes. For "5\r\nhello\r\n" the
// first part drops 3 bytes and sets pendingSize to 5; the second copies "hello" and drops 7 bytes,
// leaving length 0. At most one record is split off per call.
bool SplitRecordStep(char* reply, int32_t& length, int64_t& pendingSize, QByteArray& record) {
    if (pendingSize == 0) {
        const void* crlf = length >= 2 ? memmem(reply, length, "\r\n", 2) : nullptr;
        if (!crlf)
            return false;
        // Read as strtol reads it: leading blanks skipped, stops at the first non-digit.
        errno = 0;
        const long long size = std::strtoll(reply, nullptr, 16);
        if (size <= 0)
            return false;  // 0 ends the records; a negative size is not a record either
        // A size beyond any reply never completes: the rest comes with the final notification.
        pendingSize = size > INT32_MAX ? INT32_MAX : size;
        const int32_t lineLength = static_cast<int32_t>(static_cast<const char*>(crlf) - reply) + 2;
        // The size line goes at once, even if the record's bytes are still incomplete; pendingSize
        // then tells later calls to wait for data rather than look for a line.
        std::memmove(reply, reply + lineLength, length - lineLength);
        length -= lineLength;
        reply[length] = '\0';
    }
    // Waits for the two closing bytes too, since they would otherwise stand in front of the next
    // size line.
    if (pendingSize > 0 && static_cast<int64_t>(length) >= pendingSize + 2) {
        // The test above bounds pendingSize by a 32-bit length, so neither this cast nor size + 2
        // can overflow.
        const auto size = static_cast<int32_t>(pendingSize);
        record = QByteArray(reply, size);
        const int32_t consumed = size + 2;
        std::memmove(reply, reply + consumed, length - consumed);
        length -= consumed;
        reply[length] = '\0';
        pendingSize = 0;
        return true;
    }
    return false;
}

QByteArray MaskSecrets(const QByteArray& text) {
    const std::string masked = MaskUntraceableValues(
        std::string_view(text.constData(), size_t(text.size())), std::string_view("&# \t\r\n"));
    return QByteArray(masked.data(), qsizetype(masked.size()));
}

QString MaskSecrets(const QString& text) {
    // fromUtf8 would drop a leading BOM, so masking twice would not give the same text.
    QStringDecoder toText(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return toText(MaskSecrets(text.toUtf8()));
}

QString ErrorText(bool system, uint32_t code) {
    // The two tables don't fall through to each other: a request library code passed with system
    // set gives an empty text.
    if (system) {
        switch (code) {
            case ERROR_NOT_ENOUGH_MEMORY:
                return QStringLiteral(
                    "Not enough memory resources are available to process this "
                    "command.");
            case ERROR_WRITE_FAULT:
                return QStringLiteral("The system cannot write to the specified device.");
            case ERROR_INVALID_PARAMETER:
                return QStringLiteral("The parameter is incorrect.");
            case ERROR_OPEN_FAILED:
                return QStringLiteral("The system cannot open the device or file specified.");
            case ERROR_INSUFFICIENT_BUFFER:
                return QStringLiteral("The data area passed to a system call is too small.");
            default:
                return {};
        }
    }
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            return QStringLiteral("The operation timed out");
        case ERROR_WINHTTP_INTERNAL_ERROR:
            return QStringLiteral("An internal error has occurred");
        case ERROR_WINHTTP_INVALID_URL:
            return QStringLiteral("The URL is invalid");
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return QStringLiteral("The URL does not use a recognized protocol");
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return QStringLiteral("The server name or address could not be resolved");
        case ERROR_WINHTTP_OPERATION_CANCELLED:
            return QStringLiteral("The operation has been canceled");
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return QStringLiteral("A connection with the server could not be established");
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return QStringLiteral("The connection with the server was reset or terminated");
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return QStringLiteral("The redirection failed");
        case ERROR_WINHTTP_SECURE_FAILURE:
            return QStringLiteral("A security error occurred");
        default:
            return {};
    }
}

void LogError(bool system, uint32_t code, const char* where) {
    const QString text = ErrorText(system, code);
    // A code without a text is still traced by its number and place, so the failure doesn't vanish
    // from the trace.
    if (text.isEmpty()) {
        Trace("LogError", __LINE__, "Error %d while formatting message for %d in %s\n",
              static_cast<int>(ERROR_MR_MID_NOT_FOUND), static_cast<int>(code), where);
        return;
    }
    Trace("LogError", __LINE__, "%s: %s\n", where, text.toUtf8().constData());
}
