/*
 * Keeps typed registry values as tagged strings in an INI file. The typed writers put a tag before
 * the value and hand the string to write(); the typed readers fetch it through read() and accept
 * it only when the tag matches. Each operation opens its own QSettings on path_, so a store object
 * carries nothing but the path. The free functions build a new store on RegistryStorePath() for
 * each call, so they follow App().dataFolder as it stands at that moment.
 */
#include "settings/RegistryStore.h"

#include <QSettings>
#include <QStringList>

#include "settings/Settings.h"

#include <cstdio>

namespace {

// The tags are part of the file format: after a change to one, values already written with the old
// tag read back as Type::None.
const QString kTextTag = QStringLiteral("sz:");
const QString kDwordTag = QStringLiteral("dword:");
const QString kBinaryTag = QStringLiteral("binary:");

// QSettings takes '/' and '\' as group separators, so they are escaped inside one name.
QString escapeName(const QString& name) {
    QString out = name.toLower();
    // '%' goes first, or the percent signs added for the separators would be escaped again. "A/B%"
    // ends up as "a%2Fb%25".
    out.replace(u'%', QStringLiteral("%25"));
    out.replace(u'/', QStringLiteral("%2F"));
    out.replace(u'\\', QStringLiteral("%5C"));
    return out;
}

QString settingsKey(const QString& key, const QString& name) {
    QStringList parts;
    // Each backslash level becomes a QSettings group, and empty parts are dropped, so a doubled or
    // trailing backslash addresses the same key. Key "HKEY_CURRENT_USER\Software" with name "Lang"
    // gives "hkey_current_user/software/lang".
    for (const QString& part : key.split(u'\\', Qt::SkipEmptyParts)) {
        parts.append(escapeName(part));
    }
    parts.append(escapeName(name));
    return parts.join(u'/');
}

}  // namespace

RegistryStore::RegistryStore(const QString& filePath) : path_(filePath) {}

bool RegistryStore::write(const QString& key, const QString& name, const QString& stored) {
    if (path_.isEmpty()) {
        return false;
    }
    QSettings settings(path_, QSettings::IniFormat);
    settings.setValue(settingsKey(key, name), stored);
    // setValue() changes only the copy in memory; sync() writes the file now, so that status() can
    // tell the caller about a failure.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString RegistryStore::read(const QString& key, const QString& name) const {
    if (path_.isEmpty()) {
        return QString();
    }
    QSettings settings(path_, QSettings::IniFormat);
    // A missing entry comes back as an empty string, which matches no tag, so the typed readers
    // need no separate existence test.
    return settings.value(settingsKey(key, name)).toString();
}

bool RegistryStore::writeText(const QString& key, const QString& name, const QString& text) {
    return write(key, name, kTextTag + text);
}

bool RegistryStore::writeDword(const QString& key, const QString& name, uint32_t value) {
    return write(key, name, kDwordTag + QString::number(value));
}

bool RegistryStore::writeBinary(const QString& key, const QString& name, const QByteArray& data) {
    // Base64 turns arbitrary bytes, zeros included, into plain ASCII that survives the trip
    // through a text file.
    return write(key, name, kBinaryTag + QString::fromLatin1(data.toBase64()));
}

bool RegistryStore::readText(const QString& key, const QString& name, QString& text,
                             int maxBytes) const {
    const QString stored = read(key, name);
    if (!stored.startsWith(kTextTag)) {
        return false;
    }
    const QString value = stored.mid(kTextTag.size());
    // Two bytes per UTF-16 unit plus the terminator: with maxBytes 260, 129 units fit (130 * 2 =
    // 260) and 130 don't. On failure the caller's text stays as it was.
    if ((value.size() + 1) * 2 > maxBytes) {
        return false;
    }
    text = value;
    return true;
}

bool RegistryStore::readDword(const QString& key, const QString& name, uint32_t& value) const {
    const QString stored = read(key, name);
    if (!stored.startsWith(kDwordTag)) {
        return false;
    }
    bool ok = false;
    // Parsed into a local first: an empty, non-numeric or too large number clears ok, and the
    // caller's value is left unchanged.
    const uint32_t number = stored.mid(kDwordTag.size()).toUInt(&ok);
    if (!ok) {
        return false;
    }
    value = number;
    return true;
}

bool RegistryStore::readBinary(const QString& key, const QString& name, QByteArray& data) const {
    const QString stored = read(key, name);
    if (!stored.startsWith(kBinaryTag)) {
        return false;
    }
    // The abort option rejects a damaged value as a whole; the default decoding would skip bad
    // characters and return wrong bytes.
    auto decoded = QByteArray::fromBase64Encoding(stored.mid(kBinaryTag.size()).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return false;
    }
    data = *decoded;
    return true;
}

// Judged by the tag alone: "dword:abc" is reported as Dword although readDword() fails on it.
RegistryStore::Type RegistryStore::type(const QString& key, const QString& name) const {
    const QString stored = read(key, name);
    if (stored.startsWith(kTextTag)) {
        return Type::Text;
    }
    if (stored.startsWith(kDwordTag)) {
        return Type::Dword;
    }
    if (stored.startsWith(kBinaryTag)) {
        return Type::Binary;
    }
    return Type::None;
}

bool RegistryStore::removeValue(const QString& key, const QString& name) {
    if (path_.isEmpty()) {
        return false;
    }
    QSettings settings(path_, QSettings::IniFormat);
    settings.remove(settingsKey(key, name));
    settings.sync();
    // Removing a value that isn't there counts as success, since only the file status is checked.
    return settings.status() == QSettings::NoError;
}

QString ProgramRegistryKey() {
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Orvantech\\Tamsorin");
}

QString RegistryStorePath() {
    // Until dataFolder is set, the default folder is used, so the path never starts at the root by
    // accident.
    const QString folder = App().dataFolder.isEmpty() ? DefaultDataFolder() : App().dataFolder;
    return folder + QStringLiteral("/registry.ini");
}

// ---- The program's key -------------------------------------------------------------------

namespace {
constexpr int kRegTextBytes = 260;
// Room for 15 UTF-16 units and the terminator; a longer version text makes the read fail.
constexpr int kBrowserVersionBytes = 32;
}  // namespace

void WriteRegText(const QString& name, const QString& text) {
    RegistryStore store(RegistryStorePath());
    // Callers get no result, so the trace line is the only sign of a failure. It gives the name
    // but not the value, which may be private.
    if (!store.writeText(ProgramRegistryKey(), name, text)) {
        Trace("WriteRegText", __LINE__, "%s write failed\n", qUtf8Printable(name));
    }
}

void WriteRegInt(const QString& name, uint32_t value) {
    RegistryStore store(RegistryStorePath());
    if (!store.writeDword(ProgramRegistryKey(), name, value)) {
        Trace("WriteRegInt", __LINE__, "%s write failed\n", qUtf8Printable(name));
    }
}

void WriteRegBinary(const QString& name, const QByteArray& data) {
    RegistryStore store(RegistryStorePath());
    if (!store.writeBinary(ProgramRegistryKey(), name, data)) {
        Trace("WriteRegBinary", __LINE__, "%s write failed\n", qUtf8Printable(name));
    }
}

bool ReadRegText(const QString& name, QString& text) {
    return RegistryStore(RegistryStorePath())
        .readText(ProgramRegistryKey(), name, text, kRegTextBytes);
}

bool ReadRegInt(const QString& name, uint32_t& value) {
    return RegistryStore(RegistryStorePath()).readDword(ProgramRegistryKey(), name, value);
}

bool ReadRegBinary(const QString& name, QByteArray& data) {
    return RegistryStore(RegistryStorePath()).readBinary(ProgramRegistryKey(), name, data);
}

// ---- Browser emulation -------------------------------------------------------------------

int BrowserEmulationValue(const QString& versionText) {
    int major = 0;
    int minor = 0;
    // One parsed number is enough, as minor then stays 0: "11" gives 11000. Empty or non-numeric
    // text gives 0.
    if (std::sscanf(versionText.toUtf8().constData(), "%d.%d.", &major, &minor) < 1) {
        return 0;
    }
    if (major == 8) {
        return 8888;
    }
    if (major == 9) {
        // Later browsers keep 9 as the major number and put their own in the minor one.
        if (minor == 10) {
            return 10001;
        }
        // "9.11.9600.0" gives 11 * 1000 = 11000, while "9.0" has a minor below 10 and gives 9999.
        return minor >= 11 ? minor * 1000 : 9999;
    }
    return major >= 11 ? major * 1000 : 0;
}

void ApplyBrowserEmulation(const QString& exeName) {
    if (exeName.isEmpty()) {
        return;
    }
    RegistryStore store(RegistryStorePath());
    QString version;
    // Without a readable version in the store there is nothing to derive a value from, so no entry
    // is written.
    if (!store.readText(
            QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer"),
            QStringLiteral("Version"), version, kBrowserVersionBytes)) {
        return;
    }
    const int value = BrowserEmulationValue(version);
    if (value == 0) {
        return;
    }
    const QString key = QStringLiteral(
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"
        "FEATURE_BROWSER_EMULATION");
    uint32_t current = 0;
    // An entry that already holds this value is left alone, which saves rewriting the file on each
    // call.
    if (store.readDword(key, exeName, current) && current == static_cast<uint32_t>(value)) {
        return;
    }
    if (!store.writeDword(key, exeName, static_cast<uint32_t>(value))) {
        Trace("ApplyBrowserEmulation", __LINE__, "%s write failed\n", qUtf8Printable(exeName));
    }
}
