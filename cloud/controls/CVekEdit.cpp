/*
 * Puts a character filter and length limits between the user and a line edit. Key presses are
 * first turned into character codes, and codes the filter refuses are swallowed. Ctrl+V,
 * Shift+Insert and the context menu's paste meet in pasteFiltered, while input method commits are
 * trimmed in inputMethodEvent. Both limits count what remains after the selection is replaced,
 * except the typed character limit, which looks at the full text.
 */
#include "CVekEdit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>
#include <climits>
#include <optional>

#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {
constexpr char32_t kBackspace = 8;
constexpr char32_t kCtrlA = 1, kCtrlC = 3, kCtrlV = 22, kCtrlX = 24;

bool editKey(char32_t c) {
    return c == kCtrlA || c == kCtrlC || c == kCtrlV || c == kCtrlX;
}

int Utf8Size(const QString& s) {
    return int(s.toUtf8().size());
}

// The longest start of text whose UTF-8 form fits in room bytes, cut between code points.
QString FitUtf8(const QString& text, int room) {
    QString kept;
    int used = 0;
    for (char32_t c : text.toUcs4()) {
        const QString piece = QString::fromUcs4(&c, 1);
        const int size = Utf8Size(piece);
        // With room 4, "aé€" needs 1, 2 and 3 bytes: a and é make 3, the euro sign would make 6,
        // so "aé" is kept. Stopping here, not skipping, keeps the result a true prefix.
        if (used + size > room)
            break;
        kept += piece;
        used += size;
    }
    return kept;
}

// The character code a key press types, or nullopt for keys that type nothing (arrows, Delete,
// Home, ...) and for the dialog keys Return, Escape and Tab, which belong to the dialog.
std::optional<char32_t> typedCode(const QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Backspace)
        return kBackspace;
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
        key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        return std::nullopt;
    }
    if ((e->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // The code is the letter's place in the alphabet, so Ctrl+V gives 22, whatever text the
        // event carries.
        return static_cast<char32_t>(key - Qt::Key_A + 1);
    }
    // Other Ctrl combinations, such as Ctrl+Left, count as typing nothing and so reach QLineEdit
    // unfiltered.
    if (e->modifiers() & Qt::ControlModifier)
        return std::nullopt;
    const QString text = e->text();
    if (text.isEmpty())
        return std::nullopt;
    const char32_t code = text.toUcs4().value(0);
    if (code < 32 || code == 127)
        return std::nullopt;
    return code;
}
}  // namespace

bool EditFilters::PrintableAscii(char32_t c) {
    return c >= 32 && c <= 126;
}

bool EditFilters::PrintableAsciiEditKeys(char32_t c) {
    return PrintableAscii(c) || editKey(c);
}

bool EditFilters::CameraName(char32_t c) {
    // The control codes pass as well, so copy and paste work under this filter.
    return c != U'"' && c != U'\\';
}

bool EditFilters::SettingsText(char32_t c) {
    if (editKey(c))
        return true;
    if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
        return true;
    }
    return std::u32string_view(U"#$'()+-/:;\\_").find(c) != std::u32string_view::npos;
}

CVekEdit::CVekEdit(int id, QWidget* parent, int limit, EditFilter filter)
    : QLineEdit(parent), id_(id), filter_(filter) {
    setObjectName(QString::number(id));
    setFont(Skin::Get().normalFont());
    setAcceptDrops(false);  // dropped text would skip the filter
    setLimit(limit);
}

void CVekEdit::setLimit(int limit) {
    limit_ = limit;
    // QLineEdit has no "unlimited" setting; 32767 is its default maximum.
    setMaxLength(limit > 0 ? limit : 32767);
}

void CVekEdit::keyPressEvent(QKeyEvent* e) {
    const auto code = typedCode(e);
    if (!code || *code == kBackspace) {
        // Shift+Insert pastes too; it must not skip the filter.
        if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::ShiftModifier) {
            if (accepts(kCtrlV))
                pasteFiltered();
            // Returns even when the filter refuses, since QLineEdit would otherwise run its own
            // paste.
            return;
        }
        QLineEdit::keyPressEvent(e);
        return;
    }
    if ((limit_ > 0 && text().size() >= limit_) || !accepts(*code)) {
        e->accept();
        return;
    }
    // Edit keys insert no character of their own, so they skip the byte check; pasteFiltered
    // measures the clipboard text itself.
    if (!editKey(*code) && Utf8Size(e->text()) > byteRoom()) {
        e->accept();
        return;
    }
    if (*code == kCtrlV) {
        pasteFiltered();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void CVekEdit::pasteFiltered() {
    if (isReadOnly())
        return;
    const QString clip = QGuiApplication::clipboard()->text();
    QString kept;
    // With limit 10 and 8 characters of which 3 are selected, 5 stay and 5 may come in.
    const int room = limit_ > 0 ? limit_ - (text().size() - selectedText().size()) : INT_MAX;
    const int bytes = byteRoom();
    int keptBytes = 0;
    for (char32_t c : clip.toUcs4()) {
        if (c < 32 || !accepts(c))
            continue;
        const QString piece = QString::fromUcs4(&c, 1);
        const int pieceBytes = Utf8Size(piece);
        // Refused characters are skipped, but the first one that does not fit ends the paste.
        // Sizes count UTF-16 units, so a surrogate pair needs room for 2 and goes in whole or not
        // at all.
        if (kept.size() + piece.size() > room || keptBytes + pieceBytes > bytes)
            break;
        kept += piece;
        keptBytes += pieceBytes;
    }
    insert(kept);
}

int CVekEdit::byteRoom() const {
    if (byteLimit_ <= 0)
        return INT_MAX;
    // Text set by code may already exceed the byte limit, so the room is held at 0 or above.
    return std::max(0, byteLimit_ - (Utf8Size(text()) - Utf8Size(selectedText())));
}

void CVekEdit::inputMethodEvent(QInputMethodEvent* e) {
    const QString commit = e->commitString();
    // Events that just update the composition have no commit text and must pass through, or the
    // preedit display would stall.
    if (commit.isEmpty() || (!filter_ && byteLimit_ <= 0)) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    // Text composed by an input method is typed text too: same filter, same byte limit.
    QString kept;
    for (char32_t c : commit.toUcs4()) {
        if (c >= 32 && accepts(c))
            kept += QString::fromUcs4(&c, 1);
    }
    if (byteLimit_ > 0) {
        // The selection the committed text replaces makes room as well.
        QString rest = text();
        if (hasSelectedText()) {
            rest.remove(selectionStart(), selectedText().size());
        }
        kept = FitUtf8(kept, std::max(0, byteLimit_ - Utf8Size(rest)));
    }
    if (kept == commit) {
        QLineEdit::inputMethodEvent(e);
        return;
    }
    // The replacement event keeps the preedit text, attributes and replaced range, so the input
    // method's composition goes on as if the shorter text had been committed.
    QInputMethodEvent cut(e->preeditString(), e->attributes());
    cut.setCommitString(kept, e->replacementStart(), e->replacementLength());
    QLineEdit::inputMethodEvent(&cut);
}

void CVekEdit::contextMenuEvent(QContextMenuEvent* e) {
    // The caller owns the standard menu; the unique_ptr deletes it after exec returns.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    // The menu's own paste would skip the filter: route it through ours.
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        paste->disconnect();
        // Paste is greyed out when the filter refuses Ctrl+V, as PrintableAscii does.
        paste->setEnabled(paste->isEnabled() && accepts(kCtrlV));
        connect(paste, &QAction::triggered, this, &CVekEdit::pasteFiltered);
    }
    menu->exec(e->globalPos());
}
