/*
 * Reads setup.ini anew on each lookup through App().settingsPath, which therefore has to be set
 * first.
 */
#include "ServiceAddress.h"

#include "IniFile.h"
#include "Settings.h"

namespace {
constexpr char kDefaultMakerSite[] = "https://www.tamsorin.com";
}  // namespace

QString ServiceSetting(const QString& key, const QString& fallback) {
    const QString value =
        ReadProfileString(QStringLiteral("service"), key, fallback, App().settingsPath);
    return value.isEmpty() ? fallback : value;
}

QString MakerSite() {
    QString site =
        ServiceSetting(QStringLiteral("maker_site"), QString::fromLatin1(kDefaultMakerSite));
    // Strips repeated slashes too, so "host//" becomes "host" and a path can be appended with one
    // slash.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}
