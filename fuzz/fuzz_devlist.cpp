// A device-list reply as the camera/video host might send it. The reader must not crash, must
// leave the list alone when it refuses the body, and what it keeps must hold its promises.
#include <QByteArray>
#include <QString>

#include "FuzzCommon.h"
#include "service/DevListReader.h"

namespace {

CameraList Previous() {
    CameraList list;
    list.limit = 7;
    CameraRecord record;
    record.psn = QStringLiteral("OLD0001");
    record.lb_http_port = 8080;
    list.records.push_back(record);
    return list;
}

bool IsFlag(int value) {
    return value == 0 || value == 1;
}

bool IsPort(int value) {
    return value >= 0 && value <= 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    CameraList list = Previous();
    if (!GetDevListInfo(reinterpret_cast<const char*>(data), size, list)) {
        if (list.limit != 7 || list.count() != 1 || list.records[0].psn != "OLD0001" ||
            list.records[0].lb_http_port != 8080)
            __builtin_trap();
        return 0;
    }
    for (const CameraRecord& r : list.records) {
        if (!IsFlag(r.active) || !IsFlag(r.share_video) || !IsFlag(r.share_audio) ||
            !IsFlag(r.share_dev_name) || !IsFlag(r.share_gps))
            __builtin_trap();
        if (!IsPort(r.lb_http_port) || !IsPort(r.lb_rtmp_port))
            __builtin_trap();
        // Each of the 31 bytes gives at most one UTF-16 unit, broken bytes included; a name
        // read without broken bytes re-encodes to at most 31 bytes.
        if (r.dev_name.size() > 31)
            __builtin_trap();
        if (!r.dev_name.contains(QChar::ReplacementCharacter) && r.dev_name.toUtf8().size() > 31)
            __builtin_trap();
    }
    return 0;
}
