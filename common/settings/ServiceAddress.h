#pragma once

#include <QString>

// Addresses both programs read from setup.ini [service], with compiled-in defaults for the real
// hosts, so that a test or a private installation can point them elsewhere.

// setup.ini [service] key, or fallback when the key is missing or empty.
QString ServiceSetting(const QString& key, const QString& fallback);

// setup.ini [service] maker_site, without a trailing "/".
QString MakerSite();
