#pragma once

#include <QByteArray>

// The key that seals saved secrets, kept in the desktop's secret service (GNOME Keyring, KWallet
// and the like, reached through libsecret). Every call is bounded in time: a service that does
// not answer (a locked keyring waiting on a prompt nobody sees, say) counts as no service.
//
// Only a service already running on the session bus is asked; none is started for us, since
// starting one where nobody is logged in to a desktop can leave it waiting on an unlock prompt.

enum class ServiceKey { Found, Missing, NoService };

// Reads the key; Missing when the service answers and holds none.
ServiceKey LookupServiceKey(QByteArray& key);

// Stores the key; false when no service answers or it refuses.
bool StoreServiceKey(const QByteArray& key);
