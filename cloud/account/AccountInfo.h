#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reading and formatting the account information reply (usage, limits, dates). No widgets,
// so the texts can be checked on their own.

// Seconds as "%02d:%02d:%02d" (hours may pass 99); negative values show as 00:00:00.
QString FormatHms(long long seconds);
// The integer part of usage / limit * 100. A limit of 0 or less shows 0: there is nothing to
// use up, and a division by it would make no figure at all.
int UsagePercent(double usage, double limit);
// A service date "%d-%d-%d %d:%d:%d" in UTC shown in local time as "%Y-%m-%d %H:%M:%S";
// a text that is no such date is shown as it came (and traced).
QString UtcToLocalText(const QString& utc);

// The six statics of the account information dialog.
struct AccountInfoTexts {
    QString live;     // 1241
    QString ticket;   // 1242
    QString vod;      // 1243
    QString cloud;    // 1244
    QString cameras;  // 1245
    QString joined;   // 1246
};
// Fills the texts from a JSON reply; nullopt when the body is not JSON or its root is not an
// object (the dialog then shows nothing).
std::optional<AccountInfoTexts> ReadAccountInfo(const QByteArray& body);
