#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Per-user protection of small secrets kept on disk (the saved password and token): AES-256-GCM
// under a 32-byte key that only this user can read. Without a key folder given, the key lives
// in the desktop's secret service when one answers, else in the file protect.key of
// DefaultKeyFolder(), never beside the sealed values: a copy of the data folder alone opens
// nothing. With a key folder given (tests, tools), only that folder's protect.key is used. A key
// is made on first use; a key file that others could read, or that is not ours, is refused.
//
// Earlier versions kept protect.key in the data folder itself: values sealed under it still
// open, and UnprotectInfo says so, for the caller to seal them again under the current key.
//
// Protected text is "v1:" + base64(nonce | ciphertext | tag), with a fresh 12-byte nonce each
// time. Unprotecting fails for altered text or text protected under another key.

std::optional<QString> ProtectData(const QByteArray& data, const QString& keyFolder = QString());
struct UnprotectInfo {
    bool reseal = false;  // opened under a key other than the current one: seal it again
    bool legacy = false;  // opened under the key file kept beside the data
};

std::optional<QByteArray> UnprotectData(const QString& text, const QString& keyFolder = QString(),
                                        UnprotectInfo* info = nullptr);

// The key file's folder when no secret service answers: "<TAMSORIN_HOME>.keys", else
// $XDG_DATA_HOME/<organisation>/<application>/keys.
QString DefaultKeyFolder();

// The data folder, where earlier versions kept the key.
QString LegacyKeyFolder();

// Removes the key file kept in the data folder, once nothing needs it.
void RetireLegacyKey();
