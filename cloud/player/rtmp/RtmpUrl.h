#pragma once

#include <string>
#include <string_view>

// An RTMP address taken apart the way the relay expects it:
//   rtmps://HOST:PORT/APP.../STREAM
// The application is everything between the first and the last slash of the path, query
// included; the stream name is what follows the last slash.
struct RtmpUrl {
    bool secure = false;  // rtmps
    std::string host;
    int port = 0;  // 443 for rtmps, 1935 for rtmp when the address names none
    std::string app;
    std::string playPath;
    std::string tcUrl;  // the whole address up to the stream name
};

// False for anything that is not rtmp:// or rtmps:// with a host, an application and a stream.
bool ParseRtmpUrl(std::string_view url, RtmpUrl& out);

// The text with the value of every secret query member (user_token, password, vod_token)
// replaced by "***", and control characters by '?': safe for the trace log.
std::string MaskRtmpSecrets(std::string_view text);
