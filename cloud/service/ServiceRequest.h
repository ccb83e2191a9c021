#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/WinMessage.h"

struct WHttpRequest;
class QObject;

// One service request the way every window makes it: the form body (empty for a GET) goes into
// the channel, the reply comes back to window as WM_HTTP_RESULT. Returns WHttpOpen's result, or
// ERROR_INSUFFICIENT_BUFFER when the form does not fit the channel's form body (nothing is sent:
// a cut form would send a different request).
uint32_t StartServiceRequest(WHttpRequest& channel, QObject* window, const QString& url,
                             const QByteArray& form = QByteArray());

// A finished request as the reply handlers read it.
struct ServiceReply {
    uint32_t error = 0;  // non-zero: the request failed
    uint32_t status = 0;
    QByteArray body;
};

// Takes the outcome of a WM_HTTP_RESULT: from the interim record when wParam is -1, else from the
// channel, which is closed first.
ServiceReply TakeServiceReply(Message& m, WHttpRequest& channel);

// The reply to the request a window has under way on HttpMain (busy), which is then no longer
// under way; nullopt when none is (what follows a reply already taken from its first record:
// the channel is closed).
std::optional<ServiceReply> TakeOwnReply(Message& m, bool& busy);

struct CloudSession;
struct CameraRecord;

// "https://was_server:was_port" + path: the camera/video host of the session.
QString WasUrl(const CloudSession& session, const char* path);
// "email=...&user_token=..." of the session, values percent-encoded: how most forms begin.
QByteArray SessionForm(const CloudSession& session);
// "https://lb_server_name:lb_http_port" + path: the camera's relay.
QString RelayUrl(const CameraRecord& camera, const char* path);
// SessionForm + "&psn=..", and "&filename=.." unless fileName is empty: a request about one
// camera or one of its files, values percent-encoded.
QByteArray CameraFileForm(const CloudSession& session, const QString& psn,
                          const QString& fileName = QString());
