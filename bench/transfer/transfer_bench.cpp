// Copies one large cloud recording to disk through the transfer dialog (CFileCtrlDlg,
// cloud to local, one row) and with the curl command line, alternately, against the simulator.
// Prints the median throughput of each, ours as a ratio of curl's, and our peak memory.
//
//   tamsorin-transfer-bench --out DIR [--size-mb N] [--runs N] [--live-media DIR]
//
// Both sides ask user_s3_presigned_url.php for a fresh address and fetch it over TLS; each
// clock runs from that request until the file is on disk: ours until the dialog is done (the
// engine's commit syncs the file), curl's over curl and `sync FILE`. Ours then also asks for the
// first companion's address, which this recording does not have (one quick 404).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../player/ProcStatus.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "files/CFileCtrlDlg.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "platform/WinMessage.h"
#include "service/CloudSession.h"
#include "service/DevListReader.h"
#include "service/ServiceRequest.h"
#include "service/SignIn.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

namespace {

const char* const kPsn = "TSDEMO000001";
const QString kName = QStringLiteral("20261216_080000_NF");

// Runs the event loop until done() or the time is up. It sleeps between events: a loop that
// polls would take a core from the engine's worker and the server on a small machine.
template <class Done>
bool WaitFor(Done done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer tick;  // wakes the loop to look at the deadline
    tick.start(100);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

struct Reply {
    bool finished = false;
    WPARAM error = 0;
    uint32_t status = 0;
    QByteArray body;
};

class Receiver : public MessageWindow<QObject> {
public:
    Reply reply;

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg != WM_HTTP_RESULT || m.wParam == static_cast<WPARAM>(-1))
            return 0;
        auto* ch = reinterpret_cast<WHttpRequest*>(m.lParam);
        WHttpClose(ch);
        reply.finished = true;
        reply.error = m.wParam;
        reply.status = ch->status;
        if (ch->replyBuffer)
            reply.body = QByteArray(ch->replyBuffer.get(), ch->replyLength);
        return 0;
    }
};

// A small request of the bench's own, on HttpMain: the dialog has HttpTransfer to itself.
Reply Call(const QString& url, const QByteArray& form = {}) {
    Receiver rx;
    HttpMain.notifyWindow = &rx;
    HttpMain.formLength = static_cast<int>(form.size());
    memcpy(HttpMain.formBody, form.constData(), static_cast<size_t>(form.size()));
    if (WHttpOpen(&HttpMain, url) != 0)
        return rx.reply;
    WaitFor([&] { return rx.reply.finished; }, 30000);
    return rx.reply;
}

// The simulator with the demo scenario and one large cloud recording of kPsn, no companions.
class Sim {
public:
    ~Sim() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool Start(const QString& dir, qint64 bytes, const QString& liveMedia) {
        const QString src = QStringLiteral(TAMSORIN_SOURCE_DIR);
        QFile demo(src + QStringLiteral("/tools/cloudsim/scenarios/demo.json"));
        if (!demo.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(demo.fileName()), qPrintable(demo.errorString()));
            return false;
        }
        QJsonObject scenario = QJsonDocument::fromJson(demo.readAll()).object();
        QJsonArray cameras = scenario.value(QStringLiteral("cameras")).toArray();
        bool added = false;
        for (int i = 0; i < cameras.size(); ++i) {
            QJsonObject cam = cameras[i].toObject();
            if (cam.value(QStringLiteral("psn")).toString() != QLatin1String(kPsn))
                continue;
            QJsonArray cloud = cam.value(QStringLiteral("cloud_files")).toArray();
            cloud.append(QJsonObject{{"name", kName}, {"size", bytes}, {"companions", QJsonArray{}}});
            cam.insert(QStringLiteral("cloud_files"), cloud);
            cameras[i] = cam;
            added = true;
        }
        if (!added) {
            std::fprintf(stderr, "the demo scenario has no camera %s\n", kPsn);
            return false;
        }
        scenario.insert(QStringLiteral("cameras"), cameras);
        const QString scenarioPath = dir + QStringLiteral("/scenario.json");
        QFile out(scenarioPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(scenario).toJson()) < 0)
            return false;
        out.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), src + QStringLiteral("/tools"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("-m"), QStringLiteral("cloudsim"),
                         QStringLiteral("--scenario"), scenarioPath,
                         QStringLiteral("--state-dir"), dir + QStringLiteral("/sim"),
                         QStringLiteral("--watch-pid"),
                         QString::number(QCoreApplication::applicationPid())};
        if (!liveMedia.isEmpty())
            args << QStringLiteral("--live-media-dir") << liveMedia;
        process_.start(QStringLiteral("python3"), args);
        if (!process_.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.startsWith("cloudsim ready ")) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(60000)) {
                std::fprintf(stderr, "the simulator did not start\n");
                return false;
            }
            line = process_.readLine().trimmed();
        }
        QFile f(QString::fromUtf8(line.mid(15)));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        info_ = QJsonDocument::fromJson(f.readAll()).object();
        return true;
    }

    // The live view's sources are made by ffmpeg in the background at start; the clocks must
    // not share the two cores with it.
    bool WaitForLiveMedia() const {
        const QDir folder(info_.value(QStringLiteral("live_media_dir")).toString());
        return WaitFor(
            [&] {
                return !folder.entryList({QStringLiteral("live-v*-front.flv")}, QDir::Files).isEmpty() &&
                       !folder.entryList({QStringLiteral("live-v*-rear.flv")}, QDir::Files).isEmpty();
            },
            300000);
    }

    QJsonObject Service() const { return info_.value(QStringLiteral("service")).toObject(); }
    QString CaFile() const { return info_.value(QStringLiteral("ca_file")).toString(); }
    qint64 Pid() const { return process_.processId(); }
    QString Url(const char* role) const {
        return info_.value(QStringLiteral("urls")).toObject().value(QLatin1String(role)).toString();
    }

private:
    QProcess process_;
    QJsonObject info_;
};

// User plus system CPU seconds of the children this process has waited for (curl, sync).
double ChildCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User plus system CPU seconds of another process so far, from /proc; 0 unknown.
double ProcessCpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which may hold spaces itself.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 13)
        return 0;
    return double(rest[11].toLongLong() + rest[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Sync() {
    QProcess::execute(QStringLiteral("sync"), {});
}

// Files in the folder other than the expected one (a leftover temporary file, a "(1)" copy).
QStringList Others(const QString& folder, const QString& expected) {
    QStringList others = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    others.removeAll(expected);
    return others;
}

}  // namespace

int main(int argc, char** argv) {
    QString out, liveMedia;
    int runs = 3;
    qint64 sizeMb = 1024;
    bool ok = argc % 2 == 1;
    for (int i = 1; ok && i + 1 < argc; i += 2) {
        const QString key = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (key == QLatin1String("--out"))
            out = value;
        else if (key == QLatin1String("--live-media"))
            liveMedia = value;
        else if (key == QLatin1String("--runs"))
            runs = value.toInt(&ok);
        else if (key == QLatin1String("--size-mb"))
            sizeMb = value.toLongLong(&ok);
        else
            ok = false;
    }
    if (!ok || out.isEmpty() || runs < 1 || sizeMb < 1 || sizeMb > 8192) {
        std::fprintf(stderr,
                     "usage: %s --out DIR [--size-mb N (1..8192, default 1024)] [--runs N "
                     "(default 3)] [--live-media DIR]\n",
                     argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TAMSORIN_HOME"))
        qputenv("TAMSORIN_HOME", (out + QStringLiteral("/home")).toUtf8());
    QApplication app(argc, argv);
    const qint64 bytes = sizeMb * 1024 * 1024;
    if (!QDir().mkpath(out + QStringLiteral("/ours")) || !QDir().mkpath(out + QStringLiteral("/curl"))) {
        std::fprintf(stderr, "can't make folders under %s\n", qPrintable(out));
        return 1;
    }
    const QString oursFolder = out + QStringLiteral("/ours");
    const QString oursFile = oursFolder + u'/' + kName + QStringLiteral(".mp4");
    const QString curlFile = out + QStringLiteral("/curl/") + kName + QStringLiteral(".mp4");

    Sim sim;
    if (!sim.Start(out, bytes, liveMedia))
        return 1;

    InitFolders(QCoreApplication::applicationDirPath());
    if (!Skin::Get().Init(App().programFolder)) {
        std::fprintf(stderr, "skin: %s\n", qPrintable(Skin::Get().lastError()));
        return 1;
    }
    LoadSettings();
    const QJsonObject service = sim.Service();
    for (auto it = service.begin(); it != service.end(); ++it)
        WriteProfileString(QStringLiteral("service"), it.key(), it.value().toString(), App().settingsPath);
    LoadSettings();
    App().language = QStringLiteral("english");
    BuildLanguagePath();
    QStringList messages;
    SetMessageResponder([&](const QString& text, int) {
        messages << text;
        return IDOK;
    });
    if (!WHttpInit()) {
        std::fprintf(stderr, "WHttpInit failed\n");
        return 1;
    }

    // Signed in as the demo account, the camera as device_list gives it.
    const Reply login = Call(sim.Url("account") + QStringLiteral("/app/user_login.php"),
                             "email=demo%40tamsorin%2Etest&passwd=" +
                                 PasswordDigest(QStringLiteral("demo1234")) +
                                 "&mobile_uuid=00000be0c4a1&mobile_name=bench");
    const std::optional<LoginReply> signedIn =
        login.status == 200 ? ParseLoginReply(login.body) : std::nullopt;
    if (!signedIn) {
        std::fprintf(stderr, "sign-in: error %ld status %u %s\n", long(login.error), login.status,
                     login.body.left(200).constData());
        return 1;
    }
    CloudSession session;
    session.email = "demo@tamsorin.test";
    session.user_token = signedIn->user_token;
    session.was_server = signedIn->was_server;
    session.was_port = signedIn->was_port;
    session.gps_server = signedIn->gps_server;
    session.gps_port = signedIn->gps_port;
    const Reply devices = Call(WasUrl(session, "/app/device_list.php"), SessionForm(session));
    CameraList cameras;
    if (devices.status != 200 || !GetDevListInfo(devices.body, cameras)) {
        std::fprintf(stderr, "device_list: status %u\n", devices.status);
        return 1;
    }
    const auto camera = std::find_if(cameras.records.begin(), cameras.records.end(),
                                     [](const CameraRecord& r) { return r.psn == QLatin1String(kPsn); });
    if (camera == cameras.records.end()) {
        std::fprintf(stderr, "device_list has no %s\n", kPsn);
        return 1;
    }
    const QByteArray addressForm = SessionForm(session) + "&psn=" + kPsn + "&filename=" +
                                   kName.toLatin1() + ".mp4";
    const QString addressUrl = WasUrl(session, "/app/user_s3_presigned_url.php");

    if (!sim.WaitForLiveMedia()) {
        std::fprintf(stderr, "the simulator's live sources were not made\n");
        return 1;
    }
    Sync();

    const QString companion404 =
        GetText(QStringLiteral("copy_to_internal_fail_overwrite"), kMessage);
    QString lastRow;
    // Ours: the dialog on one row, as the file pane starts it; seconds, negative on failure.
    auto ours = [&]() -> double {
        messages.clear();
        CFileCtrlDlg dlg(TransferMode::CloudToLocal, {kName}, {SourceRow{kName, true}}, *camera,
                         session, oursFolder);
        QElapsedTimer clock;
        clock.start();
        dlg.show();
        if (!WaitFor([&] { return dlg.finished(); }, 3600000)) {
            std::fprintf(stderr, "ours: the dialog did not finish\n");
            return -1;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const QString row = dlg.list()->GetItemText(0, 1);
        const qint64 size = QFileInfo(oursFile).size();
        const QStringList others = Others(oursFolder, QFileInfo(oursFile).fileName());
        // The recording has no companions: a 404 for the first companion's address ends the
        // row as "file not found" after the recording is in. The recording is what counts.
        const bool rowOk = row.startsWith(QLatin1String("Success")) || row == companion404;
        if (!rowOk || size != bytes || !others.isEmpty()) {
            std::fprintf(stderr, "ours: row \"%s\", %lld of %lld bytes, other files [%s], messages [%s]\n",
                         qPrintable(row), static_cast<long long>(size), static_cast<long long>(bytes),
                         qPrintable(others.join(u' ')), qPrintable(messages.join(u'|')));
            return -1;
        }
        lastRow = row;
        return seconds;
    };
    // curl: a fresh address on our own channel, then the curl command line and sync.
    auto theirs = [&]() -> double {
        QElapsedTimer clock;
        clock.start();
        const Reply address = Call(addressUrl + u'?' + QString::fromLatin1(addressForm));
        const QString url = QString::fromLatin1(address.body).trimmed();
        if (address.status != 200 || !url.startsWith(QLatin1String("https://"))) {
            std::fprintf(stderr, "curl: no address (status %u)\n", address.status);
            return -1;
        }
        QProcess curl;
        curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        curl.start(QStringLiteral("curl"), {"-s", "-S", "-f", "-o", curlFile, "--cacert", sim.CaFile(), url});
        if (!curl.waitForFinished(3600000) || curl.exitStatus() != QProcess::NormalExit ||
            curl.exitCode() != 0) {
            std::fprintf(stderr, "curl: exit code %d\n", curl.exitCode());
            return -1;
        }
        if (QProcess::execute(QStringLiteral("sync"), {curlFile}) != 0) {
            std::fprintf(stderr, "sync %s failed\n", qPrintable(curlFile));
            return -1;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (QFileInfo(curlFile).size() != bytes) {
            std::fprintf(stderr, "curl: %lld of %lld bytes\n",
                         static_cast<long long>(QFileInfo(curlFile).size()), static_cast<long long>(bytes));
            return -1;
        }
        return seconds;
    };

    // What the process holds before the first transfer: the baseline of the growth.
    const long rssBefore = StatusKb("VmRSS:");
    const long hwmBefore = StatusKb("VmHWM:");
    std::vector<double> oursTimes, curlTimes;
    for (int run = 0; run < runs; ++run) {
        // Alternate who goes first.
        double o = 0;
        double c = 0;
        double oCpu = 0, cCpu = 0, oSim = 0, cSim = 0;
        auto measureOurs = [&] {
            const double cpu = CpuSeconds(), simCpu = ProcessCpuSeconds(sim.Pid());
            o = ours();
            oCpu = CpuSeconds() - cpu;
            oSim = ProcessCpuSeconds(sim.Pid()) - simCpu;
        };
        auto measureTheirs = [&] {
            const double cpu = ChildCpuSeconds(), simCpu = ProcessCpuSeconds(sim.Pid());
            c = theirs();
            cCpu = ChildCpuSeconds() - cpu;
            cSim = ProcessCpuSeconds(sim.Pid()) - simCpu;
        };
        if (run % 2 == 0) {
            measureOurs();
            Sync();
            measureTheirs();
        } else {
            measureTheirs();
            Sync();
            measureOurs();
        }
        if (o <= 0 || c <= 0)
            return 1;
        // The same bytes on both sides: the whole recording arrived, in order.
        if (QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), oursFile, curlFile}) != 0) {
            std::fprintf(stderr, "run %d: our copy differs from curl's\n", run + 1);
            return 1;
        }
        QFile::remove(oursFile);
        QFile::remove(curlFile);
        Sync();
        // CPU: ours is this whole process (UI thread and the engine's worker); curl's is curl
        // and sync; the simulator's is the server both fetch from.
        std::printf("run %d: ours %.3f s (CPU %.2f s, simulator %.2f s), curl+sync %.3f s (CPU "
                    "%.2f s, simulator %.2f s)\n",
                    run + 1, o, oCpu, oSim, c, cCpu, cSim);
        std::fflush(stdout);
        oursTimes.push_back(o);
        curlTimes.push_back(c);
    }
    const long hwm = StatusKb("VmHWM:");
    const double mib = double(bytes) / (1024.0 * 1024.0);
    const double oursRate = mib / Median(oursTimes);
    const double curlRate = mib / Median(curlTimes);
    std::printf("file: %.0f MiB, runs: %d (medians); the dialog's row: \"%s\"\n", mib, runs,
                qPrintable(lastRow));
    std::printf("curl+sync: %.1f MiB/s\n", curlRate);
    std::printf("ours:      %.1f MiB/s\n", oursRate);
    std::printf("throughput ratio ours/curl: %.3f (target >= 0.9)\n", oursRate / curlRate);
    std::printf("peak memory growth (VmHWM now - VmRSS before the first transfer): %.1f MiB "
                "(target < 64)\n",
                double(hwm - rssBefore) / 1024.0);
    std::printf("VmRSS before the first transfer: %.1f MiB, VmHWM then: %.1f MiB\n",
                double(rssBefore) / 1024.0, double(hwmBefore) / 1024.0);
    std::printf("absolute peak (VmHWM of the whole process): %.1f MiB\n", double(hwm) / 1024.0);
    std::printf("resident now by mapping (KiB): %s\n", qPrintable(ResidentByMapping(5).join(QStringLiteral(", "))));
    SetMessageResponder(nullptr);
    WHttpFree(HttpMain);
    WHttpFree(HttpTransfer);
    WHttpFree(HttpMap);
    return 0;
}
