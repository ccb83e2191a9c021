// The player on its own: one player window (CDispWnd, with the presenter the display probe
// picks and the sound device) playing a live address for a while, as the playback panel plays it.
// Prints when the first picture was swapped to the screen, how many pictures were shown, the
// process's CPU time and its peak resident memory. Run by bench/player/run.sh.
//   tamsorin-player-bench URL [--window WxH+X+Y] [--seconds N] [--settings SETUP_INI]
// Settings (the CA, the presenter choice) come from setup.ini in TAMSORIN_HOME, or the file given.
#include <QApplication>
#include <QOpenGLWidget>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "ProcStatus.h"
#include "platform/Messages.h"
#include "platform/WinMessage.h"
#include "player/CDispWnd.h"
#include "settings/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stands in for the playback panel: learns of the first key frame and of a stream that ends.
class Owner : public MessageWindow<QObject> {
public:
    int failed = 0;  // WM_PLAYMSG code 4 (open failed) or 1 (stream ended)
    Clock::time_point keyFrameAt;

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg != WM_PLAYMSG)
            return 0;
        if (m.wParam == 0 && keyFrameAt == Clock::time_point())
            keyFrameAt = Clock::now();
        else if (m.wParam == 1 || m.wParam == 4)
            failed = int(m.wParam);
        return 0;
    }
};

double Ms(Clock::time_point from, Clock::time_point to) {
    return to == Clock::time_point() ? -1
                                     : std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QStringList args = QApplication::arguments();
    QString url;
    QRect geometry(0, 0, 960, 540);
    int seconds = 20;
    QString settings;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        } else if (args[i] == QLatin1String("--settings") && i + 1 < args.size()) {
            settings = args[++i];
        } else if (args[i] == QLatin1String("--window") && i + 1 < args.size()) {
            const auto m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)$"))
                               .match(args[++i]);
            if (m.hasMatch())
                geometry = QRect(m.captured(3).toInt(), m.captured(4).toInt(),
                                 m.captured(1).toInt(), m.captured(2).toInt());
        } else {
            url = args[i];
        }
    }
    if (url.isEmpty() || seconds <= 0) {
        std::fprintf(stderr,
                     "usage: %s URL [--window WxH+X+Y] [--seconds N] [--settings SETUP_INI]\n",
                     argv[0]);
        return 2;
    }
    InitFolders(QCoreApplication::applicationDirPath());
    LoadSettings();
    if (!settings.isEmpty())
        App().settingsPath = settings;

    Owner owner;
    CDispWnd player(nullptr);
    player.SetOwner(&owner);
    player.SetGpsReceiver(&owner);
    player.setGeometry(geometry);
    player.show();

    int swaps = 0;
    Clock::time_point firstSwap;
    if (auto* gl = qobject_cast<QOpenGLWidget*>(player.presenter()->Widget())) {
        QObject::connect(gl, &QOpenGLWidget::frameSwapped, [&] {
            ++swaps;
            if (firstSwap == Clock::time_point() && player.picturesShown() > 0)
                firstSwap = Clock::now();
        });
    }

    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    if (!player.StartPlay(url, 1, QStringLiteral("bench"), 0)) {
        std::fprintf(stderr, "the player did not start\n");
        return 1;
    }
    QTimer::singleShot(seconds * 1000, &qapp, &QCoreApplication::quit);
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (owner.failed)
            QCoreApplication::quit();
    });
    watchdog.start(100);
    QApplication::exec();
    const double playedS = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    const uint64_t shown = player.picturesShown();
    const bool sound = player.IsSoundOpen();
    const long peakKb = StatusKb("VmHWM:");
    const long nowKb = StatusKb("VmRSS:");
    const QStringList where = ResidentByMapping(8);
    player.StopPlay();
    if (owner.failed) {
        std::fprintf(stderr, "the stream %s\n", owner.failed == 4 ? "did not open" : "ended");
        return 1;
    }
    std::printf("presenter %s, sound %s, %dx%d window\n", player.presenterKind(),
                sound ? "open" : "not open", geometry.width(), geometry.height());
    std::printf("first key frame after %.1f ms, first picture swapped after %.1f ms\n",
                Ms(start, owner.keyFrameAt), Ms(start, firstSwap));
    std::printf("played %.1f s: %llu pictures shown, %d swaps, %.2f s CPU\n", playedS,
                static_cast<unsigned long long>(shown), swaps, cpu);
    std::printf("peak resident %ld KiB\n", peakKb);
    std::printf("resident at the end %ld KiB, by mapping: %s\n", nowKb,
                qPrintable(where.join(QStringLiteral(", "))));
    return 0;
}
