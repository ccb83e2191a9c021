/*
 * The text helpers of the HTTP layer are checked here without a connection: cutting a URL into
 * host, port and target, escaping a target, splitting a growing reply into records and masking
 * secrets for the trace. Three of them have a case struct, a parameterized test and a table that
 * feeds it. The record test is the one with state, as it plays a connection by appending bytes to
 * one buffer between steps.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <ostream>
#include <string>
#include <vector>

#include "http/HttpHelpers.h"

namespace {

// The fields after rc have defaults because a refused URL is judged by its code alone, so those
// rows end there. The name becomes part of the test's name, where googletest accepts letters,
// digits and underscores and wants no duplicates; the same goes for the other case structs.
struct CrackCase {
    const char* name;
    const char* url;
    int capacity;
    uint32_t rc;
    bool secure = false;
    const char* host = "";
    uint16_t port = 0;
    const char* objectName = "";
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would print the raw bytes of the case.
void PrintTo(const CrackCase& c, std::ostream* os) {
    *os << c.name;
}

class CrackUrlTest : public ::testing::TestWithParam<CrackCase> {};

}  // namespace

TEST_P(CrackUrlTest, SplitsIntoHostPortAndTarget) {
    const CrackCase& c = GetParam();
    CrackedUrl out;
    ASSERT_EQ(CrackUrl(QString::fromUtf8(c.url), c.capacity, out), c.rc);
    // After a refusal the parts in out are not looked at, so no caller should count on what they
    // hold then.
    if (c.rc != 0)
        return;
    EXPECT_EQ(out.secure, c.secure);
    EXPECT_EQ(out.hostName, QString::fromUtf8(c.host));
    EXPECT_EQ(out.port, c.port);
    EXPECT_EQ(out.objectName, QString::fromUtf8(c.objectName));
}

// The capacity includes one place for a terminator: with 10, the nine characters of /abcdefgh
// still fit and the ten of /abcdefghi give ERROR_INSUFFICIENT_BUFFER. A missing path becomes "/",
// also in front of a bare query, so a=1 is asked for as /?a=1. The brackets of an IPv6 host are
// removed. Ports outside 1 to 65535 and URLs with a user name are invalid.
INSTANTIATE_TEST_SUITE_P(
    Urls, CrackUrlTest,
    ::testing::Values(
        CrackCase{"HttpsDefaultPort", "https://cloud.example/app/device_list.php", 4096, 0, true,
                  "cloud.example", 443, "/app/device_list.php"},
        CrackCase{"HttpDefaultPort", "http://cloud.example/x", 4096, 0, false, "cloud.example", 80,
                  "/x"},
        CrackCase{"ExplicitPortAndQuery", "HTTPS://10.0.0.7:8443/proc/vod_list?psn=A1&x=%20", 4096,
                  0, true, "10.0.0.7", 8443, "/proc/vod_list?psn=A1&x=%20"},
        CrackCase{"NoPathIsRoot", "https://host.example", 4096, 0, true, "host.example", 443, "/"},
        CrackCase{"QueryWithoutPath", "https://host.example?a=1", 4096, 0, true, "host.example",
                  443, "/?a=1"},
        CrackCase{"FragmentDropped", "https://h.example/p?q=1#frag", 4096, 0, true, "h.example",
                  443, "/p?q=1"},
        CrackCase{"Ipv6Literal", "https://[::1]:9000/a", 4096, 0, true, "::1", 9000, "/a"},
        CrackCase{"TargetFillsCapacity", "https://h.example/abcdefgh", 10, 0, true, "h.example",
                  443, "/abcdefgh"},
        CrackCase{"TargetOverCapacity", "https://h.example/abcdefghi", 10,
                  ERROR_INSUFFICIENT_BUFFER},
        CrackCase{"FtpScheme", "ftp://h.example/a", 4096, ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
        CrackCase{"NoScheme", "h.example/a", 4096, ERROR_WINHTTP_INVALID_URL},
        CrackCase{"EmptyHost", "https:///a", 4096, ERROR_WINHTTP_INVALID_URL},
        CrackCase{"PortZero", "https://h.example:0/a", 4096, ERROR_WINHTTP_INVALID_URL},
        CrackCase{"PortTooLarge", "https://h.example:65536/a", 4096, ERROR_WINHTTP_INVALID_URL},
        CrackCase{"PortNotNumber", "https://h.example:x1/a", 4096, ERROR_WINHTTP_INVALID_URL},
        CrackCase{"Credentials", "https://user:pw@h.example/a", 4096, ERROR_WINHTTP_INVALID_URL},
        CrackCase{"SpaceInHost", "https://h example/a", 4096, ERROR_WINHTTP_INVALID_URL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CrackUrl, HostLongerThan259IsRefused) {
    CrackedUrl out;
    // 259 characters are the longest host taken; the added letter in the second call makes it 260.
    const QString host259(259, u'a');
    EXPECT_EQ(CrackUrl("https://" + host259 + "/x", 4096, out), 0u);
    EXPECT_EQ(CrackUrl("https://" + host259 + "a/x", 4096, out), ERROR_INSUFFICIENT_BUFFER);
}

// Escapes that are already there must survive: %41 stays as it is and does not turn into %2541.
// Other characters go out as their UTF-8 bytes, so é becomes %C3%A9.
TEST(EncodeRequestTarget, EscapesWhatCannotTravelRaw) {
    EXPECT_EQ(EncodeRequestTarget(QStringLiteral("/a b?c=%41&d=é\"")),
              QByteArray("/a%20b?c=%41&d=%C3%A9%22"));
}

// Record mode: each step splits at most one record off the front of the reply.
namespace {

struct SplitCase {
    const char* name;
    std::vector<std::string> reads;    // bytes appended before each step
    std::vector<std::string> records;  // records split off, in order
    std::string rest;                  // what stays in the reply
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitRecordTest : public ::testing::TestWithParam<SplitCase> {};

}  // namespace

// Plays the reading side of a connection: append one read, terminate the buffer, let
// SplitRecordStep try once. A record can span several steps, so length and pending live outside
// the loop. In NoLineEndYet the "5" alone gives nothing, the next read completes the size line,
// and the third brings the rest of abcde.
TEST_P(SplitRecordTest, SplitsOneRecordPerStep) {
    const SplitCase& c = GetParam();
    // The filler is not zero, so a terminator that the step forgets to write can't go unnoticed.
    std::vector<char> buffer(4096, '\x7f');
    int32_t length = 0;
    int64_t pending = 0;
    std::vector<std::string> records;
    for (const std::string& read : c.reads) {
        std::copy(read.begin(), read.end(), buffer.begin() + length);
        length += static_cast<int32_t>(read.size());
        // The step is handed a terminated reply, so each append has to put the zero back behind
        // the new bytes; the short rows leave room for it.
        buffer[length] = '\0';
        QByteArray record;
        if (SplitRecordStep(buffer.data(), length, pending, record))
            records.push_back(record.toStdString());
        // Removing a record moves the remaining bytes forward and shortens the reply, so the
        // terminator has to move with them.
        ASSERT_EQ(buffer[length], '\0') << "reply must stay 0-terminated";
    }
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(std::string(buffer.data(), length), c.rest);
}

// An empty read gives the splitter one more step without new data, which is how the second record
// of OnlyOnePerStep comes out. The size line leaves the reply before its data is complete:
// WaitsForClosingLineEnd ends with abc and a lone carriage return. A size of zero is left in place
// and blocks what follows it, and text that is no hexadecimal size stays untouched.
INSTANTIATE_TEST_SUITE_P(
    Records, SplitRecordTest,
    ::testing::Values(
        SplitCase{"FiveBytesThenSizeZero", {"5\r\nabcde\r\n0\r\n"}, {"abcde"}, "0\r\n"},
        SplitCase{"SizeZeroStopsForGood", {"0\r\n", "3\r\nabc\r\n"}, {}, "0\r\n3\r\nabc\r\n"},
        SplitCase{
            "NotRecords", {"<html>x</html>\r\n", "more\r\n"}, {}, "<html>x</html>\r\nmore\r\n"},
        SplitCase{"NoLineEndYet", {"5", "\r\nab", "cde\r\n"}, {"abcde"}, ""},
        SplitCase{"WaitsForClosingLineEnd", {"3\r\nabc", "\r"}, {}, "abc\r"},
        SplitCase{"OnlyOnePerStep", {"1\r\na\r\n2\r\nbc\r\n", ""}, {"a", "bc"}, ""},
        SplitCase{"HexSizeBothCases",
                  {"a\r\n0123456789\r\nB\r\nabcdefghijk\r\n", ""},
                  {"0123456789", "abcdefghijk"},
                  ""},
        SplitCase{"SizeLineWithExtension", {"4;name=x\r\nwxyz\r\n"}, {"wxyz"}, ""},
        SplitCase{"DataMayHoldLineEnds", {"4\r\n\r\n\r\n\r\n"}, {"\r\n\r\n"}, ""},
        SplitCase{"NegativeSizeIsNotARecord", {"-5\r\nabcde\r\n"}, {}, "-5\r\nabcde\r\n"},
        SplitCase{"HugeSizeNeverCompletes", {"FFFFFFFFFFFF\r\nab\r\n"}, {}, "ab\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct MaskCase {
    const char* name;
    const char* text;
    const char* masked;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

// These cases need no state, so each row is a plain pair of text before and text after.
class MaskSecretsTest : public ::testing::TestWithParam<MaskCase> {};

}  // namespace

TEST_P(MaskSecretsTest, HidesTokensAndPasswords) {
    EXPECT_EQ(MaskSecrets(QByteArray(GetParam().text)), QByteArray(GetParam().masked));
}

// A value runs up to "&", "#" or a space, so an equals sign inside it is swallowed: a=user_token=1
// becomes a=***. Keys are compared whole and without regard to case, which is why expires stays
// readable while X-Amz-Expires is hidden. An empty value is masked as well, so the trace does not
// tell whether there was one. A new harmless key shows up as *** until the list knows it.
INSTANTIATE_TEST_SUITE_P(
    Texts, MaskSecretsTest,
    ::testing::Values(
        MaskCase{"UrlToken", "https://h/app/device_list.php?email=a%40b&user_token=s3cr3t",
                 "https://h/app/device_list.php?email=***&user_token=***"},
        MaskCase{"FormPasswords", "email=a&passwd=AB12&new_passwd=CD34&psn=1",
                 "email=***&passwd=***&new_passwd=***&psn=1"},
        MaskCase{"VodTokenFirst", "vod_token=zz9&psn=P1", "vod_token=***&psn=P1"},
        MaskCase{"PasswordAnyCase", "Password=hunter2", "Password=***"},
        MaskCase{"EmptyValue", "user_token=&a=b", "user_token=***&a=***"},
        MaskCase{"PathNameIsNotAKey", "https://h/app/init_passwd.php?psn=x",
                 "https://h/app/init_passwd.php?psn=x"},
        MaskCase{"KeyInsideValueGoesWithIt", "a=user_token=1", "a=***"},
        MaskCase{"FragmentEndsValue", "?user_token=abc#top", "?user_token=***#top"},
        MaskCase{"SettingsUpload", "?psn=P1&filename=config.ini&data=W1RhYjFd%3D",
                 "?psn=P1&filename=config.ini&data=***"},
        // Anything outside the short list of harmless keys is hidden, whatever its name.
        MaskCase{"SignInForm",
                 "email=a%40b&mobile_uuid=U-1&mobile_name=PC&mobile_os_type=linux&app_ver=1.0"
                 "&time_interval=60&logout_id=L9",
                 "email=***&mobile_uuid=***&mobile_name=***&mobile_os_type=linux&app_ver=1.0"
                 "&time_interval=60&logout_id=***"},
        MaskCase{"CloudCodeAndSignature", "?psn=P&cldn=123456&expires=99&sig=ab%2Fcd",
                 "?psn=P&cldn=***&expires=99&sig=***"},
        MaskCase{"KeysWithDashesAndDots", "?X-Amz-Signature=f00&a.b=c&X-Amz-Expires=60",
                 "?X-Amz-Signature=***&a.b=***&X-Amz-Expires=***"},
        MaskCase{"NameAndPosition", "&dev_name=My%20car&sw=1.5,2.5&ne=3,4&direction=1",
                 "&dev_name=***&sw=***&ne=***&direction=1"},
        MaskCase{"KeyCaseIgnored", "PSN=P1&Cldn=9", "PSN=P1&Cldn=***"},
        MaskCase{"TraceLineWords", "login failed: status=500 user_token=x",
                 "login failed: status=*** user_token=***"},
        MaskCase{"NoMembers", "https://h/a/b.php", "https://h/a/b.php"}),
    [](const auto& info) { return std::string(info.param.name); });
