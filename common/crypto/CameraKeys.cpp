/*
 * Builds the set of camera values by starting from the compiled-in defaults and replacing those
 * that setup.ini supplies in valid form. LoadCameraKeys runs ReadHexSetting once per field, which
 * parses through the header's FromHex template and so through HexDigitValue here. ToHex goes the
 * opposite way, from bytes to text.
 */
#include "crypto/CameraKeys.h"

#include "settings/IniFile.h"
#include "settings/Settings.h"

CameraKeys DefaultCameraKeys() {
    CameraKeys k;
    k.key = {0xD4, 0x02, 0xE7, 0xFE, 0xD4, 0xEB, 0xC0, 0xFA,
             0xBD, 0xB3, 0x9D, 0xFA, 0x93, 0x19, 0x01, 0x30};
    k.iv = {0x8E, 0xCC, 0x75, 0xAF, 0xF8, 0x33, 0x11, 0x76,
            0xBF, 0xF6, 0x5A, 0x3C, 0x40, 0x91, 0xDA, 0xAD};
    k.fillA = {0xEF, 0x84, 0xE0, 0xAF};
    k.fillB = {0x73, 0x86, 0x07, 0xC8};
    return k;
}

bool HexDigitValue(char c, uint8_t& value) {
    if (c >= '0' && c <= '9')
        value = uint8_t(c - '0');
    else if (c >= 'A' && c <= 'F')
        value = uint8_t(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
        value = uint8_t(c - 'a' + 10);
    else
        return false;
    return true;
}

std::string ToHex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // The high half of the byte comes first, so 0x4F gives '4' and then 'F', the order FromHex
        // reads.
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

// N is deduced from the field passed in, so the digit count follows the array size: 32 digits for
// a 16-byte field, 8 for a 4-byte one. value is assigned after a full parse, so a bad setting
// can't leave it half replaced.
template <size_t N>
static void ReadHexSetting(const IniFile& ini, const char* name, std::array<uint8_t, N>& value) {
    const QString text = ini.value(kCameraSection, name).trimmed();
    if (text.isEmpty())
        return;
    const auto parsed = FromHex<N>(text.toStdString());
    if (!parsed) {
        // Never trace the value itself: it is key material.
        Trace("LoadCameraKeys", __LINE__, "setting %s is not %d hex digits; default kept\n", name,
              int(2 * N));
        return;
    }
    value = *parsed;
}

CameraKeys LoadCameraKeys(const QString& setupIniPath) {
    CameraKeys keys = DefaultCameraKeys();
    IniFile ini;
    if (!ini.load(setupIniPath))
        return keys;
    ReadHexSetting(ini, kCameraKeyName, keys.key);
    ReadHexSetting(ini, kCameraIvName, keys.iv);
    ReadHexSetting(ini, kCameraFillAName, keys.fillA);
    ReadHexSetting(ini, kCameraFillBName, keys.fillB);
    return keys;
}
