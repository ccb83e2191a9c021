/*
 * Asks the desktop's screen-saver service over D-Bus to stay off, and later withdraws that
 * request. Hold stores the cookie the service returns and Release hands it back; held_ ties the
 * two together, so repeated calls to either send nothing more.
 */
#include "ScreenSaverInhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include "settings/Settings.h"

namespace {
constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";
// The desktop answers at once or not at all; the launcher's window must not wait on it.
constexpr int kCallTimeoutMs = 2000;
}  // namespace

ScreenSaverInhibit::ScreenSaverInhibit() : bus_(QDBusConnection::sessionBus()) {}

ScreenSaverInhibit::ScreenSaverInhibit(const QDBusConnection& bus) : bus_(bus) {}

ScreenSaverInhibit::~ScreenSaverInhibit() {
    Release();
}

bool ScreenSaverInhibit::Hold(const QString& application, const QString& reason) {
    // An inhibit already held stays as it is; a new application name or reason is not sent.
    if (held_)
        return true;
    if (!bus_.isConnected()) {
        Trace("ScreenSaverInhibit::Hold", __LINE__, "no D-Bus session, screen saver left as is\n");
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Inhibit"));
    call << application << reason;
    // Blocks for at most kCallTimeoutMs. The reply is also invalid when its value isn't an
    // unsigned 32-bit number.
    const QDBusReply<uint32_t> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) {
        Trace("ScreenSaverInhibit::Hold", __LINE__, "Inhibit failed: %s\n",
              qUtf8Printable(reply.error().message()));
        return false;
    }
    cookie_ = reply.value();
    held_ = true;
    return true;
}

void ScreenSaverInhibit::Release() {
    if (!held_)
        return;
    // Cleared before the call, so a failed UnInhibit is not tried again by the destructor.
    held_ = false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("UnInhibit"));
    call << cookie_;
    const QDBusReply<void> reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        Trace("ScreenSaverInhibit::Release", __LINE__, "UnInhibit failed: %s\n",
              qUtf8Printable(reply.error().message()));
}
