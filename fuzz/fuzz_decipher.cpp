// The Wi-Fi and hotspot passwords of a camera's config.ini as the viewer deciphers them (the file
// comes from the camera or the cloud). The input is the stored value. It deciphers exactly when
// its first 64 characters are hex digits; then enciphering the result gives those digits back
// (upper case), and otherwise the output field is left as it was.
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCommon.h"
#include "crypto/CredentialCipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    static const CameraKeys keys = DefaultCameraKeys();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    bool hex = text.size() >= 2 * kCredentialFieldBytes;
    for (size_t i = 0; hex && i < 2 * kCredentialFieldBytes; ++i) {
        uint8_t ignored;
        hex = HexDigitValue(text[i], ignored);
    }

    uint8_t plain[kCredentialFieldBytes];
    std::memset(plain, 0xA5, sizeof plain);
    const int r = DecipherCredential(text, plain, keys);
    if ((r == 0) != hex)
        __builtin_trap();
    if (r != 0) {
        for (uint8_t b : plain)
            if (b != 0xA5)
                __builtin_trap();
        return 0;
    }

    std::string again;
    if (EncipherCredential(plain, again, keys) != 0 || again.size() != 2 * kCredentialFieldBytes)
        __builtin_trap();
    for (size_t i = 0; i < again.size(); ++i) {
        uint8_t a = 0, b = 1;
        if (!HexDigitValue(again[i], a) || !HexDigitValue(text[i], b) || a != b ||
            (again[i] >= 'a' && again[i] <= 'f'))
            __builtin_trap();
    }
    return 0;
}
