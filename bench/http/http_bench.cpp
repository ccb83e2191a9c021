// Downloads one file over HTTPS with our engine and with the curl command line, alternately,
// and prints our throughput as a ratio of curl's and our peak resident memory.
//
//   tamsorin-http-bench --url https://127.0.0.1:PORT/big.bin --ca CA.pem --out DIR [--runs N]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "http/WHttpRequest.h"
#include "platform/WinMessage.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

// Receives the engine's messages for one download and keeps the outcome for ours(), which spins
// the event loop until done turns true. A fresh instance per run starts with all fields cleared.
class Window : public MessageWindow<QObject> {
public:
    bool done = false;
    WPARAM error = 0;
    uint32_t status = 0;
    qint64 progressBytes = 0;

protected:
    LRESULT OnMessage(Message& m) override {
        // Progress messages with wParam 2 carry a byte count in lParam, which is added up; other
        // progress kinds are ignored.
        if (m.msg == WM_HTTP_PROGRESS && m.wParam == 2) {
            progressBytes += m.lParam;
        } else if (m.msg == WM_HTTP_RESULT && m.wParam != -1) {
            auto* ch = reinterpret_cast<WHttpRequest*>(m.lParam);
            status = ch->status;
            error = m.wParam;
            WHttpClose(ch);
            done = true;
        }
        return 0;
    }
};

// Peak resident memory of this process in KiB, or -1 when it can't be read. A line such as "VmHWM:
// 20480 kB" loses its six-character label and is cut at the space, giving 20480.
long peakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Seconds for our engine, streaming to file; negative on failure.
double ours(const QString& url, const QString& file) {
    Window window;
    // Window lives only as long as this call, so the global request has to be pointed at the new
    // one before each open.
    HttpTransfer.notifyWindow = &window;
    HttpTransfer.progressMessage = WM_HTTP_PROGRESS;
    HttpTransfer.streamFile = file;
    QElapsedTimer clock;
    clock.start();
    if (WHttpOpen(&HttpTransfer, url) != 0)
        return -1;
    // Blocks until events arrive instead of polling, so waiting takes no CPU from the transfer;
    // OnMessage runs from inside this call.
    while (!window.done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    // Only a plain 200 counts; any other status fails the run even if the engine reports no error.
    if (window.error != 0 || window.status != 200) {
        std::fprintf(stderr, "engine: error %ld status %u\n", static_cast<long>(window.error),
                     window.status);
        return -1;
    }
    return seconds;
}

// Seconds for curl by its own count, so process start is left out; negative on failure. The body
// goes to the file, which leaves the time as the only text on standard output.
double theirs(const QString& url, const QString& ca, const QString& file) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {"-s", "-S", "--http1.1", "--cacert", ca, "-o", file, "-w", "%{time_total}", url});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return curl.readAllStandardOutput().trimmed().toDouble();
}

// Flushes dirty pages to disk, outside either side's clock.
void settle() {
    QProcess::execute(QStringLiteral("sync"), {});
}

// Takes a copy, so the caller's order survives. The list must not be empty; three values give the
// middle one, four give the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString url, ca, out;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--url")
            url = args[i + 1];
        else if (args[i] == "--ca")
            ca = args[i + 1];
        else if (args[i] == "--out")
            out = args[i + 1];
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
    }
    if (url.isEmpty() || ca.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: %s --url URL --ca CA.pem --out DIR [--runs N]\n", argv[0]);
        return 2;
    }
    App().settingsPath = out + "/setup.ini";
    App().tracePath = out + "/trace.txt";
    // Stored before WHttpInit, so the CA path is already in the settings when the engine starts.
    WriteProfileString("service", "ca_file", ca, App().settingsPath);
    if (!WHttpInit()) {
        std::fprintf(stderr, "WHttpInit failed\n");
        return 1;
    }

    std::vector<double> engineTimes, curlTimes;
    qint64 size = 0;
    for (int run = 0; run < runs; ++run) {
        const QString curlFile = out + "/curl.bin";
        const QString engineFile = out + "/engine.bin";
        // Alternate who goes first, and let the previous file's dirty pages reach the disk
        // before the next clock starts: the second writer would otherwise pay for the first.
        double c = 0;
        double e = 0;
        if (run % 2 == 0) {
            c = theirs(url, ca, curlFile);
            settle();
            e = ours(url, engineFile);
        } else {
            e = ours(url, engineFile);
            settle();
            c = theirs(url, ca, curlFile);
        }
        if (c <= 0 || e <= 0)
            return 1;
        size = QFileInfo(engineFile).size();
        // Compares lengths, not contents: a truncated download must not count as a fast one.
        if (size != QFileInfo(curlFile).size()) {
            std::fprintf(stderr, "sizes differ: engine %lld, curl %lld\n",
                         static_cast<long long>(size),
                         static_cast<long long>(QFileInfo(curlFile).size()));
            return 1;
        }
        QFile::remove(curlFile);
        QFile::remove(engineFile);
        settle();
        std::printf("run %d: curl %.3f s, engine %.3f s\n", run + 1, c, e);
        curlTimes.push_back(c);
        engineTimes.push_back(e);
    }
    const double mb = size / (1024.0 * 1024.0);
    const double curlRate = mb / median(curlTimes);
    const double engineRate = mb / median(engineTimes);
    std::printf("file: %.0f MiB\n", mb);
    std::printf("curl:   %.1f MiB/s (median of %d)\n", curlRate, runs);
    std::printf("engine: %.1f MiB/s (median of %d)\n", engineRate, runs);
    // The size cancels out: medians of 2.0 s for curl and 2.5 s for the engine give 0.8, under the
    // target.
    std::printf("throughput ratio engine/curl: %.3f (target >= 0.9)\n", engineRate / curlRate);
    // The peak covers the whole process over all runs; curl runs as a separate process and is not
    // in it.
    std::printf("engine peak memory (VmHWM): %.1f MiB (target < 64)\n", peakRssKb() / 1024.0);
    WHttpFree(HttpMain);
    WHttpFree(HttpTransfer);
    WHttpFree(HttpMap);
    return 0;
}
