/*
 * Checks the link through which running instances send each other commands and file paths, from
 * the text lines up to separate processes. The format tests call the parse and format functions
 * directly. The socket tests let a PeerLink in this process listen and send to its own handle;
 * Frame records the messages that come out, and they arrive only while the event loop runs, so a
 * test calls waitFor or settle before it looks. The process tests start the probe program, read
 * its standard output and use its process id as the handle to send to.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/PeerLink.h"
#include "platform/WinMessage.h"

namespace {

// One received WM_SYSCOMMAND, comparable so that tests can check code and parameter in one go.
struct Command {
    WPARAM code;
    LPARAM lParam;
    bool operator==(const Command& o) const { return code == o.code && lParam == o.lParam; }
};

// googletest finds this through the namespace of Command, so the two must stay together. std::dec
// is needed because std::hex sticks to the stream: SC_PEER_RESTORE with 11 prints as {0xf400, 11}.
void PrintTo(const Command& c, std::ostream* os) {
    *os << "{0x" << std::hex << c.code << std::dec << ", " << c.lParam << "}";
}

// Stands in for the program's window and keeps commands and paths in order of arrival, in two
// separate lists. The order between a command and a path is therefore not recorded.
class Frame : public MessageWindow<QObject> {
public:
    std::vector<Command> received;
    QStringList opened;

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg == WM_SYSCOMMAND)
            received.push_back({m.wParam, m.lParam});
        if (m.msg == WM_OPENFILE) {
            // The path travels as a payload that take hands over; a message without one adds
            // nothing to the list.
            if (auto path = m.take<QString>())
                opened << *path;
        }
        return 0;
    }
};

// Runs the event loop until pred holds or the time is up.
template <class Pred>
bool waitFor(Pred pred, int ms = 3000) {
    // pred is tested before the deadline in each round, so a condition that already holds succeeds
    // whatever the time limit.
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        // The 20 ms bound the time spent on a steady stream of events. With nothing pending the
        // call returns at once, and the short sleep below keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Runs the event loop for the full time, whatever happens. Used before checks that something did
// not arrive, which would otherwise pass merely because they looked too early.
void settle(int ms = 200) {
    waitFor([] { return false; }, ms);
}

}  // namespace

// The accepted form is "vue=" in lower case and eight to sixteen upper-case hexadecimal digits,
// with nothing before or after. Zero is the answer for a refused argument, so "vue=00000000"
// yields no usable handle either.
TEST(VueArgument, ParsesOnlyTheExactForm) {
    struct Case {
        const char* argument;
        PeerHandle expect;
    };
    const Case cases[] = {
        {"vue=0000ABCD", 0xABCD},
        {"vue=7FFF1234", 0x7FFF1234},
        {"vue=00000001F0A2B3C4", 0x1F0A2B3C4ull},
        {"vue=FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFull},
        {"vue=00000000", 0},
        {"vue=1234567", 0},            // fewer than eight digits
        {"vue=10000000000000000", 0},  // more than a 64-bit handle
        {"vue=0000abcd", 0},
        {"vue=0000ABCG", 0},
        {"vue=0000ABCD ", 0},
        {" vue=0000ABCD", 0},
        {"vue=+000ABCD", 0},
        {"vue=-000ABCD", 0},
        {"VUE=0000ABCD", 0},
        {"vue=", 0},
        {"0000ABCD", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(ParseVueArgument(QString::fromLatin1(c.argument)), c.expect);
    }
}

TEST(VueArgument, FormatAndParseRoundTrip) {
    // Short handles are padded to eight digits, the least the parser accepts: 0xABCD unpadded
    // would give four digits and be refused.
    EXPECT_EQ(FormatVueArgument(0xABCD), QStringLiteral("vue=0000ABCD"));
    // Covers both sides of the 32-bit limit and the largest 64-bit value, plus the handle this
    // process really has.
    for (PeerHandle h : {PeerHandle(1), PeerHandle(0x7FFFFFFF), PeerHandle(0x123456789Aull),
                         PeerHandle(0xFFFFFFFFFFFFFFFFull), PeerLink::ownHandle()})
        EXPECT_EQ(ParseVueArgument(FormatVueArgument(h)), h) << h;
}

TEST(PeerLine, OnlyWellFormedPeerCommandsParse) {
    // The defaults let refused rows leave out the values, which are compared only when ok is set.
    struct Case {
        QByteArray line;
        bool ok;
        WPARAM code = 0;
        LPARAM lParam = 0;
    };
    // Codes are decimal: 62464 is 0xF400, SC_PEER_RESTORE, and the other two peer codes follow it.
    // 18446744073709614080 is 2^64 + 62464, so a parser that let the number wrap would take it for
    // SC_PEER_RESTORE. The row with the trailing NUL gives its length, 19, because a plain C
    // string would end before that byte.
    const Case cases[] = {
        {"SYSCOMMAND 62464 0", true, SC_PEER_RESTORE, 0},
        {"SYSCOMMAND 62465 4242", true, SC_PEER_CLOSE, 4242},
        {"SYSCOMMAND 62466 -1", true, SC_PEER_SETUP, -1},
        {"SYSCOMMAND 62464 9223372036854775807", true, SC_PEER_RESTORE, INT64_MAX},
        {"SYSCOMMAND 61536 0", false},  // SC_CLOSE is not a peer command
        {"SYSCOMMAND 0 0", false},
        {"SYSCOMMAND 62464", false},
        {"SYSCOMMAND 62464 0 0", false},
        {"SYSCOMMAND  62464 0", false},
        {"SYSCOMMAND 62464 0\r", false},
        {"SYSCOMMAND 0xF400 0", false},
        {"SYSCOMMAND +62464 0", false},
        {"SYSCOMMAND 62464 --1", false},
        {"SYSCOMMAND 62464 99999999999999999999", false},
        {"SYSCOMMAND 18446744073709614080 0", false},  // peer code plus 2^64
        {"syscommand 62464 0", false},
        {QByteArray("SYSCOMMAND 62464 0\0", 19), false},
        {"", false},
        {QByteArray(200, 'A'), false},
    };
    for (const Case& c : cases) {
        // Encodes everything unusual except blanks, so a carriage return shows up in the trace as
        // %0D while the words stay readable.
        SCOPED_TRACE(c.line.toPercentEncoding(" ").toStdString());
        WPARAM code = 0;
        LPARAM lParam = 0;
        ASSERT_EQ(ParsePeerLine(c.line, code, lParam), c.ok);
        if (c.ok) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(lParam, c.lParam);
        }
    }
    for (WPARAM code : {SC_PEER_RESTORE, SC_PEER_CLOSE, SC_PEER_SETUP}) {
        // INT64_MIN has the longest decimal form of any parameter, and its magnitude doesn't fit a
        // positive LPARAM, so it tests both the length limit and the sign handling.
        const QByteArray line = FormatPeerLine(code, INT64_MIN);
        ASSERT_TRUE(line.endsWith('\n'));
        WPARAM c = 0;
        LPARAM l = 0;
        // The parser expects the line without its line break, so the last byte is taken off first.
        EXPECT_TRUE(ParsePeerLine(line.chopped(1), c, l)) << line.constData();
        EXPECT_EQ(c, code);
        EXPECT_EQ(l, INT64_MIN);
    }
}

TEST(PeerLine, OpenFileLinesCarryAnyPathAndNothingElse) {
    // Paths a file manager may hand over: spaces, non-ASCII, shell characters, a newline-free
    // name at the length limit.
    const QString paths[] = {
        QStringLiteral("/home/u/Videos/20161115_093012_NF.mp4"),
        QStringLiteral("/tmp/with space/und Ü/20161115_093012_E.MP4"),
        QStringLiteral("/tmp/$(rm -rf ~);'\"`.mp4"),
        QStringLiteral("/") + QString(4095, QLatin1Char('a')),
    };
    for (const QString& path : paths) {
        // The path is sent as hexadecimal digits, "/" being 2f, so no character in it can be taken
        // for a separator or the end of the line.
        const QByteArray line = FormatOpenFileLine(path);
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);
        QString back;
        ASSERT_TRUE(ParseOpenFileLine(line.chopped(1), back));
        EXPECT_EQ(back, path);
    }
    // An empty result means the path can't be sent. The limit is 4096 characters here: "/" plus
    // 4095 letters passed above, one letter more is refused.
    EXPECT_TRUE(FormatOpenFileLine(QString()).isEmpty());
    EXPECT_TRUE(
        FormatOpenFileLine(QStringLiteral("/") + QString(4096, QLatin1Char('a'))).isEmpty());

    // The last entry has 8194 digits, which is 4097 bytes and so one byte over the longest path
    // accepted above.
    const QByteArray bad[] = {
        "OPENFILE ",
        "OPENFILE 2f7",                                        // odd number of digits
        "OPENFILE 2g",                                         // not hexadecimal
        "OPENFILE 2f00",                                       // a NUL in the path
        "OPENFILE 2f0a",                                       // a line break in the path
        "OPENFILE  2f",                                        // two spaces
        "openfile 2f",   "OPENFILE " + QByteArray(8194, 'a'),  // longer than any path we send
    };
    for (const QByteArray& line : bad) {
        QString path;
        EXPECT_FALSE(ParseOpenFileLine(line, path)) << line.left(40).constData();
    }
}

class PeerLinkTest : public ::testing::Test {
protected:
    // Must stay ahead of link, which takes its address. Members are destroyed in reverse order, so
    // the link goes before the frame it posts to.
    Frame frame;
    PeerLink link{&frame};
};

TEST_F(PeerLinkTest, CommandToOwnHandleReachesTheFrame) {
    EXPECT_EQ(link.handle(), 0u) << "not reachable before listening";
    ASSERT_TRUE(link.listen());
    EXPECT_EQ(link.handle(), PeerLink::ownHandle());
    const QString name = PeerLink::socketName(link.handle());
    // The user id is part of the name, which keeps the sockets of different users apart.
    EXPECT_TRUE(name.contains(QStringLiteral("-%1-").arg(::getuid()))) << qPrintable(name);

    EXPECT_TRUE(PeerLink::sendCommand(link.handle(), SC_PEER_SETUP, 77));
    EXPECT_TRUE(PeerLink::sendCommand(link.handle(), SC_PEER_CLOSE, -5));
    // Sender and receiver share this thread; waitFor runs the event loop in which the link reads
    // its connections.
    ASSERT_TRUE(waitFor([&] { return frame.received.size() == 2; }));
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ(frame.received[0], (Command{SC_PEER_SETUP, 77}));
    EXPECT_EQ(frame.received[1], (Command{SC_PEER_CLOSE, -5}));
}

TEST_F(PeerLinkTest, OpenFileReachesTheFrameWithItsPath) {
    ASSERT_TRUE(link.listen());
    const QString path = QStringLiteral("/tmp/a b/20161115_093012_NF.mp4");
    EXPECT_TRUE(PeerLink::sendOpenFile(link.handle(), path));
    EXPECT_TRUE(PeerLink::sendCommand(link.handle(), SC_PEER_RESTORE, 1));
    // Waits for both lists, as the two sends are separate and the path may be in before the
    // command.
    ASSERT_TRUE(waitFor([&] { return !frame.opened.isEmpty() && !frame.received.empty(); }));
    EXPECT_EQ(frame.opened, QStringList{path});
    EXPECT_FALSE(PeerLink::sendOpenFile(0x7FFFFFF0, path));
}

TEST_F(PeerLinkTest, SendFailsWhenNobodyListensOrTheCodeIsNotAPeerCode) {
    ASSERT_TRUE(link.listen());
    // A process id that can't exist has no socket.
    EXPECT_FALSE(PeerLink::sendCommand(0x7FFFFFF0, SC_PEER_RESTORE, 0));
    EXPECT_FALSE(PeerLink::sendCommand(0, SC_PEER_RESTORE, 0));
    // The sender itself refuses a code outside the peer range, even though somebody is listening
    // at this handle.
    EXPECT_FALSE(PeerLink::sendCommand(link.handle(), SC_CLOSE, 0));
    // Without this pause the list would be empty even if a command were on its way.
    settle();
    EXPECT_TRUE(frame.received.empty());
}

TEST_F(PeerLinkTest, BadInputIsDroppedAndGoodCommandsStillArrive) {
    ASSERT_TRUE(link.listen());
    const QString name = PeerLink::socketName(link.handle());
    // Writes bytes straight to the socket, so lines that the send functions would not produce can
    // be tried. The caller owns the returned socket: dropping the result closes the connection at
    // the end of the statement, so an open connection has to be kept in a variable.
    auto rawSend = [&](const QByteArray& bytes, bool closeAfter) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(name);
        EXPECT_TRUE(socket->waitForConnected(1000));
        socket->write(bytes);
        // Pushes the bytes out now, without relying on an event loop.
        socket->waitForBytesWritten(1000);
        if (closeAfter)
            socket->disconnectFromServer();
        return socket;
    };

    // Malformed lines on one connection, a good one after them on the same connection.
    rawSend("HELLO\nSYSCOMMAND 61536 0\nSYSCOMMAND 62464 x\nSYSCOMMAND 62464 11\n", true);
    // Four lines went out but only the last is valid, so exactly one command is due. The bad ones
    // must not end the connection, or the good one would be lost.
    ASSERT_TRUE(waitFor([&] { return frame.received.size() == 1; }));
    EXPECT_EQ(frame.received[0], (Command{SC_PEER_RESTORE, 11}));

    // An endless line is cut off; the connection that sent it goes.
    auto flood = rawSend(QByteArray(4096, 'A'), false);
    // 4096 bytes without a line break: the receiver has to hang up by itself, as this side keeps
    // its socket open.
    EXPECT_TRUE(waitFor([&] { return flood->state() == QLocalSocket::UnconnectedState; }));

    // A command that arrives in pieces is acted on only once complete.
    auto slow = rawSend("SYSCOMMAND 624", false);
    settle(100);
    EXPECT_EQ(frame.received.size(), 1u);
    // Together the pieces read "SYSCOMMAND 62466 12", which is SC_PEER_SETUP with 12.
    slow->write("66 12\n");
    slow->waitForBytesWritten(1000);

    // A line cut short by a closed connection is not a command.
    rawSend("SYSCOMMAND 62465 1", true);

    ASSERT_TRUE(waitFor([&] { return frame.received.size() == 2; }));
    // The cut-off line would have been SC_PEER_CLOSE with 1. The extra time lets it show up as a
    // third entry if it were wrongly accepted.
    settle();
    ASSERT_EQ(frame.received.size(), 2u);
    EXPECT_EQ(frame.received[1], (Command{SC_PEER_SETUP, 12}));

    // After all the bad input, the link still has to serve an ordinary sender.
    EXPECT_TRUE(PeerLink::sendCommand(link.handle(), SC_PEER_CLOSE, 3));
    ASSERT_TRUE(waitFor([&] { return frame.received.size() == 3; }));
    EXPECT_EQ(frame.received[2], (Command{SC_PEER_CLOSE, 3}));
}

TEST(PeerLinkListen, StaleSocketFileIsReplaced) {
    const QString name = PeerLink::socketName(PeerLink::ownHandle());
    {
        // The inner block closes the file before the link listens. What stays behind is a plain
        // file at the socket's path, which would make a bind to that path fail unless it is
        // removed first.
        QFile stale(name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left over");
    }
    Frame frame;
    PeerLink link(&frame);
    ASSERT_TRUE(link.listen());
    EXPECT_TRUE(PeerLink::sendCommand(link.handle(), SC_PEER_RESTORE, 1));
    ASSERT_TRUE(waitFor([&] { return frame.received.size() == 1; }));
}

TEST(PeerLinkListen, SocketIsForTheUserOnly) {
    Frame frame;
    PeerLink link(&frame);
    ASSERT_TRUE(link.listen());
    // On Linux the socket is an entry in the file system, so its permission bits decide who may
    // connect. Only the group and other bits are checked.
    const QFileInfo info(PeerLink::socketName(link.handle()));
    ASSERT_TRUE(info.exists());
    EXPECT_FALSE(info.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther))
        << std::oct << int(info.permissions());
}

TEST(PeerLinkListen, CommandForAFrameThatIsGoneIsDropped) {
    auto frame = std::make_unique<Frame>();
    PeerLink link(frame.get());
    ASSERT_TRUE(link.listen());
    // The link outlives its frame here, the reverse of the usual order, and must notice that its
    // target is gone.
    frame.reset();
    // True means the line was handed to the socket, not that a frame acted on it.
    EXPECT_TRUE(PeerLink::sendCommand(link.handle(), SC_PEER_RESTORE, 0));
    settle();  // nothing to crash into
}

// Between processes, with the probe program standing in for the launcher and the viewer.
class PeerProcessTest : public ::testing::Test {
protected:
    // The path comes from the build as a macro. probeName is initialised from it, so this member
    // has to stay first.
    const QString probe = QStringLiteral(TAMSORIN_PEER_PROBE);
    const QString probeName = QFileInfo(probe).fileName();
    // Owns every probe started by a test. The elements are pointers, so those returned by start
    // stay valid when the vector grows.
    std::vector<std::unique_ptr<QProcess>> processes;

    // Starts a probe with its own TAMSORIN_HOME, leaving this process's environment as it is. The
    // result is not owned by the caller and lives as long as the fixture.
    QProcess* start(const QString& mode, const QString& home) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAMSORIN_HOME"), home);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(probe, {mode});
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        return processes.back().get();
    }

    // Collects the probe's output until it holds `text`.
    static bool waitForOutput(QProcess* p, QByteArray& out, const QByteArray& text, int ms = 5000) {
        // out is kept by the caller across calls, so text that arrived earlier still counts and
        // nothing already read is lost.
        QDeadlineTimer deadline(ms);
        while (!out.contains(text)) {
            if (deadline.hasExpired() || p->state() == QProcess::NotRunning) {
                // The probe may have written its last words just before it ended, so the pipe is
                // read once more before giving up.
                out += p->readAllStandardOutput();
                return out.contains(text);
            }
            p->waitForReadyRead(50);
            out += p->readAllStandardOutput();
        }
        return true;
    }

    void TearDown() override {
        for (auto& p : processes) {
            if (p->state() == QProcess::NotRunning)
                continue;
            // Closed the way the launcher closes a viewer, so the probe removes its socket.
            PeerLink::sendCommand(static_cast<PeerHandle>(p->processId()), SC_PEER_CLOSE, 0);
            // kill is the fallback for a probe that doesn't react to the command, so that no
            // process is left behind.
            if (!p->waitForFinished(2000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
};

TEST_F(PeerProcessTest, SecondInstanceRestoresTheFirstAndExits) {
    QTemporaryDir home;
    QProcess* first = start(QStringLiteral("single"), home.path());
    QByteArray firstOut;
    // The first probe can be asked to come to the front only once it listens; starting the second
    // one earlier would make the result a matter of luck.
    ASSERT_TRUE(waitForOutput(first, firstOut, "LISTENING")) << firstOut.constData();

    QProcess* second = start(QStringLiteral("single"), home.path());
    ASSERT_TRUE(second->waitForFinished(5000));
    // Exit code 3 is the probe's way of saying that it found another instance. The text after <<
    // is read only on failure, so on success the output is still there for the next check.
    EXPECT_EQ(second->exitCode(), 3) << second->readAllStandardOutput().constData();
    EXPECT_TRUE(second->readAllStandardOutput().contains("sent"));

    // 0xF400 is SC_PEER_RESTORE. The first probe reports the request itself, which shows that it
    // crossed over.
    EXPECT_TRUE(waitForOutput(first, firstOut, "WM_SYSCOMMAND 0xF400 0\n")) << firstOut.constData();
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(PeerProcessTest, OtherInstallationIsNotAnotherInstance) {
    QTemporaryDir homeA;
    QTemporaryDir homeB;
    QProcess* first = start(QStringLiteral("single"), homeA.path());
    QByteArray firstOut;
    ASSERT_TRUE(waitForOutput(first, firstOut, "LISTENING")) << firstOut.constData();

    QProcess* other = start(QStringLiteral("single"), homeB.path());
    QByteArray otherOut;
    // In "single" mode a probe gets as far as LISTENING only if it found no other instance.
    EXPECT_TRUE(waitForOutput(other, otherOut, "LISTENING")) << otherOut.constData();
    EXPECT_EQ(other->state(), QProcess::Running);
    // Gives a stray command time to reach the first probe before its output is searched.
    settle(200);
    firstOut += first->readAllStandardOutput();
    EXPECT_FALSE(firstOut.contains("WM_SYSCOMMAND")) << firstOut.constData();
}

TEST_F(PeerProcessTest, CommandsCrossToAnotherProcess) {
    QTemporaryDir home;
    QProcess* peer = start(QStringLiteral("listen"), home.path());
    QByteArray out;
    ASSERT_TRUE(waitForOutput(peer, out, "LISTENING")) << out.constData();
    // A handle is the process id of the listener, which is why the probe can be addressed without
    // asking it.
    const PeerHandle handle = static_cast<PeerHandle>(peer->processId());
    EXPECT_TRUE(out.contains("LISTENING " + QByteArray::number(qulonglong(handle))));

    // Through the command line, as the launcher hands its handle to the viewer.
    const PeerHandle fromArgument = ParseVueArgument(FormatVueArgument(handle));
    EXPECT_TRUE(PeerLink::sendCommand(fromArgument, SC_PEER_SETUP, 4711));
    // 0xF402 is SC_PEER_SETUP, printed by the probe in upper-case hexadecimal, and 4711 is the
    // parameter unchanged.
    EXPECT_TRUE(waitForOutput(peer, out, "WM_SYSCOMMAND 0xF402 4711\n")) << out.constData();

    EXPECT_TRUE(PeerLink::sendCommand(handle, SC_PEER_CLOSE, 0));
    // The probe must have ended before the next checks, since its socket goes only when its link
    // is destroyed on the way out of main.
    EXPECT_TRUE(peer->waitForFinished(5000)) << "the peer closes on SC_PEER_CLOSE";
    EXPECT_EQ(peer->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(PeerLink::socketName(handle))) << "socket removed on exit";
    EXPECT_FALSE(PeerLink::sendCommand(handle, SC_PEER_RESTORE, 0));
}

TEST_F(PeerProcessTest, FindOtherInstancesMatchesTheExactNameInTheSameInstallation) {
    QTemporaryDir home;
    QTemporaryDir otherHome;
    QProcess* same = start(QStringLiteral("listen"), home.path());
    QProcess* other = start(QStringLiteral("listen"), otherHome.path());
    QByteArray out, otherOut;
    ASSERT_TRUE(waitForOutput(same, out, "LISTENING"));
    ASSERT_TRUE(waitForOutput(other, otherOut, "LISTENING"));

    const QByteArray savedHome = qgetenv("TAMSORIN_HOME");
    // Makes this process belong to the first installation for the lookup. The added slash checks
    // that two spellings of the same directory count as equal.
    qputenv("TAMSORIN_HOME", (home.path() + QStringLiteral("/")).toLocal8Bit());

    struct Case {
        QString name;
        bool findsSame;
    };
    const Case cases[] = {
        {probeName, true},
        {probeName.toUpper(), false},
        {probeName.chopped(1), false},
        {probeName + QStringLiteral(".exe"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QList<qint64> found = FindOtherInstances(c.name);
        // Tests for membership, not for the whole list, because unrelated probes may be running on
        // the same machine.
        EXPECT_EQ(found.contains(same->processId()), c.findsSame);
        EXPECT_FALSE(found.contains(other->processId())) << "another TAMSORIN_HOME";
    }
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // A process is never its own other instance, even though name and home match.
    EXPECT_FALSE(FindOtherInstances(ownName).contains(QCoreApplication::applicationPid()));

    // A null array means the variable was not set; writing back an empty value would leave it set.
    if (savedHome.isNull())
        qunsetenv("TAMSORIN_HOME");
    else
        qputenv("TAMSORIN_HOME", savedHome);
}

TEST_F(PeerProcessTest, ExitedInstanceIsNotFound) {
    // A process that has ended but is not yet reaped keeps its /proc entry.
    const QByteArray savedHome = qgetenv("TAMSORIN_HOME");
    // Parent and child both go without the variable, so name and home match and only the ended
    // state can keep the child out of the result.
    qunsetenv("TAMSORIN_HOME");
    // Converted before the fork, so the child has nothing left to do but exec, or _exit if that
    // fails.
    const QByteArray path = probe.toLocal8Bit();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(path.constData(), path.constData(), "exit", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The state letter follows the program name, as in "4242 (peer_probe) Z". The name may itself
    // hold blanks or brackets, so the last ")" is searched and the letter read two places after
    // it.
    const bool zombie = waitFor([pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        return close > 0 && s.mid(close + 2, 1) == "Z";
    });
    // Must run before waitpid, which removes the /proc entry and with it the case under test.
    const QList<qint64> found = FindOtherInstances(probeName);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!savedHome.isNull())
        qputenv("TAMSORIN_HOME", savedHome);
    // Checked only now, so that a failure can't skip reaping the child or restoring the variable.
    ASSERT_TRUE(zombie);
    EXPECT_FALSE(found.contains(pid));
}
