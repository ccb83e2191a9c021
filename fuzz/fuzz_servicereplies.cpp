// The small JSON replies of the account server and the camera/video host: sign-in, forced
// sign-out, a shared camera's details and the account information. None may crash, and what
// they keep must hold the readers' promises.
#include <QByteArray>
#include <QString>

#include "FuzzCommon.h"
#include "account/AccountInfo.h"
#include "service/DevListReader.h"
#include "service/SignIn.h"

namespace {

bool IsFlag(int value) {
    return value == 0 || value == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (QuietTrace(), true);
    (void)once;
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto login = ParseLoginReply(body)) {
        // Hosts are cut at 127 bytes; broken bytes become U+FFFD, which re-encodes longer.
        auto fits = [](const QString& host) {
            return host.contains(QChar::ReplacementCharacter) || host.toUtf8().size() <= 127;
        };
        if (login->user_token.size() > 127 || !fits(login->was_server) ||
            !fits(login->gps_server) || login->was_server.size() > 127 ||
            login->gps_server.size() > 127)
            __builtin_trap();
    }
    ParseLogoutId(body);
    IsLogoutIdReply(body);

    if (const auto camera = GetDevInfo(body)) {
        if (!IsFlag(camera->active) || !IsFlag(camera->share_video) ||
            !IsFlag(camera->share_audio) || !IsFlag(camera->share_dev_name))
            __builtin_trap();
        if (camera->dev_name.size() > 31 || camera->share_gps != 0 || !camera->fw_ver.isEmpty())
            __builtin_trap();
        if (camera->lb_server_name.isEmpty() &&
            (camera->lb_http_port != 0 || camera->lb_rtmp_port != 0))
            __builtin_trap();
    }

    if (const auto info = ReadAccountInfo(body)) {
        // Every figure is formatted from clamped numbers: the texts stay short.
        for (const QString* t : {&info->live, &info->ticket, &info->vod, &info->cloud,
                                 &info->cameras, &info->joined}) {
            if (t->size() > 4096)
                __builtin_trap();
        }
    }
    return 0;
}
