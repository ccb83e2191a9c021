#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

struct CloudSession;

// Pieces of signing in that need no window: the checks, the request's fields, the reply's
// reading and the sign-in kept in the registry store.

// Base address of the account server: setup.ini [service] account_server.
QString AccountServerBase();

// The address check of the sign-in and account dialogs: non-empty, no blank, not starting with
// a full stop, exactly one at sign and not first, and a full stop somewhere after it.
bool IsValidEmail(const QString& email);

// SHA-256 of the password's UTF-8 bytes as 64 upper-case hexadecimal digits.
QByteArray PasswordDigest(const QString& password);

// The hardware address of the first network adapter the system lists (loopback skipped), as
// 12 lower-case hexadecimal digits; "ffffffffffff" when there is none.
QString MobileUuid();
// The computer's name, at most 15 characters; "WIN_TAMSORYN" when it has none.
QByteArray MobileName();
// Minutes east of UTC as the service expects them, from the offset computed at start-up.
int TimeInterval(int localTimeOffsetSeconds);

// The sign-in form, fields in the service's order; logoutId only when forcing another device
// out. The trace copy leaves the passwd field out.
struct LoginForm {
    QByteArray body;
    QByteArray traced;
};
LoginForm BuildLoginForm(const QByteArray& emailUtf8, const QString& password,
                         const QString& mobileUuid, const QByteArray& mobileName,
                         const QString& appVersion, int timeInterval,
                         const std::optional<QByteArray>& logoutId = std::nullopt);

// What a successful sign-in reply carries.
struct LoginReply {
    QByteArray user_token;
    QString was_server;
    QString gps_server;
    uint16_t was_port = 0;
    uint16_t gps_port = 0;
};
// Reads the JSON reply; nullopt when it is not JSON (or its root is neither an object nor null).
// Texts over 127 bytes are cut there; ports are leading decimal digits, 0 when there are none
// or the value does not fit a port.
std::optional<LoginReply> ParseLoginReply(const QByteArray& body);
// The "id" of the first signed-in device of a 406 reply; nullopt when the body is not JSON,
// "" when the member is missing.
std::optional<QByteArray> ParseLogoutId(const QByteArray& body);
// "logout_id:" at the start of a 200 reply: the other device was signed out.
bool IsLogoutIdReply(const QByteArray& body);

// The sign-in kept in the registry store. Password and token are protected; values an earlier
// version left in plain text are read as they are.
void SaveSignInAttempt(const QString& email, const QString& password, bool savePassword);
void SaveSignInSuccess(const LoginReply& reply);
// Clears token and hosts after a sign-out; e-mail and password stay.
void ClearSavedSignIn();
// Fills the session from the store (e-mail and password even when the rest is missing).
void LoadSavedSignIn(CloudSession& session);
