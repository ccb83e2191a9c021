/*
 * The HTTP channel is driven from WHttpOpen to WHttpClose against nginx and the fixture server,
 * over real TLS. Servers starts both on first use and keeps them for the run; HttpTest gives each
 * test a fresh channel and a Receiver. A request reports by messages: progress, then records, then
 * one final notification, in which Receiver copies what the tests need and closes the channel.
 * Nothing arrives unless events are handled, so the tests wait through waitUntil or pumpFor, and
 * some hold events back on purpose to catch messages still in the queue.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestServers.h"
#include "http/WHttpRequest.h"
#include "platform/WinMessage.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

// Servers and settings shared by the tests of one run; started on first use.
class Servers {
public:
    static Servers& get() {
        static Servers servers;
        return servers;
    }

    // Makes the certificates once per run. The flag stays false after a failure, so the next test
    // tries again and reports the reason itself.
    bool ready(QString* error) {
        if (!folder_.isValid())
            return false;
        if (!certsMade_) {
            certsMade_ = certs.make(folder_.path(), error);
            if (!certsMade_)
                return false;
            // Settings and trace are pointed into the temporary folder, so the tests change no
            // real configuration and can read the trace back.
            App().settingsPath = folder_.path() + "/setup.ini";
            App().tracePath = folder_.path() + "/trace.txt";
        }
        return true;
    }

    NginxServer* nginx(QString* error) {
        if (!ready(error))
            return nullptr;
        if (!nginx_) {
            QDir(folder_.path()).mkpath("nginx");
            // The server is kept after a successful start; a failed one is dropped here, and the
            // next caller gets a new attempt with its own error text.
            auto n = std::make_unique<NginxServer>();
            if (!n->start(folder_.path() + "/nginx", certs, error))
                return nullptr;
            nginx_ = std::move(n);
        }
        return nginx_.get();
    }

    FixtureServer* fixture(QString* error) {
        if (!ready(error))
            return nullptr;
        if (!fixture_) {
            auto f = std::make_unique<FixtureServer>();
            // Port 0 lets the script choose, and fixtureUrl reads the result from the object.
            if (!f->start(certs.serverCert, certs.serverKey, 0, error))
                return nullptr;
            fixture_ = std::move(f);
        }
        return fixture_.get();
    }

    QString path(const QString& name) const { return folder_.path() + u'/' + name; }

    void stop() {
        nginx_.reset();
        fixture_.reset();
    }

    TestCertificates certs;

private:
    // Declared before the servers, so it is destroyed after them and the folder is not removed
    // under a running nginx.
    QTemporaryDir folder_;
    bool certsMade_ = false;
    std::unique_ptr<NginxServer> nginx_;
    std::unique_ptr<FixtureServer> fixture_;
};

// Ends the servers inside RUN_ALL_TESTS, while main's QCoreApplication still exists. Left to the
// static Servers object, they would be stopped after main has returned.
class StopServers : public ::testing::Environment {
public:
    void TearDown() override { Servers::get().stop(); }
};
// The initializer does the work: it registers the environment before main runs. googletest owns
// the object and deletes it, so this pointer must not.
const auto* const stopServers = ::testing::AddGlobalTestEnvironment(new StopServers);

// A copy of what the channel held when its final notification came, taken because the close resets
// parts of the channel. The channel pointer is for comparing, not for reading the reply later.
struct Final {
    const WHttpRequest* channel = nullptr;
    WPARAM error = 0;
    uint32_t status = 0;
    QByteArray reply;
    int32_t replyLength = 0;
    bool terminated = false;
};

// A window that follows the calling convention: takes records, reads the reply and closes.
class Receiver : public MessageWindow<QObject> {
public:
    std::vector<Final> finals;
    std::vector<WHttpResult> records;
    // Pairs of kind and value: kind 1 brings the announced length of the body, kind 2 the bytes of
    // one read.
    std::vector<std::pair<WPARAM, LPARAM>> progress;
    std::string order;  // 'p' progress, 'r' record, 'f' final
    // Turned off for huge replies, which would otherwise be held twice.
    bool keepReply = true;
    // Runs before the channel is closed, so the reply buffer can still be examined in place.
    std::function<void(WHttpRequest&)> onFinal;
    std::function<void(WPARAM, LPARAM)> onProgress;

    // Adds up the reads alone; counting the announced length too would double the sum.
    qint64 progressTotal() const {
        qint64 sum = 0;
        for (auto [w, l] : progress)
            sum += w == 2 ? l : 0;
        return sum;
    }
    int progressCount(WPARAM kind) const {
        int n = 0;
        for (auto [w, l] : progress)
            n += w == kind;
        return n;
    }

protected:
    // WM_HTTP_RESULT comes in two forms. With wParam -1 it carries one record; with another value
    // it is the final notification, whose wParam is the error and whose lParam is the channel.
    LRESULT OnMessage(Message& m) override {
        if (m.msg == WM_HTTP_PROGRESS) {
            progress.emplace_back(m.wParam, m.lParam);
            order += 'p';
            if (onProgress)
                onProgress(m.wParam, m.lParam);
        } else if (m.msg == WM_HTTP_RESULT && m.wParam == -1) {
            auto record = m.take<WHttpResult>();
            EXPECT_TRUE(record);
            // EXPECT_TRUE reports a missing record but goes on, so the pointer is tested again
            // before it is used.
            if (record)
                records.push_back(*record);
            order += 'r';
        } else if (m.msg == WM_HTTP_RESULT) {
            auto& ch = *reinterpret_cast<WHttpRequest*>(m.lParam);
            Final f;
            f.channel = &ch;
            f.error = m.wParam;
            f.status = ch.status;
            f.replyLength = ch.replyLength;
            // Looks at the byte just behind the reply, which has to be zero for callers that read
            // the buffer as a C string.
            f.terminated = ch.replyBuffer && ch.replyBuffer.get()[ch.replyLength] == '\0';
            if (keepReply)
                f.reply = QByteArray(ch.replyBuffer.get(), ch.replyLength);
            if (onFinal)
                onFinal(ch);
            WHttpClose(&ch);
            // Added after the close, so a test that sees the list grow knows that the channel is
            // closed and can start its next request.
            finals.push_back(std::move(f));
            order += 'f';
        }
        return 0;
    }
};

// Handles events between looks at the condition, since the messages are delivered on this thread.
// The last round of events and the second look give a reply that came just at the deadline its
// chance.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
    return done();
}

// The condition is never met, so this runs for the full time. It is used to show that something
// does not arrive.
void pumpFor(int ms) {
    waitUntil([] { return false; }, ms);
}

// Lets a short request finish while no events are handled, so its messages wait in the queue.
void waitForWorkerWithoutEvents(const WHttpRequest& ch) {
    // The worker sets the status from its own thread, so the loop reads it through volatile to
    // load it afresh each time. Handling events here would deliver the messages the callers want
    // left in the queue.
    QDeadlineTimer deadline(10000);
    while (reinterpret_cast<const volatile uint32_t&>(ch.status) == 0 && !deadline.hasExpired())
        QThread::msleep(5);
    QThread::msleep(500);  // the body and the final message follow the headers at once
}

// Changes last beyond the test that makes them, because the settings file is shared; SetUp puts
// back the two values that tests change.
void setService(const char* key, const QString& value) {
    WriteProfileString("service", key, value, App().settingsPath);
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(Servers::get().ready(&error)) << error.toStdString();
        setService("ca_file", Servers::get().certs.caFile);
        setService("http_timeout_ms", "20000");
        // The small reply buffer of 65536 bytes is deliberate: larger bodies force it to grow, and
        // the streaming test checks that it did not.
        ASSERT_TRUE(WHttpInitChannel(channel, 4096, 65536));
        channel.notifyWindow = &receiver;
        channel.progressMessage = WM_HTTP_PROGRESS;
    }
    // Closes before the members go, then handles events briefly so that leftovers are dealt with
    // while the receiver still exists.
    void TearDown() override {
        WHttpClose(&channel);
        pumpFor(10);
    }

    NginxServer& nginx() {
        QString error;
        NginxServer* n = Servers::get().nginx(&error);
        if (!n) {
            ADD_FAILURE() << error.toStdString();
            static NginxServer none;  // port 0: the test's requests fail instead of crashing
            return none;
        }
        return *n;
    }
    QString nginxUrl(const QString& path) {
        // The path is put in last, and that order matters: a path such as
        // /echo/app/x.php?psn=P%201 contains %20, which a later arg() call would take for a
        // placeholder.
        return QStringLiteral("https://127.0.0.1:%1%2").arg(nginx().trustedPort).arg(path);
    }
    QString fixtureUrl(const QString& path) {
        QString error;
        FixtureServer* f = Servers::get().fixture(&error);
        if (!f) {
            ADD_FAILURE() << error.toStdString();
            // The empty URL makes WHttpOpen refuse the request, so the test fails without waiting
            // for a reply.
            return {};
        }
        return QStringLiteral("https://localhost:%1%2").arg(f->port).arg(path);
    }
    // The form and its zero byte must fit into formBody, which the short forms of these tests do.
    // A length above 0 is what turns the request into a POST.
    void setForm(const QByteArray& form) {
        std::memcpy(channel.formBody, form.constData(), form.size());
        channel.formBody[form.size()] = '\0';
        channel.formLength = static_cast<int>(form.size());
    }
    // Starts a request and waits for its final notification.
    Final fetch(const QString& url, int timeoutMs = 60000) {
        // Counting from the present size lets one test fetch several times without clearing the
        // list.
        const size_t before = receiver.finals.size();
        // A fatal assertion can't be used in a function that returns a value, so failures are
        // recorded and an empty Final goes back after a time-out.
        EXPECT_EQ(WHttpOpen(&channel, url), 0u);
        EXPECT_TRUE(waitUntil([&] { return receiver.finals.size() > before; }, timeoutMs))
            << "no reply from " << url.toStdString();
        return receiver.finals.size() > before ? receiver.finals.back() : Final{};
    }

    // Declared before the channel, so the channel is destroyed first and its window is still
    // there.
    Receiver receiver;
    WHttpRequest channel;
};

// A missing file reads as empty, so callers check the size or the content as well.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// ---- Calling convention -------------------------------------------------------------------

TEST_F(HttpTest, OpenRefusesWhatItCannotStart) {
    WHttpRequest unset;  // never set up: no reply buffer
    EXPECT_EQ(WHttpOpen(nullptr, "https://127.0.0.1/x"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WHttpOpen(&channel, QString()), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WHttpOpen(&unset, "https://127.0.0.1/x"), ERROR_INVALID_PARAMETER);
    // One byte beyond the largest form is refused before the URL matters; the length is set back
    // below so that the last two refusals come from the URL.
    channel.formLength = kFormBodySize + 1;
    EXPECT_EQ(WHttpOpen(&channel, "https://127.0.0.1/x"), ERROR_INVALID_PARAMETER);
    channel.formLength = 0;
    EXPECT_EQ(WHttpOpen(&channel, "gopher://127.0.0.1/x"), ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    EXPECT_EQ(WHttpOpen(&channel, "https://127.0.0.1:99999/x"), ERROR_WINHTTP_INVALID_URL);
    // A refusal is told by the return value alone. The wait gives a wrongly posted message time to
    // show up.
    pumpFor(200);
    EXPECT_TRUE(receiver.order.empty()) << "a refused request must post nothing";
}

TEST_F(HttpTest, FormLengthChoosesGetOrPostAndTheBodyGoesOutAsAForm) {
    struct Step {
        const char* form;  // nullptr: the caller sets no form after the previous close
        const char* method;
        const char* type;
        const char* body;
    };
    const Step steps[] = {
        {"", "GET", "", ""},
        {"email=a%40b.example&passwd=5E88&mobile_uuid=00%3A11", "POST",
         "application/x-www-form-urlencoded",
         "email=a%40b.example&passwd=5E88&mobile_uuid=00%3A11"},
        {nullptr, "GET", "", ""},  // the close cleared the form length
    };
    const QString url = nginxUrl("/echo/app/x.php?psn=P%201&a=b");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.form ? s.form : "(no form)");
        // A null form differs from an empty one: the empty one sets the length to 0 itself, the
        // null one relies on what the previous close left. A form that survived the close would
        // turn the third request into a second POST.
        if (s.form)
            setForm(s.form);
        const Final f = fetch(url);
        EXPECT_EQ(f.error, 0);
        EXPECT_EQ(f.status, 200u);
        // The echo returns the method, type, agent, target and body that nginx saw. The target has
        // to come back with P%201 as written, neither decoded nor escaped twice.
        const QByteArray expected = QByteArray("method=") + s.method + "\ntype=" + s.type +
                                    "\nagent=Tamsorin C win32\nuri=/echo/app/x.php?psn=P%201&a=b" +
                                    "\nbody=" + s.body;
        EXPECT_EQ(f.reply.toStdString(), expected.toStdString());
        // The form is cleared by the close inside the receiver, which has already happened when
        // fetch returns.
        EXPECT_EQ(channel.formLength, 0);
        EXPECT_EQ(channel.formBody[0], '\0');
    }
}

// ---- Reply body ---------------------------------------------------------------------------

TEST_F(HttpTest, FileArrivesWholeWithContentLengthAndReadProgress) {
    // 307207 bytes do not fit the 65536-byte buffer, so it has to grow, and the odd 7 bytes leave
    // the last pattern word incomplete.
    const qint64 size = 300 * 1024 + 7;
    ASSERT_TRUE(WritePatternFile(nginx().wwwFolder() + "/small.bin", size));
    const Final f = fetch(nginxUrl("/small.bin"));
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.status, 200u);
    // Fatal, because the pattern check below reads size bytes from the reply.
    ASSERT_EQ(f.replyLength, size);
    EXPECT_TRUE(f.terminated);
    EXPECT_EQ(FirstPatternMismatch(f.reply.constData(), size), -1);
    ASSERT_GE(receiver.progress.size(), 2u);
    // The announced length comes first and once; the reads after it add up to the same number,
    // which is what lets a progress bar end at its full width.
    EXPECT_EQ(receiver.progress.front(), (std::pair<WPARAM, LPARAM>(1, size)));
    EXPECT_EQ(receiver.progressCount(1), 1);
    EXPECT_EQ(receiver.progressTotal(), size);
    EXPECT_EQ(receiver.order.back(), 'f');
}

TEST_F(HttpTest, BodyFarLargerThanTheBufferArrivesWholeAndTerminated) {
    const qint64 size = 200LL * 1024 * 1024 + 3;
    const QString file = nginx().wwwFolder() + "/big.bin";
    ASSERT_TRUE(WritePatternFile(file, size));
    // A progress message of 0 means that none is wanted.
    channel.progressMessage = 0;
    receiver.keepReply = false;  // checked in place: one copy of 200 MB is enough
    // Starts at -2, which is neither a match (-1) nor an offset, so a callback that is not run
    // can't pass for a good body.
    qint64 mismatch = -2;
    receiver.onFinal = [&](WHttpRequest& ch) {
        EXPECT_GE(ch.replyCapacity, ch.replyLength);
        mismatch = FirstPatternMismatch(ch.replyBuffer.get(), ch.replyLength);
    };
    const Final f = fetch(nginxUrl("/big.bin"), 120000);
    // Removed before the checks so that a failing one does not leave 200 MB on the disk for the
    // rest of the run.
    QFile::remove(file);
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.status, 200u);
    EXPECT_EQ(f.replyLength, size);
    EXPECT_TRUE(f.terminated);
    EXPECT_EQ(mismatch, -1);
    EXPECT_TRUE(receiver.progress.empty()) << "no progress message was asked for";
    // The grown buffer stays with the channel for its next request.
    EXPECT_GE(channel.replyCapacity, size);
}

// The peak resident size of this process, in bytes (0 when it can't be read).
qint64 PeakResident() {
    // Takes the VmHWM line, which gives the peak in kB: a line with 12345 kB returns 12345 * 1024
    // = 12641280.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// A server can send or announce any length: the service channels give up at their limit with the
// out-of-memory error instead of growing towards it, and the process stays small.
TEST_F(HttpTest, ServiceChannelsRefuseAReplyOverTheirLimit) {
    // The peak counts from here: earlier tests in this process may have held far more.
    {
        // Writing 5 to clear_refs makes the kernel start the peak again from the present size. The
        // block ends here so that the file is closed and the write has really gone out before
        // anything is measured.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1)
            << "can't reset the peak resident size";
    }
    // Sets up the three shared channels, which are freed again at the end of the test. The
    // transfer channel has a limit of 0 and is left out of the refusals below.
    ASSERT_TRUE(WHttpInit());
    EXPECT_EQ(HttpMain.replyLimit, kServiceReplyLimit);
    EXPECT_EQ(HttpMap.replyLimit, kServiceReplyLimit);
    EXPECT_EQ(HttpTransfer.replyLimit, 0);
    const QString gib = QString::number(1LL << 30);
    // Sending and announcing are separate cases because they are refused at different moments: an
    // announced length can be turned down before the body comes, an unannounced body just while it
    // is read. The last two rows put the border between exactly the limit and one byte more. The
    // length is compared where no error is expected.
    const struct {
        const char* name;
        WHttpRequest* channel;
        QString path;
        uint32_t error;
        qint64 length;
    } cases[] = {
        {"main, 1 GiB sent", &HttpMain, "/huge/" + gib, ERROR_NOT_ENOUGH_MEMORY, 0},
        {"main, 1 GiB announced", &HttpMain, "/huge/" + gib + "?length=1", ERROR_NOT_ENOUGH_MEMORY,
         0},
        {"map, 1 GiB sent", &HttpMap, "/huge/" + gib, ERROR_NOT_ENOUGH_MEMORY, 0},
        {"main, just at the limit", &HttpMain, QStringLiteral("/huge/%1").arg(kServiceReplyLimit),
         0, kServiceReplyLimit},
        {"main, one byte over", &HttpMain, QStringLiteral("/huge/%1").arg(kServiceReplyLimit + 1),
         ERROR_NOT_ENOUGH_MEMORY, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that finals[0] belongs to this case.
        receiver.finals.clear();
        receiver.keepReply = false;
        c.channel->notifyWindow = &receiver;
        ASSERT_EQ(WHttpOpen(c.channel, fixtureUrl(c.path)), 0u);
        ASSERT_TRUE(waitUntil([&] { return !receiver.finals.empty(); }, 120000));
        EXPECT_EQ(receiver.finals[0].error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(receiver.finals[0].replyLength, c.length);
        }
    }
    // The limit, one reply buffer of it and the libraries: far below what a gigabyte would take.
    const qint64 peak = PeakResident();
    // A peak that could not be read is 0 and would slip under the upper bound, so it is ruled out
    // first.
    EXPECT_GT(peak, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow and the quarantine of freed blocks count here too.
    EXPECT_LT(peak, 100LL << 20) << "peak resident size " << (peak >> 20) << " MiB";
#endif
    std::printf("peak resident size %lld MiB\n", static_cast<long long>(peak >> 20));
    for (WHttpRequest* ch : {&HttpMain, &HttpTransfer, &HttpMap})
        WHttpFree(*ch);
}

TEST_F(HttpTest, StatusCodesReachTheCallerWithTheirBody) {
    // An HTTP error status is no transport failure: the error stays 0 and the body is kept, so
    // callers have to look at both values.
    for (int code : {200, 400, 401, 404, 500, 503}) {
        SCOPED_TRACE(code);
        const Final f = fetch(fixtureUrl(QStringLiteral("/status/%1").arg(code)));
        EXPECT_EQ(f.error, 0);
        EXPECT_EQ(f.status, static_cast<uint32_t>(code));
        EXPECT_EQ(f.reply.toStdString(), "{\"status\": " + std::to_string(code) + "}");
    }
    // The redirect is followed inside the channel; the caller sees the status and body of the last
    // reply.
    const Final redirected = fetch(fixtureUrl("/redirect"));
    EXPECT_EQ(redirected.status, 200u);
    EXPECT_EQ(redirected.reply.toStdString(), "{\"status\": 200}");
}

TEST_F(HttpTest, ReplyWithoutContentLengthStillReportsEachRead) {
    const Final f = fetch(fixtureUrl("/nolength/20000"));
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.status, 200u);
    EXPECT_EQ(f.reply, ServerPattern(20000));
    // Without a length there is nothing to announce, so a caller that waits for kind 1 before it
    // shows progress would show none here.
    EXPECT_EQ(receiver.progressCount(1), 0);
    EXPECT_GE(receiver.progressCount(2), 2);
    EXPECT_EQ(receiver.progressTotal(), 20000);
}

// ---- Record mode --------------------------------------------------------------------------

TEST_F(HttpTest, ChunkedRepliesAreSplitIntoRecords) {
    struct Case {
        const char* name;
        std::vector<std::string> records;
        std::string rest;
    };
    // The closing size line of a record reply is not a record, so "0\r\n" is what remains in the
    // buffer. A chunked reply that holds no records stays there whole.
    const Case cases[] = {
        {"five", {"abcde"}, "0\r\n"},
        {"three", {"abc", "defg", "hi"}, "0\r\n"},
        {"split", {"0123456789"}, "0\r\n"},
        {"notrecords", {}, "<html>not records</html>\r\n<p>still not</p>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver.records.clear();
        receiver.order.clear();
        const Final f = fetch(fixtureUrl(QStringLiteral("/chunked/%1").arg(c.name)));
        EXPECT_EQ(f.error, 0);
        EXPECT_EQ(f.status, 200u);
        std::vector<std::string> got;
        for (const WHttpResult& r : receiver.records) {
            got.push_back(r.data.toStdString());
            // Length and data are separate fields of a record and have to agree.
            EXPECT_EQ(r.length, r.data.size());
            EXPECT_EQ(r.status, 200u);
        }
        EXPECT_EQ(got, c.records);
        EXPECT_EQ(f.reply.toStdString(), c.rest);
        EXPECT_TRUE(f.terminated);
        // A caller can therefore treat the final notification as the end of the list.
        EXPECT_EQ(receiver.order.back(), 'f') << "records come before the final notification";
    }
}

// ---- Failures -----------------------------------------------------------------------------

TEST_F(HttpTest, NoResponseHeadersGiveStatusZeroWithoutError) {
    // One second replaces the 20 seconds from SetUp. With the longer limit still in force the
    // delayed reply would run past the 5-second bound below.
    setService("http_timeout_ms", "1000");
    for (const char* path : {"/delay/6000", "/drop"}) {
        SCOPED_TRACE(path);
        QElapsedTimer clock;
        clock.start();
        const Final f = fetch(fixtureUrl(path));
        // The caller recognizes this failure by status 0, not by the error, which stays 0 as well.
        EXPECT_EQ(f.error, 0);
        EXPECT_EQ(f.status, 0u);
        EXPECT_EQ(f.replyLength, 0);
        EXPECT_LT(clock.elapsed(), 5000) << "the time-out setting was not applied";
    }
}

TEST_F(HttpTest, FailuresAfterTheHeadersKeepStatusAndCarryAnError) {
    setService("http_timeout_ms", "1000");
    struct Case {
        const char* path;
        WPARAM error;
        QByteArray received;
    };
    // The first server stops sending after ten bytes, the second cuts the connection after 1000.
    // In both cases the bytes that came are delivered, so a status of 200 alone does not mean a
    // complete body.
    const Case cases[] = {
        {"/stall-body", ERROR_WINHTTP_TIMEOUT, QByteArray(10, 'x')},
        {"/drop-mid", ERROR_WINHTTP_CONNECTION_ERROR, ServerPattern(1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Final f = fetch(fixtureUrl(c.path));
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.status, 200u);
        EXPECT_EQ(f.reply, c.received);
        EXPECT_TRUE(f.terminated);
    }
}

TEST_F(HttpTest, BadCertificatesAndClosedPortsFailWithoutStatus) {
    NginxServer& n = nginx();
    struct Case {
        const char* name;
        QString url;
        bool trustCa;
        WPARAM error;
    };
    // Each row breaks one thing. The first certificate has a trusted signer but another name, the
    // second has the right name but an unknown signer, and the third is the good server without
    // the CA setting. The last port was free a moment ago, so the connection is refused.
    const Case cases[] = {
        {"certificate for another host",
         QStringLiteral("https://127.0.0.1:%1/").arg(n.otherHostPort), true,
         ERROR_WINHTTP_SECURE_FAILURE},
        {"untrusted CA", QStringLiteral("https://127.0.0.1:%1/").arg(n.roguePort), true,
         ERROR_WINHTTP_SECURE_FAILURE},
        {"our CA not configured", QStringLiteral("https://127.0.0.1:%1/").arg(n.trustedPort), false,
         ERROR_WINHTTP_SECURE_FAILURE},
        {"nothing listening", QStringLiteral("https://127.0.0.1:%1/").arg(FreePort()), true,
         ERROR_WINHTTP_CANNOT_CONNECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for each case, because an earlier row may have left the setting without a CA.
        setService("ca_file", c.trustCa ? Servers::get().certs.caFile : QString());
        const Final f = fetch(c.url);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.status, 0u);
        EXPECT_EQ(f.replyLength, 0);
    }
    // The trace file is shared by the tests of the run, so the checks look for a text inside it
    // and not for its whole content.
    const QByteArray trace = readFile(App().tracePath);
    EXPECT_TRUE(trace.contains("[LogError(")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("WinHttpSendRequest: A security error occurred"));
}

TEST_F(HttpTest, ConfiguredCaIsTrustedOnTopOfTheSystemStore) {
    // OpenSSL's default store is the system store; point it at the other CA for this process.
    qputenv("SSL_CERT_FILE", Servers::get().certs.rogueCaFile.toLocal8Bit());
    NginxServer& n = nginx();
    ASSERT_TRUE(WritePatternFile(n.wwwFolder() + "/ca.bin", 100));
    // The first server is accepted because of the ca_file setting and the second because of the
    // environment variable. If the setting replaced the system store, the second would fail; if it
    // were ignored, the first would.
    for (int port : {n.trustedPort, n.roguePort}) {
        SCOPED_TRACE(port);
        const Final f = fetch(QStringLiteral("https://127.0.0.1:%1/ca.bin").arg(port));
        EXPECT_EQ(f.error, 0);
        EXPECT_EQ(f.status, 200u);
        EXPECT_EQ(f.replyLength, 100);
    }
    // The variable holds for the whole process, and later tests need the second CA to be unknown
    // again.
    qunsetenv("SSL_CERT_FILE");
}

TEST_F(HttpTest, SecretsNeverReachTheTrace) {
    setForm("email=a%40b&passwd=FORMSECRET");
    // Nothing listens on a port from FreePort, so the request fails, and a failed request is what
    // writes its URL into the trace.
    const Final f = fetch(QStringLiteral("https://127.0.0.1:%1/app/x.php?user_token=URLSECRET&"
                                         "vod_token=VODSECRET&psn=P1")
                              .arg(FreePort()));
    EXPECT_NE(f.error, 0);
    const QByteArray trace = readFile(App().tracePath);
    EXPECT_TRUE(trace.contains("user_token=***&vod_token=***&psn=P1")) << trace.toStdString();
    // The form's secret is looked for too, although the form is not part of the URL.
    for (const char* secret : {"URLSECRET", "VODSECRET", "FORMSECRET"})
        EXPECT_FALSE(trace.contains(secret)) << secret;
}

// ---- Abort, reuse and lifetime ------------------------------------------------------------

TEST_F(HttpTest, CloseAbortsARunningRequestAndTheChannelWorksAfterwards) {
    // Closes the channel from inside its own progress message, while the body is still on its way.
    // It acts on kind 2, so the request is known to be reading by then.
    receiver.onProgress = [&](WPARAM kind, LPARAM) {
        if (kind != 2)
            return;
        receiver.onProgress = nullptr;
        channel.notifyWindow = nullptr;  // as an aborting caller does
        channel.progressMessage = 0;
        QElapsedTimer clock;
        clock.start();
        WHttpClose(&channel);
        // The close must end the running request and not wait for the slow body to finish.
        EXPECT_LT(clock.elapsed(), 2000);
    };
    EXPECT_EQ(WHttpOpen(&channel, fixtureUrl("/slow/4000000")), 0u);
    ASSERT_TRUE(waitUntil([&] { return !receiver.progress.empty(); }, 10000));
    // Gives a final notification of the aborted request time to arrive, if one had been sent.
    pumpFor(300);
    EXPECT_TRUE(receiver.finals.empty());

    // The window was taken away for the abort, so it has to be set again before the channel can
    // report.
    channel.notifyWindow = &receiver;
    const Final f = fetch(fixtureUrl("/status/200"));
    EXPECT_EQ(f.status, 200u);
    // One entry in total: the second request reported, the aborted one did not.
    EXPECT_EQ(receiver.finals.size(), 1u);
}

TEST_F(HttpTest, OldRequestNeverReachesAClosedOrReusedChannel) {
    // Both rows keep the notify window set when the channel closes, so old messages have to be
    // recognized and dropped; they can't just fail for want of a receiver. One row closes during
    // the transfer, the other when the final message is already queued.
    struct Case {
        const char* name;
        const char* first;  // started, then closed with the notify window still set
        bool letItFinish;   // its final notification is already queued when the channel closes
    };
    const Case cases[] = {
        {"running", "/slow/4000000", false},
        {"finished, reply queued", "/status/201", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiver.finals.clear();
        receiver.progress.clear();
        ASSERT_EQ(WHttpOpen(&channel, fixtureUrl(c.first)), 0u);
        if (c.letItFinish)
            waitForWorkerWithoutEvents(channel);
        else
            ASSERT_TRUE(waitUntil([&] { return !receiver.progress.empty(); }, 10000));
        WHttpClose(&channel);
        // Cleared after the close, so whatever is counted from here on must belong to the new
        // request.
        receiver.progress.clear();
        const Final f = fetch(fixtureUrl("/status/202"));
        pumpFor(300);
        ASSERT_EQ(receiver.finals.size(), 1u);
        // The old replies would carry another status than 202, so a mix-up shows in the value as
        // well as in the count.
        EXPECT_EQ(f.status, 202u);
        EXPECT_EQ(f.reply.toStdString(), "{\"status\": 202}");
        // The new reply is 15 bytes long; a single leftover progress message would push the sum
        // above that.
        EXPECT_EQ(receiver.progressTotal(), f.replyLength) << "progress of the old request leaked";
    }
}

TEST_F(HttpTest, DeletingTheChannelOrWindowDuringARequestIsSafe) {
    struct Case {
        const char* name;
        const char* path;
        bool deleteChannel;  // else the window goes
        bool letItFinish;
    };
    const Case cases[] = {
        {"channel, request running", "/slow/4000000", true, false},
        {"channel, reply queued", "/status/200", true, true},
        {"window, request running", "/slow/400000", false, false},
        {"window, reply queued", "/status/200", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window and the channel are made for each case and not taken from the fixture, so
        // that either can be deleted during the request.
        auto window = std::make_unique<Receiver>();
        auto ch = std::make_unique<WHttpRequest>();
        ASSERT_TRUE(WHttpInitChannel(*ch, 4096, 65536));
        ch->notifyWindow = window.get();
        ch->progressMessage = WM_HTTP_PROGRESS;
        ASSERT_EQ(WHttpOpen(ch.get(), fixtureUrl(c.path)), 0u);
        if (c.letItFinish)
            waitForWorkerWithoutEvents(*ch);
        else
            ASSERT_TRUE(waitUntil([&] { return !window->progress.empty(); }, 10000));
        // Measures the deletion alone: it has to end the worker's request promptly in each of the
        // four cases, also in the middle of a slow body.
        QElapsedTimer clock;
        clock.start();
        if (c.deleteChannel)
            ch.reset();
        else
            window.reset();
        EXPECT_LT(clock.elapsed(), 2000);
        // Messages for the deleted object may still be queued, and handling events now would
        // deliver them.
        pumpFor(300);
        // When the channel went, the window remains and must not hear of a request whose channel
        // no longer exists.
        if (window)
            EXPECT_TRUE(window->finals.empty());
        if (ch) {
            WHttpClose(ch.get());  // the window's side of the request ended with it
            // The channel's reference to its window has turned null by itself, so the caller has
            // nothing to clear.
            EXPECT_EQ(ch->notifyWindow.data(), nullptr);
        }
    }
}

TEST_F(HttpTest, ChannelsRunSideBySideAndEachReplyNamesItsChannel) {
    ASSERT_TRUE(WHttpInit());
    // The three shared channels run at the same time and report to one window, with a different
    // reply for each so that a swap would show.
    WHttpRequest* channels[] = {&HttpMain, &HttpTransfer, &HttpMap};
    const char* paths[] = {"/status/201", "/nolength/50000", "/status/202"};
    for (int i = 0; i < 3; ++i) {
        channels[i]->notifyWindow = &receiver;
        ASSERT_EQ(WHttpOpen(channels[i], fixtureUrl(paths[i])), 0u);
    }
    ASSERT_TRUE(waitUntil([&] { return receiver.finals.size() == 3; }, 30000));
    // The replies can finish in any order, so each is matched by the channel pointer and not by
    // its position.
    for (const Final& f : receiver.finals) {
        if (f.channel == &HttpMain)
            EXPECT_EQ(f.status, 201u);
        else if (f.channel == &HttpTransfer)
            EXPECT_EQ(f.reply, ServerPattern(50000));
        else if (f.channel == &HttpMap)
            EXPECT_EQ(f.status, 202u);
        else
            ADD_FAILURE() << "a reply named no channel";
        EXPECT_EQ(f.error, 0);
    }
    // The map channel's names are short: a long query is refused there but not on a channel
    // with the main channel's capacity.
    const QString longQuery = "/status/200?pins=" + QString(300, u'1');
    // The refusal comes from WHttpOpen itself, so no notification follows. The 300 digits exceed
    // the map channel's capacity and fit the fixture's channel of 4096.
    EXPECT_EQ(WHttpOpen(&HttpMap, fixtureUrl(longQuery)), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(fetch(fixtureUrl(longQuery)).status, 200u);
    // A long-query request goes through on the short channel, once: closing clears the allowance.
    receiver.finals.clear();
    HttpMap.notifyWindow = &receiver;
    // Set before the open, because the length of the target is checked there.
    HttpMap.longQuery = true;
    ASSERT_EQ(WHttpOpen(&HttpMap, fixtureUrl(longQuery)), 0u);
    ASSERT_TRUE(waitUntil([&] { return receiver.finals.size() == 1; }, 30000));
    EXPECT_EQ(receiver.finals[0].status, 200u);
    // The receiver has already closed the channel once; closing it again is allowed.
    WHttpClose(&HttpMap);
    EXPECT_FALSE(HttpMap.longQuery);
    // The same URL that has just gone through is refused again, which shows that the allowance
    // covered one request.
    EXPECT_EQ(WHttpOpen(&HttpMap, fixtureUrl(longQuery)), ERROR_INSUFFICIENT_BUFFER);
    for (WHttpRequest* ch : channels)
        WHttpFree(*ch);
}

// ---- Ports --------------------------------------------------------------------------------

TEST_F(HttpTest, UrlWithoutPortUsesTheHttpsDefault) {
    // A separate server, because the shared one runs on a port of its own choice and the default
    // port has to be exactly 443.
    FixtureServer onDefault;
    QString error;
    // Ports below 1024 often need special rights or are taken, so a failed start skips the test
    // and does not fail it.
    if (!onDefault.start(Servers::get().certs.serverCert, Servers::get().certs.serverKey, 443,
                         &error))
        GTEST_SKIP() << "port 443 is not available here: " << error.toStdString();
    const Final f = fetch("https://localhost/status/200");
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.status, 200u);
    // The port field of the channel shows which port was used, although the URL named none.
    EXPECT_EQ(channel.port, 443);
}

// ---- Streaming to a file ------------------------------------------------------------------

TEST_F(HttpTest, StreamedBodyLandsInTheFileWithBoundedMemory) {
    // 31457291 bytes are far more than the 65536 of the reply buffer, so a body collected in
    // memory would show in its capacity.
    const qint64 size = 30LL * 1024 * 1024 + 11;
    ASSERT_TRUE(WritePatternFile(nginx().wwwFolder() + "/stream.bin", size));
    QTemporaryDir out;
    const QString target = out.path() + "/20261216_101500_NF.mp4";
    // Has to be set before the request is opened, and for each request anew, since the close
    // clears it.
    channel.streamFile = target;
    const Final f = fetch(nginxUrl("/stream.bin"));
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.status, 200u);
    // A streamed body leaves the reply empty; its size is found in streamedBytes.
    EXPECT_EQ(f.replyLength, 0);
    EXPECT_EQ(channel.streamedBytes, size);
    EXPECT_EQ(channel.replyCapacity, 65536) << "the body went through the reply buffer";
    const QByteArray written = readFile(target);
    // The size is checked first, since the pattern check reads that many bytes.
    ASSERT_EQ(written.size(), size);
    EXPECT_EQ(FirstPatternMismatch(written.constData(), size), -1);
    EXPECT_EQ(receiver.progressCount(1), 1);
    EXPECT_EQ(receiver.progressTotal(), size);
    // The target is the sole file in the folder, so no partial file under another name is left
    // beside it.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{"20261216_101500_NF.mp4"});
    EXPECT_TRUE(channel.streamFile.isEmpty()) << "the close ends streaming for the channel";
}

TEST_F(HttpTest, StreamedChunkedBodyIsWrittenWhole) {
    QTemporaryDir out;
    const QString target = out.path() + "/list.txt";
    channel.streamFile = target;
    const Final f = fetch(fixtureUrl("/chunked/three?trailer=1"));
    EXPECT_EQ(f.error, 0);
    EXPECT_EQ(f.status, 200u);
    EXPECT_TRUE(receiver.records.empty()) << "a streamed body is not split into records";
    // Size lines and line ends are in the file as they came in the body, down to the closing zero,
    // because record splitting is bypassed when streaming.
    EXPECT_EQ(readFile(target).toStdString(), "3\r\nabc\r\n4\r\ndefg\r\n2\r\nhi\r\n0\r\n");
}

TEST_F(HttpTest, StreamThatDoesNotCompleteLeavesNoFile) {
    setService("http_timeout_ms", "1000");
    struct Case {
        const char* name;
        const char* path;
        bool cancel;
        WPARAM error;
        uint32_t status;
    };
    // The error and status of the cancelled row are not compared, since a cancelled request
    // reports nothing. The 404 row has no transport error at all: the status by itself keeps its
    // body out of the file.
    const Case cases[] = {
        {"cancelled", "/slow/4000000", true, 0, 0},
        {"connection dropped", "/drop-mid", false, ERROR_WINHTTP_CONNECTION_ERROR, 200},
        {"stalled", "/stall-body", false, ERROR_WINHTTP_TIMEOUT, 200},
        {"error status", "/status/404", false, 0, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a file found in it can come from that case alone.
        QTemporaryDir out;
        const QString target = out.path() + "/clip.mp4";
        receiver.finals.clear();
        receiver.progress.clear();
        // The cancelled case leaves the channel without a window, so it is set again for the next
        // one.
        channel.notifyWindow = &receiver;
        channel.streamFile = target;
        if (c.cancel) {
            ASSERT_EQ(WHttpOpen(&channel, fixtureUrl(c.path)), 0u);
            // Mid-body: the headers came at once, the body takes the better part of a minute.
            pumpFor(1000);
            // Without a window the close is an abort by the caller, as in the earlier test, here
            // with a file open for writing.
            channel.notifyWindow = nullptr;
            WHttpClose(&channel);
            pumpFor(200);
            EXPECT_TRUE(receiver.finals.empty());
        } else {
            const Final f = fetch(fixtureUrl(c.path));
            EXPECT_EQ(f.error, c.error);
            EXPECT_EQ(f.status, c.status);
            // An error body goes to the reply buffer and not to the file, so the caller can still
            // read what the server said.
            if (c.status == 404)
                EXPECT_EQ(f.reply.toStdString(), "{\"status\": 404}")
                    << "error bodies stay readable";
        }
        EXPECT_FALSE(QFile::exists(target));
        // Hidden files count too, so a partial file under a dotted name would not go unseen.
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(out.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}

TEST_F(HttpTest, StreamIntoAFolderThatCannotBeWrittenFails) {
    // The folder is not created first, which makes opening the target fail.
    channel.streamFile = Servers::get().path("no-such-folder/clip.mp4");
    const Final f = fetch(fixtureUrl("/slow/8192"));
    // The failure has its own error code, so it can be told from a network error. The status is
    // still 200, because the server had answered by then.
    EXPECT_EQ(f.error, ERROR_WRITE_FAULT);
    EXPECT_EQ(f.status, 200u);
    EXPECT_FALSE(QFile::exists(Servers::get().path("no-such-folder/clip.mp4")));
}
