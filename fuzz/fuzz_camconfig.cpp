// The camera's version.bin and config.ini as they come over the service. Beside not crashing:
// the INI text survives a parse byte for byte; a reply is stored exactly when it holds "[Tab1]";
// saving twice gives the same upload; and the uploaded file reads back into the record that was
// saved (texts aside, which the profile format may trim).
#include <QByteArray>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

#include "FuzzCommon.h"
#include "camera_settings/config/CameraConfigFile.h"
#include "camera_settings/config/ProfileText.h"
#include "camera_settings/config/VersionInfo.h"

namespace {

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

QByteArray Decoded(const QByteArray& upload) {
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromPercentEncoding(upload),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    Check(bool(bytes) && (*bytes).endsWith('\0'));
    return (*bytes).chopped(1);
}

// Every key written into a file that holds none, so two records compare by what a save makes.
QByteArray SavedAlone(const CameraConfig& config, const VersionInfo& v) {
    static QTemporaryDir dir;
    CameraConfigFile empty(dir.filePath(QStringLiteral("alone.ini")));
    Check(empty.StoreConfigFile("[Tab1]\n") == 1);
    return empty.SaveIni(config, v.model, v.version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    static QTemporaryDir dir;
    App().dataFolder = dir.path();
    App().settingsPath = dir.filePath(QStringLiteral("setup.ini"));  // none: default keys
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const VersionInfo version = ParseVersionInfo(input);
    Check(version.model.size() <= kModelCodeMax && std::isfinite(version.version));
    Check(version.found || (version.version == 0.0 && version.model.empty()));

    Check(ProfileText(input).bytes() == input);

    CameraConfigFile file;
    const int stored = file.StoreConfigFile(input);
    Check(stored == (input.contains("[Tab1]") ? 1 : 0));
    if (!stored)
        return 0;
    CameraConfig config{};
    Check(file.LoadIni(config) == 1);
    const QByteArray upload = file.SaveIni(config, version.model, version.version);
    Check(file.SaveIni(config, version.model, version.version) == upload);
    if (upload.isEmpty())
        return 0;  // a text value holds a line break

    CameraConfigFile again;
    Check(again.StoreConfigFile(Decoded(upload)) == 1);
    CameraConfig reread{};
    Check(again.LoadIni(reread) == 1);
    if (std::strcmp(reread.network.sta2_ssid, config.network.sta2_ssid) != 0)
        return 0;  // a quoted "[null]" reads back as one hotspot
    std::memcpy(reread.tab3.userString, config.tab3.userString, sizeof config.tab3.userString);
    std::memcpy(reread.network.ap_ssid, config.network.ap_ssid, sizeof config.network.ap_ssid);
    std::memcpy(reread.network.sta_ssid, config.network.sta_ssid, sizeof config.network.sta_ssid);
    std::memcpy(reread.network.sta3_ssid, config.network.sta3_ssid,
                sizeof config.network.sta3_ssid);
    Check(SavedAlone(reread, version) == SavedAlone(config, version));
    return 0;
}
