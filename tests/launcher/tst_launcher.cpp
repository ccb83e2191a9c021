// The launcher window against the simulator's maker site, with stand-in viewers that speak the
// viewer's side of the peer link.
#include <gtest/gtest.h>

#include <signal.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include "../PixelRatioKit.h"
#include "../integration/SimFixture.h"
#include "CTamsorinLauncherDlg.h"
#include "LauncherArt.h"
#include "LauncherVersion.h"
#include "ScreenSaverInhibit.h"
#include "platform/Dialogs.h"
#include "platform/PeerLink.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

CloudSim* gSim = nullptr;

const QString kStandIns = QStringLiteral(TAMSORIN_STANDIN_DIR);
const QString kCloud = QStringLiteral("TamsorinCloud");
const QString kSd = QStringLiteral("TamsorinSD");

QString LogPath(const QString& viewer) {
    return App().dataFolder + QLatin1Char('/') + viewer + QStringLiteral(".log");
}

// A log that is not there yet reads as an empty list, so a wait can poll it before the viewer has
// written. Dropping empty parts removes the one after the final newline, which makes last() the
// last line logged.
QStringList LogLines(const QString& viewer) {
    QFile f(LogPath(viewer));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// kill() returns before the process is gone. The wait keeps a dying viewer from being counted by
// the next test's FindOtherInstances.
void KillAll(const QString& program) {
    for (qint64 pid : FindOtherInstances(program))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    WaitFor([&] { return FindOtherInstances(program).isEmpty(); }, 10000);
}

// The caller gives both positions because a drag moves the window between events, which would
// change what mapToGlobal returns. sendEvent delivers at once, so a test may check the window on
// the next line.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, QPoint global,
               Qt::MouseButton button = Qt::NoButton) {
    // Just a press reports its button as held. A move reports none, even in the middle of a drag,
    // so the window cannot learn from the move event that a button is down.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove        ? Qt::MouseButtons()
                                                                     : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Press and release share one point, so a click made here can never count as a drag.
void Click(QWidget* w, QPoint local) {
    const QPoint global = w->mapToGlobal(local);
    SendMouse(w, QEvent::MouseButtonPress, local, global, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, local, global, Qt::LeftButton);
}

// The requests the maker role received.
QJsonArray MakerRequests() {
    // The simulator lists the requests of all its roles together, in JSON. A reply that is no JSON
    // array gives an empty list here, not an error.
    const SimReply r =
        SimCall(HttpTransfer, gSim->ControlUrl() + QStringLiteral("/control/requests"));
    QJsonArray out;
    for (const QJsonValue& v : QJsonDocument::fromJson(r.body).array())
        if (v.toObject().value(QStringLiteral("role")).toString() == QLatin1String("maker"))
            out.append(v);
    return out;
}

class LauncherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(StartSuiteSim(gSim));
        // Written before LoadSettings reads the file: the tests compare messages with their
        // English text.
        WriteProfileString(QStringLiteral("setup"), QStringLiteral("language"),
                           QStringLiteral("english"), App().settingsPath);
        LoadSettings();
        // The rows of the version tests are chosen around this number: 1.04 is older, 1.1 is
        // newer.
        ReadVersion(QStringLiteral("1.0.5.0"));  // "1.05"
    }
    static void TearDownTestSuite() { StopSuiteSim(gSim); }

    void SetUp() override {
        ASSERT_EQ(App().versionText, QStringLiteral("1.05"));
        // Stands in for the message boxes, which would otherwise wait for a user. A yes/no
        // question gets answer_, anything else gets IDOK, and the text is kept for the test to
        // compare.
        SetMessageResponder([this](const QString& text, int buttons) {
            messages_ << text;
            return buttons == MB_YESNO ? answer_ : IDOK;
        });
        // Reports success without opening a browser, so the launcher goes on as if the page had
        // been shown.
        SetUrlOpener([this](const QString& url) {
            opened_ << url;
            return true;
        });
        QFile::remove(LogPath(kCloud));
        QFile::remove(LogPath(kSd));
        // Empty values select the built-in pages. This undoes what a test with its own pages has
        // written to the shared settings file.
        for (const char* key : {"version_page", "download_page"})
            WriteProfileString(QStringLiteral("service"), QLatin1String(key), QString(),
                               App().settingsPath);
        DeleteRequests();
    }

    void TearDown() override {
        // The window goes first, while its viewers and the responders still exist. The responders
        // go last but before the fixture does, because their lambdas hold this.
        dlg_.reset();
        KillAll(kCloud);
        KillAll(kSd);
        SetMessageResponder({});
        SetUrlOpener({});
    }

    // The request engine has no DELETE: later checks look only at what came after this.
    static void DeleteRequests() { baseline_ = MakerRequests().size(); }

    // Skips what was recorded up to the last DeleteRequests. With a baseline of 5 and 6 requests
    // now, the result is the one at index 5.
    QJsonArray NewMakerRequests() const {
        const QJsonArray all = MakerRequests();
        QJsonArray out;
        for (qsizetype i = baseline_; i < all.size(); ++i)
            out.append(all.at(i));
        return out;
    }

    // Opens the launcher and waits for its version check to end.
    CTamsorinLauncherDlg* Open(const QString& viewerFolder = kStandIns) {
        // The fixture owns the window, so the returned pointer is good until the next Open or
        // dlg_.reset(). When a window is already open, the new one is constructed before the old
        // one is destroyed.
        dlg_ = std::make_unique<CTamsorinLauncherDlg>(viewerFolder);
        dlg_->Create();
        dlg_->show();
        // Without this wait a test could look at messages_ before the maker's reply has been
        // handled, and an expected silence would prove nothing.
        EXPECT_TRUE(WaitFor([&] { return !dlg_->versionCheckRunning(); }));
        return dlg_.get();
    }

    // Clicks a viewer button and waits until a viewer of that name has registered.
    qint64 StartViewer(int button, const QString& name) {
        Click(dlg_.get(), CTamsorinLauncherDlg::AreaRect(button).center());
        qint64 registered = 0;
        WaitFor([&] {
            // Either slot may hold the viewer, so both are searched. The program name tells the
            // wanted viewer from the other one, and from a dead process whose number is still in a
            // slot.
            for (int i = 0; i < 2; ++i) {
                const qint64 pid = static_cast<qint64>(dlg_->viewerSlot(i));
                if (pid && ProgramNameOfProcess(pid) == name)
                    registered = pid;
            }
            return registered != 0;
        });
        return registered;
    }

    void SetMakerReply(const QByteArray& rule) {
        // A failed ASSERT leaves this function but not the test that called it; the test is marked
        // as failed and runs on.
        ASSERT_EQ(gSim->Control("/control/next", rule), 200u);
    }

    std::unique_ptr<CTamsorinLauncherDlg> dlg_;
    QStringList messages_;
    QStringList opened_;
    // No is the default because Yes closes the launcher, which would upset a test that did not
    // expect an offer.
    int answer_ = IDNO;
    // Static because the simulator's list of requests outlives the single test, and so must the
    // count taken from it.
    static inline qsizetype baseline_ = 0;
};

// ---- The window ----

TEST(LauncherAreas, PointsFallInTheFirstAreaThatHoldsThem) {
    // The rows sit on both sides of the edges. Area 0 takes x from 200 to 384, so 384 hits while
    // 199 and 385 give -1, the value for no area. The point (960, 30) lies in the gap between the
    // two small buttons.
    const struct {
        QPoint at;
        int area;
    } rows[] = {
        {{200, 245}, 0}, {{384, 449}, 0},   {{385, 449}, -1}, {{384, 450}, -1}, {{199, 300}, -1},
        {{625, 245}, 1}, {{809, 449}, 1},   {{810, 300}, -1}, {{939, 28}, 2},   {{952, 39}, 2},
        {{953, 28}, -1}, {{974, 28}, 3},    {{987, 39}, 3},   {{988, 39}, -1},  {{960, 30}, -1},
        {{0, 0}, -1},    {{1023, 733}, -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CTamsorinLauncherDlg::AreaAt(r.at), r.area) << r.at.x() << "," << r.at.y();
}

TEST_F(LauncherTest, WindowShowsItsButtonsAndLightsTheOneUnderThePointer) {
    CTamsorinLauncherDlg* dlg = Open();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tamsorin"));
    EXPECT_EQ(dlg->size(), QSize(1024, 734));
    EXPECT_TRUE(messages_.isEmpty()) << "the maker offers 1.00, older than ours";

    // Taken before any mouse move, so no button is lit. All later pictures are compared with this
    // one.
    const QImage rest = dlg->grab().toImage();
    for (int area = 0; area < 4; ++area) {
        const QRect r = CTamsorinLauncherDlg::AreaRect(area);
        // Each button is drawn: its area is not one flat colour.
        const QImage cut = rest.copy(r);
        bool varied = false;
        // Stops at the first pixel that differs from the top left one; a single difference is
        // enough.
        for (int y = 0; y < cut.height() && !varied; ++y)
            for (int x = 0; x < cut.width() && !varied; ++x)
                varied = cut.pixel(x, y) != cut.pixel(0, 0);
        EXPECT_TRUE(varied) << "area " << area;

        SendMouse(dlg, QEvent::MouseMove, r.center(), dlg->mapToGlobal(r.center()));
        EXPECT_EQ(dlg->hotArea(), area);
        const QImage hover = dlg->grab().toImage();
        EXPECT_NE(hover.copy(r), rest.copy(r)) << "area " << area << " has no hover image";
        // Nothing outside the area changes.
        QImage outside = hover;
        // Puts the resting picture back over the lit area. If the whole then equals rest, nothing
        // else changed, which also shows that the button lit in the round before has gone dark
        // again.
        QPainter(&outside).drawImage(r.topLeft(), rest.copy(r));
        EXPECT_EQ(outside, rest) << "area " << area;
    }
    // A point outside all four areas: the last lit button has to go out with no other one taking
    // its place.
    SendMouse(dlg, QEvent::MouseMove, QPoint(500, 600), dlg->mapToGlobal(QPoint(500, 600)));
    EXPECT_EQ(dlg->hotArea(), -1);
    EXPECT_EQ(dlg->grab().toImage(), rest);
}

TEST(LauncherArt, AtRatio2TheHoverPicturesAreCutFromTheirPlacesAndSharp) {
    const QString folder = QStringLiteral(TAMSORIN_PROGRAM_DIR);
    // The window's tests that follow use the skin at ratio 1.
    struct SkinBack {
        QString folder;
        // A destructor does this because a failed ASSERT returns from the middle of the test, and
        // the skin is shared by the whole process.
        ~SkinBack() { Skin::Get().Init(folder, 1); }
    } back{folder};
    ASSERT_TRUE(Skin::Get().Init(folder, 2));
    LauncherArt art;
    ASSERT_TRUE(art.Load(folder)) << qPrintable(art.error()) << " (the skin's ratio)";
    const QImage bg = art.background().toImage();
    // Twice the window's 1024 by 734. The ratio of 2.0 set on the image keeps its logical size at
    // 1024 by 734.
    EXPECT_EQ(bg.size(), QSize(2048, 1468));
    EXPECT_EQ(bg.devicePixelRatio(), 2.0);
    for (int area = 0; area < 4; ++area) {
        SCOPED_TRACE(area);
        const QRect r = CTamsorinLauncherDlg::AreaRect(area);
        const ImageList& strip = area < 2 ? art.largeStrip() : art.smallStrip();
        // Areas 0 and 1 are pictures 0 and 1 of the large strip; areas 2 and 3 are pictures 0 and
        // 1 of the small one.
        const QImage hover = strip.image(area < 2 ? area : area - 2);
        // The picture is measured in device pixels, twice the area's logical size at ratio 2,
        // while strip.size() below stays logical.
        EXPECT_EQ(hover.size(), r.size() * 2);
        EXPECT_EQ(hover.devicePixelRatio(), 2.0);
        EXPECT_EQ(strip.size(), r.size()) << "logical";
        // The hover picture is the window's own background where its button is not: its
        // corners match the background's at the area's place.
        const QImage under = CopyLogical(bg, r);
        for (QPoint corner : {QPoint(0, 0), QPoint(hover.width() - 1, hover.height() - 1)}) {
            EXPECT_EQ(hover.pixel(corner), under.pixel(corner));
        }
        EXPECT_NE(hover, under);
    }

    // The viewer buttons drawn for ratio 2 against ratio-1 ones enlarged.
    const QRect cloud = CTamsorinLauncherDlg::AreaRect(CTamsorinLauncherDlg::kCloudButton);
    // Both versions are painted on the same ratio-2 canvas, so the scores below differ by the art
    // alone and not by the size of the picture.
    auto paintedAt = [&](qreal artRatio) {
        LauncherArt a;
        EXPECT_TRUE(a.Load(folder, artRatio));
        QImage canvas = RatioCanvas(QSize(LauncherArt::kWidth, LauncherArt::kHeight), 2);
        QPainter(&canvas).drawPixmap(0, 0, a.background());
        return CopyLogical(canvas, cloud);
    };
    // Art enlarged from ratio 1 has no detail finer than a logical pixel and has to score exactly
    // 0. Art drawn for ratio 2 has to show such detail in more than 2 percent.
    EXPECT_EQ(SplitBlockShare(paintedAt(1)), 0.0);
    EXPECT_GT(SplitBlockShare(paintedAt(2)), 0.02);
}

TEST_F(LauncherTest, APressInTheTopBandDragsTheWindowAndOneLowerDoesNot) {
    CTamsorinLauncherDlg* dlg = Open();
    const QPoint origin = dlg->pos();

    // Lower down: no drag.
    QPoint local(500, 100);
    // At y = 100 the press is below the band that drags, so a move of (40, 30) must leave the
    // window where it is.
    QPoint global = dlg->mapToGlobal(local);
    SendMouse(dlg, QEvent::MouseButtonPress, local, global, Qt::LeftButton);
    SendMouse(dlg, QEvent::MouseMove, local + QPoint(40, 30), global + QPoint(40, 30));
    SendMouse(dlg, QEvent::MouseButtonRelease, local, global, Qt::LeftButton);
    EXPECT_EQ(dlg->pos(), origin);

    local = QPoint(500, 10);
    global = dlg->mapToGlobal(local);
    SendMouse(dlg, QEvent::MouseButtonPress, local, global, Qt::LeftButton);
    SendMouse(dlg, QEvent::MouseMove, local + QPoint(5, 0), global + QPoint(5, 0));
    EXPECT_EQ(dlg->pos(), origin) << "five pixels sideways is still a click";
    // Shorter than the five pixels before, but with a vertical part, and this one does move the
    // window. The result is (3, 1) and not (8, 1): the earlier move leaves nothing behind.
    SendMouse(dlg, QEvent::MouseMove, local + QPoint(3, 1), global + QPoint(3, 1));
    EXPECT_EQ(dlg->pos(), origin + QPoint(3, 1));
    // The offset counts from the press, not from the last move: the window ends at (-40, 20) from
    // its origin, not at (-37, 21).
    SendMouse(dlg, QEvent::MouseMove, local + QPoint(-40, 20), global + QPoint(-40, 20));
    EXPECT_EQ(dlg->pos(), origin + QPoint(-40, 20));
    SendMouse(dlg, QEvent::MouseButtonRelease, local, global, Qt::LeftButton);
    // This move looks just like those during the drag, since none of them reports a held button.
    // The release alone has to have ended the drag.
    SendMouse(dlg, QEvent::MouseMove, local + QPoint(90, 9), global + QPoint(90, 9));
    EXPECT_EQ(dlg->pos(), origin + QPoint(-40, 20)) << "the drag ended with the button";
}

// ---- Viewers ----

TEST_F(LauncherTest, TheCloudButtonStartsOneViewerAndThenBringsItForward) {
    CTamsorinLauncherDlg* dlg = Open();
    const qint64 viewer = StartViewer(CTamsorinLauncherDlg::kCloudButton, kCloud);
    ASSERT_NE(viewer, 0);
    // Compares the whole log, so it also shows that starting and registering brought no "restore"
    // to the viewer.
    EXPECT_EQ(LogLines(kCloud),
              QStringList{QStringLiteral("start ") + FormatVueArgument(dlg->handle())});
    // A peer handle is the process number, which is why slots, handles and process numbers are
    // compared with each other in these tests.
    EXPECT_EQ(dlg->handle(), static_cast<PeerHandle>(QCoreApplication::applicationPid()));

    Click(dlg, CTamsorinLauncherDlg::AreaRect(CTamsorinLauncherDlg::kCloudButton).center());
    ASSERT_TRUE(WaitFor([] { return LogLines(kCloud).contains(QStringLiteral("restore")); }));
    // The same process number as before, so the second click reached the running viewer and did
    // not replace it.
    EXPECT_EQ(FindOtherInstances(kCloud), QList<qint64>{viewer});
    EXPECT_EQ(LogLines(kCloud).filter(QStringLiteral("start")).size(), 1);

    dlg->CloseLauncher();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(WaitFor([] { return FindOtherInstances(kCloud).isEmpty(); }, 10000));
    EXPECT_EQ(LogLines(kCloud).last(), QStringLiteral("close"));
}

TEST_F(LauncherTest, AKilledViewerDoesNotBlockTheNextStart) {
    CTamsorinLauncherDlg* dlg = Open();
    const qint64 first = StartViewer(CTamsorinLauncherDlg::kCloudButton, kCloud);
    ASSERT_NE(first, 0);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    // An empty program name is the sign that the process has ended. Clicking earlier could still
    // find the viewer alive.
    ASSERT_TRUE(WaitFor([&] { return ProgramNameOfProcess(first).isEmpty(); }, 10000));

    Click(dlg, CTamsorinLauncherDlg::AreaRect(CTamsorinLauncherDlg::kCloudButton).center());
    // The log and the process list have to show a new start here, although the launcher was never
    // told that the first viewer went.
    ASSERT_TRUE(WaitFor([] { return FindOtherInstances(kCloud).size() == 1; }));
    const qint64 second = FindOtherInstances(kCloud).first();
    EXPECT_NE(second, first);
    // The new process is visible before it has registered, so the slot needs a wait of its own.
    // Which of the two slots it takes does not matter.
    EXPECT_TRUE(WaitFor([&] {
        return dlg->viewerSlot(0) == PeerHandle(second) || dlg->viewerSlot(1) == PeerHandle(second);
    }));
    EXPECT_EQ(LogLines(kCloud).filter(QStringLiteral("start")).size(), 2);
}

// The same link with the real viewer program: it registers under vue=, a second click starts no
// second viewer, closing the launcher ends it, and a killed one does not block the next.
TEST_F(LauncherTest, TheRealViewerRegistersAndEndsWithTheLauncher) {
    // The real viewer reports a restore in the trace file. Removing the file first keeps a line
    // from an earlier run from passing the check.
    QFile::remove(App().tracePath);
    CTamsorinLauncherDlg* dlg = Open(QStringLiteral(TAMSORIN_PROGRAM_DIR));
    const qint64 first = StartViewer(CTamsorinLauncherDlg::kCloudButton, kCloud);
    ASSERT_NE(first, 0);
    Click(dlg, CTamsorinLauncherDlg::AreaRect(CTamsorinLauncherDlg::kCloudButton).center());
    const auto restored = [] {
        QFile trace(App().tracePath);
        return trace.open(QIODevice::ReadOnly) && trace.readAll().contains("Peer restore.");
    };
    EXPECT_TRUE(WaitFor(restored, 10000));
    EXPECT_EQ(FindOtherInstances(kCloud), QList<qint64>{first});

    ::kill(static_cast<pid_t>(first), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return ProgramNameOfProcess(first).isEmpty(); }, 10000));
    // The dead viewer cannot satisfy this call even if a slot still holds its number, because its
    // program name is empty by now.
    const qint64 second = StartViewer(CTamsorinLauncherDlg::kCloudButton, kCloud);
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(FindOtherInstances(kCloud), QList<qint64>{second});

    dlg->CloseLauncher();
    EXPECT_TRUE(WaitFor([] { return FindOtherInstances(kCloud).isEmpty(); }, 20000));
}

TEST_F(LauncherTest, BothViewersRegisterAndClosingTheLauncherClosesBoth) {
    CTamsorinLauncherDlg* dlg = Open();
    // Each viewer needs a slot of its own: StartViewer finds the second one only if it is
    // registered too, and both have to be told to close below.
    const qint64 cloud = StartViewer(CTamsorinLauncherDlg::kCloudButton, kCloud);
    const qint64 sd = StartViewer(CTamsorinLauncherDlg::kSdButton, kSd);
    ASSERT_NE(cloud, 0);
    ASSERT_NE(sd, 0);

    // The close button.
    Click(dlg, CTamsorinLauncherDlg::AreaRect(CTamsorinLauncherDlg::kClose).center());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(WaitFor(
        [] { return FindOtherInstances(kCloud).isEmpty() && FindOtherInstances(kSd).isEmpty(); },
        10000));
    EXPECT_EQ(LogLines(kCloud).last(), QStringLiteral("close"));
    EXPECT_EQ(LogLines(kSd).last(), QStringLiteral("close"));
}

TEST_F(LauncherTest, AViewerThatSaysGoodbyeLeavesItsSlot) {
    CTamsorinLauncherDlg* dlg = Open();
    const qint64 viewer = StartViewer(CTamsorinLauncherDlg::kCloudButton, kCloud);
    ASSERT_NE(viewer, 0);
    // Sent in the viewer's name while its process still runs, so it is the message that frees the
    // slot and not the end of the process.
    PostMessage(dlg, WM_SYSCOMMAND, SC_PEER_CLOSE, static_cast<LPARAM>(viewer));
    ASSERT_TRUE(WaitFor([&] { return dlg->viewerSlot(0) == 0 && dlg->viewerSlot(1) == 0; }));
    // A settings notice changes nothing.
    PostMessage(dlg, WM_SYSCOMMAND, SC_PEER_SETUP, static_cast<LPARAM>(viewer));
    // No change is expected, so there is nothing to wait for; this gives the posted notice time to
    // arrive before the slots are checked.
    PumpEvents(20);
    EXPECT_EQ(dlg->viewerSlot(0), 0u);
    EXPECT_TRUE(dlg->isVisible());
}

// A registration carries its sender's process number in lParam. Were a number without a process
// taken in, a slot would be held by a viewer that can never answer.
TEST_F(LauncherTest, ARegistrationFromAProcessThatIsGoneIsIgnored) {
    CTamsorinLauncherDlg* dlg = Open();
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForFinished());
    // A process that has ended, and a number no process can have.
    for (const qint64 pid : {gone.processId(), qint64(0x7ffffff0)})
        SendMessage(dlg, WM_SYSCOMMAND, SC_PEER_RESTORE, static_cast<LPARAM>(pid));
    EXPECT_EQ(dlg->viewerSlot(0), 0u);
    EXPECT_EQ(dlg->viewerSlot(1), 0u);
}

TEST_F(LauncherTest, AViewerThatIsNotInstalledShowsItsMessage) {
    // In each row the other viewer is the one installed, so the message has to depend on the
    // clicked button's own program and not on an empty folder.
    const struct {
        int button;
        QStringList installed;
        const char* message;
    } rows[] = {
        {CTamsorinLauncherDlg::kSdButton, {kCloud}, "Open PC viewer failed."},
        {CTamsorinLauncherDlg::kCloudButton, {kSd}, "Open Cloud viewer failed."},
    };
    for (const auto& r : rows) {
        QTemporaryDir folder;
        for (const QString& name : r.installed)
            ASSERT_TRUE(QFile::link(kStandIns + QLatin1Char('/') + name,
                                    folder.path() + QLatin1Char('/') + name));
        messages_.clear();
        CTamsorinLauncherDlg* dlg = Open(folder.path());
        Click(dlg, CTamsorinLauncherDlg::AreaRect(r.button).center());
        // Read straight after the click, with no wait: the failure is reported while the click is
        // being handled.
        EXPECT_EQ(messages_, QStringList{QLatin1String(r.message)});
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->viewerSlot(0), 0u);
    }
}

TEST_F(LauncherTest, TheTraceFileIsEmptiedOnlyWhenNoViewerWritesToIt) {
    for (const bool viewerRuns : {false, true}) {
        QProcess viewer;
        if (viewerRuns) {
            // Started without arguments, so it knows no launcher and never registers. The launcher
            // can notice it only as a running process.
            viewer.start(kStandIns + QLatin1Char('/') + kCloud, {});
            ASSERT_TRUE(viewer.waitForStarted());
            ASSERT_TRUE(WaitFor([] { return !FindOtherInstances(kCloud).isEmpty(); }));
        }
        QFile trace(App().tracePath);
        ASSERT_TRUE(trace.open(QIODevice::WriteOnly | QIODevice::Truncate));
        trace.write("[earlier(1)] a line of the viewer\n");
        // Closing writes the line out to the file before the launcher starts and decides whether
        // to empty it.
        trace.close();

        Open();
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        // The earlier line has to survive exactly when a viewer runs: gone in the first round,
        // kept in the second.
        EXPECT_EQ(trace.readAll().contains("a line of the viewer"), viewerRuns);
        trace.close();
        dlg_.reset();
        if (viewerRuns) {
            viewer.kill();
            viewer.waitForFinished();
        }
    }
}

// ---- The version check ----

TEST_F(LauncherTest, OnlyANewerVersionAsksAndNoAnswerLeavesEverythingAsItIs) {
    // Ours is 1.05, and versions compare as decimal numbers: 1.1 is newer although 1 is less than
    // 5. "v=new" counts as 0 and so is never newer. The "\r\n" in the raw string is a JSON escape
    // that the simulator's JSON turns into a real line end.
    const struct {
        const char* name;
        const char* rule;
        bool asks;
    } rows[] = {
        {"same version", R"({"endpoint":"/tamsorinc/winver.html","role":"maker","body":"v=1.05"})",
         false},
        {"older", R"({"endpoint":"/tamsorinc/winver.html","role":"maker","body":"v=1.04"})", false},
        {"newer", R"({"endpoint":"/tamsorinc/winver.html","role":"maker","body":"v=1.1"})", true},
        {"newer with line end",
         R"({"endpoint":"/tamsorinc/winver.html","role":"maker","body":"v=2.00\r\n"})", true},
        {"not a version page",
         R"({"endpoint":"/tamsorinc/winver.html","role":"maker","body":"<html>v=9</html>"})",
         false},
        {"no number", R"({"endpoint":"/tamsorinc/winver.html","role":"maker","body":"v=new"})",
         false},
        {"status 404",
         R"({"endpoint":"/tamsorinc/winver.html","role":"maker","status":404,"body":"v=9"})",
         false},
        {"dropped", R"({"endpoint":"/tamsorinc/winver.html","role":"maker","drop":true})", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Set before Open, which asks for the page at once.
        SetMakerReply(r.rule);
        messages_.clear();
        opened_.clear();
        answer_ = IDNO;
        CTamsorinLauncherDlg* dlg = Open();
        if (r.asks)
            EXPECT_EQ(messages_, QStringList{QStringLiteral(
                                     "A new version is available.\nOpen the download page now?")});
        else
            EXPECT_TRUE(messages_.isEmpty());
        EXPECT_TRUE(opened_.isEmpty());
        EXPECT_TRUE(dlg->isVisible());
        dlg_.reset();
    }
}

TEST_F(LauncherTest, YesOpensTheDownloadPageAndClosesTheLauncher) {
    // The second row gives the download page without a leading slash and expects one in the opened
    // address: "linux/download/" becomes "/linux/download/" behind the maker's address.
    const struct {
        const char* name;
        const char* versionPage;  // setup.ini values; empty = the defaults
        const char* downloadPage;
        const char* servedPath;
        const char* openedPath;
    } rows[] = {
        {"defaults", "", "", "/tamsorinc/winver.html", "/download/tamsorin-windows-viewer-cloud/"},
        {"own pages", "/linux/version.txt", "linux/download/", "/linux/version.txt",
         "/linux/download/"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        WriteProfileString(QStringLiteral("service"), QStringLiteral("version_page"),
                           QLatin1String(r.versionPage), App().settingsPath);
        WriteProfileString(QStringLiteral("service"), QStringLiteral("download_page"),
                           QLatin1String(r.downloadPage), App().settingsPath);
        SetMakerReply(QStringLiteral(R"({"endpoint":"%1","role":"maker","body":"v=1.2"})")
                          .arg(QLatin1String(r.servedPath))
                          .toUtf8());
        // Moves the baseline for each row, so that the count of exactly one request below does not
        // include the row before.
        DeleteRequests();
        messages_.clear();
        opened_.clear();
        answer_ = IDYES;
        CTamsorinLauncherDlg* dlg = Open();
        EXPECT_EQ(messages_.size(), 1);
        EXPECT_EQ(opened_, QStringList{gSim->Url("maker") + QLatin1String(r.openedPath)});
        // Yes closes the launcher by itself, with no click on the close button.
        EXPECT_FALSE(dlg->isVisible());
        // The page came over the verified connection of the request engine, from the maker.
        const QJsonArray asked = NewMakerRequests();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.at(0).toObject().value(QStringLiteral("path")).toString(),
                  QLatin1String(r.servedPath));
        EXPECT_TRUE(gSim->Url("maker").startsWith(QStringLiteral("https://")));
        dlg_.reset();
    }
}

TEST(LauncherVersion, NumbersAndPromptsAreReadAsWritten) {
    // Leading blanks are skipped and reading stops at the first character that does not fit, so
    // "1.1\r\n" gives 1.1. The fallback is for text without a number: "" gives 1.01. A sign is not
    // read, so "-1" gives the fallback 0.
    const struct {
        const char* text;
        double fallback;
        double value;
    } numbers[] = {
        {"1.04", 1.01, 1.04}, {"1.1\r\n", 1.01, 1.1}, {" 2", 1.01, 2}, {"", 1.01, 1.01},
        {"abc", 0, 0},        {".5", 0, 0.5},         {"3.", 0, 3},    {"-1", 0, 0},
    };
    for (const auto& n : numbers)
        EXPECT_DOUBLE_EQ(ReadDecimal(n.text, n.fallback), n.value) << n.text;
    // The text has to begin with "v=": one blank before it and there is no offer. "v=" without a
    // number is still an offer, of version 0, which no launcher finds newer.
    EXPECT_EQ(OfferedVersion("v=1.2"), std::optional<double>(1.2));
    EXPECT_EQ(OfferedVersion("v="), std::optional<double>(0));
    EXPECT_EQ(OfferedVersion(" v=1.2"), std::nullopt);
    EXPECT_EQ(OfferedVersion(""), std::nullopt);

    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/upgrade.dat");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first "\\n" puts a backslash and an n into the file, which UpgradePrompt has to turn
    // into a line break; the plain "\n" ends the entry. The second entry has 200 characters to
    // show the cut at 126.
    f.write("[message]\nenglish=First\\nSecond\nlong=" + QByteArray(200, 'x') + "\n");
    f.close();
    EXPECT_EQ(UpgradePrompt(file, QStringLiteral("english")), QStringLiteral("First\nSecond"));
    EXPECT_EQ(UpgradePrompt(file, QStringLiteral("long")).size(), 126);
    // A missing language and a missing file both give an empty text and no error.
    EXPECT_EQ(UpgradePrompt(file, QStringLiteral("korea")), QString());
    EXPECT_EQ(UpgradePrompt(dir.path() + QStringLiteral("/none.dat"), QStringLiteral("english")),
              QString());
}

// ---- One launcher per user ----

TEST_F(LauncherTest, ASecondLauncherEndsAndLeavesTheFirstRunning) {
    const QString exe = QStringLiteral(TAMSORIN_LAUNCHER_EXE);
    QProcess first;
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted());
    // Listening: a settings notice reaches it (and changes nothing).
    ASSERT_TRUE(WaitFor([&] {
        // Repeated until the first launcher takes the command. Starting the second one earlier
        // would leave open which of the two came first.
        return PeerLink::sendCommand(static_cast<PeerHandle>(first.processId()), SC_PEER_SETUP, 0);
    }));

    QProcess second;
    second.start(exe, {});
    // Nothing tells the second launcher to stop; it has to end by itself, and with exit code 0,
    // since finding another one is no error.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(FindOtherInstances(QStringLiteral("TamsorinLauncher")),
              QList<qint64>{first.processId()});

    first.kill();
    first.waitForFinished();
}

// ---- The screen saver ----

// A private session bus with the fake screen-saver service on it.
class PrivateBus {
public:
    // The order is fixed: the daemon prints its address, and only then can the service be told
    // where to connect. Without the service the bus works but has no screen saver on it. The
    // test's own environment is not changed.
    bool Start(bool withService) {
        // --nofork keeps the daemon as the direct child, so that the destructor's kill reaches it.
        // --print-address writes the address to stdout, where WaitLine reads it.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted() || !WaitLine(daemon_, address_))
            return false;
        address_ = address_.trimmed();
        if (!withService)
            return true;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address_));
        service_.setProcessEnvironment(env);
        service_.start(QStringLiteral(TAMSORIN_FAKE_SCREENSAVER), {});
        QByteArray ready;
        // The service prints "ready" after it has taken its name on the bus, so calls made after
        // this find it.
        return service_.waitForStarted() && WaitLine(service_, ready) && ready == "ready\n";
    }
    ~PrivateBus() {
        // The service goes before the bus it uses. After Start(false) the service never ran, and
        // both calls then do nothing.
        for (QProcess* p : {&service_, &daemon_}) {
            p->kill();
            p->waitForFinished();
        }
    }
    QString address() const { return QString::fromUtf8(address_); }
    // The next line the service printed.
    QByteArray NextCall() {
        // An empty result means that no call came within the time limit. Calls are handed out one
        // at a time in the order they were printed, so a test has to read each one it caused.
        QByteArray line;
        return WaitLine(service_, line) ? line.trimmed() : QByteArray();
    }

private:
    static bool WaitLine(QProcess& p, QByteArray& line) {
        QDeadlineTimer deadline(10000);
        // Goes on until a whole line is there, as output can arrive in pieces. Each wait gets what
        // is left of the 10 seconds, so many small pieces cannot stretch the limit. A process that
        // ends without a line also gives false.
        while (!p.canReadLine())
            if (deadline.hasExpired() || !p.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        line = p.readLine();
        return true;
    }
    QProcess daemon_;
    QProcess service_;
    QByteArray address_;
};

TEST_F(LauncherTest, TheScreenSaverIsHeldAndGivenBack) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Start(true));
    // A connection of its own under its own name, so the calls go to the private bus and not to
    // the desktop's.
    QDBusConnection connection =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("saver-held"));
    ASSERT_TRUE(connection.isConnected());
    {
        ScreenSaverInhibit saver(connection);
        ASSERT_TRUE(saver.Hold(QStringLiteral("Tamsorin"), QStringLiteral("open")));
        // The fake service starts its cookie at 40 and adds one before it answers, so the first
        // hold gets 41.
        EXPECT_EQ(bus.NextCall(), "Inhibit Tamsorin|open 41");
        EXPECT_TRUE(saver.Hold(QStringLiteral("Tamsorin"), QStringLiteral("open")))
            << "a second hold is the same hold";
        saver.Release();
        // Also checks the second Hold: had it reached the service, the next line would be another
        // Inhibit with cookie 42.
        EXPECT_EQ(bus.NextCall(), "UnInhibit 41");
        ASSERT_TRUE(saver.Hold(QStringLiteral("Tamsorin"), QStringLiteral("again")));
        EXPECT_EQ(bus.NextCall(), "Inhibit Tamsorin|again 42");
    }
    EXPECT_EQ(bus.NextCall(), "UnInhibit 42") << "the destructor gives it back";
    QDBusConnection::disconnectFromBus(QStringLiteral("saver-held"));
}

TEST_F(LauncherTest, WithoutABusOrAScreenSaverOnlyATraceLine) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Start(false));
    // Connected to a working bus, so what fails in that row is the call to the absent service and
    // not the connection.
    QDBusConnection noService =
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("saver-absent"));
    ASSERT_TRUE(noService.isConnected());
    const struct {
        const char* name;
        QDBusConnection connection;
        const char* traced;
    } rows[] = {
        {"no session bus", QDBusConnection(QStringLiteral("no-such-connection")),
         "no D-Bus session"},
        {"no screen saver on the bus", noService, "Inhibit failed"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Removed for each row, so that the count of lines below covers this row alone.
        QFile(App().tracePath).remove();
        ScreenSaverInhibit saver(r.connection);
        EXPECT_FALSE(saver.Hold(QStringLiteral("Tamsorin"), QStringLiteral("open")));
        EXPECT_FALSE(saver.held());
        // Nothing is held, so this must neither fail nor trace. The check for exactly one line
        // would catch a second one from here.
        saver.Release();
        QFile trace(App().tracePath);
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        const QByteArray lines = trace.readAll();
        EXPECT_TRUE(lines.contains(r.traced)) << lines.constData();
        EXPECT_EQ(lines.count('\n'), 1) << lines.constData();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("saver-absent"));
}

TEST_F(LauncherTest, TheLauncherProgramHoldsTheScreenSaverOff) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Start(true));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The launcher program picks its bus from the environment, so this leads it to the fake
    // service and leaves the user's own screen saver alone.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.start(QStringLiteral(TAMSORIN_LAUNCHER_EXE), {});
    ASSERT_TRUE(launcher.waitForStarted());
    // Compares the application name alone; the reason after the bar may be worded freely.
    EXPECT_TRUE(bus.NextCall().startsWith("Inhibit Tamsorin|"));
    launcher.kill();
    launcher.waitForFinished();
}

}  // namespace
