/*
 * Carries a form to the service and brings its reply back, with helpers that build the addresses
 * and form bodies. A request is checked, copied into the channel and opened; its outcome arrives
 * later as a message that is turned into a ServiceReply. Windows sharing HttpMain keep a busy
 * flag, which tells a reply they wait for from one that merely ends the exchange.
 */
#include "ServiceRequest.h"

#include <cstring>

#include "CameraList.h"
#include "CloudSession.h"
#include "http/HttpHelpers.h"
#include "http/WHttpRequest.h"
#include "settings/Settings.h"

uint32_t StartServiceRequest(WHttpRequest& channel, QObject* window, const QString& url,
                             const QByteArray& form) {
    // A form of exactly kFormBodySize bytes is refused as well, because the terminating zero needs
    // one byte.
    if (form.size() >= kFormBodySize)
        return ERROR_INSUFFICIENT_BUFFER;
    // Tokens and passwords travel in these: never in the clear, whatever a setting or a reply
    // names as the server.
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        Trace("StartServiceRequest", __LINE__, "Refused a service address that is not https: %s\n",
              MaskSecrets(url).toUtf8().constData());
        return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    }
    channel.notifyWindow = window;
    std::memcpy(channel.formBody, form.constData(), static_cast<size_t>(form.size()));
    channel.formBody[form.size()] = 0;
    channel.formLength = static_cast<int>(form.size());
    return WHttpOpen(&channel, url);
}

ServiceReply TakeServiceReply(Message& m, WHttpRequest& channel) {
    ServiceReply reply;
    // An interim record brings its own status and body, so the channel is neither read nor closed
    // here.
    if (m.wParam == static_cast<WPARAM>(-1)) {
        if (auto record = m.take<WHttpResult>()) {
            // The record's length, not the size of its data, says how much is reply.
            reply.status = record->status;
            reply.body = record->data.left(record->length);
        }
        return reply;
    }
    reply.error = static_cast<uint32_t>(m.wParam);
    // Status and body are picked up from the channel after the close, and the body is copied so
    // the reply does not depend on the channel's buffer.
    WHttpClose(&channel);
    reply.status = channel.status;
    if (channel.replyBuffer && channel.replyLength > 0)
        reply.body = QByteArray(channel.replyBuffer.get(), channel.replyLength);
    return reply;
}

QString WasUrl(const CloudSession& session, const char* path) {
    return QStringLiteral("https://%1:%2%3")
        .arg(session.was_server)
        .arg(session.was_port)
        .arg(QLatin1String(path));
}

QByteArray SessionForm(const CloudSession& session) {
    return "email=" + UrlEncodeA(session.email) + "&user_token=" + UrlEncodeA(session.user_token);
}

QString RelayUrl(const CameraRecord& camera, const char* path) {
    return QStringLiteral("https://%1:%2%3")
        .arg(camera.lb_server_name)
        .arg(camera.lb_http_port)
        .arg(QLatin1String(path));
}

QByteArray CameraFileForm(const CloudSession& session, const QString& psn,
                          const QString& fileName) {
    QByteArray form = SessionForm(session) + "&psn=" + UrlEncodeA(psn.toUtf8());
    if (!fileName.isEmpty())
        form += "&filename=" + UrlEncodeA(fileName.toUtf8());
    return form;
}

std::optional<ServiceReply> TakeOwnReply(Message& m, bool& busy) {
    if (!busy) {
        // With nothing under way, a final message still has to close the channel; an interim one
        // leaves it alone.
        if (m.wParam != static_cast<WPARAM>(-1))
            WHttpClose(&HttpMain);
        return std::nullopt;
    }
    // Cleared for an interim record too, so the final message that follows takes the branch above.
    busy = false;
    return TakeServiceReply(m, HttpMain);
}
