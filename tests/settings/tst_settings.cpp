/*
 * Tests how the program's shared App() values are filled and used: folders, setup.ini, the
 * language file and its texts, the version text, and the mapping from locale to language. After a
 * reset, InitFolders must run before LoadSettings, which reads setup.ini and settles the language
 * path that GetText then reads from. A test that changes the language has to call
 * BuildLanguagePath before it asks for texts. Tests that change App() without the fixture put
 * fresh AppValues back at the end, and environment changes go through EnvGuard so that they do not
 * leak into later tests.
 */
#include <QStringEncoder>

#include "TempHome.h"
#include <QCoreApplication>
#include <QStandardPaths>

#include "settings/IniFile.h"
#include "settings/RegistryStore.h"
#include "settings/Settings.h"

namespace {

// Sets or clears environment variables for the life of the object.
class EnvGuard {
public:
    // A null value clears the variable, while an empty string sets it to empty; the locale tests
    // need both.
    void set(const char* name, const char* value) {
        // Only the first call for a name saves the old value. A later call would otherwise save
        // what the test itself had set, and the destructor would restore that.
        if (!saved_.contains(name)) {
            saved_.insert(name, qgetenv(name));
        }
        if (value) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
    }
    ~EnvGuard() {
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) {
            // qgetenv gives a null array for an unset variable and an empty, non-null one for a
            // variable set to nothing, so isNull brings back the right state where isEmpty would
            // not.
            if (it.value().isNull()) {
                qunsetenv(it.key().constData());
            } else {
                qputenv(it.key().constData(), it.value());
            }
        }
    }

private:
    // Name to the value before the first change; a null value means the variable was not set.
    QMap<QByteArray, QByteArray> saved_;
};

}  // namespace

// Fixes the locale to Korean, so that "korea" is the expected default language whatever the
// machine running the tests is set to.
class SettingsTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        env_.set("LC_MESSAGES", nullptr);
        env_.set("LANG", nullptr);
        env_.set("LC_ALL", "ko_KR.UTF-8");
    }
    QString setupPath() const { return home() + "/setup.ini"; }
    // GoogleTest builds a new fixture object for each test, so the variables are restored when
    // each test ends.
    EnvGuard env_;
};

// Nothing is called here: the checks are on the state that the fixture's SetUp leaves behind.
TEST_F(SettingsTest, InitFoldersCreatesTheDataFolder) {
    EXPECT_TRUE(QFileInfo(home()).isDir());
    EXPECT_EQ(App().dataFolder, home());
    EXPECT_EQ(App().programFolder, program());
}

// Without TAMSORIN_HOME the written files follow the XDG folders: settings and the registry store
// under the config folder, the log under the state folder.
TEST(XdgFolders, SettingsRegistryAndTraceFollowTheUsersFolders) {
    struct Case {
        const char* name;
        const char* stateHome;  // relative to the temporary folder; nullptr unset, "!" relative
        const char* traceFolder;
    };
    const Case cases[] = {
        {"state home set", "state", "state/Orvantech/Tamsorin Cloud Player"},
        {"state home unset", nullptr, "home/.local/state/Orvantech/Tamsorin Cloud Player"},
        {"relative state home ignored", "!", "home/.local/state/Orvantech/Tamsorin Cloud Player"},
    };
    // QStandardPaths builds the last two folder levels from these names, which is why they appear
    // in every expected path.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvantech"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamsorin Cloud Player"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        const QString root = temp.path() + QLatin1Char('/');
        // Declared inside the loop, so each case starts from the real environment and not from the
        // previous case's variables.
        EnvGuard env;
        env.set("TAMSORIN_HOME", nullptr);
        env.set("HOME", qPrintable(root + "home"));
        env.set("XDG_CONFIG_HOME", qPrintable(root + "config"));
        if (!c.stateHome) {
            env.set("XDG_STATE_HOME", nullptr);
        } else if (QByteArray(c.stateHome) == "!") {
            env.set("XDG_STATE_HOME", "relative/state");
        } else {
            env.set("XDG_STATE_HOME", qPrintable(root + c.stateHome));
        }
        // Cleared first, so that no path from the previous case can pass for one worked out in
        // this case.
        App() = AppValues{};
        InitFolders(root + "program");
        LoadSettings();
        const QString config = root + "config/Orvantech/Tamsorin Cloud Player";
        EXPECT_EQ(App().dataFolder, config);
        EXPECT_EQ(App().settingsPath, config + "/setup.ini");
        EXPECT_EQ(RegistryStorePath(), config + "/registry.ini");
        EXPECT_EQ(App().tracePath, root + c.traceFolder + "/trace.txt");
        // The test makes no trace folder, so the file read below also shows that the program code
        // created it.
        Trace("XdgFolders", 1, "written\n");
        QFile trace(App().tracePath);
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        EXPECT_TRUE(trace.readAll().contains("written"));
        EXPECT_FALSE(QFileInfo::exists(config + "/trace.txt"));
        App() = AppValues{};
    }
}

TEST_F(SettingsTest, DefaultsWithoutSetupFile) {
    LoadSettings();
    const AppValues& app = App();
    EXPECT_EQ(app.settingsPath, setupPath());
    EXPECT_EQ(app.language, "korea");
    EXPECT_EQ(app.languagePath, program() + "/lng/korea.dat");
    EXPECT_EQ(app.movePath, DefaultMovePath());
    EXPECT_TRUE(app.movePath.endsWith("/TamsorinVideos"));
    EXPECT_EQ(app.speedUnit, 0);
    EXPECT_EQ(app.mapChoice, 0);
    EXPECT_EQ(app.tracePath, home() + "/trace.txt");
    // Loading fills in defaults in memory only, so a user without a file keeps following the
    // locale until something is saved.
    EXPECT_FALSE(QFile::exists(setupPath())) << "loading never writes setup.ini";
}

TEST_F(SettingsTest, ReadsWhatTheSettingsDialogWrote) {
    // The dialog writes all four keys as text.
    for (const auto& [key, value] :
         {std::pair{"language", "german"}, std::pair{"movepath", "/data/clips"},
          std::pair{"speedunit", "1"}, std::pair{"map", "1"}}) {
        // speedunit and map go in as the text "1" and have to come back from LoadSettings as
        // numbers.
        ASSERT_TRUE(WriteProfileString("setup", key, value, setupPath()));
    }
    LoadSettings();
    EXPECT_EQ(App().language, "german");
    EXPECT_EQ(App().languagePath, program() + "/lng/german.dat");
    EXPECT_EQ(App().movePath, "/data/clips");
    EXPECT_EQ(App().speedUnit, 1);
    EXPECT_EQ(App().mapChoice, 1);
}

TEST_F(SettingsTest, SavedSettingsLoadBackAndOtherSectionsSurvive) {
    // The service section stands for content that SaveSettings does not own and must carry over
    // unchanged.
    writeFile(setupPath(), "[service]\nweb_host=https://sim.test\n[setup]\nlanguage=korea\n");
    LoadSettings();
    App().language = "spain";
    App().movePath = "/home/user/My Clips";
    App().speedUnit = 1;
    App().mapChoice = 1;
    ASSERT_TRUE(SaveSettings());

    // Wiping the values proves that the ones checked below came from the file. The reset also
    // clears the folders, hence InitFolders before loading.
    App() = AppValues{};
    InitFolders(program());
    LoadSettings();
    EXPECT_EQ(App().language, "spain");
    EXPECT_EQ(App().movePath, "/home/user/My Clips");
    EXPECT_EQ(App().speedUnit, 1);
    EXPECT_EQ(App().mapChoice, 1);
    EXPECT_EQ(ReadProfileString("service", "web_host", "", setupPath()), "https://sim.test");
    EXPECT_EQ(ReadProfileString("setup", "speedunit", "", setupPath()), "1");

    // Saving does not create a missing parent folder; it reports the failure to the caller.
    App().settingsPath = home() + "/missing/setup.ini";
    EXPECT_FALSE(SaveSettings());
}

TEST_F(SettingsTest, SetupValuesThatFallBackOrGetCut) {
    struct Row {
        const char* name;
        const char* file;
        const char* language;
        const char* movePath;  // nullptr: the default
    };
    // The fallback language is "korea", from the fixture's LC_ALL. A name that is too long is cut,
    // here from 17 to 14 characters, but one holding a path is refused altogether, because the
    // name becomes part of a file path.
    const Row rows[] = {
        {"empty values", "[setup]\nlanguage=\nmovepath=\n", "korea", nullptr},
        {"blank values", "[setup]\nlanguage=   \nmovepath=  \n", "korea", nullptr},
        {"long language", "[setup]\nlanguage=abcdefghijklmnopq\n", "abcdefghijklmn", nullptr},
        {"path in language", "[setup]\nlanguage=../../etc/x\n", "korea", nullptr},
        {"other section", "[Setup2]\nlanguage=thai\n", "korea", nullptr},
        {"utf-16 file", nullptr, "thai", "/mnt/영상"},
    };
    for (const Row& row : rows) {
        if (row.file) {
            writeFile(setupPath(), row.file);
        } else {
            // The byte order mark is what marks the file as UTF-16; the other rows are written as
            // plain bytes without one.
            QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
            writeFile(setupPath(),
                      encoder.encode(u"[setup]\r\nlanguage=thai\r\nmovepath=/mnt/영상\r\n"));
        }
        // All rows reuse one App(), so a load must replace the old language even when the file
        // gives none: "path in language" follows a row that left "abcdefghijklmn".
        LoadSettings();
        EXPECT_EQ(App().language, QString::fromUtf8(row.language)) << row.name;
        EXPECT_EQ(App().movePath,
                  row.movePath ? QString::fromUtf8(row.movePath) : DefaultMovePath())
            << row.name;
    }
}

TEST_F(SettingsTest, MovePathIsCutTo259Characters) {
    // 301 characters in all; the slash and the first 258 letters remain.
    const QString longPath = "/" + QString(300, u'v');
    ASSERT_TRUE(WriteProfileString("setup", "movepath", longPath, setupPath()));
    LoadSettings();
    EXPECT_EQ(App().movePath, longPath.left(259));
}

TEST(LanguageTable, DefaultLanguageForId) {
    struct Row {
        uint16_t id;
        const char* language;
    };
    // Ids match as whole numbers, and neighbours can differ: 0x0813 is "dutch" but 0x0413 is
    // "english", and 0x0004 is "china" but 0x0804 is "english". 0x1412 shares its low ten bits
    // with 0x0412 and still gets the "english" that unlisted ids get.
    const Row rows[] = {
        {0x0412, "korea"},      {0x0409, "english"},    {0x0804, "english"}, {0x0004, "china"},
        {0x0404, "english"},    {0x0407, "german"},     {0x0807, "english"}, {0x040C, "french"},
        {0x0410, "italian"},    {0x0411, "japan"},      {0x0419, "russian"}, {0x041E, "thai"},
        {0x0421, "indonesian"}, {0x042A, "vietnamese"}, {0x0413, "english"}, {0x0813, "dutch"},
        {0x0C0A, "spain"},      {0x040A, "english"},    {0x0000, "english"}, {0xFFFF, "english"},
        {0x1412, "english"},  // no masking: the primary language alone does not match
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LanguageForId(row.id), row.language) << std::hex << row.id;
    }
}

TEST(LanguageTable, LanguageIdForLocaleName) {
    struct Row {
        const char* locale;
        uint16_t id;
    };
    // Encoding and modifier are dropped, case is ignored and "-" counts as "_". With a script and
    // a territory the territory decides: zh_Hans_CN gives 0x0804, while zh_Hans alone gives
    // 0x0004. An unknown language ends at 0x0409.
    const Row rows[] = {
        {"ko_KR", 0x0412},       {"ko_KR.UTF-8", 0x0412}, {"en_US", 0x0409},
        {"en_GB.UTF-8", 0x0809}, {"de_DE", 0x0407},       {"de_AT", 0x0C07},
        {"fr_FR", 0x040C},       {"fr_CA", 0x0C0C},       {"zh_CN", 0x0804},
        {"zh_TW", 0x0404},       {"zh_Hans", 0x0004},     {"zh_Hans_CN", 0x0804},
        {"zh_Hant_TW", 0x0404},  {"ja_JP", 0x0411},       {"ru_RU", 0x0419},
        {"th_TH", 0x041E},       {"id_ID", 0x0421},       {"vi_VN", 0x042A},
        {"nl_NL", 0x0413},       {"nl_BE", 0x0813},       {"es_ES", 0x0C0A},
        {"es_MX", 0x080A},       {"it_IT", 0x0410},       {"pt_BR", 0x0416},
        {"de_DE@euro", 0x0407},  {"ko-KR", 0x0412},       {"KO_kr", 0x0412},
        {"ko", 0x0412},          {"de_BE", 0x0407},  // territory not listed: the language's own
        {"C", 0x0409},           {"POSIX", 0x0409},       {"", 0x0409},
        {"xx_YY", 0x0409},       {"_", 0x0409},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LanguageIdForLocale(row.locale), row.id) << row.locale;
    }
}

TEST(LanguageTable, UserLanguageFollowsLocaleVariables) {
    struct Row {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint16_t id;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. An empty variable counts as unset, so
    // the third row reaches LANG.
    const Row rows[] = {
        {"ko_KR.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", 0x0412},
        {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", 0x0407},
        {"", "", "nl_BE.UTF-8", 0x0813},
        {nullptr, nullptr, "zh_CN.UTF-8", 0x0804},
        {nullptr, nullptr, "C", 0x0409},
    };
    for (const Row& row : rows) {
        // A new guard for each row, so the three variables are restored before the next row sets
        // them.
        EnvGuard env;
        env.set("LC_ALL", row.lcAll);
        env.set("LC_MESSAGES", row.lcMessages);
        env.set("LANG", row.lang);
        EXPECT_EQ(UserDefaultLanguageId(), row.id) << (row.lang ? row.lang : "");
    }
}

TEST_F(SettingsTest, DefaultLanguageFromTheUserLocale) {
    struct Row {
        const char* locale;
        const char* language;
    };
    // Joins the two tables above: nl_NL becomes 0x0413 and then "english", while nl_BE becomes
    // 0x0813 and then "dutch".
    const Row rows[] = {{"ko_KR.UTF-8", "korea"},
                        {"zh_CN.UTF-8", "english"},
                        {"nl_NL.UTF-8", "english"},
                        {"nl_BE.UTF-8", "dutch"},
                        {"es_ES.UTF-8", "spain"}};
    for (const Row& row : rows) {
        // No setup.ini exists in this test, so each load has to read the locale variables afresh.
        // The guard still holds the value from before SetUp.
        env_.set("LC_ALL", row.locale);
        LoadSettings();
        EXPECT_EQ(App().language, row.language) << row.locale;
        EXPECT_EQ(App().languagePath, program() + "/lng/" + row.language + ".dat");
    }
}

TEST(LanguageTable, NamesAndServiceCodes) {
    // The order is part of the check, as the codes below are paired with these names by position.
    const QStringList expected = {"korea",  "english", "russian", "japan",      "china",
                                  "german", "french",  "thai",    "indonesian", "vietnamese",
                                  "spain",  "italian", "dutch"};
    EXPECT_EQ(LanguageNames(), expected);

    // Codes need not be unique: the last entry, "dutch", shares "eng" with "english".
    const char* codes[] = {"kor", "eng", "rus", "jan", "zho", "deu", "fra",
                           "tha", "ind", "vie", "spa", "ita", "eng"};
    for (int i = 0; i < expected.size(); ++i) {
        App().language = expected[i];
        EXPECT_EQ(GetLanguageCode(), codes[i]) << expected[i].toStdString();
    }
    // Names are compared with case, so "Korea" is as unknown as "klingon" and gets the English
    // code.
    for (const char* other : {"klingon", "", "Korea"}) {
        App().language = other;
        EXPECT_EQ(GetLanguageCode(), "eng") << other;
    }
    App() = AppValues{};
}

// Adds two language files in different encodings, and leaves the Korean one selected.
class GetTextTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        // The key "ok" stands in two sections with different texts, so a lookup that ignored the
        // section would be caught.
        writeFile(program() + "/lng/korea.dat", encoder.encode(u"[lable]\r\n"
                                                               u"about_title=정보\r\n"
                                                               u"ok=확인\r\n"
                                                               u"two_lines=a\\nb\r\n"
                                                               u"[message]\r\n"
                                                               u"ok=완료되었습니다\r\n"
                                                               u"[tooltip]\r\n"
                                                               u"korea=한국어\r\n"));
        // UTF-8 with a byte order mark and bare line feeds, unlike the Korean file. The last value
        // is 510 letters followed by a backslash and an n, which puts the pair across the 511
        // limit.
        writeFile(program() + "/lng/english.dat",
                  "\xEF\xBB\xBF[lable]\nabout_title=About\nlong=" + QByteArray(600, 'x') +
                      "\nlong_line_break=" + QByteArray(510, 'y') + "\\n\n");
        LoadSettings();  // korea, from LC_ALL
    }
};

TEST_F(GetTextTest, LooksUpBySection) {
    struct Row {
        const char* key;
        int section;
        const char* expected;
    };
    // Whatever is not found, be it the key, the section or the section number, gives the key
    // itself back. In two_lines the file holds a backslash and an n, which come out as a carriage
    // return and a line feed.
    const Row rows[] = {
        {"about_title", kLable, "정보"},
        {"ok", kLable, "확인"},
        {"ok", kMessage, "완료되었습니다"},
        {"korea", kTooltip, "한국어"},
        {"two_lines", kLable, "a\r\nb"},
        {"korea", kLable, "korea"},  // key of another section
        {"missing_key", kMessage, "missing_key"},
        {"ok", 3, "ok"},  // no such section
        {"ok", -1, "ok"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(GetText(row.key, row.section), QString::fromUtf8(row.expected))
            << row.key << " " << row.section;
    }
}

TEST_F(GetTextTest, TextsAreCutAt511Characters) {
    App().language = "english";
    // Setting the language alone does not move languagePath; this call does.
    BuildLanguagePath();
    EXPECT_EQ(GetText("long", kLable), QString(511, u'x'));
    // A line break pair that straddles the limit is cut before pairs are replaced.
    EXPECT_EQ(GetText("long_line_break", kLable), QString(510, u'y') + "\\");
    const QString longKey(700, u'k');
    // A key returned for want of a text is held to the same limit as a text.
    EXPECT_EQ(GetText(longKey, kLable), longKey.left(511));
}

TEST_F(GetTextTest, FollowsTheLanguageChange) {
    // This first lookup reads the Korean file, so that the later steps have older texts to go
    // wrong with.
    EXPECT_EQ(GetText("about_title", kLable), "정보");
    App().language = "english";
    BuildLanguagePath();
    EXPECT_EQ(GetText("about_title", kLable), "About");

    // Changing the path alone is noticed too.
    App().languagePath = program() + "/lng/korea.dat";
    EXPECT_EQ(GetText("about_title", kLable), "정보");

    // A rewritten file is read again after the path is rebuilt (the launcher's change notice).
    writeFile(program() + "/lng/korea.dat", "[lable]\nabout_title=new\n");
    App().language = "korea";
    // The path comes out the same as before, so comparing paths would keep the old texts; the
    // rebuild itself has to force a new read.
    BuildLanguagePath();
    EXPECT_EQ(GetText("about_title", kLable), "new");
}

TEST_F(GetTextTest, MissingFileGivesTheKeys) {
    // The fixture writes no thai.dat, so no text can be found for any key.
    App().language = "thai";
    BuildLanguagePath();
    EXPECT_EQ(GetText("about_title", kLable), "about_title");
    EXPECT_EQ(GetText("a\\nb", kMessage), "a\r\nb") << "the key itself gets the line breaks too";
}

TEST(Version, ParsesTheFileVersion) {
    struct Row {
        const char* fileVersion;
        const char* expected;
    };
    const Row rows[] = {
        {"2.3.4.5", "2.34"}, {"1.0.5.0", "1.05"}, {"1.0.15.0", "1.015"}, {"2.3.4", "1.00"},
        {"", "1.00"},        {"garbage", "1.00"}, {"2.x.4.5", "1.00"},   {" 3.1.2.0", "3.12"},
    };
    for (const Row& row : rows) {
        // Set again for each row, so that a text which cannot be parsed is not judged by the
        // previous row's result.
        App().versionText = "1.00";
        ReadVersion(row.fileVersion);
        EXPECT_EQ(App().versionText, row.expected) << row.fileVersion;
    }
    App() = AppValues{};
}

TEST(LocalTime, OffsetFromTheZoneRules) {
    struct Row {
        const char* tz;
        int offset;
    };
    // TZ strings count hours west of Greenwich, so the sign turns round: KST-9 is +32400 seconds,
    // and EST5EDT is -18000 + 3600 = -14400.
    const Row rows[] = {
        {"UTC0", 0},
        {"KST-9", 9 * 3600},
        {"EST5EDT", -5 * 3600 + 3600},  // the DST hour counts whenever the zone has DST rules
        {"CET-1CEST", 3600 + 3600},
        {"IST-5:30", 5 * 3600 + 1800},
    };
    EnvGuard env;
    for (const Row& row : rows) {
        // Only the variable changes here, so the function has to pick up the new zone rules on
        // each call.
        env.set("TZ", row.tz);
        EXPECT_EQ(ComputeLocalTimeOffset(), row.offset) << row.tz;
    }
}
