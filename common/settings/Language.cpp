/*
 * Chooses the program's language and looks up its texts. SelectLanguage takes the name from
 * setup.ini or else follows the user's locale: locale name to Windows language id, id to language
 * name. BuildLanguagePath turns the name into the path of a language file, which GetText reads on
 * its first use and keeps in one shared cache. SelectLanguage needs settingsPath, and
 * BuildLanguagePath needs the program folder and the language, so LoadSettings calls them in that
 * order.
 */
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

// Language in lower case, territory in upper: LanguageIdForLocale() builds its keys that way and
// the lookup is exact.
struct LocaleId {
    const char* name;  // language, or language_TERRITORY
    uint16_t id;
};

// Windows language ids of the common locales. A bare language gives the id Windows uses for its
// main country; a territory not listed falls back to that.
constexpr LocaleId kLocaleIds[] = {
    {"af", 0x0436},    {"am", 0x045E},    {"ar", 0x0401},    {"ar_AE", 0x3801},  {"ar_BH", 0x3C01},
    {"ar_DZ", 0x1401}, {"ar_EG", 0x0C01}, {"ar_IQ", 0x0801}, {"ar_JO", 0x2C01},  {"ar_KW", 0x3401},
    {"ar_LB", 0x3001}, {"ar_LY", 0x1001}, {"ar_MA", 0x1801}, {"ar_OM", 0x2001},  {"ar_QA", 0x4001},
    {"ar_SA", 0x0401}, {"ar_SY", 0x2801}, {"ar_TN", 0x1C01}, {"ar_YE", 0x2401},  {"az", 0x042C},
    {"be", 0x0423},    {"bg", 0x0402},    {"bn", 0x0445},    {"bs", 0x141A},     {"ca", 0x0403},
    {"cs", 0x0405},    {"cy", 0x0452},    {"da", 0x0406},    {"de", 0x0407},     {"de_AT", 0x0C07},
    {"de_CH", 0x0807}, {"de_DE", 0x0407}, {"de_LI", 0x1407}, {"de_LU", 0x1007},  {"el", 0x0408},
    {"en", 0x0409},    {"en_AU", 0x0C09}, {"en_BZ", 0x2809}, {"en_CA", 0x1009},  {"en_GB", 0x0809},
    {"en_HK", 0x3C09}, {"en_IE", 0x1809}, {"en_IN", 0x4009}, {"en_JM", 0x2009},  {"en_MY", 0x4409},
    {"en_NZ", 0x1409}, {"en_PH", 0x3409}, {"en_SG", 0x4809}, {"en_TT", 0x2C09},  {"en_US", 0x0409},
    {"en_ZA", 0x1C09}, {"en_ZW", 0x3009}, {"es", 0x0C0A},    {"es_419", 0x580A}, {"es_AR", 0x2C0A},
    {"es_BO", 0x400A}, {"es_CL", 0x340A}, {"es_CO", 0x240A}, {"es_CR", 0x140A},  {"es_DO", 0x1C0A},
    {"es_EC", 0x300A}, {"es_ES", 0x0C0A}, {"es_GT", 0x100A}, {"es_HN", 0x480A},  {"es_MX", 0x080A},
    {"es_NI", 0x4C0A}, {"es_PA", 0x180A}, {"es_PE", 0x280A}, {"es_PR", 0x500A},  {"es_PY", 0x3C0A},
    {"es_SV", 0x440A}, {"es_US", 0x540A}, {"es_UY", 0x380A}, {"es_VE", 0x200A},  {"et", 0x0425},
    {"eu", 0x042D},    {"fa", 0x0429},    {"fi", 0x040B},    {"fil", 0x0464},    {"fo", 0x0438},
    {"fr", 0x040C},    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C},  {"fr_FR", 0x040C},
    {"fr_LU", 0x140C}, {"fr_MC", 0x180C}, {"ga", 0x083C},    {"gl", 0x0456},     {"gu", 0x0447},
    {"he", 0x040D},    {"hi", 0x0439},    {"hr", 0x041A},    {"hu", 0x040E},     {"hy", 0x042B},
    {"id", 0x0421},    {"is", 0x040F},    {"it", 0x0410},    {"it_CH", 0x0810},  {"it_IT", 0x0410},
    {"ja", 0x0411},    {"ka", 0x0437},    {"kk", 0x043F},    {"km", 0x0453},     {"kn", 0x044B},
    {"ko", 0x0412},    {"ky", 0x0440},    {"lo", 0x0454},    {"lt", 0x0427},     {"lv", 0x0426},
    {"mk", 0x042F},    {"ml", 0x044C},    {"mn", 0x0450},    {"mr", 0x044E},     {"ms", 0x043E},
    {"ms_BN", 0x083E}, {"mt", 0x043A},    {"nb", 0x0414},    {"ne", 0x0461},     {"nl", 0x0413},
    {"nl_BE", 0x0813}, {"nl_NL", 0x0413}, {"nn", 0x0814},    {"no", 0x0414},     {"pa", 0x0446},
    {"pl", 0x0415},    {"pt", 0x0416},    {"pt_BR", 0x0416}, {"pt_PT", 0x0816},  {"ro", 0x0418},
    {"ro_MD", 0x0818}, {"ru", 0x0419},    {"ru_MD", 0x0819}, {"si", 0x045B},     {"sk", 0x041B},
    {"sl", 0x0424},    {"sq", 0x041C},    {"sr", 0x281A},    {"sv", 0x041D},     {"sv_FI", 0x081D},
    {"sw", 0x0441},    {"ta", 0x0449},    {"te", 0x044A},    {"tg", 0x0428},     {"th", 0x041E},
    {"tk", 0x0442},    {"tl", 0x0464},    {"tr", 0x041F},    {"tt", 0x0444},     {"uk", 0x0422},
    {"ur", 0x0420},    {"uz", 0x0443},    {"vi", 0x042A},    {"zh", 0x0804},     {"zh_CN", 0x0804},
    {"zh_HK", 0x0C04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
};

// The id for anything not recognised: "C", "POSIX", an empty name or a language missing from the
// table.
constexpr uint16_t kEnglishUs = 0x0409;

const QHash<QString, uint16_t>& localeTable() {
    static const QHash<QString, uint16_t> table = [] {
        QHash<QString, uint16_t> t;
        for (const LocaleId& entry : kLocaleIds) {
            t.insert(QString::fromLatin1(entry.name), entry.id);
        }
        return t;
    }();
    return table;
}

struct LanguageRow {
    uint16_t id;
    const char* name;
};

// The program's language names by id; ids not listed mean English. 0x0004 is the id that "zh_Hans"
// gives.
constexpr LanguageRow kDefaultLanguages[] = {
    {0x0004, "china"},      {0x0407, "german"},     {0x040C, "french"},  {0x0410, "italian"},
    {0x0411, "japan"},      {0x0412, "korea"},      {0x0419, "russian"}, {0x041E, "thai"},
    {0x0421, "indonesian"}, {0x042A, "vietnamese"}, {0x0813, "dutch"},   {0x0C0A, "spain"},
};

// Service codes of the first twelve language names, in list order.
constexpr const char* kLanguageCodes[] = {"kor", "eng", "rus", "jan", "zho", "deu",
                                          "fra", "tha", "ind", "vie", "spa", "ita"};

// A language name becomes part of a file path: letters, digits, '_' and '-' only.
bool isPlainName(const QString& name) {
    // An empty name passes, and SelectLanguage() deals with it afterwards. Dots and slashes do
    // not, so ../x is refused.
    for (QChar c : name) {
        if (c.unicode() >= 128 || !(c.isLetterOrNumber() || c == u'_' || c == u'-')) {
            return false;
        }
    }
    return true;
}

// The parsed current language file. Used from the UI thread only.
struct LanguageCache {
    QString path;
    // Means that loading was tried, not that it worked: a missing file is not opened again for
    // every text.
    bool loaded = false;
    IniFile file;
};

LanguageCache& languageCache() {
    static LanguageCache cache;
    return cache;
}

constexpr qsizetype kMaxText = 511;

}  // namespace

// de_AT.UTF-8 loses its encoding, splits into de and AT and gives 0x0C07. es_CU is not in the
// table and falls back to es, 0x0C0A.
uint16_t LanguageIdForLocale(const QString& localeName) {
    QString name = localeName.trimmed();
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0) {
        name.truncate(cut);
    }
    name.replace(u'-', u'_');
    const QStringList parts = name.split(u'_', Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return kEnglishUs;  // "C", "POSIX" and empty names are caught below or here
    }
    const QString language = parts.front().toLower();
    QString script;
    QString territory;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // Four characters mean a script, as in zh-Hant-TW; the first other part is the territory
        // and further ones are ignored. es_419 has a territory of three digits, so it is not taken
        // for a script.
        if (parts[i].size() == 4) {
            script = parts[i].toLower();
        } else if (territory.isEmpty()) {
            territory = parts[i].toUpper();
        }
    }
    // Chinese named by script alone is the neutral language (Simplified 0x0004).
    if (language == u"zh" && territory.isEmpty()) {
        if (script == u"hans") {
            return 0x0004;
        }
        if (script == u"hant") {
            return 0x7C04;
        }
    }
    const auto& table = localeTable();
    if (!territory.isEmpty()) {
        const auto it = table.constFind(language + u'_' + territory);
        if (it != table.constEnd()) {
            return *it;
        }
    }
    return table.value(language, kEnglishUs);
}

// The variables in the order the C library and QLocale::system() give them precedence.
uint16_t UserDefaultLanguageId() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        // The first variable that is set decides, even if its value is not recognised: LC_ALL=C
        // gives English whatever LANG says. An empty one counts as unset.
        if (!value.isEmpty()) {
            return LanguageIdForLocale(value);
        }
    }
    return LanguageIdForLocale(QLocale::system().name());
}

QString LanguageForId(uint16_t langId) {
    // The whole id must match: 0x0407 gives german, while 0x0C07, the id of de_AT, is not listed
    // and gives english.
    for (const LanguageRow& row : kDefaultLanguages) {
        if (row.id == langId) {
            return QString::fromLatin1(row.name);
        }
    }
    return QStringLiteral("english");
}

const QStringList& LanguageNames() {
    // The order matters: GetLanguageCode() uses the position to index kLanguageCodes, so the first
    // twelve names and the codes change together.
    static const QStringList names = {
        QStringLiteral("korea"),      QStringLiteral("english"), QStringLiteral("russian"),
        QStringLiteral("japan"),      QStringLiteral("china"),   QStringLiteral("german"),
        QStringLiteral("french"),     QStringLiteral("thai"),    QStringLiteral("indonesian"),
        QStringLiteral("vietnamese"), QStringLiteral("spain"),   QStringLiteral("italian"),
        QStringLiteral("dutch")};
    return names;
}

QString GetLanguageCode() {
    const qsizetype index = LanguageNames().indexOf(App().language);
    // dutch is at position 12, past the last code, and gets eng like a name that is not in the
    // list.
    if (index < 0 || index >= static_cast<qsizetype>(std::size(kLanguageCodes))) {
        return QStringLiteral("eng");
    }
    return QString::fromLatin1(kLanguageCodes[index]);
}

void SelectLanguage() {
    QString language = ReadProfileString(QStringLiteral("setup"), QStringLiteral("language"),
                                         QString(), App().settingsPath)
                           .left(14);
    // The name goes into a path, so a refused one is dropped and the locale decides, as if none
    // had been saved.
    if (!isPlainName(language)) {
        Trace("SelectLanguage", __LINE__, "language %s refused\n", qUtf8Printable(language));
        language.clear();
    }
    if (language.isEmpty()) {
        language = LanguageForId(UserDefaultLanguageId());
    }
    // A plain name from the file need not be in LanguageNames(): it still selects lng/name.dat,
    // and GetLanguageCode() answers eng for it.
    App().language = language;
}

void BuildLanguagePath() {
    App().languagePath =
        App().programFolder + QStringLiteral("/lng/") + App().language + QStringLiteral(".dat");
    // Makes the next GetText() read the file again, even when the path has not changed.
    languageCache().loaded = false;
}

QString GetText(const QString& key, int section) {
    // Indexed directly by section, so the order here goes with the values from kLable to kTooltip.
    static const QString kSections[] = {QStringLiteral("lable"), QStringLiteral("message"),
                                        QStringLiteral("tooltip")};
    QString text = key;
    // A section number outside the range skips the file, and the key itself is the text.
    if (section >= kLable && section <= kTooltip) {
        LanguageCache& cache = languageCache();
        if (!cache.loaded || cache.path != App().languagePath) {
            cache.path = App().languagePath;
            cache.file.load(cache.path);
            cache.loaded = true;
        }
        // The key is its own default: a text missing from the file, or a missing file, shows the
        // key.
        text = cache.file.value(kSections[section], key, key);
    }
    if (text.size() > kMaxText) {
        text.truncate(kMaxText);
        if (text.back().isHighSurrogate()) {
            text.chop(1);  // never leave half a character
        }
    }
    // Turns a backslash followed by an n into a line break. Both are two units long, so the text
    // stays within kMaxText.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    return text;
}
