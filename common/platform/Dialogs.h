#pragma once

#include <QString>
#include <functional>

class QWidget;
class QDialog;

// Message boxes, busy state and the other places where the program waits on the user or the
// desktop. Each goes through a seam that tests replace. UI thread only.

// Shows a message box with a language text; buttons MB_OK / MB_OKCANCEL / MB_YESNO.
// Returns IDOK, IDCANCEL, IDYES or IDNO.
int ShowMessage(QWidget* parent, const QString& text, int buttons = 0 /* MB_OK */);

// Caption of the message boxes: the program's window title ("TamsorinCloud" unless set).
void SetMessageTitle(const QString& title);

// Tests install a responder: it sees every message text and answers for the user.
using MessageResponder = std::function<int(const QString& text, int buttons)>;
void SetMessageResponder(MessageResponder responder);  // empty = real boxes

// Modal dialogs: runs dialog->exec() unless a test handler is installed; a null dialog is
// QDialog::Rejected.
using DialogHandler = std::function<int(QDialog* dialog)>;
int ExecDialog(QDialog* dialog);
void SetDialogHandler(DialogHandler handler);

// File and folder pickers; an empty result means cancelled.
using FolderPicker =
    std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
using SaveFilePicker = std::function<QString(QWidget* parent, const QString& title,
                                             const QString& start, const QString& filter)>;
QString PickFolder(QWidget* parent, const QString& title, const QString& start);
// selectedFilter, when given, receives the filter the user chose in the real dialog (a test's
// picker leaves it as it was).
QString PickSaveFile(QWidget* parent, const QString& title, const QString& start,
                     const QString& filter, QString* selectedFilter = nullptr);
void SetFolderPicker(FolderPicker picker);
void SetSaveFilePicker(SaveFilePicker picker);

// Opens an address in the default browser (shell verb "open"). Only http and https addresses
// are handed on; anything else is traced and refused (false).
using UrlOpener = std::function<bool(const QString& url)>;
bool OpenInBrowser(const QString& url);
void SetUrlOpener(UrlOpener opener);

// Busy state around a request: grabs the mouse for window and shows the wait cursor. There is
// one busy state, as there is one mouse capture: a second BeginWait moves the grab to its window
// and one EndWait, from any window, ends it. Safe after the window is gone.
void BeginWait(QWidget* window);
void EndWait(QWidget* window);
bool IsWaiting();
