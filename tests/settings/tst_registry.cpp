/*
 * Runs the typed registry calls against a registry.ini file, and checks the rule that turns an
 * installed browser version into an emulation number. Tests enter in two ways: the ReadReg and
 * WriteReg functions take just a value name and follow App().dataFolder, while a RegistryStore
 * built on RegistryStorePath() takes full key paths. ApplyBrowserEmulation meets the tests' own
 * store in that same file: a test writes the browser version, calls it, then reads the result back
 * through its store object. The tests count on starting with no store file.
 */
#include <sys/stat.h>

#include "TempHome.h"
#include "settings/RegistryStore.h"
#include "settings/Settings.h"

namespace {

const QString kBrowserKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Internet Explorer";
const QString kEmulationKey =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"
    "FEATURE_BROWSER_EMULATION";

// The inode changes whenever the store file is rewritten (it is replaced, not edited).
ino_t inodeOf(const QString& path) {
    struct stat info {};
    // A failed stat gives 0, so a caller has to rule out 0 first; otherwise two failures would
    // compare as an unchanged file.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

}  // namespace

using RegistryTest = TempHomeTest;

TEST_F(RegistryTest, ProgramKeyRoundTrip) {
    WriteRegText("email", "user@example.com");
    WriteRegInt("was_port", 8443);
    // The length is passed because the data begins with a zero byte, where a plain C string would
    // end: 3 escaped bytes and the 5 of "token" make 8.
    WriteRegBinary("user_token", QByteArray("\x00\x01\xFFtoken", 8));

    QString text;
    uint32_t number = 0;
    QByteArray blob;
    ASSERT_TRUE(ReadRegText("email", text));
    EXPECT_EQ(text, "user@example.com");
    ASSERT_TRUE(ReadRegInt("was_port", number));
    EXPECT_EQ(number, 8443u);
    ASSERT_TRUE(ReadRegBinary("user_token", blob));
    EXPECT_EQ(blob, QByteArray("\x00\x01\xFFtoken", 8));

    // Overwrite, including with an empty text and the largest DWORD.
    WriteRegText("email", "");
    WriteRegInt("was_port", 0xFFFFFFFFu);
    ASSERT_TRUE(ReadRegText("email", text));
    // The successful read above is what tells a stored empty text from a missing value.
    EXPECT_EQ(text, "");
    ASSERT_TRUE(ReadRegInt("was_port", number));
    EXPECT_EQ(number, 0xFFFFFFFFu);

    EXPECT_TRUE(QFile::exists(home() + "/registry.ini"));
}

// A failed read must not touch its output, so callers can put a default there beforehand.
TEST_F(RegistryTest, ReadsFailAndLeaveTheBufferAlone) {
    QString text = "untouched";
    uint32_t number = 77;
    QByteArray blob = "untouched";
    // No store file at all yet.
    EXPECT_FALSE(ReadRegText("email", text));
    EXPECT_FALSE(ReadRegInt("was_port", number));

    // With the store file and both types present, the failures below come from a missing name or a
    // wrong type, no longer from a missing file.
    WriteRegText("email", "a@b.c");
    WriteRegInt("was_port", 443);
    struct Row {
        const char* what;
        bool ok;
    };
    // The reads run while the table is being filled and share three buffers, so the checks after
    // the loop cover every row at once.
    const Row rows[] = {
        {"missing text", ReadRegText("gps_server", text)},
        {"missing number", ReadRegInt("gps_port", number)},
        {"number read as text", ReadRegText("was_port", text)},
        {"text read as number", ReadRegInt("email", number)},
        {"text read as binary", ReadRegBinary("email", blob)},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(row.ok) << row.what;
    }
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(number, 77u);
    EXPECT_EQ(blob, "untouched");
}

TEST_F(RegistryTest, TextReadIsLimitedTo260Bytes) {
    // UTF-16 with its terminating zero: 129 characters fit in 260 bytes, 130 do not.
    QString text;
    WriteRegText("was_server", QString(129, u's'));
    ASSERT_TRUE(ReadRegText("was_server", text));
    EXPECT_EQ(text.size(), 129);

    // 130 characters need 130 * 2 + 2 = 262 bytes; the read then fails as a whole instead of
    // returning a shortened text.
    WriteRegText("was_server", QString(130, u's'));
    EXPECT_FALSE(ReadRegText("was_server", text));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepSeparators) {
    RegistryStore store(RegistryStorePath());
    ASSERT_TRUE(store.writeText("HKEY_CURRENT_USER\\Software\\A", "Value", "one"));
    ASSERT_TRUE(store.writeText("HKEY_CURRENT_USER\\Software\\A\\B", "value", "two"));
    // Key and name joined by a backslash would equal the first entry's path, yet the two must stay
    // separate values.
    ASSERT_TRUE(store.writeText("HKEY_CURRENT_USER\\Software", "A\\Value", "three"));
    // This one would fall together with the second entry if a slash in a name were treated as a
    // key separator.
    ASSERT_TRUE(store.writeText("HKEY_CURRENT_USER\\Software\\A", "B/value", "four"));
    ASSERT_TRUE(store.writeText("HKEY_LOCAL_MACHINE\\Software\\A", "value", "five"));

    struct Row {
        const char* key;
        const char* name;
        const char* expected;
    };
    const Row rows[] = {
        {"hkey_current_user\\SOFTWARE\\a", "VALUE", "one"},
        {"HKEY_CURRENT_USER\\Software\\A\\B", "value", "two"},
        {"HKEY_CURRENT_USER\\Software", "a\\value", "three"},
        {"HKEY_CURRENT_USER\\Software\\A", "b/Value", "four"},
        {"HKEY_LOCAL_MACHINE\\Software\\A", "value", "five"},
    };
    for (const Row& row : rows) {
        QString text;
        ASSERT_TRUE(store.readText(row.key, row.name, text, 260)) << row.key << " " << row.name;
        EXPECT_EQ(text, row.expected);
    }
    EXPECT_EQ(store.type("HKEY_CURRENT_USER\\Software\\A", "value"), RegistryStore::Type::Text);
    // Removal takes the exact value only; the one of the same name in the subkey B is still read
    // below.
    ASSERT_TRUE(store.removeValue("HKEY_CURRENT_USER\\Software\\A", "value"));
    EXPECT_EQ(store.type("HKEY_CURRENT_USER\\Software\\A", "value"), RegistryStore::Type::None);
    QString text;
    EXPECT_TRUE(store.readText("HKEY_CURRENT_USER\\Software\\A\\B", "value", text, 260));
}

TEST_F(RegistryTest, EachDataFolderHasItsOwnStore) {
    WriteRegText("email", "first@example.com");
    // The store path has to follow dataFolder on each call, since nothing is reopened here;
    // switching back finds the first value intact.
    App().dataFolder = home() + "/other";
    QString text;
    EXPECT_FALSE(ReadRegText("email", text));
    App().dataFolder = home();
    EXPECT_TRUE(ReadRegText("email", text));
}

TEST(BrowserEmulation, ValueForInstalledVersion) {
    struct Row {
        const char* version;
        int value;
    };
    // A leading 9 defers to the second number once that reaches 10, so 9.11 gives 11000 while 9.0
    // and 9.9 both give 9999. A plain 10, anything below 8 and unreadable text give 0.
    const Row rows[] = {
        {"9.11.9600.0", 11000},
        {"9.11.9600.18666", 11000},
        {"9.10.9200.16384", 10001},
        {"9.0.8112.16421", 9999},
        {"9.9.1", 9999},
        {"9.12.0.0", 12000},
        {"8.0.7601.17514", 8888},
        {"11.0.0", 11000},
        {"12", 12000},
        {"10.0.0", 0},
        {"7.0", 0},
        {"6.0.2900", 0},
        {"", 0},
        {"abc", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BrowserEmulationValue(row.version), row.value) << row.version;
    }
}

TEST_F(RegistryTest, BrowserEmulationIsWrittenOnlyWhenItDiffers) {
    RegistryStore store(RegistryStorePath());
    const QString storePath = RegistryStorePath();
    uint32_t value = 0;

    ApplyBrowserEmulation("TamsorinCloud.exe");
    EXPECT_FALSE(store.readDword(kEmulationKey, "TamsorinCloud.exe", value)) << "no browser";

    ASSERT_TRUE(store.writeText(kBrowserKey, "Version", "7.0.6000.16386"));
    ApplyBrowserEmulation("TamsorinCloud.exe");
    EXPECT_FALSE(store.readDword(kEmulationKey, "TamsorinCloud.exe", value)) << "too old";

    ASSERT_TRUE(store.writeText(kBrowserKey, "Version", "9.11.9600.0"));
    ApplyBrowserEmulation("TamsorinCloud.exe");
    ASSERT_TRUE(store.readDword(kEmulationKey, "TamsorinCloud.exe", value));
    EXPECT_EQ(value, 11000u);

    // Taken after the first emulation write, so an equal inode proves that the second call left
    // the file alone.
    const ino_t before = inodeOf(storePath);
    ASSERT_NE(before, 0u);
    ApplyBrowserEmulation("TamsorinCloud.exe");
    EXPECT_EQ(inodeOf(storePath), before) << "the same value is not written again";

    ASSERT_TRUE(store.writeText(kBrowserKey, "Version", "8.0.7601"));
    // Writing the version has itself replaced the file, so the inode must be taken again here; the
    // older one would differ whatever ApplyBrowserEmulation did.
    const ino_t beforeChange = inodeOf(storePath);
    ApplyBrowserEmulation("TamsorinCloud.exe");
    EXPECT_NE(inodeOf(storePath), beforeChange);
    ASSERT_TRUE(store.readDword(kEmulationKey, "TamsorinCloud.exe", value));
    EXPECT_EQ(value, 8888u);
    EXPECT_EQ(store.type(kEmulationKey, "TamsorinLauncher.exe"), RegistryStore::Type::None);
}

TEST_F(RegistryTest, BrowserEmulationReplacesAValueOfTheWrongType) {
    RegistryStore store(RegistryStorePath());
    ASSERT_TRUE(store.writeText(kBrowserKey, "Version", "9.11.9600.0"));
    // The digits are already right, but a text value does not count as the same setting and must
    // be replaced by a number.
    ASSERT_TRUE(store.writeText(kEmulationKey, "TamsorinCloud.exe", "11000"));
    ApplyBrowserEmulation("TamsorinCloud.exe");
    EXPECT_EQ(store.type(kEmulationKey, "TamsorinCloud.exe"), RegistryStore::Type::Dword);
}

TEST_F(RegistryTest, BrowserVersionLongerThan32BytesIsIgnored) {
    RegistryStore store(RegistryStorePath());
    // With the terminating zero that is 17 * 2 = 34 bytes. One digit less would fit in exactly 32,
    // and the version would then give 11000.
    ASSERT_TRUE(store.writeText(kBrowserKey, "Version", "9.11.9600.186660"));  // 16 characters
    ApplyBrowserEmulation("TamsorinCloud.exe");
    EXPECT_EQ(store.type(kEmulationKey, "TamsorinCloud.exe"), RegistryStore::Type::None);
}
