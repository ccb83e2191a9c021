/*
 * Checks the platform layer's user-facing helpers: message boxes, modal dialogs, pickers, the
 * browser opener and the wait state. Apart from the first test, which drives a real QMessageBox
 * from a timer, the dialog and browser tests install a function that answers in place of the user,
 * then compare what it was given and what the helper returned. The wait tests use real widgets,
 * because they read Qt's own mouse grabber and stack of override cursors. Installed functions and
 * cursors outlive the test that set them, so the fixture resets them in TearDown.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/Dialogs.h"
#include "platform/Messages.h"

namespace {

// Every test that installs a function or starts a wait belongs to this fixture, as the reset
// happens nowhere else.
class DialogsTest : public ::testing::Test {
protected:
    // The installed lambdas capture locals of the test by reference. Left in place, they would be
    // called by a later test with those locals gone.
    void TearDown() override {
        SetMessageResponder({});
        SetDialogHandler({});
        SetFolderPicker({});
        SetSaveFilePicker({});
        SetUrlOpener({});
        // A failed ASSERT leaves its test at once and may skip that test's EndWait. The window is
        // no longer known here, hence the null.
        EndWait(nullptr);
        // restoreOverrideCursor takes one entry off Qt's stack, so two cursors left behind need
        // two rounds.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
};

// Acts on the real message box once it is up (it runs its own event loop).
void whenMessageBoxShows(std::function<void(QMessageBox*)> act) {
    // On the heap because this function returns before the box exists. It has to be called ahead
    // of the blocking call that shows the box; the timer then fires inside the box's event loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // The cast gives null both when nothing modal is up and when the modal widget is of
        // another kind; in either case the next tick tries again.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so events handled during act can't trigger it a second
            // time. deleteLater instead of delete, since this lambda and its copy of act belong to
            // the timer's connection and are still in use.
            timer->stop();
            timer->deleteLater();
            act(box);
        }
    });
    timer->start();
}

}  // namespace

// ShowMessage blocks until the box is answered, so the callback is armed first and only records
// what it sees. The comparisons follow once ShowMessage has returned.
TEST_F(DialogsTest, RealMessageBoxMapsButtonsToAnswers) {
    struct Case {
        const char* name;
        int buttons;
        QMessageBox::StandardButton click;  // NoButton: press Escape instead
        QMessageBox::StandardButtons expectButtons;
        int expect;
    };
    // Escape has to give the declining answer where there is one: IDCANCEL for OK/Cancel and IDNO
    // for Yes/No. With OK alone it gives IDOK.
    const Case cases[] = {
        {"ok", MB_OK, QMessageBox::Ok, QMessageBox::Ok, IDOK},
        {"ok, escape", MB_OK, QMessageBox::NoButton, QMessageBox::Ok, IDOK},
        {"ok of ok/cancel", MB_OKCANCEL, QMessageBox::Ok, QMessageBox::Ok | QMessageBox::Cancel,
         IDOK},
        {"cancel", MB_OKCANCEL, QMessageBox::Cancel, QMessageBox::Ok | QMessageBox::Cancel,
         IDCANCEL},
        {"ok/cancel, escape", MB_OKCANCEL, QMessageBox::NoButton,
         QMessageBox::Ok | QMessageBox::Cancel, IDCANCEL},
        {"yes", MB_YESNO, QMessageBox::Yes, QMessageBox::Yes | QMessageBox::No, IDYES},
        {"no", MB_YESNO, QMessageBox::No, QMessageBox::Yes | QMessageBox::No, IDNO},
        {"yes/no, escape", MB_YESNO, QMessageBox::NoButton, QMessageBox::Yes | QMessageBox::No,
         IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString title, text;
        QMessageBox::StandardButtons shown;
        whenMessageBoxShows([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            shown = box->standardButtons();
            if (c.click == QMessageBox::NoButton) {
                // sendEvent delivers at once and doesn't take ownership, so the event may live on
                // the stack.
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &esc);
            } else {
                // button() returns null for a button the box lacks, so a case may only click one
                // of its own expectButtons.
                box->button(c.click)->click();
            }
        });
        EXPECT_EQ(ShowMessage(nullptr, QStringLiteral("Server check"), c.buttons), c.expect);
        EXPECT_EQ(title, QStringLiteral("TamsorinCloud"));
        EXPECT_EQ(text, QStringLiteral("Server check"));
        EXPECT_EQ(shown, c.expectButtons);
    }
}

TEST_F(DialogsTest, ResponderAnswersForTheUser) {
    struct Case {
        int buttons;
        int answer;
    };
    // MB_YESNO is listed with both answers to show that the result comes from the responder and
    // isn't derived from the buttons.
    const Case cases[] = {
        {MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDYES}, {MB_YESNO, IDNO}};
    for (const Case& c : cases) {
        QString seenText;
        // MB_OK is 0, so a start value of 0 would hide a responder that was never called.
        int seenButtons = -1;
        SetMessageResponder([&](const QString& text, int buttons) {
            seenText = text;
            seenButtons = buttons;
            return c.answer;
        });
        EXPECT_EQ(ShowMessage(nullptr, QStringLiteral("camera_reg_success"), c.buttons), c.answer);
        EXPECT_EQ(seenText, QStringLiteral("camera_reg_success"));
        EXPECT_EQ(seenButtons, c.buttons);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(DialogsTest, ExecDialogGoesThroughTheHandler) {
    QDialog dialog;
    QDialog* seen = nullptr;
    // The handler decides the result, so the dialog needs no event loop and no click.
    SetDialogHandler([&](QDialog* d) {
        seen = d;
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(ExecDialog(&dialog), QDialog::Accepted);
    EXPECT_EQ(seen, &dialog);

    // Cleared so that the pointer from the first call can't be mistaken for a second call of the
    // handler.
    seen = nullptr;
    EXPECT_EQ(ExecDialog(nullptr), QDialog::Rejected);
    EXPECT_EQ(seen, nullptr) << "no dialog, nothing to hand on";
}

TEST_F(DialogsTest, PickersGoThroughTheirSeams) {
    QWidget parent;
    // The result is built from start: "/home/u" becomes "/home/u/videos", which shows that start
    // arrived and that the answer came back unchanged.
    SetFolderPicker([&](QWidget* p, const QString& title, const QString& start) {
        EXPECT_EQ(p, &parent);
        EXPECT_EQ(title, QStringLiteral("Copy to"));
        return start + QStringLiteral("/videos");
    });
    EXPECT_EQ(PickFolder(&parent, QStringLiteral("Copy to"), QStringLiteral("/home/u")),
              QStringLiteral("/home/u/videos"));

    QString seenFilter;
    SetSaveFilePicker([&](QWidget*, const QString&, const QString&, const QString& filter) {
        seenFilter = filter;
        return QString();  // the user cancelled
    });
    EXPECT_TRUE(PickSaveFile(&parent, QStringLiteral("Snapshot"), QStringLiteral("/tmp/a.jpg"),
                             QStringLiteral("JPEG (*.jpg);;BMP (*.bmp)"))
                    .isEmpty());
    EXPECT_EQ(seenFilter, QStringLiteral("JPEG (*.jpg);;BMP (*.bmp)"));
}

// Only http and https addresses with a host may pass. The scheme is matched without regard to
// case, yet the opener gets the address as it was written.
TEST_F(DialogsTest, OnlyWebAddressesReachTheBrowser) {
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://www.example.com/download/tamsorin-windows-viewer-cloud/", true},
        {"http://example.com", true},
        {"HTTPS://example.com/a?b=c", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"", false},
        {"ftp://example.com/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        QString seen;
        SetUrlOpener([&](const QString& url) {
            seen = url;
            return true;
        });
        EXPECT_EQ(OpenInBrowser(QString::fromUtf8(c.url)), c.opened);
        EXPECT_EQ(seen, c.opened ? QString::fromUtf8(c.url) : QString());
    }
    // An accepted address is not enough for success: the opener's own result must come through as
    // well.
    SetUrlOpener([](const QString&) { return false; });
    EXPECT_FALSE(OpenInBrowser(QStringLiteral("https://example.com"))) << "a failed open is told";
}

TEST_F(DialogsTest, WaitGrabsAndShowsTheWaitCursorUntilEnded) {
    QWidget window;
    // Qt lets only visible widgets grab the mouse, so the grab check below depends on this.
    window.show();
    BeginWait(&window);
    // ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(QWidget::mouseGrabber(), &window);
    EXPECT_TRUE(IsWaiting());

    EndWait(&window);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_FALSE(IsWaiting());

    EndWait(&window);  // a second end is harmless
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Waits are not counted: two BeginWait calls are ended by one EndWait, from either window. The
// grab follows the latest BeginWait.
TEST_F(DialogsTest, WaitNeverLeavesTheCursorStuck) {
    struct Case {
        const char* name;
        bool secondWindow;   // second BeginWait on another window
        bool destroyFirst;   // first window destroyed before EndWait
        bool destroySecond;  // second window destroyed before EndWait
        bool endWithSecond;  // EndWait called with the second window
    };
    const Case cases[] = {
        {"begin twice on one window", false, false, false, false},
        {"begin on two windows, end from the first", true, false, false, false},
        {"begin on two windows, end from the second", true, false, false, true},
        {"window destroyed while waiting", false, true, false, false},
        {"grabbing window destroyed, end from the first", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = std::make_unique<QWidget>();
        auto second = std::make_unique<QWidget>();
        first->show();
        second->show();
        // Kept because first.get() is null after the reset. In "window destroyed while waiting"
        // this address is dangling when EndWait gets it, so EndWait must not read through it.
        QWidget* firstRaw = first.get();

        BeginWait(first.get());
        BeginWait(c.secondWindow ? second.get() : first.get());
        EXPECT_EQ(QWidget::mouseGrabber(), c.secondWindow ? second.get() : first.get());
        if (c.destroyFirst)
            first.reset();
        if (c.destroySecond)
            second.reset();
        EndWait(c.endWithSecond ? second.get() : firstRaw);

        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_FALSE(IsWaiting());
    }
}

TEST_F(DialogsTest, WaitLeavesOtherOverrideCursorsAlone) {
    QWidget window;
    window.show();
    // Puts a foreign cursor under the wait cursor. EndWait has to remove its own entry only;
    // clearing the whole stack would lose the cross.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    BeginWait(&window);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EndWait(&window);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
}
