#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <vector>

// An INI text edited in place, byte for byte. The camera's own file must go back to it with
// every line the program does not change exactly as it came: line ends (CR LF or LF), spacing,
// comments, unknown keys and sections, and bytes in whatever encoding the camera used. (IniFile
// in common/settings decodes to text and writes UTF-8 with one line end, so it can't do this.)
//
// Reading follows the profile functions: section and key names compare ASCII case-insensitively;
// the first section of a name is the one used, and its first key of a name; a value drops the
// blanks around it and one pair of matching quotes. Lines starting with ';' are comments.
class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(QByteArrayView bytes);

    // The file as it now stands.
    QByteArray bytes() const;

    // The value of a key line, or nullopt when the section or the key is missing.
    std::optional<QByteArray> value(QByteArrayView section, QByteArrayView key) const;

    // Writes key=value. An existing key keeps its line, with only its value replaced (nothing
    // changes when it already reads as value). A missing key is added after the last key of its
    // section; a missing section is added at the end of the text. False, and nothing changed,
    // when the value would have to be written and holds CR, LF or a zero byte (it would start
    // lines of its own).
    bool setValue(QByteArrayView section, QByteArrayView key, QByteArrayView newValue);

private:
    struct Line {
        QByteArray text;  // without its line end
        QByteArray end;   // "\r\n", "\n", or empty for a last line without one
    };
    struct KeyLine {
        qsizetype equals = -1;  // offset of the '=' in text; -1 = not a key line
        QByteArrayView key;
    };

    static bool IsHeader(const QByteArray& text, QByteArrayView* name);
    static KeyLine ParseKeyLine(const QByteArray& text);
    // Index of the first header of that name, or -1.
    qsizetype findSection(QByteArrayView section) const;
    // Index of the key's line in the section starting at header, or -1.
    qsizetype findKey(qsizetype header, QByteArrayView key) const;
    void insertLine(qsizetype at, QByteArray text);

    std::vector<Line> lines_;
    QByteArray lineEnd_ = "\r\n";  // for added lines: the text's first line end
};

// Value text as the profile functions read it: trimmed, one pair of matching quotes removed.
QByteArrayView ProfileValue(QByteArrayView raw);
