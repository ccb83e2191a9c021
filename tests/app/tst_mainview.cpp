/*
 * Drives a real main window and checks its panes, layout state and messages afterwards. The main
 * fixture builds a fresh frame for a test, which then posts a window message or sends a Qt input
 * event, lets the event loop run and compares the widgets with the view's own layout. The launcher
 * tests instead start a helper process and read from its output what the frame sent to it.
 * Settings live in the global App(), which outlives a single test, so a language or map choice
 * changed by a test is put back. Hooks stand in for message boxes, dialogs and the web browser.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestFrame.h"
#include "app/CMainFrame.h"
#include "app/CMainView.h"
#include "app/CToolBarDlg.h"
#include "controls/CTitleBar.h"
#include "controls/CVekBut.h"
#include "files/CFileListDlg.h"
#include "map/CCldMapDlg.h"
#include "platform/Dialogs.h"
#include "platform/PeerLink.h"
#include "player/CDispCtrlDlg.h"
#include "player/PlayPanelRequest.h"
#include "service/CDevListDlg.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

using namespace mainlayout;

namespace {

// A short recording the panel really plays (made once for the program).
QString Recording() {
    // Static, so the folder and the clip in it last until the program ends and can be shared by
    // the tests.
    static QTemporaryDir dir;
    // The lambda runs on the first call alone. A failed attempt is remembered too: the path then
    // stays empty and OpenRecording() reports it in each test that needs the clip.
    static const QString path = [] {
        const QString out = dir.filePath(QStringLiteral("20261215_093012_NF.mp4"));
        QProcess ffmpeg;
        // Both inputs are generated by ffmpeg's lavfi source, a test picture and a tone of 20
        // seconds, so no media file has to exist beforehand.
        ffmpeg.start(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=160x90:rate=25:duration=20"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=20"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("aac"), out});
        // A missing ffmpeg, a run of more than 60 seconds and a nonzero exit code all end in the
        // empty string.
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0 ? out : QString();
    }();
    return path;
}

// Builds the track text that goes with the clip: the prefix FILE, the clip's folder, and the
// clip's name without its last letter, so ..._NF.mp4 becomes ..._N.gps. This function creates no
// such file.
QString RecordingTrack() {
    return QStringLiteral("FILE") + QFileInfo(Recording()).absolutePath() +
           QStringLiteral("/20261215_093012_N.gps");
}

// Gives a test its own visible frame and fails it if a message box came up at any time between
// SetUp and the end of the frame.
class MainViewTest : public ::testing::Test {
protected:
    // The order matters: the language path is built from the language just set, and the responder
    // is in place before the frame exists, so that boxes raised while the window is being built
    // are caught as well.
    void SetUp() override {
        App().language = QStringLiteral("english");
        BuildLanguagePath();
        // Every message box is a failure here: none is expected.
        SetMessageResponder([this](const QString& text, int) {
            // The box is answered at once instead of blocking the test; the collected text makes
            // TearDown fail.
            messages_ << text;
            return IDOK;
        });
        frame_ = ShowMainFrame(1024, 734);
        // A fatal failure here skips the test body, but TearDown still runs and copes with an
        // empty frame_.
        ASSERT_TRUE(frame_);
        view_ = frame_->view();
    }

    void TearDown() override {
        // The frame goes first, while the responder still listens, so a box raised during
        // destruction counts too. The responder captures this and therefore has to be removed
        // before the fixture dies.
        frame_.reset();
        SetMessageResponder(nullptr);
        EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();
    }

    // Delivers what was posted.
    static void Pump() {
        // Several rounds, because a handler may itself post a message that has to be delivered
        // before the test looks at the result.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Hands the payload over to the message and returns after the event loop has run, so callers
    // can check the outcome on the next line.
    void Post(UINT msg, WPARAM w, LPARAM l, std::unique_ptr<MessagePayload> payload = nullptr) {
        PostMessage(view_, msg, w, l, std::move(payload));
        Pump();
    }

    void PressEscape() {
        // The key goes to the native window and not to a chosen pane, so it takes the same way
        // through the focus widget as a real key press. The window handle exists because the frame
        // has been shown.
        QTest::keyClick(frame_->windowHandle(), Qt::Key_Escape);
        Pump();
    }

    // Opens the clip with wParam 1 and a payload holding the track text first and the video path
    // second; wParam 0 without a payload closes the panel again. The ASSERT leaves just this
    // helper, not the calling test.
    void OpenRecording() {
        ASSERT_FALSE(Recording().isEmpty());
        Post(WM_PLAYPANEL, 1, 0,
             std::make_unique<PayloadOf<PlayPanelRequest>>(
                 PlayPanelRequest{RecordingTrack(), Recording()}));
    }

    // Built from width and height because geometry() of the view returns the pane layout and not
    // the widget's rectangle.
    QRect ViewRect() const { return QRect(0, 0, view_->width(), view_->height()); }

    std::unique_ptr<CMainFrame> frame_;
    // Borrowed from frame_, so it must not be used once frame_ has been reset.
    CMainView* view_ = nullptr;
    QStringList messages_;
};

TEST_F(MainViewTest, PanesStandWhereTheLayoutPutsThem) {
    EXPECT_EQ(view_->size(), QSize(1022, 732));
    // This is the view's layout structure, whereas geometry() on the panes below is the ordinary
    // widget rectangle.
    const Geometry& g = view_->geometry();
    EXPECT_EQ(view_->titleBar()->geometry(), g.titleBar);
    EXPECT_EQ(view_->toolBar()->geometry(), g.toolbar);
    EXPECT_EQ(view_->devList()->geometry(), g.cameraList);
    EXPECT_EQ(view_->fileList()->geometry(), g.fileList);
    EXPECT_EQ(view_->mapPane()->geometry(), g.map);
    EXPECT_EQ(view_->panel()->geometry(), g.panel);
    // A fixed rectangle in addition to the comparisons above, which would also hold if layout and
    // panes were wrong in the same way.
    EXPECT_EQ(g.cameraList, QRect(12, 104, 272, 238));
    // Panes are found by their template ids.
    for (const char* id : {"310", "319", "312", "335", "311"}) {
        EXPECT_NE(view_->findChild<QWidget*>(QString::fromLatin1(id)), nullptr) << id;
    }
}

TEST_F(MainViewTest, OpeningARecordingExpandsThePanelAndHandsOverTheTexts) {
    OpenRecording();
    EXPECT_EQ(view_->layoutState().panelSplitY, 6 + 559);
    EXPECT_EQ(view_->panel()->recordedVideo(), Recording());
    EXPECT_EQ(view_->panel()->recordedGps(), RecordingTrack());
    EXPECT_TRUE(view_->mapPane()->InFileMode());
    EXPECT_EQ(view_->panel()->geometry().height(), 461);

    // Closing has to undo all of it: the panel collapses, its text is emptied and the map leaves
    // file mode.
    Post(WM_PLAYPANEL, 0, 1, nullptr);
    EXPECT_TRUE(view_->layoutState().panelCollapsed());
    EXPECT_TRUE(view_->panel()->recordedVideo().isEmpty());
    EXPECT_FALSE(view_->mapPane()->InFileMode());
}

TEST_F(MainViewTest, FullScreenTogglesHideAndShowTheOtherPanes) {
    // Not maximised: entering maximises the frame, leaving gives it back its old place.
    frame_->move(40, 30);
    Pump();
    // Taken after the move has been processed. The unusual position makes it visible if leaving
    // full screen put the frame somewhere else.
    const QRect normal = frame_->geometry();
    // Pane 0 is the video panel and pane 1 the map. The second round starts from the state the
    // first one left, so it also shows that nothing stayed behind.
    for (WPARAM pane : {0, 1}) {
        // The casts give both branches the common type QWidget*, without which the conditional
        // expression would not compile.
        QWidget* full = pane == 0 ? static_cast<QWidget*>(view_->panel())
                                  : static_cast<QWidget*>(view_->mapPane());
        QWidget* other = pane == 0 ? static_cast<QWidget*>(view_->mapPane())
                                   : static_cast<QWidget*>(view_->panel());
        // The same message enters and leaves full screen; it acts as a toggle, so the calls must
        // come in pairs.
        Post(WM_FULLSCREEN, pane, 0);
        EXPECT_EQ(view_->maximized(), 1);
        EXPECT_TRUE(frame_->isMaximized());
        EXPECT_EQ(view_->layoutState().border, 0);
        // With the border at 0 the chosen pane covers the whole view, without a margin.
        EXPECT_EQ(full->geometry(), ViewRect());
        for (QWidget* w :
             {static_cast<QWidget*>(view_->titleBar()), static_cast<QWidget*>(view_->toolBar()),
              static_cast<QWidget*>(view_->devList()), static_cast<QWidget*>(view_->fileList()),
              other}) {
            EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
        }
        Post(WM_FULLSCREEN, pane, 0);
        EXPECT_EQ(view_->maximized(), 0) << "pane " << pane;
        EXPECT_FALSE(frame_->isMaximized());
        EXPECT_EQ(frame_->geometry(), normal);
        EXPECT_EQ(view_->layoutState().border, 6);
        EXPECT_TRUE(view_->titleBar()->isVisible());
        EXPECT_TRUE(other->isVisible());
        EXPECT_EQ(view_->devList()->geometry(), view_->geometry().cameraList);
        EXPECT_EQ(view_->devList()->geometry().topLeft(), QPoint(12, 104));
    }
}

// Here the frame was maximised before full screen began, so leaving it ends the pane's full screen
// and nothing more. The view therefore has to remember which of the two maximised the frame.
TEST_F(MainViewTest, FullScreenWhileMaximizedKeepsTheFrameMaximized) {
    SendMessage(frame_.get(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    Pump();
    ASSERT_EQ(view_->maximized(), 1);
    Post(WM_FULLSCREEN, 1, 0);
    EXPECT_EQ(view_->mapPane()->geometry(), ViewRect());
    Post(WM_FULLSCREEN, 1, 0);
    EXPECT_EQ(view_->maximized(), 1);
    EXPECT_TRUE(frame_->isMaximized());
    // The border stays 0 as long as the frame is maximised, which is why the title bar starts at
    // (0, 0) and not at an inset.
    EXPECT_EQ(view_->layoutState().border, 0);
    EXPECT_TRUE(view_->devList()->isVisible());
    EXPECT_EQ(view_->titleBar()->geometry().topLeft(), QPoint(0, 0));
}

// Escape undoes one level per press: with the panel open and a pane in full screen, the first
// press ends full screen and leaves the panel open, and the next one closes the panel.
TEST_F(MainViewTest, EscapeLeavesFullScreenFirstThenClosesThePanel) {
    OpenRecording();
    Post(WM_FULLSCREEN, 0, 0);
    ASSERT_TRUE(view_->layoutState().videoFull);
    PressEscape();
    EXPECT_FALSE(view_->layoutState().videoFull);
    EXPECT_FALSE(view_->layoutState().panelCollapsed());

    // The panel is still open at this point, so the map's full screen lies on top of it and has to
    // go first.
    Post(WM_FULLSCREEN, 1, 0);
    ASSERT_TRUE(view_->layoutState().mapFull);
    PressEscape();
    EXPECT_FALSE(view_->layoutState().mapFull);

    PressEscape();
    EXPECT_TRUE(view_->layoutState().panelCollapsed());
    EXPECT_TRUE(view_->panel()->recordedVideo().isEmpty());
}

// Two restores are needed to get back from minimised and maximised: the first undoes the minimise
// with the border still 0, the second undoes the maximise and brings the border back to 6.
TEST_F(MainViewTest, MinimizeThenRestoreKeepsTheMaximizedLayout) {
    SendMessage(frame_.get(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    SendMessage(frame_.get(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(frame_->minimized());
    SendMessage(frame_.get(), WM_SYSCOMMAND, SC_RESTORE, 0);
    Pump();
    // The restore after a minimise only brings the window back.
    EXPECT_EQ(view_->maximized(), 1);
    EXPECT_EQ(view_->layoutState().border, 0);
    SendMessage(frame_.get(), WM_SYSCOMMAND, SC_RESTORE, 0);
    Pump();
    EXPECT_EQ(view_->maximized(), 0);
    EXPECT_EQ(view_->layoutState().border, 6);
}

TEST_F(MainViewTest, SignInAndOutRouteTheCameraList) {
    auto list = CameraList{};
    list.limit = 5;
    list.records.resize(2);
    // Set before the list is posted, since the tool bar is expected to show the address as soon as
    // the message has been handled.
    view_->session().email = "driver@example.com";
    Post(WM_CAMERA_LIST, 2, 0, std::make_unique<PayloadOf<CameraList>>(std::move(list)));
    ASSERT_NE(view_->cameraList(), nullptr);
    // The count follows the two records and not the limit of 5.
    EXPECT_EQ(view_->cameraList()->count(), 2);
    EXPECT_TRUE(view_->hasCameras());
    EXPECT_TRUE(view_->mapPane()->signedIn());
    EXPECT_TRUE(view_->toolBar()->signedIn());
    EXPECT_EQ(view_->toolBar()->emailText(), QStringLiteral("driver@example.com"));

    // The same message without a payload, with wParam 0 and lParam 1, signs out; the list pointer
    // must become null and not merely an empty list.
    Post(WM_CAMERA_LIST, 0, 1, nullptr);
    EXPECT_EQ(view_->cameraList(), nullptr);
    EXPECT_FALSE(view_->hasCameras());
    EXPECT_FALSE(view_->mapPane()->signedIn());
    EXPECT_FALSE(view_->toolBar()->signedIn());
}

TEST_F(MainViewTest, SplitterDragMovesTheColumn) {
    // A copy and not a reference, because the drag changes the layout it comes from.
    const QRect col = view_->geometry().columnSplitter;
    const QPoint start = col.center();
    const QPoint end(start.x() + 100, start.y());
    // A move without a button comes first: hovering over the splitter is what selects it for the
    // press that follows.
    QMouseEvent move0(QEvent::MouseMove, start, view_->mapToGlobal(start), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &move0);
    EXPECT_EQ(view_->dragSplitter(), kColumnSplitter);
    QMouseEvent press(QEvent::MouseButtonPress, start, view_->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &press);
    // While dragging, the move event names no changed button but reports the left one as held.
    QMouseEvent move(QEvent::MouseMove, end, view_->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, end, view_->mapToGlobal(end), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_, &release);
    // The left edge lands 3 pixels to the left of the release point, and the camera list takes on
    // the new column width.
    EXPECT_EQ(view_->geometry().columnSplitter.left(), end.x() - 3);
    EXPECT_EQ(view_->devList()->width(), view_->layoutState().leftWidth);
}

TEST_F(MainViewTest, BorderDragNeverShrinksBelowTheMinimum) {
    const QRect before = frame_->geometry();
    const QPoint corner(view_->width() - 2, view_->height() - 2);  // bottom-right zone
    // Performs one press, move and release from the corner. The global position is passed
    // explicitly since the view changes size during the drag; the top left corner stays put, so
    // the corner maps to the same screen point throughout.
    auto drag = [&](QPoint delta) {
        QMouseEvent press(QEvent::MouseButtonPress, corner, view_->mapToGlobal(corner),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &press);
        const QPoint to = corner + delta;
        QMouseEvent move(QEvent::MouseMove, to, view_->mapToGlobal(corner) + delta, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, view_->mapToGlobal(corner) + delta,
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_, &release);
        Pump();
    };
    // Would give 824 x 584, below the minimum, so the size must stay 1024 x 734 and the frame must
    // not shift either.
    drag(QPoint(-200, -150));
    EXPECT_EQ(frame_->geometry().size(), QSize(1024, 734));
    EXPECT_EQ(frame_->geometry().topLeft(), before.topLeft());
    // The first drag left the size alone, so the corner is still in the resize zone. 1024 + 60 and
    // 734 + 40 give 1084 x 774, and the view is 2 pixels smaller each way.
    drag(QPoint(60, 40));
    EXPECT_EQ(frame_->geometry().size(), QSize(1084, 774));
    EXPECT_EQ(view_->size(), QSize(1082, 772));
}

TEST_F(MainViewTest, LanguageChangeReloadsTheToolbarTexts) {
    CVekBut* setup = view_->toolBar()->findChild<CVekBut*>(QStringLiteral("1003"));
    ASSERT_NE(setup, nullptr);
    const QString english = setup->text();
    // The setting alone changes nothing on screen; the message below has to make the tool bar load
    // its texts anew.
    App().language = QStringLiteral("korea");
    Post(WM_SETUPCHANGED, 1, 1);
    // Checked apart from the next line, which would also pass if both languages gave the same
    // text.
    EXPECT_NE(setup->text(), english);
    EXPECT_EQ(setup->text(), GetText("setup", kLable));
    App().language = QStringLiteral("english");
    Post(WM_SETUPCHANGED, 1, 1);
    EXPECT_EQ(setup->text(), english);
}

}  // namespace

namespace {

// Records the messages that reach a window without disturbing them.
class MessageSpy : public QObject {
public:
    // An event filter sees an event before its target does. Qt drops the filter by itself when the
    // spy is destroyed.
    explicit MessageSpy(QObject* target) { target->installEventFilter(this); }
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // The cast below is valid for this event type alone.
        if (e->type() == MessageEvent::eventType()) {
            const Message& m = static_cast<MessageEvent*>(e)->message();
            seen.emplace_back(m.msg, m.wParam, m.lParam);
        }
        // False passes the event on, so the view still handles it.
        return false;
    }
};

TEST_F(MainViewTest, LauncherSettingsNoticePostsOnlyRealChanges) {
    App().language = QStringLiteral("english");
    // Settings and file agree on language and map from here on, so the speed unit is the one value
    // the first notice can find changed.
    App().mapChoice = 0;
    const QString ini = App().settingsPath;
    WriteProfileString(QStringLiteral("setup"), QStringLiteral("language"),
                       QStringLiteral("english"), ini);
    WriteProfileString(QStringLiteral("setup"), QStringLiteral("map"), QStringLiteral("0"), ini);
    WriteProfileString(QStringLiteral("setup"), QStringLiteral("speedunit"), QStringLiteral("1"),
                       ini);
    // Installed after the setup, so that what the notice causes is recorded and nothing earlier.
    MessageSpy spy(view_);
    SendMessage(frame_.get(), WM_SYSCOMMAND, SC_PEER_SETUP, 0);
    Pump();
    EXPECT_TRUE(spy.seen.empty());
    EXPECT_EQ(App().speedUnit, 1);  // taken silently

    WriteProfileString(QStringLiteral("setup"), QStringLiteral("language"), QStringLiteral("korea"),
                       ini);
    WriteProfileString(QStringLiteral("setup"), QStringLiteral("map"), QStringLiteral("1"), ini);
    SendMessage(frame_.get(), WM_SYSCOMMAND, SC_PEER_SETUP, 0);
    Pump();
    ASSERT_EQ(spy.seen.size(), 1u);
    // Two changes make one message whose lParam combines them: 1 for the language and 4 for the
    // map, together 5.
    EXPECT_EQ(spy.seen[0], std::make_tuple(WM_SETUPCHANGED, WPARAM(-1), LPARAM(1 | 4)));
    EXPECT_EQ(App().language, QStringLiteral("korea"));
    EXPECT_EQ(App().mapChoice, 1);
    // App() is shared with later tests, and the language path has to be rebuilt to match the
    // language.
    App().language = QStringLiteral("english");
    App().mapChoice = 0;
    BuildLanguagePath();
}

// The frame and a launcher stand-in in another process.
class LauncherLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_.start(QStringLiteral(TAMSORIN_PEER_PROBE), {QStringLiteral("listen")});
        ASSERT_TRUE(launcher_.waitForReadyRead(10000));
        const QByteArray hello = launcher_.readLine().trimmed();
        ASSERT_TRUE(hello.startsWith("LISTENING ")) << hello.constData();
        // The helper reports its handle as text: "LISTENING 4711" gives 4711, as the prefix with
        // its blank is 10 characters long.
        handle_ = hello.mid(10).toULongLong();
    }
    void TearDown() override {
        launcher_.kill();
        launcher_.waitForFinished(5000);
    }
    QByteArray NextLine() {
        // A line that is already buffered must be taken without waiting, because
        // waitForReadyRead() waits for new data and would sit out the 5 seconds. On a timeout the
        // result is empty and the comparison fails.
        if (!launcher_.canReadLine())
            launcher_.waitForReadyRead(5000);
        return launcher_.readLine().trimmed();
    }
    // Builds the line the helper prints for a command: code 62464 sent by handle 1234 reads
    // "WM_SYSCOMMAND 0xF400 1234". The 0x is added separately so that toUpper() leaves it in lower
    // case.
    static QByteArray Command(WPARAM code) {
        return "WM_SYSCOMMAND 0x" + QByteArray::number(qulonglong(code), 16).toUpper() + " " +
               QByteArray::number(PeerLink::ownHandle());
    }

    QProcess launcher_;
    PeerHandle handle_ = 0;
};

TEST_F(LauncherLinkTest, FrameAnnouncesEchoesOwnSettingsAndSaysGoodbye) {
    auto frame = std::make_unique<CMainFrame>(handle_);
    frame->Create();
    frame->show();
    EXPECT_EQ(NextLine(), Command(SC_PEER_RESTORE));

    // Own settings dialog: the launcher hears of it. From the launcher: not echoed.
    PostMessage(frame->view(), WM_SETUPCHANGED, -1, 4);
    QCoreApplication::processEvents();
    // Of the two posts just one may reach the launcher. A wParam of -1 is what the frame posts
    // when the launcher itself reports a change, so that is the one not sent back.
    PostMessage(frame->view(), WM_SETUPCHANGED, 1, 4);
    QCoreApplication::processEvents();
    EXPECT_EQ(NextLine(), Command(SC_PEER_SETUP));

    SendMessage(frame.get(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // This being the very next line also proves that the settings notice was sent once and not
    // twice.
    EXPECT_EQ(NextLine(), Command(SC_PEER_CLOSE));
    launcher_.waitForReadyRead(300);
    EXPECT_EQ(launcher_.readAll(), QByteArray());
}

TEST_F(LauncherLinkTest, LauncherClosingClosesTheFrameWithoutAnEcho) {
    auto frame = std::make_unique<CMainFrame>(handle_);
    frame->Create();
    frame->show();
    EXPECT_EQ(NextLine(), Command(SC_PEER_RESTORE));
    // The frame must forget the launcher's handle before it closes, otherwise its usual goodbye
    // would go out; the silence checked below depends on that.
    SendMessage(frame.get(), WM_SYSCOMMAND, SC_PEER_CLOSE, 0);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->launcherWnd(), 0u);
    launcher_.waitForReadyRead(300);
    EXPECT_EQ(launcher_.readAll(), QByteArray());
}

}  // namespace

namespace {

TEST_F(MainViewTest, AboutShowsTheVersionAndOpensTheMakerSite) {
    QStringList opened;
    // Records the address instead of starting a browser, and reports success to the caller.
    SetUrlOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    bool shown = false;
    // Takes the place of the modal loop: it inspects the dialog, presses its button and returns
    // the dialog's result, so the test does not block.
    SetDialogHandler([&](QDialog* dlg) {
        shown = true;
        EXPECT_EQ(dlg->objectName(), QStringLiteral("100"));
        EXPECT_EQ(dlg->windowTitle(), GetText("about_title", kLable));
        auto* version = dlg->findChild<QLabel*>(QStringLiteral("1240"));
        EXPECT_TRUE(version && version->text() == App().versionText);
        auto* site = dlg->findChild<QAbstractButton*>(QStringLiteral("1002"));
        EXPECT_NE(site, nullptr);
        // EXPECT does not stop on a null pointer, and ASSERT cannot be used in a lambda that
        // returns a value.
        if (site)
            site->click();
        return 1;
    });
    // The title bar's "!" button.
    PostMessage(frame_.get(), WM_COMMAND, 1201, 0);
    Pump();
    // Both handlers refer to local variables of this test and have to be removed before it ends.
    SetDialogHandler(nullptr);
    SetUrlOpener(nullptr);
    // Without this the test would pass with no dialog at all, as the checks inside the handler
    // would not run.
    EXPECT_TRUE(shown);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://www.tamsorin.com")});
}

}  // namespace
