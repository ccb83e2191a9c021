// A test's helper processes (the simulator, nginx, a publisher) end with the test, even when it
// is killed as ctest kills a test at its time-out, and hold no ports for the tests after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <ostream>

namespace {

struct Helper {
    const char* kind;     // helper_host's argument
    const char* program;  // in the helper's command line
};

void PrintTo(const Helper& h, std::ostream* os) {
    *os << h.kind;
}

// Whether process pid runs. A zombie has ended: in a container without an init, nobody may
// reap an orphan.
bool Runs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype name = text.lastIndexOf(')');
    return name >= 0 && text.mid(name + 2, 1) != "Z";
}

QByteArray CommandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().replace('\0', ' ') : QByteArray();
}

class HelpersEnd : public ::testing::TestWithParam<Helper> {};

TEST_P(HelpersEnd, WhenTheTestIsKilled) {
    const Helper helper = GetParam();
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    host.start(QStringLiteral(HELPER_HOST), {QString::fromLatin1(helper.kind)});
    ASSERT_TRUE(host.waitForStarted(10000)) << host.errorString().toStdString();
    QByteArray line;
    const QDeadlineTimer started(120000);  // the simulator makes its certificates first
    while (!line.contains('\n') && host.state() == QProcess::Running && !started.hasExpired()) {
        host.waitForReadyRead(100);
        line += host.readAllStandardOutput();
    }
    ASSERT_TRUE(line.startsWith("pid ")) << line.constData();
    const qint64 pid = line.mid(4).trimmed().toLongLong();
    ASSERT_TRUE(Runs(pid));
    EXPECT_TRUE(CommandLine(pid).contains(helper.program)) << CommandLine(pid).constData();

    ASSERT_EQ(kill(static_cast<pid_t>(host.processId()), SIGKILL), 0);
    ASSERT_TRUE(host.waitForFinished(10000));
    const QDeadlineTimer gone(10000);
    while (Runs(pid) && !gone.hasExpired())
        QThread::msleep(50);
    EXPECT_FALSE(Runs(pid)) << helper.kind << " still runs: " << CommandLine(pid).constData();
    if (Runs(pid))
        kill(static_cast<pid_t>(pid), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Helpers, HelpersEnd,
                         ::testing::Values(Helper{"sim", "cloudsim"}, Helper{"nginx", "nginx"},
                                           Helper{"child", "sleep"}),
                         [](const auto& info) { return std::string(info.param.kind); });

}  // namespace
