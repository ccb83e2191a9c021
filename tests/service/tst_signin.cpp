/*
 * Follows a sign-in from the typed address to the stored session. The first tests take the pure
 * steps one at a time: address check, password digest, login form, and the reading of login,
 * forced sign-out and device replies. The SavedSignIn tests then write through the real settings
 * store in a temporary folder and read back into a CloudSession, looking at the bytes on disk as
 * well as at the values. The last one uses a local server to see whether a request leaves the
 * program at all.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "http/HttpHelpers.h"
#include "http/WHttpRequest.h"
#include "platform/ProtectData.h"
#include "service/CloudSession.h"
#include "service/DevListReader.h"
#include "service/ServiceRequest.h"
#include "service/SignIn.h"
#include "settings/RegistryStore.h"
#include "settings/Settings.h"

namespace {

// The table asks for exactly one @ that isn't first, a dot somewhere after it, no leading dot and
// no spaces. a.b@c fails because its only dot is before the @; a@.c passes, so the part between @
// and dot may be empty.
TEST(EmailCheck, AcceptsAndRefusesAsTheServiceExpects) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"a@b.c", true},    {"a@.c", true},     {"first.last@mail.example.org", true},
        {"", false},        {"@b.c", false},    {".a@b.c", false},
        {"a b@c.d", false}, {"a@b@c.d", false}, {"a@bc", false},
        {"a.b@c", false},   {"a@b.c ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidEmail(QString::fromLatin1(c.address)), c.valid) << c.address;
}

TEST(PasswordDigest, IsSha256InUpperCaseHexWhateverTheLength) {
    // The demo account's stored digest of "demo1234".
    EXPECT_EQ(PasswordDigest(QStringLiteral("demo1234")),
              "0EAD2060B65992DCA4769AF601A1B3A35EF38CFAD2C2C465BB160EA764157C5D");
    // One character, 32 characters and non-ASCII text must all give 64 hex digits, the same on
    // each call.
    for (const QString& p :
         {QStringLiteral("x"), QString(32, QLatin1Char('p')), QStringLiteral("\u00e9t\u00e9")}) {
        const QByteArray d = PasswordDigest(p);
        EXPECT_EQ(d.size(), 64);
        EXPECT_EQ(d, d.toUpper());
        EXPECT_EQ(d, PasswordDigest(p));
    }
}

TEST(TimeInterval, UsesTheZoneOffsetWithItsDaylightRuleAllYear) {
    EXPECT_EQ(TimeInterval(9 * 3600), 540);          // nine hours ahead, no DST
    // The argument is in seconds with the daylight hour already added: 3600 - 18000 is -14400, and
    // divided by 60 that is -240 minutes.
    EXPECT_EQ(TimeInterval(3600 - 5 * 3600), -240);  // five behind, zone with DST rules
    EXPECT_EQ(TimeInterval(-(3 * 3600 + 30 * 60)), -210);
    // Rounding down would give -1 here.
    EXPECT_EQ(TimeInterval(-59), 0);  // truncated toward zero
}

TEST(LoginForm, SendsTheDigestButTracesNoPassword) {
    const LoginForm f =
        BuildLoginForm("a+b@c.d", QStringLiteral("secret"), QStringLiteral("0a1b2c3d4e5f"), "my pc",
                       QStringLiteral("1.05"), -240);
    // Everything but letters and digits is escaped in the e-mail, even the dot. A bare + would be
    // read as a space by a form decoder, so a+b must go out as a%2Bb. The minus of the last number
    // stays as it is.
    EXPECT_EQ(f.body, "email=a%2Bb%40c%2Ed&passwd=" + PasswordDigest(QStringLiteral("secret")) +
                          "&mobile_uuid=0a1b2c3d4e5f&mobile_name=my%20pc"
                          "&mobile_os_type=win32_tamsorin&app_ver=1%2E05&time_interval=-240");
    // The traced copy leaves the password field out altogether, name included, instead of masking
    // it.
    EXPECT_FALSE(f.traced.contains("passwd"));
    EXPECT_FALSE(f.traced.contains(PasswordDigest(QStringLiteral("secret"))));
    EXPECT_FALSE(f.body.contains("logout_id"));

    const LoginForm forced = BuildLoginForm("a@c.d", QStringLiteral("s"), QStringLiteral("u"), "n",
                                            QStringLiteral("1.05"), 0, QByteArray("ab12"));
    // The id is optional, and given is not the same as filled: without the argument the field is
    // missing, while an empty id still sends logout_id= with nothing behind it.
    EXPECT_TRUE(forced.body.endsWith("&logout_id=ab12"));
    EXPECT_TRUE(forced.traced.endsWith("&logout_id=***")) << forced.traced.toStdString();
    EXPECT_TRUE(forced.traced.startsWith("email=***&mobile_uuid=***&"))
        << forced.traced.toStdString();
    const LoginForm empty = BuildLoginForm("a@c.d", QStringLiteral("s"), QStringLiteral("u"), "n",
                                           QStringLiteral("1.05"), 0, QByteArray());
    EXPECT_TRUE(empty.body.endsWith("&logout_id="));
}

TEST(MachineIdentity, HasTheShapeTheServiceStores) {
    // The values depend on the machine running the test, so only length and letter case can be
    // checked.
    const QString uuid = MobileUuid();
    ASSERT_EQ(uuid.size(), 12);
    EXPECT_EQ(uuid, uuid.toLower());
    const QByteArray name = MobileName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 15);
}

TEST(LoginReply, ReadsTheAccountAndItsHosts) {
    auto r = ParseLoginReply(R"({"user_token":"tok","was_server":"was.example","was_port":"8443",
        "gps_server":"gps.example","gps_port":"9443x"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->user_token, "tok");
    EXPECT_EQ(r->was_server, QStringLiteral("was.example"));
    EXPECT_EQ(r->was_port, 8443);
    // Looser than the camera list, where a port with trailing letters reads as 0.
    EXPECT_EQ(r->gps_port, 9443);  // leading digits

    EXPECT_FALSE(ParseLoginReply("not json"));
    EXPECT_FALSE(ParseLoginReply("[1,2]"));
    // null is valid JSON and gives a reply with empty fields, while an array is refused. A caller
    // must therefore check the token as well, not just that a reply came back.
    auto empty = ParseLoginReply("null");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->user_token.isEmpty());

    // Oversized texts are cut at 127 bytes; ports that are no port read as 0.
    auto big = ParseLoginReply("{\"user_token\":\"" + QByteArray(300, 't') +
                               "\",\"was_port\":\"99999\",\"gps_port\":8443}");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->user_token.size(), 127);
    // 99999 is above 65535, the highest port.
    EXPECT_EQ(big->was_port, 0);
    EXPECT_EQ(big->gps_port, 8443);  // a number where a string was expected still reads
}

TEST(LoginReply, ForcedSignOutIdAndLogoutAnswer) {
    // Of several sign-ins only the first id is taken.
    EXPECT_EQ(ParseLogoutId(R"({"logged in list":{"ids":[{"id":"d1"},{"id":"d2"}]}})"), "d1");
    // Valid JSON without the list gives a result that is present but empty; the HTML body below
    // gives no result at all.
    EXPECT_EQ(ParseLogoutId(R"({"other":1})"), QByteArray());
    EXPECT_FALSE(ParseLogoutId("<html>"));
    EXPECT_TRUE(IsLogoutIdReply("logout_id:anything"));
    // The marker counts only at the very start of the body, so JSON that merely contains it isn't
    // taken for this answer.
    EXPECT_FALSE(IsLogoutIdReply("{\"logout_id:\":1}"));
}

TEST(DeviceInfo, FillsOnlyTheFieldsOfADetailReply) {
    auto r = GetDevInfo(R"({"device info":{"psn":"P1","model":"T42R","active":"on",
        "dev_name":"Van","lb_server_name":"relay","lb_http_port":"8443","lb_rtmp_port":"443",
        "share_video":"on","share_audio":"off","share_dev_name":"on","fw_ver":"9","share_gps":"on"}})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->psn, QStringLiteral("P1"));
    EXPECT_EQ(r->active, 1);
    EXPECT_EQ(r->lb_http_port, 8443);
    EXPECT_EQ(r->lb_rtmp_port, 443);
    EXPECT_EQ(r->share_dev_name, 1);
    // The reply does carry fw_ver and share_gps, yet both stay at their defaults: this reader
    // doesn't take them over, unlike the camera list reader.
    EXPECT_TRUE(r->fw_ver.isEmpty());
    EXPECT_EQ(r->share_gps, 0);

    auto noRelay = GetDevInfo(R"({"device info":{"active":"On","lb_server_name":"",
        "lb_http_port":"8443","lb_rtmp_port":"443"}})");
    ASSERT_TRUE(noRelay);
    EXPECT_EQ(noRelay->active, 0);
    // Ports mean nothing without a relay host, so an empty server name sets both to 0 even though
    // the reply has them.
    EXPECT_EQ(noRelay->lb_http_port, 0);
    EXPECT_EQ(noRelay->lb_rtmp_port, 0);
    EXPECT_FALSE(GetDevInfo("{broken"));
}

// The saved sign-in lives in the registry store of a fresh data folder.
class SavedSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // A folder inside the temporary one: the key file goes beside the data folder.
        data_ = home_.filePath(QStringLiteral("data"));
        qputenv("TAMSORIN_HOME", data_.toUtf8());
        InitFolders(home_.path());
        LoadSettings();
    }

    // Returns the raw file, not values read through the settings code, so tests can see what
    // really lies on disk.
    QByteArray StoreFile() const {
        QFile f(RegistryStorePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir home_;
    QString data_;
};

TEST_F(SavedSignIn, KeepsPasswordAndTokenOnlyProtected) {
    // The last argument is the choice to remember the password. The token is known only after the
    // reply, so SaveSignInSuccess stores it in a second step.
    SaveSignInAttempt(QStringLiteral("demo@tamsorin.test"), QStringLiteral("Pa55word!"), true);
    LoginReply reply;
    reply.user_token = "token-0123456789abcdef";
    reply.was_server = QStringLiteral("was.example");
    reply.was_port = 8443;
    reply.gps_server = QStringLiteral("gps.example");
    reply.gps_port = 9443;
    SaveSignInSuccess(reply);

    const QByteArray disk = StoreFile();
    // An empty file would pass the checks below without proving anything.
    ASSERT_FALSE(disk.isEmpty());
    EXPECT_FALSE(disk.contains("Pa55word!"));
    EXPECT_FALSE(disk.contains("token-0123456789abcdef"));
    EXPECT_FALSE(disk.toBase64().contains(QByteArray("token-0123456789abcdef").toBase64()));

    // A new session, so what it holds afterwards can only have come from the store.
    CloudSession s;
    LoadSavedSignIn(s);
    EXPECT_EQ(s.email, "demo@tamsorin.test");
    EXPECT_EQ(s.password, QStringLiteral("Pa55word!"));
    EXPECT_EQ(s.user_token, "token-0123456789abcdef");
    EXPECT_TRUE(s.IsUsable());

    ClearSavedSignIn();
    // The session still holds the old token from the first load. Loading again has to overwrite it
    // with nothing, not just skip the missing value.
    LoadSavedSignIn(s);
    EXPECT_FALSE(s.IsUsable());
    EXPECT_TRUE(s.user_token.isEmpty());
    EXPECT_EQ(s.email, "demo@tamsorin.test");  // e-mail and password stay for the next time
    EXPECT_EQ(s.password, QStringLiteral("Pa55word!"));
}

TEST_F(SavedSignIn, UntickedSaveEmptiesThePassword) {
    SaveSignInAttempt(QStringLiteral("a@b.c"), QStringLiteral("first"), true);
    SaveSignInAttempt(QStringLiteral("a@b.c"), QStringLiteral("second"), false);
    CloudSession s;
    LoadSavedSignIn(s);
    // Neither password may remain: the second wasn't to be saved, and the first must not outlive
    // the unticked choice.
    EXPECT_TRUE(s.password.isEmpty());
}

TEST_F(SavedSignIn, ReadsPlainValuesOfAnEarlierVersionAndDropsUnreadableOnes) {
    // Both are written directly, past the saving code, to get unprotected values into the store.
    // Loading hands them over unchanged.
    WriteRegText(QStringLiteral("passwd"), QStringLiteral("plainpass"));
    WriteRegBinary(QStringLiteral("user_token"), "plaintoken");
    CloudSession s;
    LoadSavedSignIn(s);
    EXPECT_EQ(s.password, QStringLiteral("plainpass"));
    EXPECT_EQ(s.user_token, "plaintoken");

    // Protected under another key (another user, a lost key file): treated as absent.
    QTemporaryDir otherKey;
    const auto foreign = ProtectData("secret", otherKey.path());
    ASSERT_TRUE(foreign);
    WriteRegBinary(QStringLiteral("user_token"), foreign->toLatin1());
    LoadSavedSignIn(s);
    // The session held plaintoken before this load, so an empty token shows that the unreadable
    // value cleared it.
    EXPECT_TRUE(s.user_token.isEmpty());

    // The next attempt rewrites the password protected.
    SaveSignInAttempt(QStringLiteral("a@b.c"), QStringLiteral("plainpass"), true);
    EXPECT_FALSE(StoreFile().contains("plainpass"));
}

TEST_F(SavedSignIn, ValuesUnderTheKeyBesideTheDataAreSealedAgainAndThatKeyRemoved) {
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // no secret service: the key file apart
    // As earlier versions saved them: under protect.key in the data folder.
    WriteRegText(QStringLiteral("email"), QStringLiteral("a@b.c"));
    // Protecting with data_ as the folder creates protect.key there, which the check on oldKey
    // confirms before anything is loaded.
    const auto oldPassword = ProtectData("Pa55word!", data_);
    const auto oldToken = ProtectData("token-1", data_);
    ASSERT_TRUE(oldPassword && oldToken);
    WriteRegBinary(QStringLiteral("passwd"), oldPassword->toLatin1());
    WriteRegBinary(QStringLiteral("user_token"), oldToken->toLatin1());
    const QString oldKey = data_ + QStringLiteral("/protect.key");
    ASSERT_TRUE(QFile::exists(oldKey));

    // The first run reads with the old key, seals the values again and removes that key. The
    // second finds the key gone, so it succeeds only if the new values were stored properly.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        CloudSession s;
        LoadSavedSignIn(s);
        EXPECT_EQ(s.password, QStringLiteral("Pa55word!"));
        EXPECT_EQ(s.user_token, "token-1");
        EXPECT_FALSE(QFile::exists(oldKey));
        // The old sealed texts must go as well as the key, so the store is searched for both of
        // them.
        EXPECT_FALSE(StoreFile().contains(oldPassword->toLatin1()));
        EXPECT_FALSE(StoreFile().contains(oldToken->toLatin1()));
    }
    if (!bus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

TEST_F(SavedSignIn, ServiceRequestsGoToHttpsAddressesOnly) {
    // Listens on this machine so that a connection made in spite of the refusal would be noticed.
    // The return value alone wouldn't show that.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString port = QString::number(server.serverPort());
    WHttpRequest channel;
    ASSERT_TRUE(WHttpInitChannel(channel, 4096, 65536));
    // arg() fills the lowest numbered marker, so %1 takes the port and the %40 in the first
    // address is left alone. The list covers plain http, the same in capitals, another scheme and
    // an address with none.
    const QString refused[] = {
        QStringLiteral("http://127.0.0.1:%1/app/device_list.php?email=a%40b&user_token=T0KEN"),
        QStringLiteral("HTTP://127.0.0.1:%1/app/x.php?user_token=T0KEN"),
        QStringLiteral("ftp://127.0.0.1:%1/x?user_token=T0KEN"),
        QStringLiteral("//127.0.0.1:%1/x?user_token=T0KEN"),
    };
    for (const QString& url : refused) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(StartServiceRequest(channel, nullptr, url.arg(port), "passwd=P4SS"),
                  ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
        // Waits 200 ms for each address, as a connection could arrive after the call has returned.
        EXPECT_FALSE(server.waitForNewConnection(200)) << "a refused address was connected to";
    }
    QFile trace(App().tracePath);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray text = trace.readAll();
    // One line for each of the four refused addresses, none of which may carry the token from the
    // query.
    EXPECT_EQ(text.count("Refused a service address that is not https"), 4);
    EXPECT_FALSE(text.contains("T0KEN"));

    // An https address is tried (and fails here, the server speaking no TLS).
    EXPECT_EQ(StartServiceRequest(channel, nullptr,
                                  QStringLiteral("https://127.0.0.1:%1/app/x.php").arg(port)),
              0u);
    // Zero above says only that the request was started. The connection arriving here proves that
    // the earlier refusals came from the scheme and not from a channel that couldn't send.
    EXPECT_TRUE(server.waitForNewConnection(10000));
    WHttpFree(channel);
}

}  // namespace
