/*
 * Seals bytes with ProtectData, opens them with UnprotectData, and checks what must open, what
 * must be refused and which key files are left behind. The sealed text is "v1:" plus base64 of a
 * 12-byte nonce, the ciphertext and a 16-byte tag. The first fixture names the key folder in each
 * call. The second builds on it and leaves the folder out, so the key comes from a secret service
 * or a key file beside the data folder. It does this by redirecting environment variables, which
 * must be saved first and restored afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "platform/ProtectData.h"
#include "platform/SecretServiceKey.h"

namespace {

class ProtectDataTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test starts with no key, and the folder
    // goes when the fixture does.
    QTemporaryDir folder;
    QString keyPath() const { return folder.filePath(QStringLiteral("protect.key")); }

    // Drops the three characters of "v1:" and decodes the rest. The prefix is not checked, so this
    // is meant for text that ProtectData returned.
    QByteArray raw(const QString& text) const {
        return QByteArray::fromBase64(text.mid(3).toLatin1());
    }
    QString wrap(const QByteArray& bytes) const {
        return QStringLiteral("v1:") + QString::fromLatin1(bytes.toBase64());
    }
};

// Permission bits only. A failed stat gives 0, which can never pass for the expected 0600.
mode_t fileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

}  // namespace

TEST_F(ProtectDataTest, RoundTrip) {
    // The case with zero bytes passes its length, 17, because without it the QByteArray would end
    // at the first zero.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("secret"),
        QStringLiteral("pässwörd 비밀번호").toUtf8(),
        QByteArray("\0token\0with\0zeros", 17),
        QByteArray(5000, '\x7f'),
    };
    for (const QByteArray& data : cases) {
        SCOPED_TRACE(data.left(20).toHex().toStdString());
        const std::optional<QString> text = ProtectData(data, folder.path());
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->startsWith(QStringLiteral("v1:")));
        // Empty data is contained in everything, and a very short value could turn up in random
        // bytes by chance, so only 6 bytes or more are looked for.
        if (data.size() >= 6) {
            EXPECT_FALSE(raw(*text).contains(data)) << "stored in clear";
        }
        // The ciphertext is as long as the data, with no padding: "secret" gives 12 + 6 + 16 = 34
        // bytes, and empty data gives 28.
        EXPECT_EQ(raw(*text).size(), 12 + data.size() + 16);
        const std::optional<QByteArray> back = UnprotectData(*text, folder.path());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, data);
    }
}

TEST_F(ProtectDataTest, EachCallUsesAFreshNonce) {
    const QString a = *ProtectData("same token", folder.path());
    const QString b = *ProtectData("same token", folder.path());
    EXPECT_NE(a, b);
    // Comparing the first 12 bytes shows that the nonce itself changed, not just something after
    // it.
    EXPECT_NE(raw(a).left(12), raw(b).left(12));
}

TEST_F(ProtectDataTest, AlteredOrForeignTextIsRefused) {
    const QString good = *ProtectData("user_token_1234", folder.path());
    const QByteArray bytes = raw(good);
    // Flips the lowest bit of one byte in a copy. The 15 characters sealed here make 43 bytes: 0
    // to 11 are the nonce, 12 to 26 the ciphertext and 27 to 42 the tag, so the three flips below
    // hit one part each.
    auto flipped = [&](int index) {
        QByteArray b = bytes;
        b[index] = char(b[index] ^ 0x01);
        return wrap(b);
    };
    struct Case {
        const char* name;
        QString text;
    };
    // Each entry spoils one thing and keeps the rest. For example, "other version" keeps a valid
    // body behind the wrong prefix, and left(27) is one byte less than an empty value needs (12 +
    // 16).
    const Case cases[] = {
        {"nonce changed", flipped(0)},
        {"ciphertext changed", flipped(12)},
        {"tag changed", flipped(int(bytes.size()) - 1)},
        {"tag cut off", wrap(bytes.chopped(16))},
        {"one byte short", wrap(bytes.chopped(1))},
        {"one byte more", wrap(bytes + 'x')},
        {"shorter than nonce and tag", wrap(bytes.left(27))},
        {"other version", QStringLiteral("v2:") + good.mid(3)},
        {"no prefix", good.mid(3)},
        {"not base64", QStringLiteral("v1:!!!not base64!!!")},
        {"empty", QString()},
        {"only the prefix", QStringLiteral("v1:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(UnprotectData(c.text, folder.path()).has_value());
    }
    // The unaltered text still opens, so the refusals above came from the changes and not from a
    // lost key.
    EXPECT_EQ(UnprotectData(good, folder.path()), QByteArray("user_token_1234"));
}

TEST_F(ProtectDataTest, OtherKeyCannotUnprotect) {
    QTemporaryDir otherFolder;
    const QString text = *ProtectData("password", folder.path());
    // Sealing anything here makes a key in the other folder. Without it, the next check would only
    // show that a missing key is refused, not a wrong one.
    ASSERT_TRUE(ProtectData("makes the other key", otherFolder.path()).has_value());
    EXPECT_FALSE(UnprotectData(text, otherFolder.path()).has_value());

    QTemporaryDir empty;
    EXPECT_FALSE(UnprotectData(text, empty.path()).has_value());
    EXPECT_FALSE(QFileInfo::exists(empty.filePath(QStringLiteral("protect.key"))))
        << "unprotecting never makes a key";
}

TEST_F(ProtectDataTest, KeyFileIsPrivateAndKept) {
    const QString text = *ProtectData("password", folder.path());
    ASSERT_TRUE(QFileInfo::exists(keyPath()));
    EXPECT_EQ(fileMode(keyPath()), 0600u);
    QFile key(keyPath());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray keyBytes = key.readAll();
    key.close();
    EXPECT_EQ(keyBytes.size(), 32);

    ASSERT_TRUE(ProtectData("again", folder.path()).has_value());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), keyBytes) << "the key is made once";
    // Text sealed before the second call still opens, which needs the first key to be in place
    // still.
    EXPECT_EQ(UnprotectData(text, folder.path()), QByteArray("password"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1) << "no temporary left over";
}

TEST_F(ProtectDataTest, UnsafeOrDamagedKeyFileIsNotUsed) {
    const QString text = *ProtectData("password", folder.path());
    QFile key(keyPath());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray keyBytes = key.readAll();
    key.close();

    // Readable by the group: refused, and left as it is.
    ASSERT_TRUE(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    EXPECT_FALSE(UnprotectData(text, folder.path()).has_value());
    EXPECT_FALSE(ProtectData("x", folder.path()).has_value());
    // With the mode back to 0600 the same text opens again, so the refusal did not touch the key
    // bytes.
    ASSERT_TRUE(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(UnprotectData(text, folder.path()), QByteArray("password"));

    // Cut short: refused, never replaced by a new key (that would lose what it protects).
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One byte short of 32. Truncating keeps the file's mode, so the length is the only reason
    // left to refuse it.
    key.write(keyBytes.left(31));
    key.close();
    EXPECT_FALSE(ProtectData("x", folder.path()).has_value());
    EXPECT_EQ(QFileInfo(keyPath()).size(), 31);

    // A link in place of the key is not followed.
    QFile::remove(keyPath());
    // The link will point to a complete, private key that ProtectData itself made, so only the
    // link can be the reason for the refusal.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("k"));
    ASSERT_TRUE(ProtectData("x", elsewhere.path()).has_value());
    ASSERT_TRUE(QFile::rename(elsewhere.filePath(QStringLiteral("protect.key")), target));
    ASSERT_TRUE(QFile::link(target, keyPath()));
    EXPECT_FALSE(ProtectData("x", folder.path()).has_value());
}

TEST_F(ProtectDataTest, CallersStartingTogetherShareOneKey) {
    // Sized before the threads start and not resized later: each thread writes only its own
    // element, so no lock is needed. The index is captured by value because the loop goes on
    // changing it.
    std::vector<std::optional<QString>> results(6);
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(QThread::create([&, i] {
            results[i] = ProtectData(QByteArray::number(qulonglong(i)), folder.path());
        }));
    // Started in a loop of their own, after all have been created, so that they meet while the key
    // does not exist yet.
    for (auto& t : threads)
        t->start();
    // Results may be read only after this, and a QThread must not be destroyed while it is
    // running.
    for (auto& t : threads)
        t->wait();
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i].has_value()) << i;
        // A caller that had sealed under a key which then lost the race would fail here, as only
        // the key left in the folder is used.
        EXPECT_EQ(UnprotectData(*results[i], folder.path()), QByteArray::number(qulonglong(i)));
    }
}

// The default key places: a data folder (TAMSORIN_HOME) and, when asked, a real secret service
// (gnome-keyring-daemon, unlocked, on a private session bus) or none at all.
class DefaultKeyTest : public ProtectDataTest {
protected:
    // Saves both variables before changing either. Without a bus address, a test does not reach
    // the desktop's own keyring unless StartKeyring sets a private one.
    void SetUp() override {
        savedHome_ = qgetenv("TAMSORIN_HOME");
        savedBus_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        home_ = folder.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home_));
        qputenv("TAMSORIN_HOME", QFile::encodeName(home_));
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override {
        StopKeyring();
        restore("TAMSORIN_HOME", savedHome_);
        restore("DBUS_SESSION_BUS_ADDRESS", savedBus_);
    }
    // A null value means the variable was not set, so it is removed rather than left behind as an
    // empty string.
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Brings up the bus, then the keyring daemon on it, and only then points this process at that
    // bus. False means some step failed; TearDown stops whatever did start.
    bool StartKeyring() {
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
        if (!bus_.waitForStarted())
            return false;
        // The daemon prints its address as one line, and the output may arrive in pieces.
        while (!bus_.canReadLine())
            if (!bus_.waitForReadyRead(10000))
                return false;
        const QByteArray address = bus_.readLine().trimmed();
        // A copy for the keyring daemon alone. Its home, data and runtime folders all lie in the
        // temporary folder, so the user's real keyrings are not touched.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString run = folder.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        env.insert(QStringLiteral("HOME"), folder.path());
        QDir().mkpath(folder.filePath(QStringLiteral("keyring")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("keyring")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        keyring_.setProcessEnvironment(env);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                        QStringLiteral("--unlock")});
        if (!keyring_.waitForStarted())
            return false;
        keyring_.write("keyring-pass");  // unlocks (and first makes) the login keyring
        keyring_.waitForBytesWritten(5000);
        // Ends the daemon's standard input, so that it sees where the password stops.
        keyring_.closeWriteChannel();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QByteArray key;
        // Polls up to 100 times with 100 ms between, about 10 seconds plus the lookups. Any answer
        // other than NoService will do, since no key has been stored yet.
        for (int i = 0; i < 100; ++i) {
            if (LookupServiceKey(key) != ServiceKey::NoService)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    // The keyring goes before the bus it talks over. Processes that never started are no trouble,
    // and the bus address stays set until TearDown.
    void StopKeyring() {
        for (QProcess* p : {&keyring_, &bus_}) {
            p->kill();
            p->waitForFinished();
        }
    }

    // No slash before ".keys": for a data folder /t/home the key is /t/home.keys/protect.key,
    // beside the data and not in it.
    QString keyFile() const { return home_ + QStringLiteral(".keys/protect.key"); }
    QString legacyKeyFile() const { return home_ + QStringLiteral("/protect.key"); }

    QString home_;
    QByteArray savedHome_;
    QByteArray savedBus_;
    QProcess bus_;
    QProcess keyring_;
};

TEST_F(DefaultKeyTest, WithoutASecretServiceTheKeyFileLivesApartFromTheData) {
    EXPECT_EQ(DefaultKeyFolder(), home_ + QStringLiteral(".keys"));
    const std::optional<QString> text = ProtectData("password");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(QFileInfo::exists(keyFile()));
    EXPECT_EQ(fileMode(keyFile()), 0600u);
    EXPECT_FALSE(QFileInfo::exists(legacyKeyFile()));
    UnprotectInfo info;
    EXPECT_EQ(UnprotectData(*text, QString(), &info), QByteArray("password"));
    EXPECT_FALSE(info.reseal);
    // The data folder alone opens nothing.
    EXPECT_FALSE(UnprotectData(*text, home_).has_value());
}

TEST_F(DefaultKeyTest, ValuesUnderTheOldKeyFileStillOpenUntilItIsRetired) {
    const std::optional<QString> old = ProtectData("old secret", home_);  // as earlier versions did
    ASSERT_TRUE(old.has_value());
    ASSERT_TRUE(QFileInfo::exists(legacyKeyFile()));
    UnprotectInfo info;
    EXPECT_EQ(UnprotectData(*old, QString(), &info), QByteArray("old secret"));
    EXPECT_TRUE(info.reseal);
    EXPECT_TRUE(info.legacy);

    // Sealed again before the old key is retired; afterwards the old text can no longer be opened.
    const std::optional<QString> again = ProtectData("old secret");
    ASSERT_TRUE(again.has_value());
    RetireLegacyKey();
    EXPECT_FALSE(QFileInfo::exists(legacyKeyFile()));
    EXPECT_FALSE(UnprotectData(*old).has_value());
    EXPECT_EQ(UnprotectData(*again, QString(), &info), QByteArray("old secret"));
    // info still holds true from the first call, so this also shows that each call sets the flag
    // anew.
    EXPECT_FALSE(info.reseal);
}

TEST_F(DefaultKeyTest, WithASecretServiceTheKeyIsKeptThereAndNoFileIsMade) {
    ASSERT_TRUE(StartKeyring()) << "gnome-keyring-daemon did not come up: "
                                << keyring_.readAllStandardError().toStdString();
    // A value sealed before the service was there, under the key file.
    const std::optional<QString> fileSealed = ProtectData("file sealed", DefaultKeyFolder());
    ASSERT_TRUE(fileSealed.has_value());

    const std::optional<QString> text = ProtectData("password");
    ASSERT_TRUE(text.has_value());
    QByteArray key;
    ASSERT_EQ(LookupServiceKey(key), ServiceKey::Found);
    EXPECT_EQ(key.size(), 32);
    EXPECT_FALSE(QFileInfo::exists(legacyKeyFile()));

    UnprotectInfo info;
    EXPECT_EQ(UnprotectData(*text, QString(), &info), QByteArray("password"));
    EXPECT_FALSE(info.reseal);
    // The service's key does not fit this value, so it opens only because the key file is tried as
    // well.
    EXPECT_EQ(UnprotectData(*fileSealed, QString(), &info), QByteArray("file sealed"));
    EXPECT_TRUE(info.reseal) << "a value under the key file is sealed again under the service's";
    EXPECT_FALSE(info.legacy);
    // The service's key is not in any file.
    EXPECT_FALSE(UnprotectData(*text, DefaultKeyFolder()).has_value());

    // Gone: what it sealed stays shut, nothing hangs, and new values go under the key file.
    StopKeyring();
    // The address still names the dead bus, so this goes through a failed connection, not an unset
    // variable.
    EXPECT_FALSE(UnprotectData(*text).has_value());
    const std::optional<QString> after = ProtectData("after");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(UnprotectData(*after, DefaultKeyFolder()), QByteArray("after"));
}
