#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Per-user protection of small secrets kept on disk (the saved password and token): AES-256-GCM
// under a 32-byte key that only this user can read. The key lives in the file protect.key in
// the key folder: the folder given, else the program's data folder (TAMSORIN_HOME or the
// user's config folder). It is made on first use; a key file that others could read, or that is
// not ours, is refused.
//
// Protected text is "v1:" + base64(nonce | ciphertext | tag), with a fresh 12-byte nonce each
// time. Unprotecting fails for altered text or text protected under another key.

std::optional<QString> ProtectData(const QByteArray& data, const QString& keyFolder = QString());
std::optional<QByteArray> UnprotectData(const QString& text, const QString& keyFolder = QString());

// The folder used when none is given: the data folder.
QString DefaultKeyFolder();
