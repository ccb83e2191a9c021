// The longest stall of the UI thread during two-way voice: ours (CMicCtrl, the RTMP session on
// the link's thread) against the old design (every RTMP call on the UI thread, OldVoicePeer), in
// the same process, scenario by scenario. Run by bench/voice/run.sh, which starts the simulator.
//   tamsorin-voice-bench --voice URL --control URL --setup INI [--trace FILE] [--runs N]
//                        [--talk-ms MS] [--scenarios 123] [--mic sine|paced]
// The microphone is a private PulseAudio server's: "sine" its sine source (which hands its sound
// over about every 2 s), "paced" a tone played into its null sink, whose monitor (remapped) is
// the input (every 64 ms, as a sound card's would).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAudioDevice>
#include <QEventLoop>
#include <QMediaDevices>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/player/audio/PulseServer.h"
#include "OldVoicePeer.h"
#include "StallProbe.h"
#include "player/CMicCtrl.h"
#include "settings/Settings.h"

namespace {

constexpr double kTargetMs = 100;
constexpr int kTailMs = 300;        // after the end, for what is deleted later
constexpr int kDropAfterMs = 1000;  // of talk, in the dropped-connection scenario
constexpr int kAbortAfterMs = 3000;
constexpr int kRunLimitMs = 60000;

enum class Scenario { Talk = 1, Drop = 2, Silent = 3 };

struct Config {
    std::string voiceUrl;
    QString controlUrl;
    int talkMs = 3000;
    int runs = 3;
};

struct RunResult {
    bool ok = false;
    QString failure;
    double longestMs = 0;
    QString phase;
    int longGaps = 0;
    double eventMs = 0;  // the longest single event the UI thread handled, and what it was
    QString event;
    double startMs = -1;      // connect to talking
    double linkPauseMs = -1;  // ours: the longest pause between the link's network calls
    double totalMs = 0;
    QString note;
};

TimedApp* app = nullptr;
StallProbe* probe = nullptr;

// When the link's thread touched the network while the talk ran: a microphone that hands its
// sound over in bursts shows up as long pauses here.
class LinkCalls {
public:
    using Clock = std::chrono::steady_clock;

    void Begin() {
        std::lock_guard<std::mutex> lock(mutex_);
        begin_ = last_ = Clock::now();
        longest_ = {};
        on_ = true;
    }
    void Call() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!on_)
            return;
        const auto now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    // The longest pause since Begin, up to now.
    double End() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!on_)
            return -1;
        on_ = false;
        longest_ = std::max(longest_, Clock::now() - last_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }

private:
    std::mutex mutex_;
    bool on_ = false;
    Clock::time_point begin_, last_;
    Clock::duration longest_{};
};
LinkCalls linkCalls;

// The window CMicCtrl reports to.
class Owner : public MessageWindow<QWidget> {
public:
    std::function<void(WPARAM, LPARAM)> onMic;

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg == WM_MICMSG && onMic)
            onMic(m.wParam, m.lParam);
        return 0;
    }
};

// POST of a JSON body to the simulator's plain-HTTP control port, off the UI thread; the status.
int ControlPost(const QString& base, const char* path, const std::string& json) {
    const QUrl url(base);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(url.port()));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    int status = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string req = std::string("POST ") + path +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: " +
                                std::to_string(json.size()) + "\r\n\r\n" + json;
        if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == ssize_t(req.size())) {
            char buf[64] = {};
            if (recv(fd, buf, sizeof buf - 1, MSG_WAITALL) > 12)
                status = std::atoi(buf + 9);
        }
    }
    close(fd);
    return status;
}

// A relay that takes the connection (the kernel's backlog) and never says a word.
class SilentRelay {
public:
    SilentRelay() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentRelay() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// url with its host and port replaced.
std::string WithHost(const std::string& url, const std::string& hostPort) {
    const size_t from = url.find("://") + 3;
    const size_t to = url.find('/', from);
    return url.substr(0, from) + hostPort + url.substr(to);
}

void Measure(RunResult& r) {
    probe->Stop();
    r.longestMs = probe->longestMs();
    r.phase = probe->longestPhase();
    r.longGaps = probe->longGaps();
    r.eventMs = app->longestEventMs();
    r.event = app->longestEvent();
    r.totalMs = probe->ElapsedMs();
}

// Ends a run once. Measured after the handler that calls it has returned: it may be the stall
// itself.
struct RunEnd {
    QEventLoop& loop;
    RunResult& result;
    bool measured = false;

    void operator()(const QString& note) {
        if (measured)
            return;
        measured = true;
        QTimer::singleShot(0, &loop, [this, note] {
            Measure(result);
            result.note = note;
            loop.quit();
        });
    }
};

void StartMeasuring(const QString& phase) {
    app->ResetLongest();
    probe->Start(phase);
}

// Ours: Connect; at the start result the talk runs (CMicCtrl has opened the microphone); then
// StopMic, a dropped connection, or (a relay that never answers) Abort.
RunResult RunOurs(Scenario s, const Config& c) {
    RunResult r;
    Owner owner;
    owner.setObjectName(QStringLiteral("owner"));
    CMicCtrl mic(&owner);
    QEventLoop loop;
    std::thread dropper;
    RunEnd end{loop, r};
    // The measurement ends after a short tail in which the closed talk's objects go.
    auto endAfterTail = [&](const QString& note) {
        probe->SetPhase(QStringLiteral("after close"));
        QTimer::singleShot(kTailMs, &loop, [&, note] { end(note); });
    };
    owner.onMic = [&](WPARAM w, LPARAM l) {
        if (end.measured)
            return;
        if (w == kMicStartResult) {
            if (l != 1) {
                r.failure = QStringLiteral("the talk did not start");
                end(QString());
                return;
            }
            r.startMs = probe->ElapsedMs();
            probe->SetPhase(QStringLiteral("talking"));
            linkCalls.Begin();
            if (s == Scenario::Talk) {
                QTimer::singleShot(c.talkMs, &loop, [&] {
                    r.linkPauseMs = linkCalls.End();
                    probe->SetPhase(QStringLiteral("stopping (StopMic, stop chime)"));
                    mic.StopMic();
                });
            } else {
                QTimer::singleShot(kDropAfterMs, &loop, [&] {
                    r.linkPauseMs = linkCalls.End();
                    probe->SetPhase(QStringLiteral("talking, connection dropped"));
                    dropper = std::thread([&c] {
                        const int status =
                            ControlPost(c.controlUrl, "/control/rtmp/drop",
                                        R"({"psn":"TSDEMO000001","mode":"publish"})");
                        if (status != 200)
                            std::fprintf(stderr, "drop answered %d\n", status);
                    });
                });
            }
            return;
        }
        if (s == Scenario::Drop && (w == 0 || w == kMicClosed)) {
            // The talk has ended as far as the owner knows.
            end(w == 0 ? QStringLiteral("ended by (0, 0)") : QStringLiteral("ended by kMicClosed"));
            return;
        }
        if (w == kMicClosed) {
            endAfterTail(QString());
            return;
        }
        if (w == 0 && s == Scenario::Talk)
            r.failure = QStringLiteral("the talk failed");
    };

    const std::string url =
        s == Scenario::Silent ? std::string() : c.voiceUrl;  // the silent relay is made below
    SilentRelay silent;
    StartMeasuring(QStringLiteral("connecting"));
    if (s == Scenario::Silent) {
        mic.Connect(QString::fromStdString(
            WithHost(c.voiceUrl, "127.0.0.1:" + std::to_string(silent.port()))));
        QTimer::singleShot(kAbortAfterMs, &loop, [&] {
            probe->SetPhase(QStringLiteral("Abort"));
            const auto t0 = std::chrono::steady_clock::now();
            mic.Abort();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            r.note = QStringLiteral("Abort() took %1 ms").arg(ms, 0, 'f', 1);
            const QString note = r.note;
            endAfterTail(note);
        });
    } else {
        mic.Connect(QString::fromStdString(url));
    }
    QTimer::singleShot(kRunLimitMs, &loop, [&] {
        r.failure = QStringLiteral("no end within %1 s").arg(kRunLimitMs / 1000);
        end(QString());
    });
    loop.exec();
    if (r.failure.isEmpty())
        r.ok = true;

    // The dropped talk still closes: wait for that, unmeasured, so the next run starts clean.
    if (s == Scenario::Drop && !mic.IsOff()) {
        QEventLoop closing;
        owner.onMic = [&](WPARAM w, LPARAM) {
            if (w == kMicClosed)
                closing.quit();
        };
        QTimer::singleShot(10000, &closing, &QEventLoop::quit);
        closing.exec();
        if (!mic.IsOff())
            r.note += QStringLiteral("; not closed 10 s later");
    }
    if (dropper.joinable())
        dropper.join();
    mic.Abort();
    return r;
}

// The old design: the same scenario with every RTMP call on the UI thread.
RunResult RunPeer(Scenario s, const Config& c) {
    RunResult r;
    QEventLoop loop;
    std::thread dropper;
    RunEnd end{loop, r};
    SilentRelay silent;
    // As many buffers as ours sends: the talk, then the ten of the stop sequence.
    const int buffers = c.talkMs * kMicSampleRate / (kMicBufferBytes / 2) / 1000 + 10;
    OldVoicePeer peer([&](OldVoicePeer::Step step) {
        if (end.measured)
            return;
        switch (step) {
            case OldVoicePeer::Step::Talking:
                r.startMs = probe->ElapsedMs();
                probe->SetPhase(QStringLiteral("talking"));
                if (s == Scenario::Drop) {
                    QTimer::singleShot(kDropAfterMs, &loop, [&] {
                        probe->SetPhase(QStringLiteral("talking, connection dropped"));
                        dropper = std::thread([&c] {
                            ControlPost(c.controlUrl, "/control/rtmp/drop",
                                        R"({"psn":"TSDEMO000001","mode":"publish"})");
                        });
                    });
                }
                return;
            case OldVoicePeer::Step::Ended:
                if (s == Scenario::Drop) {
                    if (!peer.broken())
                        r.failure = QStringLiteral("the talk outlived the drop");
                    end(QString());
                    return;
                }
                probe->SetPhase(QStringLiteral("after close"));
                QTimer::singleShot(kTailMs, &loop, [&] { end(QString()); });
                return;
            case OldVoicePeer::Step::Failed:
                if (s != Scenario::Silent)
                    r.failure = QStringLiteral("the connect or the publish failed");
                end(s == Scenario::Silent ? QStringLiteral("the connect failed by itself")
                                          : QString());
                return;
        }
    });
    StartMeasuring(QStringLiteral("connecting"));
    peer.Start(s == Scenario::Silent
                   ? WithHost(c.voiceUrl, "127.0.0.1:" + std::to_string(silent.port()))
                   : c.voiceUrl,
               buffers);
    QTimer::singleShot(kRunLimitMs, &loop, [&] {
        r.failure = QStringLiteral("no end within %1 s").arg(kRunLimitMs / 1000);
        end(QString());
    });
    loop.exec();
    peer.Close();
    if (dropper.joinable())
        dropper.join();
    r.ok = r.failure.isEmpty();
    return r;
}

void Pause(int ms) {
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec();
}

void PrintRun(const char* who, int run, const RunResult& r) {
    std::printf(
        "     %-4s run %d: longest stall %7.1f ms in \"%s\"; gaps over 50 ms: %d; "
        "longest event %.1f ms: %s; talking after %s; measured %.0f ms%s%s\n",
        who, run, r.longestMs, qPrintable(r.phase), r.longGaps, r.eventMs, qPrintable(r.event),
        r.startMs < 0 ? "-" : qPrintable(QStringLiteral("%1 ms").arg(r.startMs, 0, 'f', 0)),
        r.totalMs, r.note.isEmpty() ? "" : "; ", qPrintable(r.note));
    if (r.linkPauseMs >= 0)
        std::printf(
            "               the link's longest pause between network calls while "
            "talking: %.1f ms\n",
            r.linkPauseMs);
    if (!r.ok)
        std::printf("     %-4s run %d FAILED: %s\n", who, run, qPrintable(r.failure));
}

const char* Title(Scenario s) {
    switch (s) {
        case Scenario::Talk:
            return "1. connect, publish, talk, stop";
        case Scenario::Drop:
            return "2. connection dropped mid-talk";
        case Scenario::Silent:
            return "3. relay accepts, never answers";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    TimedApp application(argc, argv);
    app = &application;
    Config c;
    QString setup, trace = QStringLiteral("/dev/null"), scenarios = QStringLiteral("123");
    QString mic = QStringLiteral("sine");
    const QStringList args = application.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == QLatin1String("--voice"))
            c.voiceUrl = v.toStdString();
        else if (k == QLatin1String("--control"))
            c.controlUrl = v;
        else if (k == QLatin1String("--setup"))
            setup = v;
        else if (k == QLatin1String("--trace"))
            trace = v;
        else if (k == QLatin1String("--runs"))
            c.runs = std::max(1, v.toInt());
        else if (k == QLatin1String("--talk-ms"))
            c.talkMs = std::max(640, v.toInt());
        else if (k == QLatin1String("--scenarios"))
            scenarios = v;
        else if (k == QLatin1String("--mic"))
            mic = v;
    }
    if (c.voiceUrl.empty() || c.controlUrl.isEmpty() || setup.isEmpty()) {
        std::fprintf(stderr,
                     "usage: %s --voice URL --control URL --setup INI [--trace FILE] [--runs N] "
                     "[--talk-ms MS] [--scenarios 123] [--mic sine|paced]\n",
                     argv[0]);
        return 2;
    }
    App().settingsPath = setup;  // [service] ca_file, for both sessions
    App().tracePath = trace;

    // The microphone: a private sound server whose default input hears a 440 Hz tone.
    pulsetest::PulseServer pulse;
    const std::string pulseError = pulse.Start();
    const bool micReady =
        mic == QLatin1String("paced")
            ? pulse.Pactl({QStringLiteral("load-module"), QStringLiteral("module-sine"),
                           QStringLiteral("sink=tst"), QStringLiteral("frequency=440")}) &&
                  // Qt Multimedia lists no monitors as inputs: a source of its own over it.
                  pulse.Pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                               QStringLiteral("source_name=mic"),
                               QStringLiteral("master=tst.monitor")}) &&
                  pulse.Pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")})
            : pulse.AddSineSource(440);
    if (!pulseError.empty() || !micReady) {
        std::fprintf(stderr, "no sound server: %s\n", pulseError.c_str());
        return 1;
    }
    StallProbe stallProbe;
    probe = &stallProbe;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    CMicCtrl::SetRtmpIoWatch([] { linkCalls.Call(); });

    // The floor: the same probe with nothing to do but wait.
    {
        RunResult idle;
        StartMeasuring(QStringLiteral("idle"));
        Pause(3000);
        Measure(idle);
        std::printf("idle UI thread, 3 s: longest gap %.1f ms, gaps over 50 ms: %d\n",
                    idle.longestMs, idle.longGaps);
    }

    // The first talk of the process also starts Qt Multimedia's sound back end on the UI thread.
    // In the viewer the live view's sound has done that before the microphone button can be
    // pressed, so this run is shown on its own and left out of the figures.
    const RunResult cold = RunOurs(Scenario::Talk, c);
    std::printf("first talk of the process (Qt Multimedia's back end starts; not counted):\n");
    PrintRun("ours", 0, cold);
    std::printf("  microphone: %s\n", qPrintable(QMediaDevices::defaultAudioInput().description()));

    bool allOk = cold.ok;
    std::vector<std::string> summary;
    for (const QChar ch : scenarios) {
        const auto s = Scenario(ch.digitValue());
        if (s != Scenario::Talk && s != Scenario::Drop && s != Scenario::Silent)
            continue;
        std::printf("%s, %d runs each, alternating:\n", Title(s), c.runs);
        double ours = 0, peer = 0;
        for (int i = 1; i <= c.runs; ++i) {
            Pause(500);
            const RunResult o = RunOurs(s, c);
            PrintRun("ours", i, o);
            Pause(500);
            const RunResult p = RunPeer(s, c);
            PrintRun("peer", i, p);
            allOk = allOk && o.ok && p.ok;
            ours = std::max(ours, o.longestMs);
            peer = std::max(peer, p.longestMs);
        }
        char line[256];
        std::snprintf(line, sizeof line,
                      "%-34s ours %7.1f ms   peer %8.1f ms   ours/peer %5.3f   target: under "
                      "%.0f ms  %s",
                      Title(s), ours, peer, peer > 0 ? ours / peer : 0.0, kTargetMs,
                      ours < kTargetMs ? "PASS" : "MISS");
        summary.emplace_back(line);
    }
    std::printf("\nlongest UI-thread stall, worst of %d runs (1 ms timer on the UI thread):\n",
                c.runs);
    for (const std::string& line : summary)
        std::printf("%s\n", line.c_str());
    if (!allOk)
        std::printf("some runs failed (see above): their figures are not a fair comparison\n");
    return allOk ? 0 : 1;
}
