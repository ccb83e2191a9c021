#pragma once

// A private PulseAudio server for the sound device tests: one null sink "tst" (the default), a
// native socket in a temporary folder, and a recorder of what the sink plays.

#include <signal.h>
#include <sys/prctl.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <string>

namespace pulsetest {

// Children die with the test, even when it is killed.
inline void DieWithParent(QProcess& process) {
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

class PulseServer {
public:
    static constexpr int kSinkRate = 44100;
    static constexpr int kSinkChannels = 2;

    ~PulseServer() {
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.kill();
            daemon_.waitForFinished(10000);
        }
    }

    // Starts the server and waits until it answers; empty on success, else what went wrong.
    // The server's address then goes into PULSE_SERVER of this process, so it must run before
    // anything asks Qt Multimedia for devices.
    std::string Start() {
        if (!dir_.isValid()) {
            return "no temporary folder";
        }
        const QString root = dir_.path();
        for (const char* sub : {"run", "home"}) {
            if (!QDir(root).mkpath(QLatin1String(sub))) {
                return "cannot make " + std::string(sub);
            }
        }
        socket_ = root + QStringLiteral("/native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), root + QStringLiteral("/run"));
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        daemon_.setProcessEnvironment(env);
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        DieWithParent(daemon_);
        // -n: none of the machine's default modules, only ours. Runs as root too (CI), where
        // it only warns.
        daemon_.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--log-target=stderr"),
             QStringLiteral("--load=module-null-sink sink_name=tst rate=%1 channels=%2")
                 .arg(kSinkRate)
                 .arg(kSinkChannels),
             QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1")
                 .arg(socket_)});
        if (!daemon_.waitForStarted(10000)) {
            return "pulseaudio does not start: " + daemon_.errorString().toStdString();
        }
        qputenv("PULSE_SERVER", Address().toLocal8Bit());
        // Keeps libpulse from writing a cookie into the real home folder.
        qputenv("PULSE_COOKIE", (root + QStringLiteral("/home/cookie")).toLocal8Bit());

        // Ready once it takes a command; a fresh server needs a moment to open its socket.
        const QDeadlineTimer deadline(20000);
        while (!Pactl({QStringLiteral("set-default-sink"), QStringLiteral("tst")})) {
            if (daemon_.state() == QProcess::NotRunning || deadline.hasExpired()) {
                daemon_.waitForFinished(1000);
                return "pulseaudio is not answering: " + daemon_.readAll().toStdString();
            }
            QThread::msleep(20);
        }
        return {};
    }

    // A microphone that hears a steady tone: a sine source made the default input.
    bool AddSineSource(int hz, int rate = 44100) {
        return Pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                      QStringLiteral("source_name=mic"), QStringLiteral("rate=%1").arg(rate),
                      QStringLiteral("frequency=%1").arg(hz)}) &&
               Pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")});
    }

    // How many capture streams read from the server now; -1 when it cannot tell.
    int RecordingStreams() const {
        QByteArray out;
        if (!Pactl(
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")},
                &out)) {
            return -1;
        }
        return int(out.count('\n'));
    }

    // Ends the server, as a crash of the sound system would.
    void Kill() {
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }

    QString Address() const { return QStringLiteral("unix:") + socket_; }
    QString Folder() const { return dir_.path(); }

    // Runs pactl against this server; its output, or false when it fails.
    bool Pactl(const QStringList& args, QByteArray* output = nullptr) const {
        QProcess pactl;
        DieWithParent(pactl);
        pactl.start(QStringLiteral("pactl"), args);
        if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit ||
            pactl.exitCode() != 0) {
            return false;
        }
        if (output) {
            *output = pactl.readAllStandardOutput();
        }
        return true;
    }

    // How many streams play into the server now; -1 when it cannot tell.
    int PlayingStreams() const {
        QByteArray out;
        if (!Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")},
                   &out)) {
            return -1;
        }
        return int(out.count('\n'));
    }

private:
    QTemporaryDir dir_;
    QString socket_;
    QProcess daemon_;
};

// Records the null sink's monitor as raw 16-bit stereo at the sink's rate.
class Recorder {
public:
    ~Recorder() {
        if (parec_.state() != QProcess::NotRunning) {
            parec_.kill();
            parec_.waitForFinished(10000);
        }
    }

    // Starts parec and waits for its first bytes: from then on, whatever the sink plays is
    // recorded. (An idle null sink hands its monitor data in large blocks: this can take seconds.)
    bool Start(int timeoutMs) {
        DieWithParent(parec_);
        parec_.start(QStringLiteral("parec"),
                     {QStringLiteral("--device=tst.monitor"), QStringLiteral("--format=s16le"),
                      QStringLiteral("--rate=%1").arg(PulseServer::kSinkRate),
                      QStringLiteral("--channels=%1").arg(PulseServer::kSinkChannels),
                      QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
        return parec_.waitForStarted(timeoutMs) &&
               QTest::qWaitFor([this] { return !Data().isEmpty() || !Running(); }, timeoutMs) &&
               !Data().isEmpty();
    }

    // Everything recorded so far (reads what parec has written since the last call).
    const QByteArray& Data() {
        data_ += parec_.readAllStandardOutput();
        return data_;
    }
    bool Running() const { return parec_.state() == QProcess::Running; }
    QString Errors() { return QString::fromLocal8Bit(parec_.readAllStandardError()); }

private:
    QProcess parec_;
    QByteArray data_;
};

}  // namespace pulsetest
