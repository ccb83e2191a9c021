/*
 * Tests reading, editing and saving INI text, first through IniFile objects and then through the
 * ReadProfile and WriteProfile functions, which take a path on each call. A typical test writes
 * raw bytes to a temporary folder, loads and edits them, saves, and then compares either the raw
 * bytes or the values a second object reads back. Comparing bytes pins the layout, while reading
 * back pins the meaning. IniFile remembers the path it loaded, so save() without an argument needs
 * an earlier load.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "settings/IniFile.h"

namespace {

// A file that cannot be opened gives an empty array, so a comparison with expected text fails
// instead of crashing.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE returns from this helper alone: the test is marked as failed but runs on. The QFile
// destructor closes the file, so the bytes are on disk when the caller loads it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Shared by the lookup test and the saving test, so a changed line here needs new expectations in
// both. It mixes blanks around names and values, a quoted value, a repeated key, a comment and a
// line without an equals sign.
const char kSetupFile[] =
    "; written by hand\n"
    "[other]\n"
    "keep=me\n"
    "\n"
    "[Setup]\n"
    "  Language =  korea  \n"
    "movepath=\"  /videos/with blanks  \"\n"
    "; a comment inside the section\n"
    "speedunit=1\n"
    "speedunit=2\n"
    "not a key line\n"
    "\n"
    "[map settings]\n"
    "zoom = 5\n";

}  // namespace

TEST(IniFile, LooksUpLikeTheProfileFunctions) {
    IniFile ini;
    ASSERT_TRUE(ini.loadFromData(kSetupFile));
    struct Row {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Row rows[] = {
        {"setup", "language", "korea"},  // names ignore case, blanks trimmed
        {"SETUP", "LANGUAGE", "korea"},
        {"setup", "movepath", "  /videos/with blanks  "},  // quotes keep the blanks
        {"setup", "speedunit", "1"},                       // the first of two keys wins
        {"map settings", "zoom", "5"},
        {"other", "keep", "me"},
        {"setup", "keep", "<default>"},  // key of another section
        {"setup", "not a key line", "<default>"},
        {"setup", "; a comment inside the section", "<default>"},
        {"missing", "language", "<default>"},
    };
    // The marker default tells a key that was not found from one whose value is empty.
    for (const Row& row : rows) {
        EXPECT_EQ(ini.value(row.section, row.key, "<default>"), QString::fromUtf8(row.expected))
            << row.section << "/" << row.key;
    }
    // Names are listed in file order with their original spelling. The repeated speedunit appears
    // once, and comments and lines without an equals sign are not keys.
    EXPECT_EQ(ini.sections(), QStringList({"other", "Setup", "map settings"}));
    EXPECT_EQ(ini.keys("setup"), QStringList({"Language", "movepath", "speedunit"}));
}

TEST(IniFile, SavingKeepsEverythingItDidNotChange) {
    QTemporaryDir dir;
    const QString path = dir.filePath("setup.ini");
    writeAll(path, kSetupFile);

    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    // The text before the equals sign stays as typed and the rest is replaced: "  Language =
    // korea  " becomes "  Language =english".
    ini.setValue("SETUP", "language", "english");  // existing key, other case
    // The new key goes after the last key line of its section, so map=1 lands below speedunit=2
    // and above "not a key line".
    ini.setValue("setup", "map", "1");             // new key in an existing section
    ini.setValue("other", "keep", "me");
    // Removing the last key leaves the [map settings] header in place.
    ini.remove("map settings", "ZOOM");
    ini.setValue("service", "web_host", "https://example.test");  // new section
    ASSERT_TRUE(ini.save());

    EXPECT_EQ(readAll(path), QByteArray("; written by hand\n"
                                        "[other]\n"
                                        "keep=me\n"
                                        "\n"
                                        "[Setup]\n"
                                        "  Language =english\n"
                                        "movepath=\"  /videos/with blanks  \"\n"
                                        "; a comment inside the section\n"
                                        "speedunit=1\n"
                                        "speedunit=2\n"
                                        "map=1\n"
                                        "not a key line\n"
                                        "\n"
                                        "[map settings]\n"
                                        "[service]\n"
                                        "web_host=https://example.test\n"));
}

TEST(IniFile, ValuesComeBackAsTheyWereSet) {
    QTemporaryDir dir;
    const QString path = dir.filePath("values.ini");
    struct Row {
        const char* value;
        const char* readBack;
    };
    // Reading trims outer blanks and strips a pair of quotes, so rows that begin or end with
    // either come back intact only if saving protects them.
    const Row rows[] = {
        {"plain", "plain"},
        {"  leading", "  leading"},
        {"trailing  ", "trailing  "},
        {"\"quoted\"", "\"quoted\""},
        {"'single'", "'single'"},
        {"a=b;c", "a=b;c"},
        {"", ""},
        {"한국어 텍스트", "한국어 텍스트"},
        // A line break would start a new line in the file and could forge a key.
        {"one\nspeedunit=9", "one speedunit=9"},
    };
    for (const Row& row : rows) {
        IniFile ini;
        // The result is ignored because the file does not exist for the first row. Later rows load
        // what the row before saved and overwrite the same key.
        ini.load(path);
        ini.setValue("setup", "value", QString::fromUtf8(row.value));
        ASSERT_TRUE(ini.save());
        IniFile again;
        ASSERT_TRUE(again.load(path));
        EXPECT_EQ(again.value("setup", "value"), QString::fromUtf8(row.readBack)) << row.value;
        EXPECT_FALSE(again.contains("setup", "speedunit"));
    }
}

TEST(IniFile, ReadsEveryTextEncoding) {
    const QString text =
        QStringLiteral("[lable]\r\nabout_title=정보 Über\r\n[tooltip]\r\nkorea=한국어\r\n");
    // The encoder returns a lazy proxy object, and the QByteArray around it forces the conversion
    // while the encoder still exists.
    auto encode = [&](QStringConverter::Encoding encoding) {
        QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(text));
    };
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"utf-8", text.toUtf8()},
        {"utf-8 bom", encode(QStringConverter::Utf8)},
        {"utf-16le bom", encode(QStringConverter::Utf16LE)},
        {"utf-16be bom", encode(QStringConverter::Utf16BE)},
    };
    // Checks the table itself: without the byte order marks these two rows would not test what
    // their names say.
    ASSERT_TRUE(rows[2].bytes.startsWith("\xFF\xFE"));
    ASSERT_TRUE(rows[3].bytes.startsWith("\xFE\xFF"));
    for (const Row& row : rows) {
        IniFile ini;
        ASSERT_TRUE(ini.loadFromData(row.bytes));
        EXPECT_EQ(ini.value("lable", "about_title"), QStringLiteral("정보 Über")) << row.name;
        EXPECT_EQ(ini.value("tooltip", "korea"), QStringLiteral("한국어")) << row.name;
        EXPECT_EQ(ini.sections(), QStringList({"lable", "tooltip"})) << row.name;
    }
}

// Broken surrogate pairs in a UTF-16 file must not change a value between a read and the read
// after a save (UTF-8 cannot hold them).
TEST(IniFile, LoneSurrogatesReadTheSameAfterSave) {
    struct Row {
        const char* name;
        QByteArray bytes;  // UTF-16BE with BOM: "[a]\nk=" then the value
        QString value;
    };
    // The length is given because the text holds zero bytes: 2 bytes of mark plus 6 characters of
    // 2 bytes make 14.
    const QByteArray head("\xFE\xFF\0[\0a\0]\0\n\0k\0=", 14);
    // A high surrogate needs a low one right after it. D851 followed by "x" has none and reads as
    // U+FFFD, while D83D DE00 is a complete pair and stays U+1F600.
    const Row rows[] = {
        {"lone high", head + QByteArray("\xD8\x51\0x", 4), QStringLiteral(u"\uFFFDx")},
        {"lone low", head + QByteArray("\0x\xDE\x00", 4), QStringLiteral(u"x\uFFFD")},
        {"high at end", head + QByteArray("\0x\xD8\x3D", 4), QStringLiteral(u"x\uFFFD")},
        {"pair kept", head + QByteArray("\xD8\x3D\xDE\x00", 4), QStringLiteral(u"\U0001F600")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("u16.ini");
    for (const Row& row : rows) {
        IniFile ini;
        ASSERT_TRUE(ini.loadFromData(row.bytes));
        // The replacement has to happen on loading. If the broken unit were kept until the save,
        // the value would differ between this check and the one after reloading.
        EXPECT_EQ(ini.value("a", "k"), row.value) << row.name;
        ASSERT_TRUE(ini.save(path));
        IniFile again;
        ASSERT_TRUE(again.load(path));
        EXPECT_EQ(again.value("a", "k"), row.value) << row.name;
    }
}

// The UTF-16 input is saved as UTF-8, but since it had a byte order mark the output gets one too.
// The added key ends in CRLF like the lines already there.
TEST(IniFile, SaveKeepsByteOrderMarkAndLineEnds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("korea.dat");
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    writeAll(path, encoder.encode(QStringLiteral("[lable]\r\nok=확인\r\n")));

    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    ini.setValue("lable", "cancel", QStringLiteral("취소"));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readAll(path), QByteArray("\xEF\xBB\xBF") +
                                 QStringLiteral("[lable]\r\nok=확인\r\ncancel=취소\r\n").toUtf8());
}

TEST(IniFile, FailedSaveLeavesNoFileBehind) {
    QTemporaryDir dir;
    IniFile ini;
    // Setting a value works without a load; the object then has content but no path.
    ini.setValue("setup", "map", "1");

    EXPECT_FALSE(ini.save(dir.filePath("missing-folder/setup.ini")));
    EXPECT_FALSE(ini.save()) << "nothing was loaded, so there is no path to save to";

    // The target is a folder: the write fails and the folder is untouched.
    ASSERT_TRUE(QDir(dir.path()).mkdir("setup.ini"));
    EXPECT_FALSE(ini.save(dir.filePath("setup.ini")));
    EXPECT_TRUE(QFileInfo(dir.filePath("setup.ini")).isDir());

    // The same object still saves after three failures. The listing covers files and not folders,
    // so the setup.ini folder is not in it.
    ASSERT_TRUE(ini.save(dir.filePath("good.ini")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"good.ini"}))
        << "no temporary files left";
}

TEST(IniFile, MissingFileLoadsEmpty) {
    QTemporaryDir dir;
    IniFile ini;
    // A failed load reports false but leaves a usable, empty object whose lookups fall back to the
    // default.
    EXPECT_FALSE(ini.load(dir.filePath("none.ini")));
    EXPECT_TRUE(ini.sections().isEmpty());
    EXPECT_EQ(ini.value("setup", "language", "x"), "x");
}

TEST(ProfileFunctions, ReadIntLikeWindows) {
    QTemporaryDir dir;
    const QString path = dir.filePath("setup.ini");
    writeAll(path,
             "[setup]\nplain=12\nnegative=-3\nblanks=  7  \nhex=0x1F\ntrailing=5km\n"
             "text=abc\nempty=\n");
    struct Row {
        const char* key;
        int expected;
    };
    // Parsing stops at the first character that does not fit, so "5km" gives 5, and 0x1F is read
    // as hexadecimal, 31. Text without a leading number gives 0, whereas an empty value counts as
    // missing and gives the default.
    const Row rows[] = {
        {"plain", 12},   {"negative", -3}, {"blanks", 7}, {"hex", 31},
        {"trailing", 5}, {"text", 0},      {"empty", 99}, {"missing", 99},
    };
    // The default 99 is not stored under any key, so a result of 99 means the fallback was used.
    for (const Row& row : rows) {
        EXPECT_EQ(ReadProfileInt("setup", row.key, 99, path), row.expected) << row.key;
    }
    EXPECT_EQ(ReadProfileInt("setup", "plain", 99, dir.filePath("none.ini")), 99);
}

TEST(ProfileFunctions, WriteCreatesFileAndKeepsOtherKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath("setup.ini");
    // The first call creates the file. The third finds the same section and key despite the other
    // case, so it changes the value in place and keeps the lower-case spelling.
    ASSERT_TRUE(WriteProfileString("setup", "language", "german", path));
    ASSERT_TRUE(WriteProfileString("setup", "map", "1", path));
    ASSERT_TRUE(WriteProfileString("Setup", "LANGUAGE", "french", path));
    EXPECT_EQ(ReadProfileString("setup", "language", "", path), "french");
    EXPECT_EQ(ReadProfileInt("setup", "map", 0, path), 1);
    EXPECT_EQ(readAll(path), QByteArray("[setup]\nlanguage=french\nmap=1\n"));
    // A missing parent folder makes the write fail.
    EXPECT_FALSE(WriteProfileString("setup", "map", "1", dir.filePath("no/such/setup.ini")));
}
