/*
 * Cuts an INI text into lines that each keep their own line end, so joining them gives back the
 * same bytes. Reading and writing use the same two searches, first for the section's header and
 * then for the key below it, and both parse the lines afresh, so no index has to follow an edit. A
 * write replaces the bytes of one value or inserts lines; beyond that, it can only give an unended
 * last line its line end.
 */
#include "camera_settings/config/ProfileText.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The result points into the caller's bytes and is good only while they live. Text made of blanks
// alone comes out empty.
QByteArrayView Trimmed(QByteArrayView v) {
    while (!v.isEmpty() && IsBlank(v.front())) {
        v = v.sliced(1);
    }
    while (!v.isEmpty() && IsBlank(v.back())) {
        v.chop(1);
    }
    return v;
}

bool SameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

QByteArrayView ProfileValue(QByteArrayView raw) {
    QByteArrayView v = Trimmed(raw);
    // The size check keeps a lone quote from counting as both ends of a pair. Blanks inside the
    // quotes stay in the value.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.sliced(1, v.size() - 2);
    }
    return v;
}

ProfileText::ProfileText(QByteArrayView bytes) {
    bool endSeen = false;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        Line line;
        if (lf < 0) {
            line.text = bytes.sliced(start).toByteArray();
            start = bytes.size();
        } else {
            qsizetype end = lf;
            // A CR belongs to the line end only when it stands right before the LF; any other CR
            // stays in the text. For ab, CR, LF from offset 0, lf is 3 and end is 2, so the text
            // is ab and the line end both bytes.
            if (end > start && bytes[end - 1] == '\r') {
                --end;
            }
            line.text = bytes.sliced(start, end - start).toByteArray();
            line.end = bytes.sliced(end, lf + 1 - end).toByteArray();
            start = lf + 1;
            if (!endSeen) {
                lineEnd_ = line.end;
                endSeen = true;
            }
        }
        lines_.push_back(std::move(line));
    }
}

QByteArray ProfileText::bytes() const {
    QByteArray out;
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    return out;
}

bool ProfileText::IsHeader(const QByteArray& text, QByteArrayView* name) {
    const QByteArrayView t = Trimmed(text);
    if (t.isEmpty() || t.front() != '[') {
        return false;
    }
    if (name) {
        // Whatever follows the last ']' is ignored: in "[Wifi] x" close is 5 and the name is the 4
        // bytes after the '['. Without a ']' the rest of the line is the name.
        const qsizetype close = t.lastIndexOf(']');
        *name = Trimmed(close > 0 ? t.sliced(1, close - 1) : t.sliced(1));
    }
    return true;
}

ProfileText::KeyLine ProfileText::ParseKeyLine(const QByteArray& text) {
    KeyLine line;
    const QByteArrayView t = Trimmed(text);
    if (t.isEmpty() || t.front() == ';' || t.front() == '[') {
        return line;
    }
    // Searched in the untrimmed text, because callers cut that text at this offset. The first '='
    // counts, so a=b=c has the key a and the value b=c.
    const qsizetype equals = text.indexOf('=');
    if (equals >= 0) {
        line.equals = equals;
        line.key = Trimmed(QByteArrayView(text).first(equals));
    }
    return line;
}

qsizetype ProfileText::findSection(QByteArrayView section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        QByteArrayView name;
        if (IsHeader(lines_[i].text, &name) && SameName(name, section)) {
            return qsizetype(i);
        }
    }
    return -1;
}

qsizetype ProfileText::findKey(qsizetype header, QByteArrayView key) const {
    // Stopping at the next header keeps a key of the same name in a later section from being taken
    // for this one.
    for (size_t i = size_t(header) + 1; i < lines_.size(); ++i) {
        if (IsHeader(lines_[i].text, nullptr)) {
            break;
        }
        const KeyLine k = ParseKeyLine(lines_[i].text);
        if (k.equals >= 0 && SameName(k.key, key)) {
            return qsizetype(i);
        }
    }
    return -1;
}

std::optional<QByteArray> ProfileText::value(QByteArrayView section, QByteArrayView key) const {
    const qsizetype header = findSection(section);
    if (header < 0) {
        return std::nullopt;
    }
    const qsizetype at = findKey(header, key);
    if (at < 0) {
        return std::nullopt;
    }
    const QByteArray& text = lines_[size_t(at)].text;
    const KeyLine k = ParseKeyLine(text);
    return ProfileValue(QByteArrayView(text).sliced(k.equals + 1)).toByteArray();
}

void ProfileText::insertLine(qsizetype at, QByteArray text) {
    // The line before may be the text's last one, without a line end yet.
    if (at > 0 && lines_[size_t(at - 1)].end.isEmpty()) {
        lines_[size_t(at - 1)].end = lineEnd_;
    }
    lines_.insert(lines_.begin() + at, Line{std::move(text), lineEnd_});
}

bool ProfileText::setValue(QByteArrayView section, QByteArrayView key, QByteArrayView newValue) {
    const qsizetype header = findSection(section);
    const qsizetype at = header < 0 ? -1 : findKey(header, key);
    // Compared as read, so a line holding "5" in quotes is left alone when 5 is asked for. This
    // comes before the check for forbidden bytes, as nothing is written here.
    if (at >= 0 && value(section, key) == newValue.toByteArray()) {
        return true;  // the line stays exactly as it was
    }
    if (newValue.contains('\r') || newValue.contains('\n') || newValue.contains('\0')) {
        return false;
    }

    if (at >= 0) {
        // Keep the key, the '=' and the blanks on either side of the old value.
        QByteArray& text = lines_[size_t(at)].text;
        // In "a = 12 " from is 3, begin becomes 4 and end 6, so just the 12 is replaced. Quotes
        // around the old value lie inside that range and go with it.
        const qsizetype from = ParseKeyLine(text).equals + 1;
        qsizetype begin = from;
        while (begin < text.size() && IsBlank(text[begin])) {
            ++begin;
        }
        qsizetype end = text.size();
        while (end > begin && IsBlank(text[end - 1])) {
            --end;
        }
        text.replace(begin, end - begin, newValue.toByteArray());
        return true;
    }

    QByteArray line = key.toByteArray() + '=' + newValue.toByteArray();
    if (header < 0) {
        insertLine(qsizetype(lines_.size()), section.toByteArray().prepend('[').append(']'));
        insertLine(qsizetype(lines_.size()), std::move(line));
        return true;
    }
    // Starting at the header puts the first key of an empty section right below it. Blank lines
    // and comments after the last key end up below the new line.
    qsizetype last = header;
    for (size_t i = size_t(header) + 1; i < lines_.size(); ++i) {
        if (IsHeader(lines_[i].text, nullptr)) {
            break;
        }
        if (ParseKeyLine(lines_[i].text).equals >= 0) {
            last = qsizetype(i);
        }
    }
    insertLine(last + 1, std::move(line));
    return true;
}
