/*
 * Seals small byte strings with AES-256-GCM into printable text and opens them again. The text is
 * "v1:" followed by the base64 of nonce, ciphertext and tag. ProtectData() seals under one current
 * key, taken from the secret service or else from a private key file. UnprotectData() tries each
 * key the value may be under and reports when it should be sealed again. Once values under the
 * legacy key have been resealed, RetireLegacyKey() can remove that key; run earlier, it leaves
 * them unreadable.
 */
#include "ProtectData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include "SecretServiceKey.h"
#include "settings/Settings.h"

namespace {

// AES-256 takes a 32-byte key. These three sizes also fix the layout of stored values, so changing
// one makes the existing values unreadable.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr qsizetype kMaxData = 1 << 24;  // secrets are small; keeps the cipher's int sizes safe
// Checked before anything is decoded; text with another prefix is refused.
constexpr char kPrefix[] = "v1:";
constexpr char kKeyFileName[] = "protect.key";
// Binds the ciphertext to this format, so a later version can't be fed to this one.
constexpr char kAad[] = "tamsorin-protect-v1";

using Key = std::array<unsigned char, kKeySize>;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPointer = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Owns a descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool readAll(int fd, unsigned char* out, size_t size) {
    size_t got = 0;
    // read() may deliver less than asked for or be interrupted by a signal, so it is repeated.
    // Reaching the end of the file early counts as failure.
    while (got < size) {
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    // A short write continues where it stopped, so true means that all bytes were accepted.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Only Missing lets loadKey() make a new key. Refused means something exists at that path, and it
// is left alone, because replacing a key would lose every value sealed under it.
enum class KeyRead { Ok, Missing, Refused };

KeyRead readKey(const QByteArray& path, Key& key) {
    // O_NOFOLLOW makes the open fail when the key file is a symbolic link, which ends as Refused.
    Fd f(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (f.fd < 0) {
        if (errno == ENOENT)
            return KeyRead::Missing;
        Trace("ReadKey", __LINE__, "can't open %s (errno %d)\n", path.constData(), errno);
        return KeyRead::Refused;
    }
    struct stat st {};
    // The checks use the open descriptor and not the path, so they concern the very file that is
    // read below.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return KeyRead::Refused;
    // Any group or other permission bit is enough to refuse: 0600 and 0400 pass, 0640 does not.
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        Trace("ReadKey", __LINE__, "%s is not private to this user (owner %u, mode %o); not used\n",
              path.constData(), unsigned(st.st_uid), unsigned(st.st_mode & 0777));
        return KeyRead::Refused;
    }
    unsigned char extra = 0;
    // The file must hold exactly 32 bytes. The extra read has to hit the end of the file, which
    // catches one that grew after fstat().
    if (st.st_size != kKeySize || !readAll(f.fd, key.data(), key.size()) ||
        ::read(f.fd, &extra, 1) != 0) {
        Trace("ReadKey", __LINE__, "%s is not a key (%lld bytes)\n", path.constData(),
              static_cast<long long>(st.st_size));
        return KeyRead::Refused;
    }
    return KeyRead::Ok;
}

// Writes a new key under a temporary name and links it into place, so two processes that
// start at once end up with the same key: the second link fails and that one reads the first.
bool createKey(const QByteArray& path) {
    Key fresh{};
    if (RAND_bytes(fresh.data(), kKeySize) != 1)
        return false;
    // The temporary file sits beside the final one because a hard link can't cross file systems.
    QByteArray temp = path + ".XXXXXX";
    Fd f(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
    if (f.fd < 0) {
        Trace("CreateKey", __LINE__, "can't create %s (errno %d)\n", temp.constData(), errno);
        return false;
    }
    // The data is flushed to disk before the link is made, so the final name does not appear on a
    // half-written key.
    const bool written =
        ::fchmod(f.fd, 0600) == 0 && writeAll(f.fd, fresh.data(), kKeySize) && ::fsync(f.fd) == 0;
    // link() fails if the name exists, whereas rename() would replace a key that another process
    // may already be using.
    const bool linked = written && ::link(temp.constData(), path.constData()) == 0;
    // Saved at once, since unlink() may change errno.
    const int linkErrno = errno;
    ::unlink(temp.constData());
    if (!written)
        return false;
    // EEXIST counts as success: another process has placed its key, and the caller reads that one.
    if (!linked && linkErrno != EEXIST) {
        Trace("CreateKey", __LINE__, "can't place %s (errno %d)\n", path.constData(), linkErrno);
        return false;
    }
    return true;
}

// Reads the key; makes one first when there is none and `create` is set.
std::optional<Key> loadKey(const QString& keyFolder, bool create) {
    const QString folder = keyFolder.isEmpty() ? DefaultKeyFolder() : keyFolder;
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        Trace("LoadKey", __LINE__, "no folder for the key: %s\n", qUtf8Printable(folder));
        return std::nullopt;
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QLatin1String(kKeyFileName)));
    Key key{};
    switch (readKey(path, key)) {
        case KeyRead::Ok:
            return key;
        case KeyRead::Refused:
            return std::nullopt;
        case KeyRead::Missing:
            if (!create)
                return std::nullopt;
            break;
    }
    // The key is read back from the file and not taken from createKey(), because the file may hold
    // the key of another process that was faster.
    if (!createKey(path) || readKey(path, key) != KeyRead::Ok)
        return std::nullopt;
    return key;
}

std::optional<Key> keyFromService(const QByteArray& raw) {
    // The array has a fixed size, so the length is checked before the copy; a longer value would
    // run past its end.
    if (raw.size() != kKeySize) {
        Trace("LoadKey", __LINE__, "the secret service holds no usable key (%lld bytes)\n",
              static_cast<long long>(raw.size()));
        return std::nullopt;
    }
    Key key{};
    std::copy(raw.begin(), raw.end(), key.begin());
    return key;
}

// The key new values are sealed under: the secret service's when one answers (made there on
// first use), else the key file apart from the data folder.
std::optional<Key> currentKey() {
    QByteArray raw;
    switch (LookupServiceKey(raw)) {
        case ServiceKey::Found:
            // A stored key of the wrong length is not replaced in the service; the key file is
            // used instead.
            if (auto key = keyFromService(raw))
                return key;
            break;
        case ServiceKey::Missing: {
            Key fresh{};
            QByteArray stored;
            if (RAND_bytes(fresh.data(), kKeySize) == 1 &&
                StoreServiceKey(
                    QByteArray(reinterpret_cast<const char*>(fresh.data()), kKeySize)) &&
                LookupServiceKey(stored) == ServiceKey::Found) {
                // Another program may have stored its key first: the service's copy is the one.
                if (auto key = keyFromService(stored))
                    return key;
            }
            Trace("LoadKey", __LINE__, "the secret service keeps no key; using the key file\n");
            break;
        }
        case ServiceKey::NoService:
            break;
    }
    // Reached whenever the service yields no usable key. The file is created here if it does not
    // exist yet.
    return loadKey(DefaultKeyFolder(), true);
}

// Decrypts and verifies one value under one key. The plain text is written before the tag has been
// checked, so the caller may use it only when the result is true.
bool open(const Key& key, const unsigned char* nonce, const unsigned char* cipher, int cipherSize,
          const unsigned char* tag, QByteArray& plain) {
    plain = QByteArray(cipherSize, '\0');
    CipherPointer ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce given. The additional data goes in with a null output and must match the bytes
    // used for sealing; its terminating NUL is left out on both sides.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAad),
                          sizeof kAad - 1) != 1)
        return false;
    // An empty value has no ciphertext, but its tag is still verified below.
    if (cipherSize > 0 &&
        (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, cipher,
                           cipherSize) != 1 ||
         len != cipherSize))
        return false;
    // The expected tag must be set before the final call, which does the comparison. OpenSSL only
    // reads it here; the cast is due to the untyped parameter.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            const_cast<unsigned char*>(tag)) != 1)
        return false;
    unsigned char final[16];
    return EVP_DecryptFinal_ex(ctx.get(), final, &len) == 1;
}

}  // namespace

QString DefaultKeyFolder() {
    // Tests and the demo keep everything under TAMSORIN_HOME: the key goes beside it, not in it.
    const QString home = qEnvironmentVariable("TAMSORIN_HOME");
    // cleanPath() removes a trailing slash so that the suffix joins the folder's name: "/tmp/t/"
    // gives "/tmp/t.keys", not a folder inside it.
    if (!home.isEmpty())
        return QDir::cleanPath(home) + QStringLiteral(".keys");
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative path would depend on the working directory, and the key would seem to vanish
    // between starts.
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    QString folder = QDir::cleanPath(data);
    const QString org = QCoreApplication::organizationName();
    const QString name = QCoreApplication::applicationName();
    // Organization and application name are part of the path. Changing either, or calling this
    // before they are set, leads to another folder, where an existing key file is not found.
    if (!org.isEmpty())
        folder += QLatin1Char('/') + org;
    if (!name.isEmpty())
        folder += QLatin1Char('/') + name;
    return folder + QStringLiteral("/keys");
}

// The data folder itself, where the key once lay beside the values it protects. UnprotectData()
// still reads a key there but creates none.
QString LegacyKeyFolder() {
    return App().dataFolder.isEmpty() ? DefaultDataFolder() : App().dataFolder;
}

void RetireLegacyKey() {
    const QString path = QDir(LegacyKeyFolder()).filePath(QLatin1String(kKeyFileName));
    if (QFile::exists(path) && QFile::remove(path))
        Trace("RetireLegacyKey", __LINE__, "the key kept beside the saved values was removed\n");
}

std::optional<QString> ProtectData(const QByteArray& data, const QString& keyFolder) {
    if (data.size() > kMaxData)
        return std::nullopt;
    // A named folder bypasses the secret service altogether. In both cases a key is made when none
    // exists.
    const std::optional<Key> key = keyFolder.isEmpty() ? currentKey() : loadKey(keyFolder, true);
    if (!key)
        return std::nullopt;

    // One buffer holds nonce, ciphertext and tag in that order. Five bytes of data take 12 + 5 +
    // 16 = 33 bytes, which is 44 characters of base64 and 47 with the prefix.
    QByteArray out(kNonceSize + data.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* cipher = nonce + kNonceSize;
    auto* tag = cipher + data.size();
    // Every call draws a new nonce, since GCM loses its protection when a nonce is repeated under
    // the same key. Sealing the same data twice therefore gives different texts.
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return std::nullopt;

    CipherPointer ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kAad),
                          sizeof kAad - 1) != 1)
        return std::nullopt;
    if (!data.isEmpty() &&
        (EVP_EncryptUpdate(ctx.get(), cipher, &len,
                           reinterpret_cast<const unsigned char*>(data.constData()),
                           static_cast<int>(data.size())) != 1 ||
         len != data.size()))
        return std::nullopt;
    // GCM has no padding, so the final call must add no bytes. The tag can be fetched only after
    // it.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + data.size(), &len) != 1 || len != 0 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
        return std::nullopt;
    return QString::fromLatin1(kPrefix) + QString::fromLatin1(out.toBase64());
}

std::optional<QByteArray> UnprotectData(const QString& text, const QString& keyFolder,
                                        UnprotectInfo* info) {
    // Reset first, so the caller finds default values after any failure.
    if (info)
        *info = UnprotectInfo{};
    // Base64 grows data by a third, so twice the data limit leaves room for the largest value
    // ProtectData() can make.
    if (!text.startsWith(QLatin1String(kPrefix)) || text.size() > 2 * kMaxData)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        text.mid(int(sizeof kPrefix - 1)).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A sealed empty value is exactly 28 bytes. Anything shorter would make cipherSize negative.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        return std::nullopt;
    const QByteArray& raw = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(raw.constData());
    const auto* cipher = nonce + kNonceSize;
    const int cipherSize = static_cast<int>(raw.size()) - kNonceSize - kTagSize;
    const auto* tag = cipher + cipherSize;

    // The keys it may be under, the current one first. Without a key nothing was protected
    // here: none is made.
    struct Candidate {
        Key key;
        // True for the key that ProtectData() would use now; a value opened with any other key is
        // reported for resealing.
        bool current;
        bool legacy;
    };
    std::vector<Candidate> candidates;
    if (!keyFolder.isEmpty()) {
        if (auto key = loadKey(keyFolder, false))
            candidates.push_back({*key, true, false});
    } else {
        QByteArray fromService;
        const ServiceKey service = LookupServiceKey(fromService);
        if (service == ServiceKey::Found) {
            if (auto key = keyFromService(fromService))
                candidates.push_back({*key, true, false});
        }
        // The key file is current only when no secret service answers. If one does, new values go
        // under the service's key, so a value opened with the file's key should be sealed again.
        if (auto key = loadKey(DefaultKeyFolder(), false))
            candidates.push_back({*key, service == ServiceKey::NoService, false});
        if (auto key = loadKey(LegacyKeyFolder(), false))
            candidates.push_back({*key, false, true});
    }
    QByteArray plain;
    for (const Candidate& c : candidates) {
        // A wrong key fails the tag check, and the next candidate is tried with a fresh output
        // buffer.
        if (open(c.key, nonce, cipher, cipherSize, tag, plain)) {
            if (info) {
                info->reseal = !c.current;
                info->legacy = c.legacy;
            }
            return plain;
        }
    }
    // With no key at all there was nothing to compare against, so the message would mislead.
    if (!candidates.empty())
        Trace("UnprotectData", __LINE__, "protected data altered or under another key\n");
    return std::nullopt;
}
