#include "RtmpUrl.h"

#include <cctype>
#include <cstring>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool IsSecretKey(std::string_view key) {
    static const char* const kSecrets[] = {"user_token", "password", "passwd", "vod_token",
                                           "token"};
    for (const char* s : kSecrets) {
        const size_t n = std::strlen(s);
        if (key.size() != n)
            continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i)
            same = std::tolower(static_cast<unsigned char>(key[i])) == s[i];
        if (same)
            return true;
    }
    return false;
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
    for (char c : out.host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '?' || c == '#')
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
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const bool keyStart = i == 0 || std::strchr("?&; \t", text[i - 1]);
        if (keyStart) {
            size_t j = i;
            while (j < text.size() &&
                   (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
                ++j;
            if (j > i && j < text.size() && text[j] == '=' && IsSecretKey(text.substr(i, j - i))) {
                out.append(text.substr(i, j - i + 1));
                out += "***";
                // The value runs to the next member, the fragment, white space or the stream name.
                size_t k = j + 1;
                while (k < text.size() && !std::strchr("&#/ \t\r\n", text[k]))
                    ++k;
                i = k;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < ' ' || c == 0x7F) ? '?' : text[i];
        ++i;
    }
    return out;
}
