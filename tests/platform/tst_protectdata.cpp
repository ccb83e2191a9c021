#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "platform/ProtectData.h"

namespace {

class ProtectDataTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString keyPath() const { return folder.filePath(QStringLiteral("protect.key")); }

    QByteArray raw(const QString& text) const {
        return QByteArray::fromBase64(text.mid(3).toLatin1());
    }
    QString wrap(const QByteArray& bytes) const {
        return QStringLiteral("v1:") + QString::fromLatin1(bytes.toBase64());
    }
};

mode_t fileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

}  // namespace

TEST_F(ProtectDataTest, RoundTrip) {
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
        if (data.size() >= 6) {
            EXPECT_FALSE(raw(*text).contains(data)) << "stored in clear";
        }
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
    EXPECT_NE(raw(a).left(12), raw(b).left(12));
}

TEST_F(ProtectDataTest, AlteredOrForeignTextIsRefused) {
    const QString good = *ProtectData("user_token_1234", folder.path());
    const QByteArray bytes = raw(good);
    auto flipped = [&](int index) {
        QByteArray b = bytes;
        b[index] = char(b[index] ^ 0x01);
        return wrap(b);
    };
    struct Case {
        const char* name;
        QString text;
    };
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
    EXPECT_EQ(UnprotectData(good, folder.path()), QByteArray("user_token_1234"));
}

TEST_F(ProtectDataTest, OtherKeyCannotUnprotect) {
    QTemporaryDir otherFolder;
    const QString text = *ProtectData("password", folder.path());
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
    ASSERT_TRUE(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(UnprotectData(text, folder.path()), QByteArray("password"));

    // Cut short: refused, never replaced by a new key (that would lose what it protects).
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write(keyBytes.left(31));
    key.close();
    EXPECT_FALSE(ProtectData("x", folder.path()).has_value());
    EXPECT_EQ(QFileInfo(keyPath()).size(), 31);

    // A link in place of the key is not followed.
    QFile::remove(keyPath());
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("k"));
    ASSERT_TRUE(ProtectData("x", elsewhere.path()).has_value());
    ASSERT_TRUE(QFile::rename(elsewhere.filePath(QStringLiteral("protect.key")), target));
    ASSERT_TRUE(QFile::link(target, keyPath()));
    EXPECT_FALSE(ProtectData("x", folder.path()).has_value());
}

TEST_F(ProtectDataTest, CallersStartingTogetherShareOneKey) {
    std::vector<std::optional<QString>> results(6);
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(QThread::create([&, i] {
            results[i] = ProtectData(QByteArray::number(qulonglong(i)), folder.path());
        }));
    for (auto& t : threads)
        t->start();
    for (auto& t : threads)
        t->wait();
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(results[i].has_value()) << i;
        EXPECT_EQ(UnprotectData(*results[i], folder.path()), QByteArray::number(qulonglong(i)));
    }
}

TEST_F(ProtectDataTest, DefaultFolderIsTheHomeFolder) {
    const QByteArray saved = qgetenv("TAMSORIN_HOME");
    const QString home = folder.filePath(QStringLiteral("home"));
    qputenv("TAMSORIN_HOME", QFile::encodeName(home));
    EXPECT_EQ(DefaultKeyFolder(), home);
    const std::optional<QString> text = ProtectData("password");
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/protect.key")));
    if (saved.isNull())
        qunsetenv("TAMSORIN_HOME");
    else
        qputenv("TAMSORIN_HOME", saved);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(UnprotectData(*text, home), QByteArray("password"));
}
