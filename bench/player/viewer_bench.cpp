// The whole viewer, started as TamsorinCloud starts (with the sign-in TAMSORIN_HOME keeps),
// plus a driver: once the camera list is shown and the window has settled, it double-clicks the
// camera's row and reports when the live picture reached the X screen (ScreenWatch, the same
// way the peers are timed), then either ends or keeps playing and reports the peak resident
// memory. Also prints the live address the viewer used and where its player window lies, so the
// peers can play the same stream at the same place and size. Run by bench/player/run.sh.
//   tamsorin-viewer-bench [--psn PSN] [--settle-ms N] [--seconds N]
#include <QApplication>
#include <QEventLoop>
#include <QOpenGLWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ProcStatus.h"
#include "ScreenWatch.h"
#include "app/CMainFrame.h"
#include "app/CMainView.h"
#include "app/CTamsorinCloudApp.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "player/CDispCtrlDlg.h"
#include "player/CDispWnd.h"
#include "service/CDevListDlg.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
    return to == Clock::time_point() ? -1
                                     : std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs the event loop until done() or ms have passed; done(). Asks done() every few
// milliseconds and sleeps in between, so the UI thread takes no more than the viewer needs.
template <class Done>
bool WaitUntil(Done done, int ms) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// The screen watch on its own thread, with its own display connection.
class WatchThread {
public:
    ~WatchThread() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Starts watching; true once the screen as it is now has been read.
    bool Start() {
        thread_ = std::thread([this] {
            ScreenWatch watch;
            if (!watch.Open()) {
                state_ = kFailed;
                return;
            }
            watch.Baseline();
            state_ = kWatching;
            const auto seen = watch.WaitForPicture(std::chrono::seconds(60), &stop_);
            if (seen)
                seenAt_ = *seen;
            state_ = seen ? kSeen : kFailed;
        });
        return WaitUntil([&] { return state_ != kStarting; }, 10000) && state_ != kFailed;
    }
    bool done() const { return state_ == kSeen || state_ == kFailed; }
    bool seen() const { return state_ == kSeen; }
    Clock::time_point seenAt() const { return seenAt_; }  // once seen()

private:
    enum State { kStarting, kWatching, kSeen, kFailed };
    std::atomic<State> state_{kStarting};
    std::atomic<bool> stop_{false};
    Clock::time_point seenAt_;  // written before state_ becomes kSeen
    std::thread thread_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QString psn = QStringLiteral("TSDEMO000001");
    int settleMs = 1500;
    int seconds = 0;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--psn"))
            psn = args[i + 1];
        else if (args[i] == QLatin1String("--settle-ms"))
            settleMs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
    }

    CTamsorinCloudApp app;
    if (!app.InitInstance({args.first()}))
        return 1;
    CMainView* view = app.mainFrame()->view();
    CVekListCtrl* rows = view->devList()->listCtrl();
    int row = -1;
    const bool listed = WaitUntil(
        [&] {
            if (!view->cameraList() || rows->GetItemCount() == 0)
                return false;
            const auto& records = view->cameraList()->records;
            for (size_t i = 0; i < records.size(); ++i) {
                if (records[i].psn == psn)
                    row = int(i);
            }
            return row >= 0;
        },
        60000);
    if (!listed) {
        std::fprintf(stderr, "the camera list with %s did not appear (signed in?)\n",
                     qPrintable(psn));
        return 1;
    }
    WaitUntil([] { return false; }, settleMs);  // the start-up's requests and paints settle

    CDispCtrlDlg* panel = view->panel();
    CDispWnd* player = panel->player();
    Clock::time_point firstSwap;
    if (auto* gl = qobject_cast<QOpenGLWidget*>(player->presenter()->Widget())) {
        QObject::connect(gl, &QOpenGLWidget::frameSwapped, [&] {
            if (firstSwap == Clock::time_point() && player->picturesShown() > 0)
                firstSwap = Clock::now();
        });
    }
    Clock::time_point shownAt;  // the player window appears with the first key frame
    WatchThread watch;
    if (!watch.Start()) {
        std::fprintf(stderr, "no X display to watch\n");
        return 1;
    }
    const QPoint at = rows->visualItemRect(rows->topLevelItem(row)).center();
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    WaitUntil(
        [&] {
            if (shownAt == Clock::time_point() && player->isVisible())
                shownAt = Clock::now();
            return watch.done();
        },
        61000);
    if (!watch.seen()) {
        std::fprintf(stderr, "no picture on screen (%llu pictures shown)\n",
                     static_cast<unsigned long long>(player->picturesShown()));
        return 1;
    }
    std::printf(
        "first picture on screen after %.1f ms (player window shown %.1f ms, first picture "
        "swapped %.1f ms; presenter %s)\n",
        Ms(start, watch.seenAt()), Ms(start, shownAt), Ms(start, firstSwap),
        player->presenterKind());
    const QPoint origin = player->mapToGlobal(QPoint(0, 0));
    std::printf("player %dx%d+%d+%d\n", player->width(), player->height(), origin.x(), origin.y());
    std::printf("address %s\n", qPrintable(CDispCtrlDlg::LiveAddress(
                                    view->session(), view->cameraList()->records[size_t(row)])));
    if (seconds > 0) {
        const uint64_t before = player->picturesShown();
        WaitUntil([] { return false; }, seconds * 1000);
        std::printf(
            "played %d s more: %llu pictures shown, %.2f s CPU since the double-click, "
            "sound %s\n",
            seconds, static_cast<unsigned long long>(player->picturesShown() - before),
            CpuSeconds() - cpuBefore, player->IsSoundOpen() ? "open" : "not open");
        std::printf("peak resident %ld KiB\n", StatusKb("VmHWM:"));
        std::printf("resident at the end %ld KiB, by mapping: %s\n", StatusKb("VmRSS:"),
                    qPrintable(ResidentByMapping(8).join(QStringLiteral(", "))));
    }
    std::fflush(stdout);
    panel->StopLive();
    app.ExitInstance();
    return 0;
}
