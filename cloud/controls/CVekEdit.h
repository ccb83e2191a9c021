#pragma once

#include <QLineEdit>

// Character filters of the skinned edit. A filter sees the typed character's code as the
// keyboard delivers it: Ctrl+A is 1, Ctrl+C 3, Ctrl+V 22, Ctrl+X 24.
using EditFilter = bool (*)(char32_t code);

namespace EditFilters {
// Codes 32 to 126 (passwords).
bool PrintableAscii(char32_t code);
// Codes 32 to 126 and Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X.
bool PrintableAsciiEditKeys(char32_t code);
// Everything except the double quote and the backslash (camera names).
bool CameraName(char32_t code);
// Ctrl+A/C/V/X, digits, A-Z, a-z and # $ ' ( ) + - / : ; \ _ (camera settings texts).
bool SettingsText(char32_t code);
}  // namespace EditFilters

// Edit with a character limit and a filter. A typed character other than backspace is refused
// when the text already has the limit's length (even with a selection) or when the filter
// rejects it. Pasted text keeps only the characters the filter accepts and stops at the limit.
// An optional byte limit bounds the text's UTF-8 form as well (typing, pasting and input
// methods), for values that are kept as UTF-8 in fixed-size fields. Text an input method
// commits passes the filter and the byte limit like typed text.
class CVekEdit : public QLineEdit {
    Q_OBJECT
public:
    CVekEdit(int id, QWidget* parent, int limit = 0, EditFilter filter = nullptr);

    int id() const { return id_; }
    // 0 = no limit.
    void setLimit(int limit);
    int limit() const { return limit_; }
    // 0 = no limit on the UTF-8 bytes.
    void setByteLimit(int bytes) { byteLimit_ = bytes > 0 ? bytes : 0; }
    int byteLimit() const { return byteLimit_; }
    // nullptr = any character.
    void setFilter(EditFilter filter) { filter_ = filter; }
    EditFilter filter() const { return filter_; }

    // Pastes the clipboard through the filter and the limit.
    void pasteFiltered();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    bool accepts(char32_t code) const { return !filter_ || filter_(code); }
    // UTF-8 bytes that text inserted now may take under the byte limit (INT_MAX without one).
    int byteRoom() const;

    int id_;
    int limit_ = 0;
    int byteLimit_ = 0;
    EditFilter filter_ = nullptr;
};
