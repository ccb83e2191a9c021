#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

struct TextUse {
    QString file;
    int line = 0;
    QString key;
    int section = -1;
};

const QString kSectionNames[] = {"lable", "message", "tooltip"};

int sectionIndex(const QString& argument) {
    static const QMap<QString, int> known = {
        {"kLable", kLable}, {"kMessage", kMessage}, {"kTooltip", kTooltip},
        {"0", kLable},      {"1", kMessage},        {"2", kTooltip},
    };
    QString name = argument;
    name.remove(QRegularExpression("^.*::"));  // TextSection::kLable
    return known.value(name, -1);
}

// Every GetText call whose key is a string literal, with the section it names.
QList<TextUse> findTextUses(const QString& source, const QString& file) {
    static const QRegularExpression call(
        R"re(\bGetText\(\s*(?:QStringLiteral\(\s*|QString\(\s*|QLatin1String\(\s*)?u?"((?:[^"\\]|\\.)*)"\s*\)?\s*,\s*([A-Za-z_:0-9]+)\s*\))re");
    QList<TextUse> uses;
    auto it = call.globalMatch(source);
    while (it.hasNext()) {
        const auto match = it.next();
        TextUse use;
        use.file = file;
        use.line = source.left(match.capturedStart()).count(u'\n') + 1;
        use.key = match.captured(1);
        use.section = sectionIndex(match.captured(2));
        uses.append(use);
    }
    return uses;
}

QString languageFile(const QString& name) {
    return QStringLiteral(TAMSORIN_SOURCE_DIR "/cloud/resources/lng/") + name + ".dat";
}

IniFile loadLanguage(const QString& name) {
    IniFile ini;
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
    ASSERT_EQ(uses.size(), 4);
    EXPECT_EQ(uses[0].key, "about_title");
    EXPECT_EQ(uses[0].section, kLable);
    EXPECT_EQ(uses[0].line, 2);
    EXPECT_EQ(uses[1].key, "server_check");
    EXPECT_EQ(uses[1].section, kMessage);
    EXPECT_EQ(uses[2].key, "korea");
    EXPECT_EQ(uses[2].section, kTooltip);
    EXPECT_EQ(uses[3].key, "odd_section");
    EXPECT_EQ(uses[3].section, -1);
}

TEST(LanguageKeys, EveryKeyTheCodeUsesIsInEnglish) {
    const IniFile english = loadLanguage("english");
    QStringList problems;
    for (const char* folder : {"common", "cloud", "launcher"}) {
        QDirIterator files(QStringLiteral(TAMSORIN_SOURCE_DIR "/") + folder, {"*.cpp", "*.h"},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const TextUse& use : findTextUses(QString::fromUtf8(file.readAll()), path)) {
                const QString where =
                    QStringLiteral("%1:%2 \"%3\"").arg(use.file).arg(use.line).arg(use.key);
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
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST(LanguageKeys, KoreanHasEveryEnglishText) {
    const IniFile english = loadLanguage("english");
    const IniFile korean = loadLanguage("korea");
    QStringList missing;
    for (const QString& section : kSectionNames) {
        for (const QString& key : english.keys(section)) {
            if (korean.value(section, key).isEmpty()) {
                missing << "[" + section + "] " + key;
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}

TEST(LanguageKeys, TranslationsUseOnlyEnglishKeys) {
    // A misspelt key in a translation would never be looked up.
    const IniFile english = loadLanguage("english");
    QStringList stray;
    for (const QString& language : LanguageNames()) {
        const IniFile ini = loadLanguage(language);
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
        EXPECT_TRUE(file.read(3) == "\xEF\xBB\xBF") << language.toStdString() << " has no BOM";
        const IniFile ini = loadLanguage(language);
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
    EXPECT_EQ(english.value("tooltip", "korea"), QStringLiteral("한국어"));
    EXPECT_EQ(english.value("tooltip", "english"), "English");
}

TEST(LanguageKeys, UpgradePromptForEveryLanguage) {
    const IniFile upgrade = loadLanguage("upgrade");
    for (const QString& language : LanguageNames()) {
        const QString prompt = upgrade.value("message", language);
        EXPECT_FALSE(prompt.isEmpty()) << language.toStdString();
        // The launcher reads at most 126 characters of it.
        EXPECT_LE(prompt.size(), 126) << language.toStdString();
    }
}
