// The transport's failures one after another on one object: each leaves it closed, with what
// it had set up freed, and ready for the next open.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "TestPeers.h"
#include "player/rtmp/RtmpTransport.h"
#include "settings/Settings.h"

namespace {

// A loopback listener that answers the first connection with bytes that are no TLS record.
class NotTls {
public:
    NotTls() {
        fd_ = rtmptest::ListenOnLoopback(port_);
        thread_ = std::thread([this] {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            const char reply[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
            (void)!write(c, reply, sizeof reply - 1);
            close(c);
        });
    }
    ~NotTls() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(RtmpTransport, EachFailedOpenLeavesItClosedForTheNext) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    App().tracePath = dir.filePath(QStringLiteral("trace.txt"));
    NotTls notTls;
    const int nobody = rtmptest::FreePort();
    bool stop = false;
    RtmpTransport t;
    t.connectTimeoutMs = 2000;
    t.receiveTimeoutMs = 2000;
    t.interrupt = [&] { return stop; };
    const struct {
        const char* what;
        const char* host;
        int port;
        bool stop;
        const char* traced;  // null: interrupted, wherever the stop found it
    } cases[] = {
        {"connection refused", "127.0.0.1", nobody, false, "failed to connect socket"},
        {"no TLS answer", "127.0.0.1", notTls.port(), false, "TLS handshake failed"},
        {"stopped from the start", "localhost", nobody, true, nullptr},
        {"refused again", "127.0.0.1", nobody, false, "failed to connect socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(App().tracePath);
        stop = c.stop;
        EXPECT_FALSE(t.Open(c.host, c.port, true, std::string(), "Test"));
        EXPECT_FALSE(t.IsOpen());
        EXPECT_EQ(t.PollReadable(1000), -1);
        if (c.traced) {
            const std::string trace = rtmptest::ReadFile(App().tracePath.toStdString());
            EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
        } else {
            EXPECT_TRUE(t.interrupted());
        }
    }
    App().tracePath = QStringLiteral("/dev/null");
}

}  // namespace
