/*
 * Starts the viewer program as child processes and watches it from outside, through exit codes,
 * its peer socket and the trace.txt in its home folder. A small wrapper owns such a process and
 * tells when it answers on its socket, which has to be the case before a second start or a peer
 * command makes sense. The home folder decides which viewers count as the same instance. Since the
 * trace is written by another process, the tests poll it against a deadline instead of reading it
 * once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "platform/PeerLink.h"
#include "settings/IniFile.h"

// The viewer as a process: the single-instance rule and the launcher link, against the real
// TamsorinCloud binary.
namespace {

const QString kViewer = QStringLiteral(TAMSORIN_PROGRAM_DIR "/TamsorinCloud");
const QString kProbe = QStringLiteral(TAMSORIN_PEER_PROBE);

// Owns one viewer process from start to end; leaving the scope kills it if it still runs, so a
// failed ASSERT leaves no viewer behind to answer a later test.
class Viewer {
public:
    explicit Viewer(const QString& home, const QStringList& args = {}) {
        // Starts from the system's environment, so that search paths survive, and replaces the
        // home folder and the display plugin. The offscreen plugin needs no screen.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAMSORIN_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(kViewer, args);
        process.waitForStarted(10000);
    }
    ~Viewer() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Up once its peer socket answers.
    bool waitListening(int ms = 20000) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            // A viewer that has ended will not answer any more, so there is no point in using up
            // the deadline.
            if (process.state() == QProcess::NotRunning)
                return false;
            QLocalSocket s;
            // The socket name is derived from the process id, which serves as the viewer's peer
            // handle.
            s.connectToServer(PeerLink::socketName(static_cast<PeerHandle>(process.processId())));
            if (s.waitForConnected(200))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QProcess process;
};

QString ReadAll(const QString& path) {
    QFile f(path);
    // A file that does not exist yet reads as empty, which lets callers poll before the viewer has
    // written its first line.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(ViewerProcess, SecondStartActivatesTheFirstAndExits) {
    QTemporaryDir home, otherHome;
    Viewer first(home.path());
    ASSERT_TRUE(first.waitListening());

    Viewer second(home.path());
    // The second viewer has to end by itself; were it to run on as an instance of its own, this
    // wait would time out.
    ASSERT_TRUE(second.process.waitForFinished(20000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // The first one heard the second's knock.
    QDeadlineTimer deadline(5000);
    // The first viewer may write its trace line after the second has exited, hence the polling for
    // up to 5 seconds.
    while (
        !ReadAll(home.path() + QStringLiteral("/trace.txt")).contains(QStringLiteral("restore")) &&
        !deadline.hasExpired()) {
        QThread::msleep(50);
    }
    EXPECT_TRUE(
        ReadAll(home.path() + QStringLiteral("/trace.txt")).contains(QStringLiteral("restore")));

    // Another installation (its own TAMSORIN_HOME) is a separate instance.
    Viewer separate(otherHome.path());
    EXPECT_TRUE(separate.waitListening());
}

// Waits until the text stands anywhere in the trace. Lines from earlier viewers in the same home
// count as well, so an old trace has to be removed when the same text is expected again.
bool WaitTrace(const QString& home, const QString& text, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!ReadAll(home + QStringLiteral("/trace.txt")).contains(text)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// "Open With" of a file manager: the viewer opens the recording it is given, or hands it to the
// viewer that already runs.
TEST(ViewerProcess, ARecordingOnTheCommandLineOpensHereOrInTheRunningViewer) {
    QTemporaryDir home, media;
    const QString clip = media.filePath(QStringLiteral("20261215_093012_NF.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=160x90:rate=25:duration=1"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=1"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                  QStringLiteral("aac"), clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);

    {
        // The inner scope ends this viewer, so that the next one started in the same home becomes
        // the first instance.
        Viewer alone(home.path(), {clip});
        ASSERT_TRUE(alone.waitListening());
        EXPECT_TRUE(WaitTrace(home.path(), QStringLiteral("Open ") + clip));
    }
    // The trace already holds the "Open" line for this clip, and the check after the handover
    // would pass on it without anything having happened.
    QFile::remove(home.filePath(QStringLiteral("trace.txt")));

    Viewer first(home.path());
    ASSERT_TRUE(first.waitListening());
    // Relative, as a shell hands it over: the running viewer gets the whole path.
    QProcess relative;
    // The bare file name below makes sense in this folder alone, so the expected full path shows
    // that it was resolved before being handed over.
    relative.setWorkingDirectory(media.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAMSORIN_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    relative.setProcessEnvironment(env);
    relative.start(kViewer, {QStringLiteral("20261215_093012_NF.mp4")});
    ASSERT_TRUE(relative.waitForFinished(20000));
    EXPECT_EQ(relative.exitCode(), 0);
    EXPECT_TRUE(WaitTrace(home.path(), QStringLiteral("Open ") + clip));
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // Something that is not a recording is refused with a trace line, and nothing else happens.
    QProcess wrong;
    wrong.setProcessEnvironment(env);
    wrong.start(kViewer, {home.filePath(QStringLiteral("setup.ini"))});
    ASSERT_TRUE(wrong.waitForFinished(20000));
    EXPECT_TRUE(WaitTrace(home.path(), QStringLiteral("not a recording")));
}

TEST(ViewerProcess, AnnouncesItselfToTheLauncherAndFollowsItsClose) {
    QTemporaryDir home;
    QProcess launcher;
    launcher.start(kProbe, {QStringLiteral("listen")});
    ASSERT_TRUE(launcher.waitForReadyRead(10000));
    const QByteArray hello = launcher.readLine().trimmed();
    ASSERT_TRUE(hello.startsWith("LISTENING ")) << hello.constData();
    const PeerHandle launcherHandle = hello.mid(10).toULongLong();

    // The launcher's handle travels on the command line; the viewer uses it to announce itself.
    Viewer viewer(home.path(), {FormatVueArgument(launcherHandle)});
    ASSERT_TRUE(viewer.waitListening());
    ASSERT_TRUE(launcher.waitForReadyRead(10000));
    const QByteArray announce = launcher.readLine().trimmed();
    // The announcement carries the viewer's process id, which the launcher needs as the address
    // for its replies.
    EXPECT_EQ(announce,
              QByteArray("WM_SYSCOMMAND 0xF400 ") + QByteArray::number(viewer.process.processId()));

    // A settings notice from the launcher is taken, not echoed back.
    WriteProfileString(QStringLiteral("setup"), QStringLiteral("language"), QStringLiteral("korea"),
                       home.path() + QStringLiteral("/setup.ini"));
    // The language was written to the file beforehand, so the viewer finds a real change when it
    // reads the settings.
    ASSERT_TRUE(PeerLink::sendCommand(static_cast<PeerHandle>(viewer.process.processId()),
                                      SC_PEER_SETUP, 0));
    // The launcher closing: the viewer closes and, the launcher being gone, says nothing.
    ASSERT_TRUE(PeerLink::sendCommand(static_cast<PeerHandle>(viewer.process.processId()),
                                      SC_PEER_CLOSE, 0));
    ASSERT_TRUE(viewer.process.waitForFinished(20000));
    EXPECT_EQ(viewer.process.exitCode(), 0);
    // Silence for half a second covers both cases: no echo of the settings notice and no goodbye.
    launcher.waitForReadyRead(500);
    EXPECT_EQ(launcher.readAll(), QByteArray());
    launcher.kill();
    launcher.waitForFinished(5000);
}

}  // namespace
