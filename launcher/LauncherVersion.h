#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The version check against the maker's site: where the pages are, what the version page says,
// and the question asked when a newer version is offered.

// setup.ini [service] version_page / download_page (paths on the maker's site), joined to the
// maker's site.
QString VersionPageUrl();
QString DownloadPageUrl();

// The leading decimal number of text ("1.04", "1.1\r\n" -> 1.1), or fallback when there is none.
double ReadDecimal(const QByteArray& text, double fallback);

// The offered version of a version page: nullopt when the text does not begin with "v=", 0 when
// no number follows.
std::optional<double> OfferedVersion(const QByteArray& page);

// The prompt for a language name from the upgrade texts (INI section "message"): at most 126
// characters, each "\n" pair a line break; empty when the file or the key is missing.
QString UpgradePrompt(const QString& upgradeFile, const QString& language);
