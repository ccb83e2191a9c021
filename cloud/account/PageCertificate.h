#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

class QWebEnginePage;

// The embedded browser trusts the system store only. The program's other connections also
// trust the CA bundle of setup.ini [service] ca_file; the pages of the same hosts get the same
// trust through this check, and nothing else is let through.

// True when chain (leaf first) verifies against the certificates in caFile and the leaf names
// host (a name or an IP address). False for an empty chain, an unreadable file or any fault.
bool ChainTrustedByCaFile(const QList<QSslCertificate>& chain, const QString& host,
                          const QString& caFile);

// Makes page accept a certificate refused by the system store when ChainTrustedByCaFile holds
// for setup.ini's ca_file; every other refusal stays (and is traced).
void TrustCaFileOn(QWebEnginePage* page);
