/*
 * Turns a 32-byte credential field into hex text and back through AES-CBC. Both directions build a
 * fresh context from the key and IV, process the whole field in one call and write the caller's
 * output after that call succeeded. The overloads without a keys argument load the keys from
 * setup.ini again on every call and forward to the others.
 */
#include "crypto/CredentialCipher.h"

#include "settings/Settings.h"

#include <algorithm>

bool SetupCameraCipher(AesCbcContext& ctx, const CameraKeys& keys, AesDirection direction) {
    return ctx.setup(keys.key.data(), keys.key.size(), keys.iv.data(), direction);
}

bool SetupCipher(AesCbcContext& ctx, const uint8_t key[16], const uint8_t iv[16],
                 AesDirection direction) {
    // The array parameters are plain pointers to the compiler, so the caller must make sure that
    // both key and iv hold 16 bytes.
    return ctx.setup(key, 16, iv, direction);
}

int EncipherCredential(const uint8_t plain[kCredentialFieldBytes], std::string& text,
                       const CameraKeys& keys) {
    AesCbcContext ctx;
    if (!SetupCameraCipher(ctx, keys, AesDirection::Encrypt))
        return -1;
    uint8_t out[kCredentialFieldBytes];
    if (ctx.process(plain, out, sizeof out) != 0)
        return -1;
    text = ToHex(out, sizeof out);
    return 0;
}

int DecipherCredential(std::string_view text, uint8_t plain[kCredentialFieldBytes],
                       const CameraKeys& keys) {
    uint8_t in[kCredentialFieldBytes];
    for (size_t i = 0; i < kCredentialFieldBytes; ++i) {
        uint8_t hi = 0, lo = 0;
        // The length is tested before either character is read. A text of 10 digits fails at i =
        // 5, where 2 * 5 + 1 = 11 is past its end.
        if (2 * i + 1 >= text.size() || !HexDigitValue(text[2 * i], hi) ||
            !HexDigitValue(text[2 * i + 1], lo))
            return -1;
        in[i] = uint8_t(hi << 4 | lo);
    }
    AesCbcContext ctx;
    if (!SetupCameraCipher(ctx, keys, AesDirection::Decrypt))
        return -1;
    uint8_t out[kCredentialFieldBytes];
    if (ctx.process(in, out, sizeof out) != 0)
        return -1;
    std::copy(out, out + sizeof out, plain);
    return 0;
}

int EncipherCredential(const uint8_t plain[kCredentialFieldBytes], std::string& text) {
    return EncipherCredential(plain, text, LoadCameraKeys(App().settingsPath));
}

int DecipherCredential(std::string_view text, uint8_t plain[kCredentialFieldBytes]) {
    return DecipherCredential(text, plain, LoadCameraKeys(App().settingsPath));
}
