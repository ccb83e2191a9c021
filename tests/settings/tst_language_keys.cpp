/*
 * Checks the language files against the program's source and against each other, with english.dat
 * as the reference. A small scanner built on regular expressions finds literal text keys in
 * GetText calls and in one-line helpers around GetText, and works out the section each key belongs
 * to. Helpers have to be gathered from the whole source tree before the uses are searched, because
 * a page may call a helper defined in another file. The scanner and the placeholder finder have
 * tests of their own on small samples. The checks over many keys collect their findings in a list,
 * so one run reports them together.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

// One place in the source that asks for a text. The line counts from 1, and section is an index
// into kSectionNames, or -1 when the source does not settle it.
struct TextUse {
    QString file;
    int line = 0;
    QString key;
    int section = -1;
};

// Indexed with the numbers sectionIndex returns, so the order has to follow kLable, kMessage,
// kTooltip.
const QString kSectionNames[] = {"lable", "message", "tooltip"};

// Turns the section argument as written in the source into its number. Anything but a known
// constant or digit, such as a variable, gives -1.
int sectionIndex(const QString& argument) {
    static const QMap<QString, int> known = {
        {"kLable", kLable}, {"kMessage", kMessage}, {"kTooltip", kTooltip},
        {"0", kLable},      {"1", kMessage},        {"2", kTooltip},
    };
    QString name = argument;
    // The greedy match removes everything up to the last "::", so several qualifiers are dropped
    // at once.
    name.remove(QRegularExpression("^.*::"));  // TextSection::kLable
    return known.value(name, -1);
}

// Small helpers such as `QString Lable(const char* key) { return GetText(..., kLable); }`: name
// to section. A name that different files bind to different sections maps to -1.
using Wrappers = QMap<QString, int>;

Wrappers findWrappers(const QString& source) {
    // Group 1 is the helper's name, group 2 its parameter and group 3 the section. The back
    // reference \2 demands that the parameter itself is passed on as the key, bare or inside one
    // conversion call. A helper that alters the key or has more than the return statement in its
    // body is not recognised.
    static const QRegularExpression definition(
        R"re(\bQString\s+(\w+)\s*\(\s*(?:const\s+char\s*\*|const\s+QString\s*&|QLatin1String|QStringView)\s*(\w+)\s*\)\s*\{\s*return\s+GetText\(\s*(?:[\w:]+\(\s*)?\2\s*\)?\s*,\s*([A-Za-z_:0-9]+)\s*\)\s*;\s*\})re");
    Wrappers wrappers;
    auto it = definition.globalMatch(source);
    while (it.hasNext()) {
        const auto match = it.next();
        wrappers.insert(match.captured(1), sectionIndex(match.captured(3)));
    }
    return wrappers;
}

void mergeWrappers(Wrappers& all, const Wrappers& more) {
    for (auto it = more.begin(); it != more.end(); ++it) {
        const auto known = all.constFind(it.key());
        // A conflict is permanent: once a name holds -1, any further binding differs from it or is
        // -1 too. The result therefore does not depend on the order in which files are merged.
        all.insert(it.key(), known == all.constEnd() || *known == *it ? *it : -1);
    }
}

int lineOf(const QString& source, qsizetype offset) {
    return source.left(offset).count(u'\n') + 1;
}

// Every GetText call whose key is a string literal, with the section it names, and every call of
// a wrapper with a literal key. The file's own wrappers win over same-named ones elsewhere.
QList<TextUse> findTextUses(const QString& source, const QString& file,
                            const Wrappers& otherWrappers = {}) {
    // Group 1 is the key and group 2 the section argument. The key may contain escaped quotes and
    // may sit inside a Qt string conversion; a call whose key is a variable has no opening quote
    // and is skipped.
    static const QRegularExpression call(
        R"re(\bGetText\(\s*(?:QStringLiteral\(\s*|QString\(\s*|QLatin1String\(\s*)?u?"((?:[^"\\]|\\.)*)"\s*\)?\s*,\s*([A-Za-z_:0-9]+)\s*\))re");
    QList<TextUse> uses;
    auto it = call.globalMatch(source);
    while (it.hasNext()) {
        const auto match = it.next();
        uses.append({file, lineOf(source, match.capturedStart()), match.captured(1),
                     sectionIndex(match.captured(2))});
    }
    Wrappers wrappers = otherWrappers;
    const Wrappers own = findWrappers(source);
    for (auto w = own.begin(); w != own.end(); ++w) {
        // Insert overwrites, so the file's own binding also replaces a -1 left by mergeWrappers.
        wrappers.insert(w.key(), *w);
    }
    for (auto w = wrappers.begin(); w != wrappers.end(); ++w) {
        // The word boundary accepts pagekit::Lable("x") but not MyLable("x"). A helper's own
        // definition does not match, since a type and not a quote follows its parenthesis.
        const QRegularExpression wrapperCall(R"re(\b)re" + QRegularExpression::escape(w.key()) +
                                             R"re(\(\s*"((?:[^"\\]|\\.)*)"\s*\))re");
        auto m = wrapperCall.globalMatch(source);
        while (m.hasNext()) {
            const auto match = m.next();
            uses.append({file, lineOf(source, match.capturedStart()), match.captured(1), *w});
        }
    }
    // Uses were gathered pattern by pattern, not in reading order. The stable sort puts them in
    // line order and keeps uses on the same line as they were found.
    std::stable_sort(uses.begin(), uses.end(),
              [](const TextUse& a, const TextUse& b) { return a.line < b.line; });
    return uses;
}

// printf and QString::arg markers in order; "%%" is a plain percent sign.
QStringList placeholders(const QString& text) {
    // The "%%" branch must come first so that it consumes both signs. Otherwise the second sign in
    // "100%% done" would start a match: a blank is a valid printf flag, so "% d" would count as a
    // marker.
    static const QRegularExpression marker(
        R"re(%(?:%|[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z)?[diouxXcsSpfeEgG]|\d+))re");
    QStringList found;
    auto it = marker.globalMatch(text);
    while (it.hasNext()) {
        const QString m = it.next().captured();
        if (m != u"%%") {
            found << m;
        }
    }
    return found;
}

// The path leads into the source tree, so the tests read the files as they are kept there.
QString languageFile(const QString& name) {
    return QStringLiteral(TAMSORIN_SOURCE_DIR "/cloud/resources/lng/") + name + ".dat";
}

IniFile loadLanguage(const QString& name) {
    IniFile ini;
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed load is recorded
    // here and the caller continues with the object it gets.
    EXPECT_TRUE(ini.load(languageFile(name))) << name.toStdString();
    return ini;
}

}  // namespace

TEST(LanguageKeys, ScannerFindsLiteralKeysAndTheirSections) {
    const QString source = R"(
        text = GetText("about_title", kLable);
        box(GetText(QStringLiteral("server_check"), 1));
        tip = GetText( "korea" , TextSection::kTooltip );
        GetText(variable, kMessage);
        other = GetText("odd_section", section);
    )";
    const QList<TextUse> uses = findTextUses(source, "x.cpp");
    // Stops the test on a wrong count, before the indexes below could run past the end of the
    // list.
    ASSERT_EQ(uses.size(), 4);
    EXPECT_EQ(uses[0].key, "about_title");
    EXPECT_EQ(uses[0].section, kLable);
    EXPECT_EQ(uses[0].line, 2);
    EXPECT_EQ(uses[1].key, "server_check");
    EXPECT_EQ(uses[1].section, kMessage);
    EXPECT_EQ(uses[2].key, "korea");
    EXPECT_EQ(uses[2].section, kTooltip);
    EXPECT_EQ(uses[3].key, "odd_section");
    // "section" is a plain variable here, so the use is still reported but without a known
    // section.
    EXPECT_EQ(uses[3].section, -1);
}

TEST(LanguageKeys, ScannerFollowsWrappersToTheirSection) {
    const QString pageKit = R"(
        QString Lable(const char* key) {
            return GetText(QString::fromLatin1(key), kLable);
        }
        QString Tip(const char* key) { return GetText(QLatin1String(key), kTooltip); }
        QString Msg(const QString& key) { return GetText(key, TextSection::kMessage); }
        QString Other(const char* key) { return GetText(QString::fromLatin1(key), section_); }
        QString Twice(const char* key) { return GetText(QString::fromLatin1(key), kLable); }
    )";
    Wrappers wrappers = findWrappers(pageKit);
    EXPECT_EQ(wrappers.value("Lable"), kLable);
    EXPECT_EQ(wrappers.value("Tip"), kTooltip);
    EXPECT_EQ(wrappers.value("Msg"), kMessage);
    EXPECT_EQ(wrappers.value("Other"), -1);
    // The sample binds Twice to kLable; merging a second binding to kTooltip turns it into -1.
    mergeWrappers(wrappers, {{"Twice", kTooltip}});
    EXPECT_EQ(wrappers.value("Twice"), -1) << "bound to two sections";

    // Three calls count, with a namespace prefix, with inner blanks and nested in another call.
    // Lable(name) has no literal key, and NotAWrapper is not in the map.
    const QString page = R"(
        box->setTitle(pagekit::Lable("BASIC_SETTING"));
        button->setToolTip(Tip( "advanced_set" ));
        Show(Msg("conf_file_error"));
        Lable(name);
        NotAWrapper("ignored");
    )";
    const QList<TextUse> uses = findTextUses(page, "page.cpp", wrappers);
    ASSERT_EQ(uses.size(), 3);
    EXPECT_EQ(uses[0].key, "BASIC_SETTING");
    EXPECT_EQ(uses[0].section, kLable);
    EXPECT_EQ(uses[0].line, 2);
    EXPECT_EQ(uses[1].key, "advanced_set");
    EXPECT_EQ(uses[1].section, kTooltip);
    EXPECT_EQ(uses[2].key, "conf_file_error");
    EXPECT_EQ(uses[2].section, kMessage);

    // A file's own helper of the same name decides its section.
    const QString dialog = R"(
        QString Tip(const char* key) { return GetText(QLatin1String(key), kLable); }
        title = Tip("camera_name");
    )";
    // The passed map binds Tip to kTooltip, but the definition inside this sample binds it to
    // kLable and wins.
    const QList<TextUse> own = findTextUses(dialog, "dialog.cpp", wrappers);
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].section, kLable);
}

TEST(LanguageKeys, EveryKeyTheCodeUsesIsInEnglish) {
    const IniFile english = loadLanguage("english");
    // The texts are kept in memory because they are scanned twice: once for helpers, then for uses
    // with the complete helper map.
    QMap<QString, QString> sources;  // path -> text
    for (const char* folder : {"common", "cloud", "launcher"}) {
        QDirIterator files(QStringLiteral(TAMSORIN_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                sources.insert(path, QString::fromUtf8(file.readAll()));
            }
        }
    }
    Wrappers wrappers;
    for (const QString& source : sources) {
        mergeWrappers(wrappers, findWrappers(source));
    }
    // The camera settings pages reach their texts only through such helpers.
    EXPECT_TRUE(wrappers.contains("Lable") && wrappers.contains("Tooltip"))
        << "the page helpers were not recognised";

    QStringList problems;
    for (auto source = sources.begin(); source != sources.end(); ++source) {
        for (const TextUse& use : findTextUses(*source, source.key(), wrappers)) {
            const QString where =
                QStringLiteral("%1:%2 \"%3\"").arg(use.file).arg(use.line).arg(use.key);
            // Helpers that files bind to different sections also arrive here as -1, so their keys
            // get this looser check.
            if (use.section < 0) {
                // The section is chosen at run time: the key must be in one of them.
                if (std::none_of(
                        std::begin(kSectionNames), std::end(kSectionNames),
                        [&](const QString& s) { return english.contains(s, use.key); })) {
                    problems << where + " is missing from english.dat";
                }
            } else if (!english.contains(kSectionNames[use.section], use.key)) {
                problems << where + " is missing from [" + kSectionNames[use.section] +
                                "] of english.dat";
            }
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST(LanguageKeys, EveryLanguageHasEveryEnglishText) {
    const IniFile english = loadLanguage("english");
    QStringList missing;
    for (const QString& language : LanguageNames()) {
        const IniFile ini = loadLanguage(language);
        for (const QString& section : kSectionNames) {
            // The loop follows the English keys, so extra keys in a translation go unnoticed here;
            // TranslationsUseOnlyEnglishKeys looks in the other direction.
            for (const QString& key : english.keys(section)) {
                const QString where = language + ".dat: [" + section + "] " + key;
                // Presence is tested first so that a missing key and a blank value are reported
                // differently. A value made of blanks counts as empty.
                if (!ini.contains(section, key)) {
                    missing << where + " is missing";
                } else if (ini.value(section, key).trimmed().isEmpty()) {
                    missing << where + " is empty";
                }
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}

TEST(LanguageKeys, PlaceholderFinderTable) {
    // Covers both marker styles, printf with flags, width, precision and length, and the numbered
    // ones of QString::arg.
    const struct {
        const char* text;
        QStringList expected;
    } cases[] = {
        {"Clip saved: %s", {"%s"}},
        {"%d of %s", {"%d", "%s"}},
        {"100%% done", {}},
        {"%1 / %2", {"%1", "%2"}},
        {"%-5d|%05.1f|%lu", {"%-5d", "%05.1f", "%lu"}},
        {"no markers", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placeholders(QString::fromUtf8(c.text)), c.expected) << c.text;
    }
}

TEST(LanguageKeys, TranslationsKeepThePlaceholdersOfEnglish) {
    // A lost or swapped %s / %d feeds the wrong argument to the formatter.
    const IniFile english = loadLanguage("english");
    QStringList wrong;
    for (const QString& language : LanguageNames()) {
        const IniFile ini = loadLanguage(language);
        for (const QString& section : kSectionNames) {
            for (const QString& key : english.keys(section)) {
                if (!ini.contains(section, key)) {
                    continue;  // reported by EveryLanguageHasEveryEnglishText
                }
                const QStringList want = placeholders(english.value(section, key));
                const QStringList got = placeholders(ini.value(section, key));
                // The lists are compared in order. For an English "%d of %s", a translation with
                // "%s" before "%d" fails although both markers are present, and numbered markers
                // must keep the English order as well.
                if (got != want) {
                    wrong << language + ".dat: [" + section + "] " + key + " has (" +
                                 got.join(' ') + ") instead of (" + want.join(' ') + ")";
                }
            }
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

TEST(LanguageKeys, TranslationsUseOnlyEnglishKeys) {
    // A misspelt key in a translation would never be looked up.
    const IniFile english = loadLanguage("english");
    QStringList stray;
    for (const QString& language : LanguageNames()) {
        const IniFile ini = loadLanguage(language);
        // Walks the translation's own sections, so keys in a section that English lacks are
        // reported too.
        for (const QString& section : ini.sections()) {
            for (const QString& key : ini.keys(section)) {
                if (!english.contains(section, key)) {
                    stray << language + ": [" + section + "] " + key;
                }
            }
        }
    }
    EXPECT_TRUE(stray.isEmpty()) << stray.join('\n').toStdString();
}

TEST(LanguageKeys, EveryLanguageFileNamesAllLanguages) {
    for (const QString& language : LanguageNames()) {
        QFile file(languageFile(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language.toStdString();
        // The mark is checked in the raw bytes because IniFile also loads UTF-8 without one and
        // would not reveal the difference.
        EXPECT_TRUE(file.read(3) == "\xEF\xBB\xBF") << language.toStdString() << " has no BOM";
        const IniFile ini = loadLanguage(language);
        // Language names double as keys in the tooltip section, where the value is the name shown
        // for that language.
        for (const QString& name : LanguageNames()) {
            EXPECT_FALSE(ini.value("tooltip", name).isEmpty())
                << language.toStdString() << " lacks the name of " << name.toStdString();
        }
    }
}

TEST(LanguageKeys, LanguageNamesAreWrittenInTheirOwnLanguage) {
    // Every file shows each language by the same name, so the list reads alike in all of them.
    const IniFile english = loadLanguage("english");
    for (const QString& language : LanguageNames()) {
        const IniFile ini = loadLanguage(language);
        for (const QString& name : LanguageNames()) {
            EXPECT_EQ(ini.value("tooltip", name), english.value("tooltip", name))
                << language.toStdString() << "/" << name.toStdString();
        }
    }
    // The loop proves only that the files agree with each other. These two lines pin actual names,
    // so a mistake shared by the files would still show for them.
    EXPECT_EQ(english.value("tooltip", "korea"), QStringLiteral("한국어"));
    EXPECT_EQ(english.value("tooltip", "english"), "English");
}

TEST(LanguageKeys, UpgradePromptForEveryLanguage) {
    // One file holds the prompts for the different languages, with the language name as the key in
    // its message section.
    const IniFile upgrade = loadLanguage("upgrade");
    for (const QString& language : LanguageNames()) {
        const QString prompt = upgrade.value("message", language);
        EXPECT_FALSE(prompt.isEmpty()) << language.toStdString();
        // The launcher reads at most 126 characters of it.
        EXPECT_LE(prompt.size(), 126) << language.toStdString();
    }
}
