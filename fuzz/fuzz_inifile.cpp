// A profile file as found on disk. Every value read must read the same after a save, and after
// being set back to what was read (line breaks in a value become blanks when it is set).
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "FuzzCommon.h"
#include "settings/IniFile.h"

namespace {

struct Entry {
    QString section;
    QString key;
    QString value;
};

QList<Entry> Entries(const IniFile& ini) {
    QList<Entry> out;
    for (const QString& s : ini.sections())
        for (const QString& k : ini.keys(s))
            out.append({s, k, ini.value(s, k)});
    return out;
}

// Same sections, keys and values, in the same order.
void ExpectSame(const QList<Entry>& a, const IniFile& ini) {
    const QList<Entry> b = Entries(ini);
    if (a.size() != b.size())
        __builtin_trap();
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].section != b[i].section || a[i].key != b[i].key || a[i].value != b[i].value)
            __builtin_trap();
}

IniFile SavedAndLoaded(const IniFile& ini, const QString& path) {
    if (!ini.save(path))
        __builtin_trap();
    IniFile again;
    if (!again.load(path))
        __builtin_trap();
    return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.ini"));

    IniFile ini;
    if (!ini.loadFromData(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))))
        __builtin_trap();
    const QList<Entry> read = Entries(ini);
    ExpectSame(read, SavedAndLoaded(ini, path));

    QList<Entry> expected = read;
    for (Entry& e : expected) {
        ini.setValue(e.section, e.key, e.value);
        e.value.replace(u'\r', u' ').replace(u'\n', u' ');
    }
    ExpectSame(expected, ini);
    ExpectSame(expected, SavedAndLoaded(ini, path));
    return 0;
}
