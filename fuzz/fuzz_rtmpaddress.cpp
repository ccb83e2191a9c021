// The relay address of a live view or voice session (it comes in the cloud's reply). The input
// is split at its first 0 byte into an address and a secret. An address that parses must put
// together from its parts to one that parses the same; the masked address of the session must
// hold no control character, mask the same again, and never show the secret when that is
// spliced into the address as a user_token or password.
#include <string>
#include <string_view>

#include "FuzzCommon.h"
#include "player/rtmp/RtmpSession.h"
#include "player/rtmp/RtmpUrl.h"

namespace {

bool ValueChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '%' || c == '+';
}

void CheckMasked(std::string_view url, const std::string& masked) {
    for (char c : masked)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
            __builtin_trap();
    if (MaskRtmpSecrets(masked) != masked || MaskRtmpSecrets(url) != masked)
        __builtin_trap();
}

void CheckParsed(std::string_view url, const RtmpUrl& u) {
    if (u.host.empty() || u.host.size() > 255 || u.port < 1 || u.port > 65535 || u.app.empty() ||
        u.playPath.empty() || u.playPath.find('/') != std::string::npos ||
        u.tcUrl + "/" + u.playPath != url)
        __builtin_trap();
    const bool bracket = u.host.find(':') != std::string::npos;
    const std::string again = std::string(u.secure ? "rtmps://" : "rtmp://") +
                              (bracket ? "[" + u.host + "]" : u.host) + ":" +
                              std::to_string(u.port) + "/" + u.app + "/" + u.playPath;
    RtmpUrl v;
    if (!ParseRtmpUrl(again, v) || v.secure != u.secure || v.host != u.host || v.port != u.port ||
        v.app != u.app || v.playPath != u.playPath)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string_view url = input.substr(0, zero);
    const std::string_view secretPart =
        zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);

    RtmpSession session;
    const bool parsed = session.SetupUrl(url);
    RtmpUrl u;
    if (ParseRtmpUrl(url, u) != parsed)
        __builtin_trap();
    CheckMasked(url, session.maskedUrl());
    if (parsed)
        CheckParsed(url, session.url());

    std::string secret;
    for (char c : secretPart)
        if (ValueChar(c))
            secret += c;
    if (secret.size() < 4)
        return 0;
    // In the application's query, where the relay's addresses carry it.
    const size_t last = url.rfind('/');
    const size_t cut = last == std::string_view::npos ? url.size() / 2 : last;
    const char* key = secret.size() % 2 ? "&user_token=" : "?password=";
    const auto splice = [&](const std::string& value) {
        return std::string(url.substr(0, cut)) + key + value + "&psn=P" +
               std::string(url.substr(cut));
    };
    if (splice("***").find(secret) != std::string::npos)
        return 0;  // the secret is also outside the value
    const std::string withSecret = splice(secret);
    session.Init();
    const bool parsedWith = session.SetupUrl(withSecret);
    CheckMasked(withSecret, session.maskedUrl());
    if (session.maskedUrl().find(secret) != std::string::npos)
        __builtin_trap();
    if (parsedWith)
        CheckParsed(withSecret, session.url());
    return 0;
}
