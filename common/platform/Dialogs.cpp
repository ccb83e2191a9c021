/*
 * Puts the program's message boxes, modal dialogs, pickers, browser launches and busy state behind
 * free functions. Each of the first four looks for an installed replacement function and calls it
 * in place of the Qt one; an empty std::function means the real Qt call runs. The replacements,
 * the caption and the wait state live in function-local statics, reached by reference from both
 * the setters and the functions that use them. There is no locking, so everything relies on
 * staying on the UI thread. BeginWait and EndWait share one state that does not count nesting.
 */
#include "Dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "Messages.h"
#include "settings/Settings.h"

namespace {

// Built on first use, so the caption exists even if it is set or read during another file's static
// initialization.
QString& messageTitle() {
    static QString title = QStringLiteral("TamsorinCloud");
    return title;
}

// The seams. All of this is UI-thread state.
MessageResponder& messageResponder() {
    static MessageResponder responder;
    return responder;
}
DialogHandler& dialogHandler() {
    static DialogHandler handler;
    return handler;
}
FolderPicker& folderPicker() {
    static FolderPicker picker;
    return picker;
}
SaveFilePicker& saveFilePicker() {
    static SaveFilePicker picker;
    return picker;
}
UrlOpener& urlOpener() {
    static UrlOpener opener;
    return opener;
}

// One busy state for the whole program, like the mouse capture it stands for: a second
// BeginWait moves it, one EndWait ends it.
struct WaitState {
    bool active = false;
    bool cursorPushed = false;
    // Turns null by itself when the widget is destroyed, so a later release never touches a dead
    // window.
    QPointer<QWidget> grabbed;
};
WaitState& waitState() {
    static WaitState state;
    return state;
}

int buttonKind(int buttons) {
    // Only the low four bits choose the buttons; higher flag bits are dropped. For example 0x24 is
    // matched as 0x4.
    switch (buttons & 0xF) {
        case MB_OKCANCEL:
            return MB_OKCANCEL;
        case MB_YESNO:
            return MB_YESNO;
        case MB_OK:
            return MB_OK;
        default:
            Trace("ShowMessage", __LINE__, "unknown buttons 0x%x, showing OK\n", buttons);
            return MB_OK;
    }
}

}  // namespace

void SetMessageTitle(const QString& title) {
    messageTitle() = title;
}

int ShowMessage(QWidget* parent, const QString& text, int buttons) {
    const int kind = buttonKind(buttons);
    // The responder gets the reduced kind, not the caller's raw value, and no widget is created on
    // this path.
    if (messageResponder())
        return messageResponder()(text, kind);

    QMessageBox box(QMessageBox::NoIcon, messageTitle(), text, QMessageBox::NoButton, parent);
    switch (kind) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            // Esc or the window's close button then counts as Cancel and comes back as IDCANCEL.
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Cancel:
            return IDCANCEL;
        default:
            // Closed some other way: the answer the escape key would have given.
            return kind == MB_YESNO ? IDNO : kind == MB_OKCANCEL ? IDCANCEL : IDOK;
    }
}

void SetMessageResponder(MessageResponder responder) {
    messageResponder() = std::move(responder);
}

int ExecDialog(QDialog* dialog) {
    if (!dialog) {
        Trace("ExecDialog", __LINE__, "no dialog\n");
        return QDialog::Rejected;
    }
    // The handler replaces exec() entirely: the dialog isn't shown from here, and the handler's
    // return value becomes the result.
    if (dialogHandler())
        return dialogHandler()(dialog);
    return dialog->exec();
}

void SetDialogHandler(DialogHandler handler) {
    dialogHandler() = std::move(handler);
}

QString PickFolder(QWidget* parent, const QString& title, const QString& start) {
    if (folderPicker())
        return folderPicker()(parent, title, start);
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

QString PickSaveFile(QWidget* parent, const QString& title, const QString& start,
                     const QString& filter, QString* selectedFilter) {
    if (saveFilePicker())
        return saveFilePicker()(parent, title, start, filter);
    return QFileDialog::getSaveFileName(parent, title, start, filter, selectedFilter);
}

void SetFolderPicker(FolderPicker picker) {
    folderPicker() = std::move(picker);
}

void SetSaveFilePicker(SaveFilePicker picker) {
    saveFilePicker() = std::move(picker);
}

bool OpenInBrowser(const QString& url) {
    // Only web addresses: handing the desktop a file: or other scheme would open or run
    // whatever a setting or a reply points at.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        parsed.host().isEmpty()) {
        Trace("OpenInBrowser", __LINE__, "not a web address: %s\n", qUtf8Printable(url));
        return false;
    }
    // Consulted after the check, so a replacement opener sees only accepted addresses and refusals
    // behave the same with or without it.
    if (urlOpener())
        return urlOpener()(url);
    return QDesktopServices::openUrl(parsed);
}

void SetUrlOpener(UrlOpener opener) {
    urlOpener() = std::move(opener);
}

void BeginWait(QWidget* window) {
    WaitState& s = waitState();
    // The old window lets go before the new one grabs. Repeating the call for the same window
    // skips both steps; a null window only drops the previous grab, yet the wait still becomes
    // active.
    if (s.grabbed && s.grabbed != window)
        s.grabbed->releaseMouse();
    if (window && s.grabbed != window)
        window->grabMouse();
    s.grabbed = window;
    // Qt stacks override cursors, so pushing once keeps a single EndWait enough: two BeginWait
    // calls make one push, matched by one restore.
    if (!s.cursorPushed) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        s.cursorPushed = true;
    }
    s.active = true;
}

void EndWait(QWidget* window) {
    Q_UNUSED(window);  // capture is program-wide: whoever ends the wait releases it
    WaitState& s = waitState();
    // Without a wait in progress nothing is restored, which keeps an override cursor set elsewhere
    // from being popped.
    if (!s.active)
        return;
    // Null when the wait began without a window or the window has since been destroyed; the cursor
    // is still restored below.
    if (s.grabbed)
        s.grabbed->releaseMouse();
    s.grabbed = nullptr;
    if (s.cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        s.cursorPushed = false;
    }
    s.active = false;
}

bool IsWaiting() {
    return waitState().active;
}
