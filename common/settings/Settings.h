#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// Process-wide values set once at start-up on the UI thread, then read from everywhere.
struct AppValues {
    QString programFolder;  // read-only files shipped beside the program (lng/, skin/, ...)
    QString dataFolder;     // written files: TAMSORIN_HOME, else the user's config folder
    QString settingsPath;   // dataFolder/setup.ini
    QString language;       // at most 14 characters
    QString languagePath;   // programFolder/lng/<language>.dat
    QString movePath;       // copy-to-local folder
    int speedUnit = 0;      // 0 km/h, 1 MPH
    int mapChoice = 0;      // 0 Google, 1 Baidu
    QString tracePath;      // trace.txt: TAMSORIN_HOME, else the user's XDG state folder
    QString versionText = QStringLiteral("1.00");
    int localTimeOffset = 0;  // seconds east of UTC, DST hour included when the zone has DST
};

AppValues& App();

// Sets programFolder and dataFolder (TAMSORIN_HOME wins; the folder is created when missing).
void InitFolders(const QString& programFolder);

// TAMSORIN_HOME when set, else the user's config folder for the program.
QString DefaultDataFolder();
// TAMSORIN_HOME when set, else $XDG_STATE_HOME (~/.local/state) + organisation/application.
QString DefaultTraceFolder();
// The user's Videos folder + "/TamsorinVideos".
QString DefaultMovePath();
// Seconds east of UTC from the C library's time zone data, plus 3600 when the zone has DST rules.
int ComputeLocalTimeOffset();

// Local time offset, settings path, language, language path, movepath, speed unit, map,
// trace path, in this order.
void LoadSettings();

// Writes language, movepath, speedunit and map to setup.ini together (the settings dialog's OK).
bool SaveSettings();

// Reads `language` from setup.ini; when empty takes the default for the user's language id.
void SelectLanguage();
void BuildLanguagePath();

// The Windows language id (LANGID) for a locale name such as "ko_KR" or "zh_CN".
uint16_t LanguageIdForLocale(const QString& localeName);
// The user's default language id (from the system locale).
uint16_t UserDefaultLanguageId();
// Default language name for a language id, exact 16-bit match.
QString LanguageForId(uint16_t langId);
// The 13 language names in list order.
const QStringList& LanguageNames();

enum TextSection { kLable = 0, kMessage = 1, kTooltip = 2 };

// Text for key from the current language file; the key itself when missing. "\n" pairs become
// CR LF. At most 511 characters.
QString GetText(const QString& key, int section);
// Three-letter code of the current language ("eng" for unknown names and for "dutch").
QString GetLanguageCode();

// One line "[function(line)] message" appended to the trace file; thread safe; stderr when the
// file can't be opened. Writes nothing for an empty message.
void Trace(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Parses "a.b.c.d" and stores "a.bc" as the version text; leaves it untouched on failure.
void ReadVersion(const QString& fileVersion);

// Emulation value for an installed browser version text ("9.11.9600.0" -> 11000); 0 = none.
int BrowserEmulationValue(const QString& versionText);
// Reads the browser version from the registry store and writes the emulation value for exeName.
void ApplyBrowserEmulation(const QString& exeName);

// The program's own registry key (HKEY_CURRENT_USER\Software\Orvantech\Tamsorin).
void WriteRegText(const QString& name, const QString& text);
void WriteRegInt(const QString& name, uint32_t value);
bool ReadRegText(const QString& name, QString& text);
bool ReadRegInt(const QString& name, uint32_t& value);
// Binary values (REG_BINARY) for protected data such as the saved password and token.
void WriteRegBinary(const QString& name, const QByteArray& data);
bool ReadRegBinary(const QString& name, QByteArray& data);

// Percent-encoding: every byte that is not [0-9A-Za-z] becomes %XX (upper-case hex).
QByteArray UrlEncodeA(const QByteArray& text);
// Wide form: characters above 255 are copied as they are.
QString UrlEncodeW(const QString& text);
QByteArray ToUtf8(const QString& text);
