#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/AesCbc.h"
#include "crypto/CameraKeys.h"

// Wi-Fi passwords in the camera's config.ini: a 32-byte zero-filled field, AES-128-CBC under the
// camera key and IV, written as 64 upper-case hex digits.
inline constexpr size_t kCredentialFieldBytes = 32;

// Context with the camera's key and IV, or with a recording's own pair.
bool SetupCameraCipher(AesCbcContext& ctx, const CameraKeys& keys, AesDirection direction);
bool SetupCipher(AesCbcContext& ctx, const uint8_t key[16], const uint8_t iv[16],
                 AesDirection direction);

// plain: 32 bytes. text gets 64 digits. 0, or -1 when no context could be set up.
int EncipherCredential(const uint8_t plain[kCredentialFieldBytes], std::string& text,
                       const CameraKeys& keys);
// Fills plain (32 bytes) from the first 64 digits of text. -1, plain untouched, when one of them
// is not a hex digit (a short value fails at its end) or no context could be set up.
int DecipherCredential(std::string_view text, uint8_t plain[kCredentialFieldBytes],
                       const CameraKeys& keys);

// The same with the keys of setup.ini (App().settingsPath).
int EncipherCredential(const uint8_t plain[kCredentialFieldBytes], std::string& text);
int DecipherCredential(std::string_view text, uint8_t plain[kCredentialFieldBytes]);
