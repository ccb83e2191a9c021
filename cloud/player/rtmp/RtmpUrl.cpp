#include "RtmpUrl.h"

#include <cctype>
#include <cstring>

#include "settings/TraceKeys.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

}  // namespace

bool ParseRtmpUrl(std::string_view url, RtmpUrl& out) {
    out = RtmpUrl();
    size_t pos;
    if (StartsWithNoCase(url, "rtmps://")) {
        out.secure = true;
        pos = 8;
    } else if (StartsWithNoCase(url, "rtmp://")) {
        pos = 7;
    } else {
        return false;
    }
    const size_t slash = url.find('/', pos);
    if (slash == std::string_view::npos)
        return false;
    std::string_view authority = url.substr(pos, slash - pos);
    if (authority.find('@') != std::string_view::npos)
        return false;  // no credentials in the authority
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        out.host = std::string(authority.substr(1, close - 1));
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return false;
            portText = rest.substr(1);
            if (portText.empty())
                return false;
        }
    } else {
        const size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            authority = authority.substr(0, colon);
            if (portText.empty())
                return false;
        }
        out.host = std::string(authority);
    }
    if (out.host.empty() || out.host.size() > 255)
        return false;
    // Brackets only around the whole host, and an IPv6 address (any colon) only inside them.
    const bool bracketed = !authority.empty() && authority[0] == '[';
    for (char c : out.host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '?' || c == '#' ||
            c == '[' || c == ']' || (c == ':' && !bracketed))
            return false;
    out.port = out.secure ? 443 : 1935;
    if (!portText.empty()) {
        if (portText.size() > 5)
            return false;
        int port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return false;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535)
            return false;
        out.port = port;
    }

    // The application runs from the first to the last slash; the query belongs to it.
    const std::string_view path = url.substr(slash + 1);
    const size_t last = path.rfind('/');
    if (last == std::string_view::npos || last == 0 || last + 1 >= path.size())
        return false;
    out.app = std::string(path.substr(0, last));
    out.playPath = std::string(path.substr(last + 1));
    out.tcUrl = std::string(url.substr(0, slash + 1 + last));
    for (char c : url)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
            return false;
    return true;
}

std::string MaskRtmpSecrets(std::string_view text) {
    // Control characters go first: the '?' that stands in for one starts a member in the
    // trace line, so its value must be masked as well.
    std::string shown(text);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
            c = '?';
    // The value also ends at the stream name.
    return MaskUntraceableValues(shown, std::string_view("&#/ \t\r\n"));
}
