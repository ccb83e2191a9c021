/*
 * Reads, edits and writes profile files while leaving untouched lines as they were. parse() splits
 * the text into sections of raw lines and notes which lines hold a key; lookups search those
 * lines, setValue() changes or adds a single one, and save() joins them all again. Values stay
 * encoded in the raw line: decodeValue() runs on reading and encodeValue() on writing. The profile
 * functions at the end load the file anew for every call, so many reads are cheaper through one
 * IniFile.
 */
#include "settings/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

struct Line {
    QString raw;  // written back as it stands
    QString key;  // empty for comments, blank and unparsed lines
    // Set only when raw contains a '=', which value() and setValue() rely on to find where the
    // value starts.
    bool isKey = false;
};

struct Section {
    QString name;
    bool hasHeader = false;  // false only for the lines before the first header
    QString headerRaw;
    QList<Line> lines;
};

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Profile readers drop blanks around a value and one pair of matching quotes.
QString decodeValue(const QString& raw) {
    QString v = raw.trimmed();
    if (v.size() >= 2) {
        const QChar first = v.front();
        // Only the outer pair goes: ""a"" reads as "a" with its quotes. A single quote mark is too
        // short to be a pair.
        if ((first == u'"' || first == u'\'') && v.back() == first) {
            v = v.mid(1, v.size() - 2);
        }
    }
    return v;
}

// A value always comes back as it was set: blanks at either end and a quoted text survive by
// quoting, and line breaks (which would start a new line in the file) become blanks.
QString encodeValue(QString v) {
    for (QChar& c : v) {
        if (c == u'\r' || c == u'\n') {
            c = u' ';
        }
    }
    // Tested after the line breaks are replaced, so a value ending in one is now seen to end in a
    // blank and gets quotes.
    bool quote = v != v.trimmed();
    if (!quote && v.size() >= 2) {
        const QChar first = v.front();
        quote = (first == u'"' || first == u'\'') && v.back() == first;
    }
    return quote ? u'"' + v + u'"' : v;
}

// A UTF-16 file can hold halves of surrogate pairs that UTF-8 cannot; they read as the
// replacement character, as the file would read back after a save.
void replaceLoneSurrogates(QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            text[i] = QChar::ReplacementCharacter;
        }
    }
}

}  // namespace

struct IniFile::Data {
    // There is always at least this headerless section, so parse() can add a line to
    // sections.back() before any header has come.
    QList<Section> sections{Section{}};
    QString path;
    bool bom = false;
    QString eol = QStringLiteral("\n");

    void clear() {
        sections = {Section{}};
        bom = false;
        eol = QStringLiteral("\n");
    }

    void parse(const QString& text) {
        clear();
        const int firstLf = text.indexOf(u'\n');
        // The first line break decides for the whole file: save() ends every line this way, so
        // mixed endings become uniform.
        if (firstLf > 0 && text.at(firstLf - 1) == u'\r') {
            eol = QStringLiteral("\r\n");
        }
        QStringList rows = text.split(u'\n');
        if (!rows.isEmpty() && rows.back().isEmpty()) {
            rows.removeLast();  // the file ended with a line break
        }
        for (QString& row : rows) {
            if (row.endsWith(u'\r')) {
                row.chop(1);
            }
            const QString t = row.trimmed();
            if (t.startsWith(u'[')) {
                Section s;
                s.hasHeader = true;
                s.headerRaw = row;
                const int close = t.lastIndexOf(u']');
                // The last ']' ends the name: [a]b] gives a]b, and without one the rest of the
                // line is the name.
                s.name = (close > 0 ? t.mid(1, close - 1) : t.mid(1)).trimmed();
                sections.append(s);
                continue;
            }
            Line line;
            line.raw = row;
            const int eq = row.indexOf(u'=');
            // A line without '=' is kept but is no key, and neither is a comment, even one such as
            // ;map=1.
            if (!t.startsWith(u';') && eq >= 0) {
                line.isKey = true;
                line.key = row.left(eq).trimmed();
            }
            sections.back().lines.append(line);
        }
    }

    // First key line with that name in any section of that name.
    const Line* find(const QString& section, const QString& key) const {
        for (const Section& s : sections) {
            // Lines before the first header belong to no section name, so their keys are not found
            // even under an empty name.
            if (!s.hasHeader || !sameName(s.name, section)) {
                continue;
            }
            for (const Line& l : s.lines) {
                if (l.isKey && sameName(l.key, key)) {
                    return &l;
                }
            }
        }
        return nullptr;
    }
};

IniFile::IniFile() : d_(std::make_unique<Data>()) {}
IniFile::~IniFile() = default;
// Copies are independent, path included. Declaring them suppresses the moves, so a move copies too
// and d_ is never null.
IniFile::IniFile(const IniFile& other) : d_(std::make_unique<Data>(*other.d_)) {}
IniFile& IniFile::operator=(const IniFile& other) {
    if (this != &other) {
        *d_ = *other.d_;
    }
    return *this;
}

bool IniFile::load(const QString& path) {
    // Cleared before opening, so a failed load leaves no old content, and the path is kept for a
    // later save() without one.
    d_->clear();
    d_->path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return loadFromData(file.readAll());
}

bool IniFile::loadFromData(const QByteArray& data) {
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (data.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (data.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (data.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data).sliced(skip));
    replaceLoneSurrogates(text);
    d_->parse(text);
    // Set after parse(), which resets it. A UTF-16 file also had a mark, so it is saved as UTF-8
    // with one.
    d_->bom = skip > 0;
    return true;
}

bool IniFile::save(const QString& path) const {
    const QString target = path.isEmpty() ? d_->path : path;
    if (target.isEmpty()) {
        return false;
    }
    QString text;
    for (const Section& s : d_->sections) {
        if (s.hasHeader) {
            text += s.headerRaw + d_->eol;
        }
        for (const Line& l : s.lines) {
            text += l.raw + d_->eol;
        }
    }
    QByteArray bytes = d_->bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += text.toUtf8();

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Until commit() the old file is still in place, so a failed write leaves it as it was.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool IniFile::contains(const QString& section, const QString& key) const {
    return d_->find(section, key) != nullptr;
}

QString IniFile::value(const QString& section, const QString& key,
                       const QString& defaultValue) const {
    const Line* line = d_->find(section, key);
    if (!line) {
        return defaultValue;
    }
    return decodeValue(line->raw.mid(line->raw.indexOf(u'=') + 1));
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value) {
    const QString encoded = encodeValue(value);
    Section* target = nullptr;
    for (Section& s : d_->sections) {
        if (!s.hasHeader || !sameName(s.name, section)) {
            continue;
        }
        // The search goes on after the first match, since the key may stand in a later section of
        // the same name.
        if (!target) {
            target = &s;
        }
        for (Line& l : s.lines) {
            if (l.isKey && sameName(l.key, key)) {
                // Everything up to the '=' stays, blanks and spelling too, but blanks after it go:
                // "Map = 0" set to 2 becomes "Map =2".
                l.raw = l.raw.left(l.raw.indexOf(u'=') + 1) + encoded;
                return;
            }
        }
    }
    if (!target) {
        Section s;
        s.name = section;
        s.hasHeader = true;
        s.headerRaw = u'[' + section + u']';
        d_->sections.append(s);
        target = &d_->sections.back();
    }
    // New keys go after the section's last key, before blank lines that separate sections.
    qsizetype at = 0;
    // Without any key in the section the new line goes right below the header, above its comments.
    for (qsizetype i = 0; i < target->lines.size(); ++i) {
        if (target->lines[i].isKey) {
            at = i + 1;
        }
    }
    target->lines.insert(at, Line{key + u'=' + encoded, key, true});
}

void IniFile::remove(const QString& section, const QString& key) {
    for (Section& s : d_->sections) {
        if (s.hasHeader && sameName(s.name, section)) {
            // Goes through every section of the name and drops duplicates too; otherwise find()
            // would turn up the next one.
            s.lines.removeIf([&](const Line& l) { return l.isKey && sameName(l.key, key); });
        }
    }
}

QStringList IniFile::sections() const {
    QStringList names;
    for (const Section& s : d_->sections) {
        if (s.hasHeader && !names.contains(s.name, Qt::CaseInsensitive)) {
            names.append(s.name);
        }
    }
    return names;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList names;
    for (const Section& s : d_->sections) {
        if (!s.hasHeader || !sameName(s.name, section)) {
            continue;
        }
        for (const Line& l : s.lines) {
            if (l.isKey && !names.contains(l.key, Qt::CaseInsensitive)) {
                names.append(l.key);
            }
        }
    }
    return names;
}

QString ReadProfileString(const QString& section, const QString& key, const QString& defaultValue,
                          const QString& path) {
    IniFile ini;
    ini.load(path);
    return ini.value(section, key, defaultValue);
}

// As the profile functions: a missing or empty value gives the default; otherwise the leading
// number (decimal, or hexadecimal after "0x"), 0 when there is none.
int ReadProfileInt(const QString& section, const QString& key, int defaultValue,
                   const QString& path) {
    const QString text = ReadProfileString(section, key, QString(), path);
    if (text.isEmpty()) {
        return defaultValue;
    }
    qsizetype i = 0;
    bool negative = false;
    if (text.at(i) == u'-' || text.at(i) == u'+') {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    // -0x1F gives -31: the sign is read first, then the prefix. 12ab gives 12, because a is no
    // decimal digit, and 0x alone gives 0.
    if (text.mid(i, 2).compare(u"0x", Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    }
    quint32 result = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).toLower().unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        }
        if (digit < 0 || digit >= base) {
            break;
        }
        result = result * base + digit;  // wraps like the 32-bit original
    }
    // The result is taken as 32 bits with a sign, so 4294967295 gives -1.
    return static_cast<int>(negative ? 0u - result : result);
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& path) {
    IniFile ini;
    // A missing file loads as empty, so the first write creates it.
    ini.load(path);
    ini.setValue(section, key, value);
    return ini.save(path);
}
