// The map pane's UI-thread cost per GPS sample, or that of a bare Leaflet page (the peer), while
// 30 pins and a 3,600-point route are shown. Run by bench/map/run.sh, once per side.
//   tamsorin-map-bench --side ours|peer [--samples N] [--step S] [--warmup W] [--tiles URL]
//                      [--size WxH]
// ours: a CCldMapDlg in file mode, the route sent as the playback panel sends it, pins 1..29
// placed through the view, then N positions sent at 30 a second. A sample repeats its fix S
// times (30: a 1 Hz track under 30 pictures a second, as the panel plays it; 1: every sample is
// a new fix). peer: a QWebEngineView on bench/map/peer.html with the same markers and route,
// moved by one plain runJavaScript per sample.
// Prints one "result" line of key=value figures, in ms.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "map/CCldMapDlg.h"
#include "map/CMapView.h"
#include "map/MapPins.h"
#include "map/track/GpsTrack.h"
#include "platform/Messages.h"
#include "platform/WinMessage.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

namespace {

constexpr int kTrackPoints = 3600;
constexpr int kPins = 30;
constexpr double kIntervalMs = 1000.0 / 30;  // the panel posts one position per picture

int64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t WallNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t ProcessCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// CPU time of every process below this one (the web engine's zygote, renderers, utility
// processes), in ns; /proc counts in clock ticks.
int64_t DescendantCpuNs() {
    std::map<int, int> parent;
    std::map<int, int64_t> ticks;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // Fields after the command name, which may itself hold spaces and parentheses.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 13)
            continue;
        parent[pid] = rest[1].toInt();
        ticks[pid] = rest[11].toLongLong() + rest[12].toLongLong();
    }
    const int self = int(getpid());
    int64_t total = 0;
    for (const auto& [pid, t] : ticks) {
        for (int p = parent[pid], depth = 0; p > 1 && depth < 16; p = parent[p], ++depth) {
            if (p == self) {
                total += t;
                break;
            }
        }
    }
    return total * (1000000000 / sysconf(_SC_CLK_TCK));
}

// Runs the event loop (blocking in it, not spinning) for ms.
void Wait(double ms) {
    const int whole = int(std::lround(ms));
    if (whole <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(whole, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Until(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        Wait(20);
    }
    return true;
}

QVariant Eval(QWebEnginePage* page, const QString& script) {
    QVariant out;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        out = v;
        done = true;
    });
    if (!Until([&] { return done; }, 20000))
        std::fprintf(stderr, "no answer to %s\n", qPrintable(script.left(60)));
    return out;
}

// An hour's drive at one fix a second from central Seoul, turning slowly, its speed wavering so
// the pin's label changes with most fixes.
GpsTrack MakeTrack() {
    GpsTrack track;
    double lat = 37.5665, lng = 126.978;
    for (int i = 0; i < kTrackPoints; ++i) {
        const double heading = 2 * M_PI * i / 2400.0;
        GpsTrackSample s;
        s.dayMs = 9 * 3600000LL + i * 1000LL;
        s.latitude = lat;
        s.longitude = lng;
        s.speedKnots = 22 + 8 * std::sin(i / 40.0);
        track.samples.push_back(s);
        lat += 0.00011 * std::cos(heading);
        lng += 0.00014 * std::sin(heading);
    }
    return track;
}

struct Pin {
    double latitude, longitude;
    QString name, label;
    int state;
};

// Pins 1..29: other cameras beside the route.
std::vector<Pin> OtherPins(const GpsTrack& track) {
    std::vector<Pin> pins;
    for (int i = 1; i < kPins; ++i) {
        const GpsTrackSample& at = track.samples[size_t(i * kTrackPoints / kPins)];
        pins.push_back({at.latitude + 0.002 * std::sin(i), at.longitude + 0.002 * std::cos(i),
                        QStringLiteral("Cab %1").arg(i, 2, 10, QLatin1Char('0')),
                        QStringLiteral("%1 km/h").arg(20 + i), i % 5});
    }
    return pins;
}

double Percentile(std::vector<int64_t> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const double rank = std::ceil(p * double(v.size()));
    const size_t at = rank < 1 ? 0 : std::min(v.size(), size_t(rank)) - 1;
    return double(v[at]) / 1e6;
}

double Mean(const std::vector<int64_t>& v) {
    double total = 0;
    for (int64_t x : v)
        total += double(x);
    return v.empty() ? 0 : total / double(v.size()) / 1e6;
}

// One side of the benchmark: how a sample is sent, and the page it lands in.
struct Side {
    QWebEnginePage* page = nullptr;
    std::function<void(const GpsTrackSample&)> send;
    std::function<bool()> drained = [] { return true; };
};

}  // namespace

int main(int argc, char** argv) {
    // The pages' renderer refuses its sandbox as root.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox", 0);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    // The arguments first: a wrong one is told without an X server.
    QString side;
    int samples = 2000, step = 30, warmup = 60;
    QString tiles;
    QSize size(480, 360);
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString key = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (key == QLatin1String("--side")) {
            side = value;
        } else if (key == QLatin1String("--samples")) {
            samples = value.toInt();
        } else if (key == QLatin1String("--step")) {
            step = value.toInt();
        } else if (key == QLatin1String("--warmup")) {
            warmup = value.toInt();
        } else if (key == QLatin1String("--tiles")) {
            tiles = value;
        } else if (key == QLatin1String("--size")) {
            const auto m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(value);
            if (m.hasMatch())
                size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        } else {
            side.clear();
            break;
        }
    }
    if (argc % 2 == 0 || (side != QLatin1String("ours") && side != QLatin1String("peer")) ||
        samples <= 0 || step <= 0 || warmup < 0 || (samples + warmup) / step >= kTrackPoints) {
        std::fprintf(stderr,
                     "usage: %s --side ours|peer [--samples N] [--step S] [--warmup W] "
                     "[--tiles URL] [--size WxH]\n  (samples + warmup) / step must stay under "
                     "%d fixes\n",
                     argv[0], kTrackPoints);
        return 2;
    }
    QApplication qapp(argc, argv);
    // The map pages lie in the program folder.
    InitFolders(QCoreApplication::applicationDirPath());
    if (!Skin::Get().Init(App().programFolder)) {
        std::fprintf(stderr, "skin: %s\n", qPrintable(Skin::Get().lastError()));
        return 1;
    }
    LoadSettings();
    if (!tiles.isEmpty())
        WriteProfileString(QStringLiteral("map"), QStringLiteral("tiles0"), tiles,
                           App().settingsPath);

    const GpsTrack track = MakeTrack();
    const std::vector<Pin> pins = OtherPins(track);
    QWidget host;
    host.resize(size);
    Side bench;
    QWebEngineView* peerView = nullptr;
    CCldMapDlg* pane = nullptr;

    if (side == QLatin1String("ours")) {
        pane = new CCldMapDlg(&host, nullptr);
        pane->resize(size);
        host.show();
        if (!Until([&] { return !pane->spinnerRunning(); }, 60000) || pane->pageFailed()) {
            std::fprintf(stderr, "the map pages did not load\n");
            return 1;
        }
        pane->SetFileMode();
        SendMessage(pane, WM_GPSDATA, kGpsWholeTrack, 0,
                    std::make_unique<PayloadOf<GpsTrack>>(track));
        CMapView* view = pane->currentView();
        for (size_t i = 0; i < pins.size(); ++i) {
            const Pin& p = pins[i];
            view->SetPin(int(i) + 1, p.latitude, p.longitude, p.name, p.state, p.label, kPinNew);
        }
        bench.page = view->page();
        const bool shown = Until([&] {
            return Eval(bench.page, QStringLiteral("mapState().trackPoints+':'+mapState().pins.length"))
                       .toString() == QStringLiteral("%1:%2").arg(kTrackPoints).arg(kPins - 1);
        }, 20000);
        if (!shown) {
            std::fprintf(stderr, "the route and pins did not reach the page\n");
            return 1;
        }
        // Script time of the two page functions a position calls, kept in the page.
        Eval(bench.page, QStringLiteral(
                             "window.benchTime={t:0,n:0};['setpin','setCenter'].forEach(function(k){"
                             "var f=window[k];window[k]=function(){var t=performance.now();"
                             "try{return f.apply(null,arguments);}finally{"
                             "benchTime.t+=performance.now()-t;benchTime.n++;}};});1"));
        bench.send = [pane](const GpsTrackSample& s) {
            GPSINFO info;
            info.active = 1;
            info.latitude = s.latitude;
            info.longitude = s.longitude;
            info.speed = s.speedKnots;
            auto payload = std::make_unique<PayloadOf<GPSINFO>>(info);
            SendMessage(pane, WM_GPSDATA, 2, 0, std::move(payload));
        };
        bench.drained = [view] { return view->callsInFlight() == 0; };
    } else {
        peerView = new QWebEngineView(&host);
        peerView->resize(size);
        auto* page = peerView->page();
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        QFile file(QStringLiteral(TAMSORIN_MAP_PEER_PAGE));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: %s\n", TAMSORIN_MAP_PEER_PAGE, qPrintable(file.errorString()));
            return 1;
        }
        QString html = QString::fromUtf8(file.readAll());
        html.replace(QStringLiteral("@TILES@"),
                     tiles.isEmpty() ? QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png")
                                     : tiles);
        bool loaded = false, ok = false;
        QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool good) {
            loaded = true;
            ok = good;
        });
        page->setHtml(html, QUrl::fromLocalFile(App().programFolder + QStringLiteral("/map/")));
        host.show();
        if (!Until([&] { return loaded; }, 60000) || !ok) {
            std::fprintf(stderr, "the peer page did not load\n");
            return 1;
        }
        QJsonArray pinArray;
        const GpsTrackSample& first = track.samples.front();
        pinArray.append(QJsonArray{first.latitude, first.longitude, QString(), QStringLiteral("40 km/h")});
        for (const Pin& p : pins)
            pinArray.append(QJsonArray{p.latitude, p.longitude, p.name, p.label});
        QJsonArray route;
        for (const GpsTrackSample& s : track.samples) {
            route.append(s.latitude);
            route.append(s.longitude);
        }
        const QString made =
            Eval(page, QStringLiteral("setup(%1,%2)")
                           .arg(QString::fromUtf8(QJsonDocument(pinArray).toJson(QJsonDocument::Compact)),
                                QString::fromUtf8(QJsonDocument(route).toJson(QJsonDocument::Compact))))
                .toString();
        if (made != QStringLiteral("%1:%2").arg(kPins).arg(kTrackPoints)) {
            std::fprintf(stderr, "the peer page holds %s, not %d markers and %d points\n",
                         qPrintable(made), kPins, kTrackPoints);
            return 1;
        }
        bench.page = page;
        bench.send = [page](const GpsTrackSample& s) {
            const QString a = QString::number(s.latitude, 'f', 7);
            const QString b = QString::number(s.longitude, 'f', 7);
            page->runJavaScript(QStringLiteral("var t0=performance.now();marker.setLatLng([%1,%2]);"
                                               "map.panTo([%1,%2],{animate:false});"
                                               "benchTime.t+=performance.now()-t0;benchTime.n++;")
                                    .arg(a, b));
        };
    }

    // What the UI thread spends with the map shown and nothing sent, over two seconds.
    Wait(500);
    const int64_t idleFrom = ThreadCpuNs();
    const int64_t idleWallFrom = WallNs();
    Wait(2000);
    const double idlePerInterval = double(ThreadCpuNs() - idleFrom) / 1e6 /
                                   (double(WallNs() - idleWallFrom) / 1e6 / kIntervalMs);

    // Samples at 30 a second: the warm-up (pin 0 is placed by the first), then the measured run.
    std::vector<int64_t> cpu, wall;
    cpu.reserve(size_t(samples));
    wall.reserve(size_t(samples));
    int64_t uiFrom = 0, processFrom = 0, childrenFrom = 0, runFrom = 0;
    const int64_t start = WallNs();
    for (int i = 0; i < warmup + samples; ++i) {
        if (i == warmup) {
            Eval(bench.page, QStringLiteral("benchTime.t=0;benchTime.n=0;1"));
            childrenFrom = DescendantCpuNs();
            processFrom = ProcessCpuNs();
            uiFrom = ThreadCpuNs();
            runFrom = WallNs();
        }
        Wait(double(start + int64_t(i * kIntervalMs * 1e6) - WallNs()) / 1e6);
        const GpsTrackSample& s = track.samples[size_t(i / step)];
        const int64_t c0 = ThreadCpuNs();
        const int64_t w0 = WallNs();
        bench.send(s);
        const int64_t w1 = WallNs();
        const int64_t c1 = ThreadCpuNs();
        if (i >= warmup) {
            cpu.push_back(c1 - c0);
            wall.push_back(w1 - w0);
        }
    }
    // The answers and page events of the last samples still arrive: wait for them, then one
    // round trip through the page (scripts run in order), one interval after the last sample.
    Wait(double(start + int64_t((warmup + samples) * kIntervalMs * 1e6) - WallNs()) / 1e6);
    Until(bench.drained, 10000);
    const QVariantMap pageTime = Eval(bench.page, QStringLiteral("benchTime")).toMap();
    const int64_t uiTotal = ThreadCpuNs() - uiFrom;
    const int64_t processTotal = ProcessCpuNs() - processFrom;
    const int64_t childrenTotal = DescendantCpuNs() - childrenFrom;
    const double runS = double(WallNs() - runFrom) / 1e9;
    const int pageCalls = pageTime.value(QStringLiteral("n")).toInt();

    std::printf(
        "result side=%s samples=%d step=%d run_s=%.1f ui_cpu_median=%.3f ui_cpu_p95=%.3f "
        "ui_cpu_mean=%.3f ui_cpu_max=%.3f ui_wall_median=%.3f ui_wall_p95=%.3f "
        "ui_total_per_sample=%.3f ui_idle_per_interval=%.3f process_per_sample=%.3f "
        "children_per_sample=%.3f page_per_sample=%.4f page_calls=%d\n",
        qPrintable(side), samples, step, runS, Percentile(cpu, 0.5), Percentile(cpu, 0.95),
        Mean(cpu), Percentile(cpu, 1.0), Percentile(wall, 0.5), Percentile(wall, 0.95),
        double(uiTotal) / 1e6 / samples, idlePerInterval, double(processTotal) / 1e6 / samples,
        double(childrenTotal) / 1e6 / samples,
        pageTime.value(QStringLiteral("t")).toDouble() / samples, pageCalls);
    std::fflush(stdout);
    if (pane) {
        pane->StopWork();
        delete pane;
    }
    delete peerView;
    return 0;
}
