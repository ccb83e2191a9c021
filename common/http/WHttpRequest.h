#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "http/HttpHelpers.h"
#include "platform/Messages.h"

// HTTPS request channels. One request at a time per channel runs on a worker thread; the outcome
// comes back to the notify window as WM_HTTP_RESULT (wParam error, lParam the channel), interim
// records of a chunked reply as WM_HTTP_RESULT with wParam -1 and a WHttpResult payload, and byte
// counts as the progress message (wParam 1 Content-Length, wParam 2 bytes of the last read).
//
// All functions here are called on the UI thread (the application's main thread); the messages
// arrive there too. A message is delivered only while the request that sent it is the channel's
// current one: after WHttpClose or the next WHttpOpen nothing of the old request arrives.
//
// wParam of the final WM_HTTP_RESULT: 0, also when no response headers came (time-out, reset;
// status stays 0); ERROR_WINHTTP_NAME_NOT_RESOLVED, _CANNOT_CONNECT, _TIMEOUT or _SECURE_FAILURE
// (certificate chain or host name rejected) before the request went out, status 0;
// ERROR_WINHTTP_TIMEOUT or _CONNECTION_ERROR when the body stalls or breaks off, with the status
// and the bytes received so far; ERROR_NOT_ENOUGH_MEMORY when the reply buffer can't grow;
// ERROR_WRITE_FAULT when the stream file can't be written; ERROR_WINHTTP_REDIRECT_FAILED.

constexpr int kFormBodySize = 512;

// One interim record of a reply in record mode; the receiver owns it (Message::take<WHttpResult>).
struct WHttpResult {
    QByteArray data;  // the record's bytes, followed by a 0 byte like every QByteArray
    int length = 0;
    uint32_t status = 0;
};

struct WHttpWorker;

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

struct WHttpRequest {
    WHttpRequest();
    ~WHttpRequest();  // aborts a running request and waits for its worker
    WHttpRequest(const WHttpRequest&) = delete;
    WHttpRequest& operator=(const WHttpRequest&) = delete;

    // Set by the caller before each request.
    QPointer<QObject> notifyWindow;
    UINT resultMessage = WM_HTTP_RESULT;
    UINT progressMessage = 0;  // 0 = no progress messages
    char formBody[kFormBodySize] = {};
    int formLength = 0;  // 0 selects GET
    // When set, a 2xx reply body is written to this file as it arrives (under a temporary name in
    // the same folder, renamed when complete) instead of the reply buffer, so memory stays bounded.
    // Other statuses, and a failed or aborted transfer, leave nothing under this name. Cleared by
    // WHttpClose like the form body.
    QString streamFile;
    // When set, this request's path and query may be up to kLongQueryCapacity - 1 characters
    // instead of nameCapacity - 1: an upload the service takes only in the query. Cleared by
    // WHttpClose like the form body.
    bool longQuery = false;

    // Filled by WHttpOpen from the URL.
    int method = 0;  // 1 GET, 2 POST
    QString hostName;
    QString objectName;  // path and query, the request target
    QString extraInfo;   // the query
    int nameCapacity = 0;
    bool secure = false;
    uint16_t port = 0;

    // Written by the worker; read by the caller after the final WM_HTTP_RESULT.
    uint32_t status = 0;
    std::unique_ptr<char, FreeDeleter> replyBuffer;  // always followed by a 0 byte
    int32_t replyCapacity = 0;                       // not counting the 0 byte
    int32_t replyLength = 0;
    int64_t streamedBytes = 0;  // body bytes written to streamFile
    // Largest reply body kept in the buffer; a longer one (or one announced longer) fails with
    // ERROR_NOT_ENOUGH_MEMORY. 0: only the 32-bit length bounds it. Set by WHttpInit for the
    // main and map channels; WHttpInitChannel clears it.
    int32_t replyLimit = 0;

    // The engine's own.
    std::unique_ptr<WHttpWorker> worker;
    std::shared_ptr<WHttpRequest*> self;  // nulled on destruction; queued messages check it
    uint64_t generation = 0;              // bumped by every open and close
};

// Reply limit of the main and map channels: far above any service reply.
inline constexpr int32_t kServiceReplyLimit = 16 << 20;

// Request target limit of a longQuery request.
inline constexpr int kLongQueryCapacity = 1 << 20;

extern WHttpRequest HttpMain;
extern WHttpRequest HttpTransfer;
extern WHttpRequest HttpMap;

// Sets up the three channels; false when a reply buffer can't be allocated.
bool WHttpInit();
// Sets up one channel: buffers of the given capacities, result message WM_HTTP_RESULT.
bool WHttpInitChannel(WHttpRequest& channel, int nameCapacity, int32_t replyCapacity);
// Closes the channel and frees its reply buffer.
void WHttpFree(WHttpRequest& channel);

// Starts a request: 0 = started; ERROR_INVALID_PARAMETER (87) when the channel (or its set-up) or
// the URL is missing or the form length is outside the form body; ERROR_OPEN_FAILED (110) when the
// request or the worker can't be started; a URL error from CrackUrl. Nothing is posted unless 0.
uint32_t WHttpOpen(WHttpRequest* channel, const QString& url);

// Ends the request (aborting it when still running, waiting for its worker), clears the form body,
// form length and stream file. Status and reply stay until the next WHttpOpen.
void WHttpClose(WHttpRequest* channel);

// Time-out of each step of a request: setup.ini [service] http_timeout_ms, 20000 by default.
int HttpTimeoutMs();
