/*
 * Sends form posts through the shared HttpMain and compares the status, error, body and records
 * that come back with what each scenario should give. One simulator serves the whole suite, so its
 * state carries over from test to test, and a test that needs a token signs in for itself. Faults
 * are queued over the control port and must be in place before the request they are meant to hit.
 * The last test leaves HttpMain aside: it runs the sign-in tool as a separate process and reads
 * back what that saved.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QProcess>

#include "SimFixture.h"
#include "http/WHttpRequest.h"
#include "platform/WinMessage.h"
#include "service/CloudSession.h"
#include "service/SignIn.h"

// The request engine against the cloud service simulator over TLS: the requests the viewer
// makes, the statuses it judges, and the faults the service can show.
namespace {

using Reply = SimReply;

CloudSim* sim = nullptr;

class EngineAgainstSimulator : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartSuiteSim(sim)); }
    static void TearDownTestSuite() { StopSuiteSim(sim); }

    // One request on HttpMain, waited for.
    Reply Request(const QString& url, const QByteArray& form = {}) {
        // Checked with EXPECT because a fatal ASSERT can't be used in a function that returns a
        // value; after a failure the caller still gets the reply and goes on.
        const Reply r = SimCall(HttpMain, url, form);
        EXPECT_TRUE(r.finished) << "no reply from " << url.toStdString();
        return r;
    }

    // Queues one reply rule for a later request to the endpoint it names. The ASSERT leaves only
    // this helper, so a refused rule fails the test but doesn't stop it.
    void Fault(const QByteArray& json) {
        const Reply r = Request(sim->ControlUrl() + QStringLiteral("/control/next"), json);
        ASSERT_EQ(r.status, 200u) << r.body.constData();
    }

    // The form the service compares passwords in: SHA-256 as 64 upper-case hex digits.
    static QByteArray Digest(const QByteArray& password) {
        return QCryptographicHash::hash(password, QCryptographicHash::Sha256).toHex().toUpper();
    }

    // Signs the demo account in as the device uuid and returns its token. The form is
    // percent-encoded by hand (%40 is @, %2E is a dot). A body that isn't JSON, or has no
    // user_token, gives an empty array.
    QByteArray SignIn(const QByteArray& uuid) {
        const Reply r = Request(sim->Url("account") + QStringLiteral("/app/user_login.php"),
                                "email=demo%40tamsorin%2Etest&passwd=" + Digest("demo1234") +
                                    "&mobile_uuid=" + uuid + "&mobile_name=test");
        EXPECT_EQ(r.status, 200u) << r.body.constData();
        return QJsonDocument::fromJson(r.body).object().value("user_token").toString().toUtf8();
    }
};

TEST_F(EngineAgainstSimulator, SignInThenCameraListWithTheToken) {
    const QByteArray token = SignIn("AA11");
    ASSERT_FALSE(token.isEmpty());
    const Reply list = Request(sim->Url("was") + QStringLiteral("/app/device_list.php"),
                               "email=demo%40tamsorin%2Etest&user_token=" + token);
    EXPECT_EQ(list.error, 0);
    ASSERT_EQ(list.status, 200u);
    const QJsonObject root = QJsonDocument::fromJson(list.body).object();
    // A missing key or a wrong type turns into an empty array here, so a malformed body shows as
    // size 0 instead of 3.
    EXPECT_EQ(root.value("device list").toObject().value("info").toArray().size(), 3);
    // Zero-terminated, as callers parse it in place.
    EXPECT_EQ(HttpMain.replyBuffer.get()[HttpMain.replyLength], '\0');
}

TEST_F(EngineAgainstSimulator, StatusesAreTheResult) {
    const QByteArray token = SignIn("AA11");
    // Another device signing in takes over: 406 with the signed-in list.
    const Reply other = Request(sim->Url("account") + QStringLiteral("/app/user_login.php"),
                                "email=demo%40tamsorin%2Etest&passwd=" + Digest("demo1234") +
                                    "&mobile_uuid=BB22&mobile_name=other");
    // Depends on the sign-in as AA11 above: the conflict arises because BB22 is a different device
    // on the same account.
    EXPECT_EQ(other.status, 406u);
    EXPECT_TRUE(other.body.contains("logged in list"));
    // A wrong token is refused.
    const Reply refused = Request(sim->Url("was") + QStringLiteral("/app/device_list.php"),
                                  "email=demo%40tamsorin%2Etest&user_token=nottheone");
    EXPECT_EQ(refused.status, 401u);
    // An HTTP refusal is still a completed exchange: it shows in status, while error stays 0.
    EXPECT_EQ(refused.error, 0);
    // Maintenance, injected.
    Fault(R"({"endpoint": "/app/device_list.php", "status": 503, "body": ""})");
    const Reply maintenance = Request(sim->Url("was") + QStringLiteral("/app/device_list.php"),
                                      "email=demo%40tamsorin%2Etest&user_token=" + token);
    EXPECT_EQ(maintenance.status, 503u);
}

TEST_F(EngineAgainstSimulator, ChunkedRecordsArriveOneByOne) {
    const QByteArray token = SignIn("AA11");
    Fault(R"({"endpoint": "/app/device_list.php", "chunked_records": ["first", "second", "third"],
              "record_delay_ms": 30})");
    const Reply r = Request(sim->Url("was") + QStringLiteral("/app/device_list.php"),
                            "email=demo%40tamsorin%2Etest&user_token=" + token);
    EXPECT_EQ(r.status, 200u);
    // Compares boundaries as well as order: "firstsecond" arriving as one record would fail even
    // though the bytes are the same.
    EXPECT_EQ(r.records, (QList<QByteArray>{"first", "second", "third"}));
}

TEST_F(EngineAgainstSimulator, DroppedConnectionAndRefusedCertificatesGiveNoStatus) {
    Fault(R"({"endpoint": "/app/gps_list.php", "drop": true})");
    const Reply dropped = Request(sim->Url("gps") + QStringLiteral("/app/gps_list.php"),
                                  "email=demo%40tamsorin%2Etest&user_token=x");
    // Status 0 means no HTTP reply was received; Request still requires the call itself to finish.
    EXPECT_EQ(dropped.status, 0u);
    // Both hosts must fail while the TLS connection is being set up, before any form is sent, so
    // the body "a=b" is arbitrary.
    for (const char* role : {"wrong_host", "untrusted"}) {
        const Reply r = Request(sim->Url(role) + QStringLiteral("/app/device_list.php"), "a=b");
        EXPECT_EQ(r.status, 0u) << role;
        EXPECT_NE(r.error, 0) << role;
    }
}

// tamsorin-signin takes the password on standard input only: arguments are public to every user
// of the machine.
TEST_F(EngineAgainstSimulator, SignInToolTakesThePasswordOnStandardInputOnly) {
    // Exit code 0 is a saved sign-in, 1 a password the service refused, 2 wrong usage. The first
    // case also supplies the right password on standard input, so its 2 can only come from the
    // extra argument. The last three must all yield "demo1234", whether the line ends in LF, CR LF
    // or nothing.
    const struct {
        const char* name;
        QStringList args;
        QByteArray input;
        int exitCode;
    } cases[] = {
        {"password as an argument",
         {QStringLiteral("demo@tamsorin.test"), QStringLiteral("demo1234")},
         "demo1234\n",
         2},
        {"no password", {QStringLiteral("demo@tamsorin.test")}, "", 2},
        {"wrong password", {QStringLiteral("demo@tamsorin.test")}, "wrong99\n", 1},
        {"password line", {QStringLiteral("demo@tamsorin.test")}, "demo1234\n", 0},
        {"password line with CR", {QStringLiteral("demo@tamsorin.test")}, "demo1234\r\n", 0},
        {"password without line end", {QStringLiteral("demo@tamsorin.test")}, "demo1234", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a sign-in saved by an earlier case or run could pass for this one's
        // result.
        ClearSavedSignIn();
        QProcess tool;
        tool.start(QStringLiteral(TAMSORIN_SIGNIN_TOOL), c.args);
        ASSERT_TRUE(tool.waitForStarted());
        tool.write(c.input);
        // Gives the tool end of file once the input is written; the cases with no line end or no
        // input at all would otherwise leave it waiting for more.
        tool.closeWriteChannel();
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), c.exitCode) << tool.readAllStandardError().toStdString();
        CloudSession saved;
        LoadSavedSignIn(saved);
        // Checks both directions: success must leave a token behind, and a failed run must leave
        // none.
        EXPECT_EQ(!saved.user_token.isEmpty(), c.exitCode == 0);
    }
}

}  // namespace
