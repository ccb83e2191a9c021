/*
 * Pins down how a stream address is split into its parts and how it is made fit for a log, by
 * tables of input and expected result. The parser first gets addresses it must refuse, then ones
 * it must take apart field by field. The masking test is plain text in, text out, and its inputs
 * needn't be valid addresses.
 */
#include <gtest/gtest.h>

#include "player/rtmp/RtmpUrl.h"

namespace {

// A null tcUrl means the field isn't compared for that case.
struct UrlCase {
    const char* url;
    bool secure;
    const char* host;
    int port;
    const char* app;
    const char* playPath;
    const char* tcUrl;
};

// The last slash parts app from playPath, even inside a query: live?x=1/y/tamsorin gives
// live?x=1/y and tamsorin. Without a port, rtmps takes 443 and rtmp 1935. tcUrl keeps the scheme's
// letter case and the IPv6 brackets; host drops the brackets.
const UrlCase kCases[] = {
    {"rtmps://relay.example.com:8443/live?email=a%40b.c&user_token=T0k&psn=P1&direction=1/tamsorin",
     true, "relay.example.com", 8443, "live?email=a%40b.c&user_token=T0k&psn=P1&direction=1",
     "tamsorin",
     "rtmps://relay.example.com:8443/live?email=a%40b.c&user_token=T0k&psn=P1&direction=1"},
    {"rtmps://h/live/tamsorin", true, "h", 443, "live", "tamsorin", "rtmps://h/live"},
    {"rtmp://h/live/cam", false, "h", 1935, "live", "cam", "rtmp://h/live"},
    {"RTMPS://h:1/a/b/c", true, "h", 1, "a/b", "c", "RTMPS://h:1/a/b"},
    {"rtmp://[::1]:1935/live/s", false, "::1", 1935, "live", "s", "rtmp://[::1]:1935/live"},
    {"rtmps://h/live?x=1/y/tamsorin", true, "h", 443, "live?x=1/y", "tamsorin", nullptr},
};

// No stream name, no application, bad ports, other schemes, credentials, control characters.
const char* const kRefused[] = {
    "rtmps://h/live",         "rtmps://h/live/",      "rtmps://h//s",         "rtmps://h:0/live/s",
    "rtmps://h:65536/live/s", "rtmps://h:/live/s",    "rtmps://h:12a/live/s", "https://h/live/s",
    "rtmps:///live/s",        "rtmps://u:p@h/live/s", "rtmps://h/live\n/s",   "",
    // IPv6 only in brackets, brackets only around the whole host.
    "rtmp://::1:1935/live/s", "rtmp://h[::1]/live/s", "rtmp://[[::1]/live/s", "rtmp://h]/live/s",
};

TEST(RtmpUrl, ParsesTheRelayAddresses) {
    for (const char* url : kRefused) {
        RtmpUrl u;
        EXPECT_FALSE(ParseRtmpUrl(url, u)) << url;
    }
    for (const UrlCase& c : kCases) {
        SCOPED_TRACE(c.url);
        RtmpUrl u;
        ASSERT_TRUE(ParseRtmpUrl(c.url, u));
        EXPECT_EQ(u.secure, c.secure);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.app, c.app);
        EXPECT_EQ(u.playPath, c.playPath);
        if (c.tcUrl) {
            EXPECT_EQ(u.tcUrl, c.tcUrl);
        }
    }
}

TEST(RtmpUrl, MasksSecretsAndControlCharacters) {
    // A masked value runs to the next & or slash, so the stream name stays readable. A control
    // character becomes ? but doesn't end a value: in the S3CRET case the tab and psn=P disappear
    // under the same ***.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"rtmps://h:1/live?email=e&user_token=SECRET&psn=P&direction=1/tamsorin",
         "rtmps://h:1/live?email=***&user_token=***&psn=P&direction=1/tamsorin"},
        {"rtmps://h/live/s?psn=P&sig=S1G&cldn=C0DE", "rtmps://h/live/s?psn=P&sig=***&cldn=***"},
        {"rtmps://h/live?psn=P&user_token=SECRET/tamsorin",
         "rtmps://h/live?psn=P&user_token=***/tamsorin"},
        {"x?USER_TOKEN=a&password=b&vod_token=c", "x?USER_TOKEN=***&password=***&vod_token=***"},
        {"line\nbreak\x7f", "line?break?"},
        {"x\x01password=S3CRET\tpsn=P", "x?password=***"},
        {"psn=kept&no_user_token=hidden", "psn=kept&no_user_token=***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskRtmpSecrets(c.in), c.out) << c.in;
}

}  // namespace
