#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// A Windows-style profile file. Keeps unknown sections, keys, comments and their order; reads
// UTF-8 (with or without BOM) and UTF-16 with BOM; writes UTF-8 atomically (temp + rename).
// Section and key names compare case-insensitively, as the profile functions do.
class IniFile {
public:
    IniFile();
    ~IniFile();
    IniFile(const IniFile&);
    IniFile& operator=(const IniFile&);

    // A missing file loads as empty and returns false.
    bool load(const QString& path);
    bool loadFromData(const QByteArray& data);
    // Writes to the path given (or the loaded one); false on any I/O failure.
    bool save(const QString& path = QString()) const;

    bool contains(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key,
                  const QString& defaultValue = QString()) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void remove(const QString& section, const QString& key);
    QStringList sections() const;
    QStringList keys(const QString& section) const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
};

// The profile functions: one call reads or writes one key of one file.
QString ReadProfileString(const QString& section, const QString& key, const QString& defaultValue,
                          const QString& path);
int ReadProfileInt(const QString& section, const QString& key, int defaultValue,
                   const QString& path);
bool WriteProfileString(const QString& section, const QString& key, const QString& value,
                        const QString& path);
