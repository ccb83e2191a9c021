/*
 * Prepares a sign-in, reads its reply and keeps the result in the registry store. The e-mail check
 * and device fields feed the login form, whose JSON reply becomes a LoginReply; saving that and
 * loading it later fills a CloudSession. Password and token pass through a protect and unprotect
 * pair, while hosts and ports are stored as they are. Loading also moves values sealed under an
 * older key to the current one before that key is retired.
 */
#include "SignIn.h"

#include <QNetworkInterface>
#include <QSysInfo>

#include "CloudSession.h"
#include "JsonReply.h"
#include "crypto/Digest.h"
#include "http/HttpHelpers.h"
#include "platform/ProtectData.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

constexpr char kDefaultAccountServer[] = "https://account.tamsorin.com";
constexpr int kMaxReplyText = 127;

// These value names are shared by saving, clearing and loading; changing one makes existing
// entries unreachable.
const QString kEmail = QStringLiteral("email");
const QString kPasswd = QStringLiteral("passwd");
const QString kToken = QStringLiteral("user_token");
const QString kWasServer = QStringLiteral("was_server");
const QString kWasPort = QStringLiteral("was_port");
const QString kGpsServer = QStringLiteral("gps_server");
const QString kGpsPort = QStringLiteral("gps_port");

// Cut to at most max bytes without splitting a UTF-8 sequence.
QByteArray CutUtf8(QByteArray text, int max) {
    if (text.size() <= max)
        return text;
    // A byte of the form 10xxxxxx at the cut means it falls inside a character, so the cut moves
    // back to that character's first byte. With "ab" plus a three-byte character and max 4, end
    // goes 4, 3, 2 and "ab" remains.
    int end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.truncate(end);
    return text;
}

// Leading decimal digits as a port; 0 when there are none or the value is no port.
uint16_t LeadingPort(const QByteArray& text) {
    // Leading blanks are skipped and whatever follows the digits is ignored: " 8443/x" gives 8443.
    int i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    uint32_t value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        // Testing after each digit keeps value at 655359 or less, so a long run of digits can't
        // wrap around to a valid port.
        if (value > 65535)
            return 0;
    }
    return any ? static_cast<uint16_t>(value) : 0;
}

void WriteProtected(const QString& name, const QByteArray& secret) {
    // An empty secret is stored as empty without sealing, which is how a saved password is erased.
    if (secret.isEmpty()) {
        WriteRegBinary(name, QByteArray());
        return;
    }
    const auto sealed = ProtectData(secret);
    if (!sealed) {
        // Never fall back to plain text: without the key nothing is kept.
        Trace("WriteProtected", __LINE__, "can't protect %s\n", qPrintable(name));
        WriteRegBinary(name, QByteArray());
        return;
    }
    WriteRegBinary(name, sealed->toLatin1());
}

// Protected values start with the format tag; anything else was written in plain text by an
// earlier version. A protected value that can't be opened is treated as absent. One opened under
// an older key is sealed again under the current one; `needsLegacyKey` is set when that could
// not be done for a value under the key file kept beside the data.
QByteArray ReadProtected(const QString& name, bool& needsLegacyKey) {
    // The binary form is tried first, as that is what WriteProtected writes; the text form is a
    // fallback.
    QByteArray raw;
    if (!ReadRegBinary(name, raw)) {
        QString text;
        if (ReadRegText(name, text))
            return text.toUtf8();
        return {};
    }
    if (!raw.startsWith("v1:"))
        return raw;
    UnprotectInfo info;
    const auto plain = UnprotectData(QString::fromLatin1(raw), QString(), &info);
    if (!plain)
        return {};
    // The plain value is returned whether or not resealing works. The flag is only ever raised
    // here, so a later success can't hide an earlier failure.
    if (info.reseal) {
        // Only a value sealed anew replaces the old one: a failure keeps what still opens.
        if (const auto sealed = ProtectData(*plain))
            WriteRegBinary(name, sealed->toLatin1());
        else
            needsLegacyKey = needsLegacyKey || info.legacy;
    }
    return *plain;
}

}  // namespace

QString AccountServerBase() {
    QString base =
        ReadProfileString(QStringLiteral("service"), QStringLiteral("account_server"),
                          QString::fromLatin1(kDefaultAccountServer), App().settingsPath);
    // Trailing slashes go so that a path beginning with one can be appended without doubling it.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

bool IsValidEmail(const QString& email) {
    if (email.isEmpty() || email.front() == QLatin1Char('.'))
        return false;
    int at = -1;
    bool dotAfterAt = false;
    for (int i = 0; i < email.size(); ++i) {
        const QChar c = email[i];
        if (c == QLatin1Char(' '))
            return false;
        if (c == QLatin1Char('@')) {
            if (at >= 0 || i == 0)
                return false;
            at = i;
        } else if (c == QLatin1Char('.') && at >= 0) {
            dotAfterAt = true;
        }
    }
    return at > 0 && dotAfterAt;
}

QByteArray PasswordDigest(const QString& password) {
    Sha256 sha;
    const QByteArray utf8 = password.toUtf8();
    sha.update(utf8.constData(), static_cast<size_t>(utf8.size()));
    const auto digest = sha.final();
    return QByteArray(reinterpret_cast<const char*>(digest.data()), digest.size())
        .toHex()
        .toUpper();
}

QString MobileUuid() {
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        if (nic.flags() & QNetworkInterface::IsLoopBack)
            continue;
        QString mac = nic.hardwareAddress();
        mac.remove(QLatin1Char(':'));
        // Twelve digits are a six-byte address; adapters with no address or one of another length
        // are passed over.
        if (mac.size() == 12)
            return mac.toLower();
    }
    return QStringLiteral("ffffffffffff");
}

QByteArray MobileName() {
    const QByteArray name = QSysInfo::machineHostName().toUtf8();
    if (name.isEmpty())
        return QByteArrayLiteral("WIN_TAMSORYN");
    // The limit counts UTF-8 bytes: eight two-byte letters make 16 bytes and are cut to seven
    // letters, 14 bytes.
    return CutUtf8(name, 15);
}

int TimeInterval(int localTimeOffsetSeconds) {
    // 19800 seconds give 330 and -12600 give -210; an offset of -90 gives -1, not -2.
    return localTimeOffsetSeconds / 60;  // C++ division truncates toward zero
}

LoginForm BuildLoginForm(const QByteArray& emailUtf8, const QString& password,
                         const QString& mobileUuid, const QByteArray& mobileName,
                         const QString& appVersion, int timeInterval,
                         const std::optional<QByteArray>& logoutId) {
    // The form is built in two halves around the passwd field, so the body can hold it in its
    // place while the traced copy never contains it.
    const QByteArray head = "email=" + UrlEncodeA(emailUtf8);
    QByteArray tail = "&mobile_uuid=" + UrlEncodeA(mobileUuid.toUtf8()) +
                      "&mobile_name=" + UrlEncodeA(mobileName) + "&mobile_os_type=win32_tamsorin" +
                      "&app_ver=" + UrlEncodeA(appVersion.toUtf8()) +
                      "&time_interval=" + QByteArray::number(timeInterval);
    // An id that is present but empty still adds the field; only nullopt leaves it out.
    if (logoutId)
        tail += "&logout_id=" + UrlEncodeA(*logoutId);
    LoginForm form;
    form.body = head + "&passwd=" + PasswordDigest(password) + tail;
    // The password is left out; the rest is masked as every traced form is.
    form.traced = MaskSecrets(head + tail);
    return form;
}

std::optional<LoginReply> ParseLoginReply(const QByteArray& body) {
    Json::Value root;
    if (!jsonreply::parseJson(body.constData(), static_cast<size_t>(body.size()), root))
        return std::nullopt;
    // A null root passes and yields empty texts and zero ports, so a returned reply does not prove
    // that a token came with it.
    if (!root.isObject() && !root.isNull())
        return std::nullopt;
    // Going through text lets a port arrive as the number 8443 or the string "8443" alike.
    auto text = [&root](const char* name) {
        return QByteArray::fromStdString(jsonreply::memberText(root, name));
    };
    LoginReply r;
    r.user_token = CutUtf8(text("user_token"), kMaxReplyText);
    r.was_server = QString::fromUtf8(CutUtf8(text("was_server"), kMaxReplyText));
    r.was_port = LeadingPort(text("was_port"));
    r.gps_server = QString::fromUtf8(CutUtf8(text("gps_server"), kMaxReplyText));
    r.gps_port = LeadingPort(text("gps_port"));
    return r;
}

std::optional<QByteArray> ParseLogoutId(const QByteArray& body) {
    Json::Value root;
    if (!jsonreply::parseJson(body.constData(), static_cast<size_t>(body.size()), root))
        return std::nullopt;
    // A missing or mistyped level reads as null at the next lookup, so the chain can't throw; the
    // array check must precede ids[0].
    const Json::Value& ids = jsonreply::member(jsonreply::member(root, "logged in list"), "ids");
    if (!ids.isArray() || ids.empty())
        return QByteArray();
    return QByteArray::fromStdString(jsonreply::memberText(ids[0], "id"));
}

bool IsLogoutIdReply(const QByteArray& body) {
    return body.startsWith("logout_id:");
}

void SaveSignInAttempt(const QString& email, const QString& password, bool savePassword) {
    // The e-mail is kept either way. Without savePassword the empty value overwrites a password
    // stored earlier.
    WriteRegText(kEmail, email);
    WriteProtected(kPasswd, savePassword ? password.toUtf8() : QByteArray());
}

void SaveSignInSuccess(const LoginReply& reply) {
    WriteProtected(kToken, reply.user_token);
    WriteRegText(kWasServer, reply.was_server);
    WriteRegInt(kWasPort, reply.was_port);
    WriteRegText(kGpsServer, reply.gps_server);
    WriteRegInt(kGpsPort, reply.gps_port);
}

void ClearSavedSignIn() {
    WriteRegBinary(kToken, QByteArray());
    WriteRegText(kWasServer, QString());
    WriteRegInt(kWasPort, 0);
    WriteRegText(kGpsServer, QString());
    WriteRegInt(kGpsPort, 0);
}

void LoadSavedSignIn(CloudSession& session) {
    // Clearing first keeps fields with no stored value from carrying over the previous session's
    // contents.
    session.Clear();
    QString text;
    if (ReadRegText(kEmail, text))
        session.email = text.toUtf8();
    bool needsLegacyKey = false;
    session.password = QString::fromUtf8(ReadProtected(kPasswd, needsLegacyKey));
    session.user_token = ReadProtected(kToken, needsLegacyKey);
    // Must follow both reads: a value that could not be resealed still needs the old key to be
    // opened next time.
    if (!needsLegacyKey)
        RetireLegacyKey();
    if (ReadRegText(kWasServer, text))
        session.was_server = text;
    if (ReadRegText(kGpsServer, text))
        session.gps_server = text;
    uint32_t port = 0;
    // The range is checked before narrowing, since 65979 would otherwise turn into port 443.
    if (ReadRegInt(kWasPort, port) && port <= 65535)
        session.was_port = static_cast<uint16_t>(port);
    if (ReadRegInt(kGpsPort, port) && port <= 65535)
        session.gps_port = static_cast<uint16_t>(port);
}
