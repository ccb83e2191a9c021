/*
 * Feeds camera list replies, good and bad, to GetDevListInfo and checks the resulting list, the
 * return value and the trace file. Three outcomes are kept apart: a body that isn't JSON returns
 * false and leaves the caller's list alone, JSON without cameras returns true with an empty list
 * and one trace line, and anything else replaces the records. Most tests wrap a single member in a
 * small reply, so one odd value can be judged by itself. The fixture resets the global App()
 * values and gives each test its own trace file, since both are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "service/DevListReader.h"
#include "settings/Settings.h"

namespace {

// A camera list as a previous refresh left it: replies that aren't read must not touch it.
CameraList previousList() {
    // These values differ from those in the replies, so a leftover is easy to tell from a freshly
    // read one: limit 7, port 8080 and OLD0001 can only come from here.
    CameraList list;
    list.limit = 7;
    CameraRecord record;
    record.psn = "OLD0001";
    record.dev_name = "Old car";
    record.active = 1;
    record.lb_http_port = 8080;
    list.records.push_back(record);
    return list;
}

const char kTwoCameras[] = R"({"device list": {"limit": 3, "info": [
  {"model": "TS-2CH", "psn": "TS2A00001", "dev_name": "Family car", "active": "on",
   "share_video": "on", "share_audio": "off", "share_dev_name": "on", "share_gps": "off",
   "lb_server_name": "relay1.example.net", "lb_http_port": "8443", "lb_rtmp_port": "1935",
   "fw_ver": "1.020"},
  {"model": "TS-1ZC", "psn": "TS1Z00002", "dev_name": "\ud2b8\ub7ed", "active": "off",
   "share_video": "off", "share_audio": "on", "share_dev_name": "off", "share_gps": "on",
   "lb_server_name": "relay2.example.net", "lb_http_port": "9443", "lb_rtmp_port": "2935",
   "fw_ver": "2.001"}]}})";

// Trace lines go to a trace.txt in a fresh TAMSORIN_HOME for each test.
class DevListReaderTest : public ::testing::Test {
protected:
    // The order matters: App() is emptied before InitFolders works on it, and tracePath is built
    // from dataFolder, so it comes last.
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        savedHome_ = qgetenv("TAMSORIN_HOME");
        qputenv("TAMSORIN_HOME", temp_.path().toUtf8());
        App() = AppValues{};
        InitFolders(temp_.path());
        App().tracePath = App().dataFolder + "/trace.txt";
    }
    void TearDown() override {
        App() = AppValues{};
        // qgetenv gives a null array for a variable that wasn't set. Restoring that as an empty
        // string would leave the variable defined, so it is removed instead.
        if (savedHome_.isNull())
            qunsetenv("TAMSORIN_HOME");
        else
            qputenv("TAMSORIN_HOME", savedHome_);
    }
    // A trace file that was never created reads as empty, so trace().isEmpty() also holds when
    // nothing was written at all.
    QByteArray trace() const {
        QFile file(App().tracePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir temp_;
    QByteArray savedHome_;
};

// One camera reply around the given member text, for the per-member cases.
QByteArray oneCamera(const std::string& members) {
    // The text goes in unescaped and the closing brackets follow it. A caller can therefore close
    // the first object itself and open a second one, as TextMembersOfOtherTypes does to get two
    // cameras. The limit is 2 in each of these replies.
    return QByteArray::fromStdString(R"({"device list": {"limit": 2, "info": [{)" + members +
                                     "}]}}");
}

}  // namespace

TEST_F(DevListReaderTest, ReadsEveryFieldOfEveryCameraInOrder) {
    CameraList list = previousList();
    ASSERT_TRUE(GetDevListInfo(QByteArray(kTwoCameras), list));
    EXPECT_EQ(list.limit, 3);
    // An assertion rather than an expectation: the lines below index two records, which would be
    // out of range in a shorter list.
    ASSERT_EQ(list.count(), 2);

    const CameraRecord& a = list.records[0];
    EXPECT_EQ(a.model, "TS-2CH");
    EXPECT_EQ(a.psn, "TS2A00001");
    EXPECT_EQ(a.dev_name, "Family car");
    EXPECT_EQ(a.active, 1);
    EXPECT_EQ(a.share_video, 1);
    EXPECT_EQ(a.share_audio, 0);
    EXPECT_EQ(a.share_dev_name, 1);
    EXPECT_EQ(a.share_gps, 0);
    EXPECT_EQ(a.lb_server_name, "relay1.example.net");
    EXPECT_EQ(a.lb_http_port, 8443);
    EXPECT_EQ(a.lb_rtmp_port, 1935);
    EXPECT_EQ(a.fw_ver, "1.020");

    const CameraRecord& b = list.records[1];
    EXPECT_EQ(b.model, "TS-1ZC");
    EXPECT_EQ(b.psn, "TS1Z00002");
    EXPECT_EQ(b.dev_name, QString::fromUtf8("\xED\x8A\xB8\xEB\x9F\xAD"));  // two Hangul syllables
    EXPECT_EQ(b.active, 0);
    EXPECT_EQ(b.share_video, 0);
    EXPECT_EQ(b.share_audio, 1);
    EXPECT_EQ(b.share_dev_name, 0);
    EXPECT_EQ(b.share_gps, 1);
    EXPECT_EQ(b.lb_server_name, "relay2.example.net");
    EXPECT_EQ(b.lb_http_port, 9443);
    EXPECT_EQ(b.lb_rtmp_port, 2935);
    EXPECT_EQ(b.fw_ver, "2.001");
    // The count line belongs to empty lists only; a reply with cameras leaves no trace.
    EXPECT_TRUE(trace().isEmpty());
}

TEST_F(DevListReaderTest, BodyIsReadOnlyUpToItsLength) {
    // The engine's buffer may hold more than the reply; only `length` bytes count.
    const std::string buffer = R"({"device list": {"limit": 1, "info": [{"psn": "A"}]}})";
    CameraList list = previousList();
    // Two bytes less cuts off both final braces, which still lie in memory right behind the given
    // length. A reader that ran on to the terminating zero would accept the reply and fail this
    // check.
    EXPECT_FALSE(GetDevListInfo(buffer.data(), buffer.size() - 2, list));
    EXPECT_EQ(list.records[0].psn, "OLD0001");
    // The same list is used again, so a refused reply must also leave it fit for the next refresh.
    ASSERT_TRUE(GetDevListInfo(buffer.data(), buffer.size(), list));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.records[0].psn, "A");
}

TEST_F(DevListReaderTest, RefreshReplacesTheRecords) {
    CameraList list = previousList();
    ASSERT_TRUE(GetDevListInfo(oneCamera(R"("psn": "NEW0001")"), list));
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.records[0].psn, "NEW0001");
    // The new reply has no dev_name or port, and the old "Old car" and 8080 must not shine
    // through: records are built anew, not merged by position or psn.
    EXPECT_EQ(list.records[0].dev_name, "");
    EXPECT_EQ(list.records[0].lb_http_port, 0);
    EXPECT_EQ(list.limit, 2);
}

TEST_F(DevListReaderTest, EmptyInfoEmptiesTheListKeepsTheLimitAndTraces) {
    CameraList list = previousList();
    // Emptying the list counts as success. The limit still comes from the reply, 5 in place of the
    // old 7.
    ASSERT_TRUE(GetDevListInfo(QByteArray(R"({"device list": {"limit": 5, "info": []}})"), list));
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.limit, 5);
    const QByteArray line = trace();
    // Only the start and end of the line are fixed; what stands between the parentheses is left
    // open. The newline count below makes sure that there is exactly one line.
    EXPECT_TRUE(line.startsWith("[GetDevListInfo(")) << line.constData();
    EXPECT_TRUE(line.endsWith(")] Device List count zero failed.\n")) << line.constData();
    EXPECT_EQ(line.count('\n'), 1);
}

// Replies that aren't JSON leave the previous list exactly as it was and write no count line.
TEST_F(DevListReaderTest, NonJsonLeavesTheListUnchanged) {
    // The bodies fail in different ways: nothing at all, markup, a reply cut short, a missing
    // colon, bare words without quotes, and valid brackets nested 5000 deep. Quoted, the same
    // words device list would be valid JSON and belong to the next test.
    const std::vector<QByteArray> bodies = {
        "",
        "<html><body>502 Bad Gateway</body></html>",
        R"({"device list": {"limit": 3, "info": [)",
        R"({"device list": {"limit": 3, "info": [{"psn" "A"}]}})",
        "device list",
        QByteArray(5000, '[') + QByteArray(5000, ']'),  // deeper than the reader allows
    };
    for (const QByteArray& body : bodies) {
        SCOPED_TRACE(body.left(60).constData());
        // A fresh list for each body, so that damage done by one can't be hidden or repeated by
        // the next.
        CameraList list = previousList();
        EXPECT_FALSE(GetDevListInfo(body, list));
        EXPECT_EQ(list.limit, 7);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.records[0].psn, "OLD0001");
        EXPECT_EQ(list.records[0].lb_http_port, 8080);
    }
    CameraList list = previousList();
    // A null body with a length of 10 has to be refused before any byte is read.
    EXPECT_FALSE(GetDevListInfo(nullptr, 10, list));
    EXPECT_EQ(list.count(), 1);
    // The trace file collects over the whole test, so this one check covers the null body and all
    // those in the loop.
    EXPECT_TRUE(trace().isEmpty());
}

// JSON of another shape reads as a reply without cameras: empty list, the count line.
TEST_F(DevListReaderTest, JsonOfAnotherShapeGivesAnEmptyList) {
    struct Case {
        const char* body;
        int limit;
    };
    // The limit is read apart from the cameras: 4 survives when info is missing, null, a string or
    // an object. Where "device list" isn't itself an object the limit becomes 0, not the previous
    // 7, and an array in its place isn't searched for cameras.
    const Case cases[] = {
        {"{}", 0},
        {"null", 0},
        {"[1, 2, 3]", 0},
        {R"("device list")", 0},
        {R"({"device list": "none"})", 0},
        {R"({"device list": [{"info": [{"psn": "A"}]}]})", 0},
        {R"({"device list": {"limit": 4}})", 4},
        {R"({"device list": {"limit": 4, "info": {"0": {"psn": "A"}}}})", 4},
        {R"({"device list": {"limit": 4, "info": "A"}})", 4},
        {R"({"device list": {"limit": 4, "info": null}})", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        CameraList list = previousList();
        EXPECT_TRUE(GetDevListInfo(QByteArray(c.body), list));
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(list.limit, c.limit);
    }
    // The file isn't cleared between bodies, so the total has to equal the number of cases, one
    // line for each.
    EXPECT_EQ(trace().count("Device List count zero failed.\n"), int(std::size(cases)));
}

TEST_F(DevListReaderTest, LimitIsAJsonNumber) {
    struct Case {
        const char* limit;  // member text, or null for no member
        int expected;
    };
    // Only a JSON number counts; the string "3" reads as 0. Fractions are dropped, 3.9 giving 3,
    // and values outside int stop at its ends: 4294967296 gives 2147483647, where keeping the low
    // 32 bits would give 0. The minimum is written as -2147483647 - 1 because 2147483648 doesn't
    // fit an int.
    const Case cases[] = {
        {nullptr, 0},
        {"3", 3},
        {"0", 0},
        {"-1", -1},
        {"3.9", 3},
        {"\"3\"", 0},
        {"true", 0},
        {"[3]", 0},
        {"{\"n\": 3}", 0},
        {"1e30", 2147483647},
        {"-1e30", -2147483647 - 1},
        {"4294967296", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit ? c.limit : "(missing)");
        // The limit is put after info, so this also shows that the order of the members doesn't
        // matter.
        std::string body = R"({"device list": {"info": [{"psn": "A"}])";
        if (c.limit)
            body += std::string(R"(, "limit": )") + c.limit;
        body += "}}";
        CameraList list = previousList();
        ASSERT_TRUE(GetDevListInfo(QByteArray::fromStdString(body), list));
        EXPECT_EQ(list.limit, c.expected);
        // The camera is kept even with a limit of 0 or -1: the limit is reported to the caller and
        // doesn't shorten the list.
        EXPECT_EQ(list.count(), 1);
    }
}

TEST_F(DevListReaderTest, OnlyLowerCaseOnCounts) {
    const char* const names[] = {"active", "share_video", "share_audio", "share_dev_name",
                                 "share_gps"};
    struct Case {
        const char* value;  // JSON text of the member
        int expected;
    };
    // The match is exact: another letter case, a space on either side, a bare true or the digit 1
    // all read as off.
    const Case cases[] = {
        {R"("on")", 1},         {R"("On")", 0}, {R"("ON")", 0}, {R"("on ")", 0},
        {R"(" on")", 0},        {R"("1")", 0},  {"1", 0},       {"true", 0},
        {R"("off")", 0},        {R"("")", 0},   {"null", 0},    {R"(["on"])", 0},
        {R"({"on": "on"})", 0},
    };
    for (const char* name : names) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " = " + c.value);
            CameraList list;
            ASSERT_TRUE(
                GetDevListInfo(oneCamera("\"" + std::string(name) + "\": " + c.value), list));
            ASSERT_EQ(list.count(), 1);
            const CameraRecord& r = list.records[0];
            // Must stay in the order of names, since both arrays are walked with one index.
            const int flags[] = {r.active, r.share_video, r.share_audio, r.share_dev_name,
                                 r.share_gps};
            for (size_t i = 0; i < std::size(names); ++i) {
                // Comparing pointers is enough here, because name was taken from this very array.
                // The other four flags have to stay 0, which catches a value stored in the wrong
                // field.
                EXPECT_EQ(flags[i], names[i] == name ? c.expected : 0) << names[i];
            }
        }
    }
}

TEST_F(DevListReaderTest, PortsAreDecimalDigitsOfAPort) {
    struct Case {
        const char* value;  // JSON text of the member, or null for no member
        int expected;
    };
    // Text must be digits only, with a value up to 65535. Leading zeros are fine, so "08080" is
    // 8080, but a sign, a space or a trailing letter makes the whole value 0 instead of a partial
    // number. A whole JSON number is accepted like its text; 1935.5 isn't, as its text holds a
    // dot.
    const Case cases[] = {
        {nullptr, 0},         {R"("443")", 443}, {R"("0")", 0},           {R"("65535")", 65535},
        {R"("08080")", 8080}, {R"("65536")", 0}, {R"("99999999999")", 0}, {R"("-1")", 0},
        {R"("+80")", 0},      {R"(" 80")", 0},   {R"("80 ")", 0},         {R"("80abc")", 0},
        {R"("0x50")", 0},     {R"("")", 0},      {R"("abc")", 0},         {"1935", 1935},
        {"1935.5", 0},        {"[1935]", 0},     {R"({"p": 1935})", 0},   {"null", 0},
        {"true", 0},
    };
    for (const char* name : {"lb_http_port", "lb_rtmp_port"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " = " + (c.value ? c.value : "(missing)"));
            // The psn keeps the object from being empty in the case without a port member.
            std::string members = R"("psn": "A")";
            if (c.value)
                members += ", \"" + std::string(name) + "\": " + c.value;
            CameraList list;
            ASSERT_TRUE(GetDevListInfo(oneCamera(members), list));
            ASSERT_EQ(list.count(), 1);
            const CameraRecord& r = list.records[0];
            EXPECT_EQ(std::string(name) == "lb_http_port" ? r.lb_http_port : r.lb_rtmp_port,
                      c.expected);
            // The port that wasn't sent stays 0, so the two can't be swapped or filled from one
            // another.
            EXPECT_EQ(std::string(name) == "lb_http_port" ? r.lb_rtmp_port : r.lb_http_port, 0);
        }
    }
}

// Text members of other JSON types: scalars read as their JSON text, containers as empty, and
// the rest of the record and the list are still read.
TEST_F(DevListReaderTest, TextMembersOfOtherTypes) {
    struct Case {
        const char* value;
        const char* expected;
    };
    // null is the exception among the scalars: it gives an empty text, not the word null.
    const Case cases[] = {
        {"12345", "12345"}, {"true", "true"},   {"null", ""},
        {"[\"A\"]", ""},    {"{\"a\": 1}", ""}, {"[]", ""},
    };
    for (const char* name : {"model", "psn", "dev_name", "lb_server_name", "fw_ver"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " = " + c.value);
            CameraList list;
            // The tail adds two more members, closes this camera and opens a second one, which
            // oneCamera then closes. Reading must carry on past the odd value to both.
            ASSERT_TRUE(
                GetDevListInfo(oneCamera("\"" + std::string(name) + "\": " + c.value +
                                         R"(, "active": "on", "lb_http_port": "81"}, {"psn": "B")"),
                               list));
            ASSERT_EQ(list.count(), 2);
            const CameraRecord& r = list.records[0];
            const QString texts[] = {r.model, r.psn, r.dev_name, r.lb_server_name, r.fw_ver};
            const char* const names[] = {"model", "psn", "dev_name", "lb_server_name", "fw_ver"};
            for (size_t i = 0; i < std::size(names); ++i) {
                // This names array is a different one from the loop's list, so the texts are
                // compared, not the pointers.
                EXPECT_EQ(texts[i], std::string(names[i]) == name ? c.expected : "") << names[i];
            }
            EXPECT_EQ(r.active, 1);
            EXPECT_EQ(r.lb_http_port, 81);
            EXPECT_EQ(list.records[1].psn, "B");
        }
    }
}

TEST_F(DevListReaderTest, ElementsThatAreNotObjectsGiveEmptyRecords) {
    CameraList list;
    ASSERT_TRUE(GetDevListInfo(
        QByteArray(R"({"device list": {"limit": 3, "info": [1, "on", [{"psn": "X"}], null,
                      {"psn": "B", "active": "on"}]}})"),
        list));
    // Each element keeps its place, so five elements give five records, more than the limit of 3.
    // The "X" inside the nested array isn't lifted out into a record.
    ASSERT_EQ(list.count(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.records[i].psn, "") << i;
        EXPECT_EQ(list.records[i].active, 0) << i;
    }
    EXPECT_EQ(list.records[4].psn, "B");
    EXPECT_EQ(list.records[4].active, 1);
}

// dev_name keeps at most 31 bytes and never ends in part of a character.
TEST_F(DevListReaderTest, DevNameIsCutAt31BytesOnACharacterBoundary) {
    const std::string hangul = "\xED\x8A\xB8";    // three bytes
    const std::string pound = "\xC2\xA3";         // two bytes
    const std::string face = "\xF0\x9F\x98\x80";  // four bytes
    struct Case {
        std::string name;
        std::string expected;
    };
    // When the limit falls inside a character, the whole character goes: 29 letters and a
    // three-byte one make 32 bytes, 31 would split it, so 29 remain. 27 letters and a four-byte
    // one make exactly 31 and stay. The step back is at most three bytes, so 40 stray continuation
    // bytes end at 28 rather than at nothing.
    const Case cases[] = {
        {std::string(31, 'a'), std::string(31, 'a')},
        {std::string(32, 'a'), std::string(31, 'a')},
        {std::string(200, 'a'), std::string(31, 'a')},
        {std::string(28, 'a') + hangul, std::string(28, 'a') + hangul},  // exactly 31
        {std::string(29, 'a') + hangul, std::string(29, 'a')},           // byte 31 mid-char
        {std::string(30, 'a') + hangul, std::string(30, 'a')},
        {std::string(30, 'a') + pound, std::string(30, 'a')},
        {std::string(29, 'a') + pound + "b", std::string(29, 'a') + pound},
        {std::string(28, 'a') + face, std::string(28, 'a')},
        {std::string(27, 'a') + face + "b", std::string(27, 'a') + face},
        {hangul + hangul + hangul + hangul + hangul + hangul + hangul + hangul + hangul + hangul +
             hangul,
         hangul + hangul + hangul + hangul + hangul + hangul + hangul + hangul + hangul +
             hangul},  // 33 bytes -> 30
        // Broken UTF-8: stray continuation bytes across the cut don't empty the name.
        {std::string(40, '\x80'), std::string(28, '\x80')},
        {"ab" + std::string(3, '\xFF') + std::string(40, 'c'),
         "ab" + std::string(3, '\xFF') + std::string(26, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraList list;
        // The name is put between the quotes as raw bytes, so a case must not contain a quote or a
        // backslash.
        ASSERT_TRUE(GetDevListInfo(oneCamera(R"("dev_name": ")" + c.name + "\""), list));
        ASSERT_EQ(list.count(), 1);
        // Decoding turns broken bytes into U+FFFD, so expected may hold some itself. That is why
        // the replacement characters are compared by count and not required to be absent.
        const QString expected = QString::fromStdString(c.expected);
        EXPECT_EQ(list.records[0].dev_name, expected);
        // A cut character would show as U+FFFD at the end.
        EXPECT_EQ(list.records[0].dev_name.count(QChar::ReplacementCharacter),
                  expected.count(QChar::ReplacementCharacter));
    }
}

// The 31-byte limit is for dev_name alone; 300 bytes pass through whole in the other four texts.
TEST_F(DevListReaderTest, OtherTextMembersAreNotCut) {
    const std::string longText(300, 'm');
    CameraList list;
    ASSERT_TRUE(GetDevListInfo(
        oneCamera(R"("model": ")" + longText + R"(", "psn": ")" + longText +
                  R"(", "lb_server_name": ")" + longText + R"(", "fw_ver": ")" + longText + "\""),
        list));
    ASSERT_EQ(list.count(), 1);
    const QString expected = QString::fromStdString(longText);
    EXPECT_EQ(list.records[0].model, expected);
    EXPECT_EQ(list.records[0].psn, expected);
    EXPECT_EQ(list.records[0].lb_server_name, expected);
    EXPECT_EQ(list.records[0].fw_ver, expected);
}
