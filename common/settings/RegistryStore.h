#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Registry values kept in one INI file: a key is addressed by its full path with the hive
// ("HKEY_CURRENT_USER\Software\..."), a value by its name. Key and value names compare
// case-insensitively, as in the registry. Each value keeps its type, so a text never reads back
// as a number or the other way round.
class RegistryStore {
public:
    enum class Type { None, Text, Dword, Binary };

    explicit RegistryStore(const QString& filePath);

    QString filePath() const { return path_; }

    // Writes create the key when missing; false when the file can't be written.
    bool writeText(const QString& key, const QString& name, const QString& text);
    bool writeDword(const QString& key, const QString& name, uint32_t value);
    bool writeBinary(const QString& key, const QString& name, const QByteArray& data);

    // Reads fail for a missing key or value and for a value of another type. A text read also
    // fails when the text with its terminating zero, as UTF-16, needs more than maxBytes.
    bool readText(const QString& key, const QString& name, QString& text, int maxBytes) const;
    bool readDword(const QString& key, const QString& name, uint32_t& value) const;
    bool readBinary(const QString& key, const QString& name, QByteArray& data) const;

    Type type(const QString& key, const QString& name) const;
    bool removeValue(const QString& key, const QString& name);

private:
    bool write(const QString& key, const QString& name, const QString& stored);
    QString read(const QString& key, const QString& name) const;

    QString path_;
};

// The program's own key and the file that holds the store (dataFolder/registry.ini).
QString ProgramRegistryKey();
QString RegistryStorePath();
