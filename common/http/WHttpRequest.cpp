/*
 * Runs HTTP requests on background threads and reports them to a window. WHttpOpen checks the URL,
 * sets up libcurl handles in a WHttpWorker and starts WHttpThread, whose callbacks fill the
 * channel's reply buffer, split off records or write a file. Progress, records and the end go
 * through relay to deliver on the UI thread, which drops messages of a superseded request by
 * comparing generations. A channel needs WHttpInitChannel before WHttpOpen, and opening again,
 * closing or destroying it joins the old worker first.
 */
#include "http/WHttpRequest.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "http/HttpHeaderLine.h"
#include "http/VerifiedTls.h"
#include "platform/WinMessage.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

WHttpRequest HttpMain;
WHttpRequest HttpTransfer;
WHttpRequest HttpMap;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutMs = 20000;
constexpr long kReadSize = 128 * 1024;
constexpr qsizetype kStreamChunk = 256 * 1024;
constexpr int64_t kMaxReply = INT32_MAX - 1;  // the length and its 0 byte fit 32 bits
constexpr const char* kUserAgent = "Tamsorin C win32";

// The channels share one library, and its global set-up must run once however many channels are
// initialised.
std::once_flag curlInitOnce;

void initLibrary() {
    std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct MultiCleanup {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct EasyCleanup {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Handles and state of one request. Everything below the thread is only touched by the worker
// thread, except abort and the multi handle's wake-up (guarded by handleMutex).
struct WHttpWorker {
    // Set before the thread starts, read-only afterwards.
    std::shared_ptr<WHttpRequest*> self;
    // Stays valid for the thread's whole life because the channel's destructor joins the thread
    // before the channel goes away.
    WHttpRequest* channel = nullptr;
    // The channel's generation when this request was opened. It travels with each message so that
    // deliver can recognise an outdated one.
    uint64_t generation = 0;
    QByteArray maskedUrl;
    TlsTrust trust{{}, "WHttpThread"};
    QString streamFile;
    int timeoutMs = kDefaultTimeoutMs;
    bool post = false;

    std::thread thread;
    // Set by stopWorker and polled by the main loop, onBody and onProgress, so a request stops
    // whether data is flowing or not.
    std::atomic<bool> abort{false};
    std::mutex handleMutex;
    // Declared so that the easy handle goes before the multi handle it may still be part of.
    std::unique_ptr<CURLM, MultiCleanup> multi;
    std::unique_ptr<CURL, EasyCleanup> easy;
    std::unique_ptr<curl_slist, SlistFree> headers;

    char curlError[CURL_ERROR_SIZE] = {};
    // Decides which time limit applies, libcurl's connect time-out or the idle limit of
    // WHttpThread, and how a failure is mapped to an error code.
    bool connected = false;
    bool headersDone = false;
    HttpHeaderState header;
    bool recordMode = false;
    // Size of a record whose size line has been read but whose bytes have not all arrived;
    // SplitRecordStep needs it again on the next piece.
    int64_t pendingRecord = 0;
    uint32_t error = 0;  // set by a callback that stops the transfer
    std::unique_ptr<QSaveFile> file;
    QByteArray stage;  // streamed bytes not yet written
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUpload = 0;

    ~WHttpWorker() { freeHandles(); }

    // Called at the end of the thread and again by the destructor, where it finds nothing left.
    // The lock keeps stopWorker from waking a multi handle while it is being freed. The easy
    // handle must leave the multi handle before either is cleaned up, and the header list goes
    // last because the easy handle refers to it.
    void freeHandles() {
        std::lock_guard<std::mutex> lock(handleMutex);
        if (multi && easy)
            curl_multi_remove_handle(multi.get(), easy.get());
        easy.reset();
        multi.reset();
        headers.reset();
    }

    // Adds a request header; on failure the list stays as it was (and stays owned).
    bool addHeader(const char* line) {
        curl_slist* grown = curl_slist_append(headers.get(), line);
        if (!grown)
            return false;
        (void)headers.release();
        // curl_slist_append returns the old head unless the list was empty. Without the release
        // above, reset would free the very list it is about to own.
        headers.reset(grown);
        return true;
    }
};

namespace {

enum class Kind { Progress, Record, Final };

// Runs on the UI thread. Only the channel's current request may reach its window.
void deliver(const std::shared_ptr<WHttpRequest*>& self, uint64_t generation, Kind kind,
             WPARAM wParam, LPARAM lParam, const std::shared_ptr<WHttpResult>& record) {
    // The channel's destructor sets this shared slot to null, so a message still queued after the
    // channel is gone finds null here instead of a dangling pointer.
    WHttpRequest* channel = *self;
    // Opening, closing and initialising all advance the generation. A request opened as generation
    // 5 and then closed leaves the channel at 6, so its queued messages stop here.
    if (!channel || channel->generation != generation)
        return;
    QObject* target = channel->notifyWindow.data();
    if (!target)
        return;
    switch (kind) {
        case Kind::Progress:
            if (channel->progressMessage)
                SendMessage(target, channel->progressMessage, wParam, lParam);
            break;
        case Kind::Record: {
            auto payload = std::make_unique<PayloadOf<WHttpResult>>(std::move(*record));
            // Taken before payload is moved into the call. The address stays valid because moving
            // a unique_ptr doesn't move the object it owns.
            const auto recordParam = reinterpret_cast<LPARAM>(&payload->value);
            // A wParam of -1 marks a record; the final message carries an error code or 0 there.
            SendMessage(target, channel->resultMessage, -1, recordParam, std::move(payload));
            break;
        }
        case Kind::Final:
            SendMessage(target, channel->resultMessage, wParam, reinterpret_cast<LPARAM>(channel));
            break;
    }
}

// Worker thread: hands a message to the UI thread, which delivers it if still wanted.
void relay(WHttpWorker* w, Kind kind, WPARAM wParam, LPARAM lParam,
           std::shared_ptr<WHttpResult> record = nullptr) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued, not blocking: stopWorker may be holding up the UI thread in join, and a worker
    // waiting for that thread would deadlock. Everything is captured by value because the worker
    // may be gone when the call runs.
    QMetaObject::invokeMethod(
        app,
        [self = w->self, generation = w->generation, kind, wParam, lParam, record] {
            deliver(self, generation, kind, wParam, lParam, record);
        },
        Qt::QueuedConnection);
}

// The final response's headers are complete: status, Content-Length, record mode, stream file.
bool onHeadersDone(WHttpWorker* w) {
    // Set before anything can fail, so onHeader treats later lines as trailers and WHttpThread
    // knows that a response arrived.
    w->headersDone = true;
    w->channel->status = static_cast<uint32_t>(w->header.responseCode);
    // Progress with wParam 1 announces the expected total, and wParam 2 the bytes of one step. An
    // unknown length sends no announcement.
    if (w->header.contentLength >= 0)
        relay(w, Kind::Progress, 1, static_cast<LPARAM>(w->header.contentLength));
    w->recordMode = w->header.chunked;
    // The body of a response outside 2xx goes to the reply buffer even if a file was asked for, so
    // an error page can be read there and never replaces the file.
    if (!w->streamFile.isEmpty() && w->header.responseCode >= 200 && w->header.responseCode < 300) {
        // QSaveFile writes to a temporary file and puts it in place on commit, so an existing file
        // survives a failed download.
        w->file = std::make_unique<QSaveFile>(w->streamFile);
        // The stage is flushed once it reaches 262144 bytes and a read adds up to 131072, so this
        // reserve lets it take a full read without growing.
        w->stage.reserve(kStreamChunk + kReadSize);
        if (!w->file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            Trace("WHttpThread", __LINE__, "Can't write %s: %s\n",
                  w->streamFile.toUtf8().constData(), w->file->errorString().toUtf8().constData());
            w->error = ERROR_WRITE_FAULT;
            w->file.reset();
            return false;
        }
    }
    return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<WHttpWorker*>(user);
    const size_t length = size * count;
    w->lastActivity = Clock::now();
    if (w->headersDone)
        return length;  // trailer fields after a chunked body change nothing
    // Returning a count other than length makes libcurl end the transfer; the reason is then found
    // in w->error.
    if (TakeHeaderLine(w->header, data, length))
        return onHeadersDone(w) ? length : 0;
    return length;
}

// Writes what the stream buffer holds and reports it as one read.
bool flushStream(WHttpWorker* w) {
    if (w->stage.isEmpty())
        return true;
    const qint64 n = w->stage.size();
    // A short write counts as a failure, since the missing bytes would leave a gap in the file.
    if (w->file->write(w->stage.constData(), n) != n) {
        Trace("WHttpThread", __LINE__, "Can't write %s: %s\n", w->streamFile.toUtf8().constData(),
              w->file->errorString().toUtf8().constData());
        w->error = ERROR_WRITE_FAULT;
        return false;
    }
    w->stage.resize(0);  // keeps the reserved buffer
    w->channel->streamedBytes += n;
    relay(w, Kind::Progress, 2, static_cast<LPARAM>(n));
    return true;
}

// The library hands over one TLS record at a time; gathering them keeps the UI thread from
// waking for every 16 KiB of a large download.
size_t writeToFile(WHttpWorker* w, const char* data, size_t length) {
    try {
        w->stage.append(data, static_cast<qsizetype>(length));
    } catch (const std::bad_alloc&) {
        Trace("WHttpThread", __LINE__, "DATA_BUF alloc failed. Size(%lld)\n",
              static_cast<long long>(w->stage.size() + length));
        w->error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    // Whatever remains below the chunk size at the end is written by WHttpThread before it commits
    // the file.
    if (w->stage.size() >= kStreamChunk && !flushStream(w))
        return 0;
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<WHttpWorker*>(user);
    const size_t length = size * count;
    // Accepting none of the bytes ends the transfer at this piece instead of at the next turn of
    // the main loop.
    if (w->abort.load(std::memory_order_relaxed))
        return 0;
    w->lastActivity = Clock::now();
    if (w->file)
        return writeToFile(w, data, length);

    WHttpRequest* ch = w->channel;
    // Added in 64 bits because two 32-bit lengths could overflow before the limit is checked.
    const int64_t needed = static_cast<int64_t>(ch->replyLength) + static_cast<int64_t>(length);
    // A server's word (a length it announces, or bytes that keep coming) never makes the buffer
    // grow past the channel's limit.
    const int64_t limit =
        ch->replyLimit > 0 ? std::min<int64_t>(ch->replyLimit, kMaxReply) : kMaxReply;
    // The announced length is checked as well, so with a limit of 1000 and a Content-Length of
    // 5000 the first piece is refused before any of the body is stored.
    if (needed > limit || w->header.contentLength > limit) {
        Trace("WHttpThread", __LINE__, "Reply of %s over %lld bytes; refused\n",
              w->maskedUrl.constData(), static_cast<long long>(limit));
        w->error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    if (needed > ch->replyCapacity) {
        // Grow by at least half again: growing by each read alone copies the whole reply on
        // every read once the allocator can't extend the block in place. Falls back to the exact
        // size when the larger block can't be had.
        const int64_t old = ch->replyCapacity;
        const int64_t exact = old + static_cast<int64_t>(length);
        // With a capacity of 65536 and a piece of 16384, exact is 81920 and half again is 98304,
        // so the block grows to 98304.
        int64_t capacity = std::min<int64_t>(std::max<int64_t>(exact, old + old / 2), kMaxReply);
        char* grown = nullptr;
        if (exact <= kMaxReply) {
            // The extra byte holds the terminating 0. If realloc fails, the old block is untouched
            // and still owned by replyBuffer, so the reply received so far survives.
            grown = static_cast<char*>(std::realloc(ch->replyBuffer.get(), capacity + 1));
            if (!grown && capacity > exact) {
                capacity = exact;
                grown = static_cast<char*>(std::realloc(ch->replyBuffer.get(), capacity + 1));
            }
        }
        if (!grown) {
            Trace("WHttpThread", __LINE__, "DATA_BUF alloc failed. Size(%lld)\n",
                  static_cast<long long>(exact + 1));
            w->error = ERROR_NOT_ENOUGH_MEMORY;
            return 0;
        }
        (void)ch->replyBuffer.release();
        // realloc has already freed or reused the old block, so the old pointer was released above
        // rather than deleted.
        ch->replyBuffer.reset(grown);
        ch->replyCapacity = static_cast<int32_t>(capacity);
    }
    char* reply = ch->replyBuffer.get();
    std::memcpy(reply + ch->replyLength, data, length);
    ch->replyLength += static_cast<int32_t>(length);
    reply[ch->replyLength] = '\0';
    // Reported before a record is split off, so the count covers the bytes as received, size lines
    // included.
    relay(w, Kind::Progress, 2, static_cast<LPARAM>(length));

    if (w->recordMode) {
        try {
            QByteArray bytes;
            // One step per piece: if a piece completes two records, the second stays at the front
            // of the reply for a later piece or the final message.
            if (SplitRecordStep(reply, ch->replyLength, w->pendingRecord, bytes)) {
                auto record = std::make_shared<WHttpResult>();
                record->length = static_cast<int>(bytes.size());
                record->data = std::move(bytes);
                record->status = static_cast<uint32_t>(w->header.responseCode);
                relay(w, Kind::Record, -1, 0, std::move(record));
            }
        } catch (const std::bad_alloc&) {
            // The record is dropped; the reply goes on.
            Trace("WHttpRes", __LINE__, "pRes alloc failed data length : %lld\n",
                  static_cast<long long>(w->pendingRecord));
            const int64_t consumed = w->pendingRecord + 2;
            // Drops the record together with its closing two bytes, so the next step starts at a
            // size line. If memory ran out after the split had finished, pendingRecord is already
            // 0 and there is nothing to move.
            if (w->pendingRecord > 0 && ch->replyLength >= consumed) {
                std::memmove(reply, reply + consumed, ch->replyLength - consumed);
                ch->replyLength -= static_cast<int32_t>(consumed);
                reply[ch->replyLength] = '\0';
            }
            w->pendingRecord = 0;
        }
    }
    return length;
}

// libcurl calls this even while no data moves, which lets an abort take effect on a silent
// connection. Received data marks its activity in onHeader and onBody; sent data is noticed here
// through the growing upload count. A nonzero result ends the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* w = static_cast<WHttpWorker*>(user);
    if (uploaded != w->lastUpload) {
        w->lastUpload = uploaded;
        w->lastActivity = Clock::now();
    }
    return w->abort.load(std::memory_order_relaxed) ? 1 : 0;
}

// Used for failures before the connection stands. The various TLS and certificate errors become
// one code, and anything not listed counts as a connection error.
uint32_t connectError(CURLcode result) {
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return ERROR_WINHTTP_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_WINHTTP_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_WINHTTP_TIMEOUT;
        case CURLE_OUT_OF_MEMORY:
            return ERROR_NOT_ENOUGH_MEMORY;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return ERROR_WINHTTP_SECURE_FAILURE;
        default:
            return ERROR_WINHTTP_CONNECTION_ERROR;
    }
}

void noteConnected(WHttpWorker* w) {
    curl_off_t at = 0;
    // For https the connection counts once the TLS handshake is done, so the handshake still falls
    // under the connect time-out. The time read is 0 until that point is reached.
    const CURLINFO what = w->channel->secure ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T;
    if (curl_easy_getinfo(w->easy.get(), what, &at) == CURLE_OK && at > 0) {
        w->connected = true;
        // Starts the idle clock now, so time spent on connecting isn't charged to the wait for the
        // response.
        w->lastActivity = Clock::now();
    }
}

// Drives the transfer until it ends, is aborted or stays idle too long, then turns the outcome
// into an error code, completes or drops the file, frees the handles and posts the final message.
// That message is posted after an abort too; deliver discards it if the generation has moved on.
void WHttpThread(WHttpWorker* w) {
    WHttpRequest* ch = w->channel;
    // Can stay CURLE_OK when the loop ends through an abort or the idle limit, so those two cases
    // have flags of their own that are tested first.
    CURLcode result = CURLE_OK;
    bool idleTimeout = false;
    if (curl_multi_add_handle(w->multi.get(), w->easy.get()) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
    } else {
        const auto timeout = std::chrono::milliseconds(w->timeoutMs);
        int running = 1;
        while (!w->abort.load()) {
            if (curl_multi_perform(w->multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            // Asked before the test of running, so a transfer that ends within a single perform
            // call still counts as connected when its error is mapped.
            if (!w->connected)
                noteConnected(w);
            if (!running)
                break;
            // Before the connection stands the library's connect time-out applies; after it,
            // each send and receive step gets the same time without bytes moving.
            int waitMs = 1000;
            if (w->connected) {
                const auto idle = Clock::now() - w->lastActivity;
                if (idle >= timeout) {
                    idleTimeout = true;
                    break;
                }
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(timeout - idle).count();
                // Sleeps no longer than the idle time left: with a limit of 20000 ms and 19400 ms
                // gone, 600 ms. The lower bound of 1 keeps the loop from spinning when less than a
                // millisecond remains.
                waitMs = static_cast<int>(std::clamp<long long>(left, 1, 1000));
            }
            // This wait can be ended early by the curl_multi_wakeup in stopWorker, so an abort
            // doesn't have to sit out waitMs.
            curl_multi_poll(w->multi.get(), nullptr, 0, waitMs, nullptr);
        }
        int queued = 0;
        // The transfer's own result comes through this queue; the return value of
        // curl_multi_perform speaks for the multi handle alone.
        while (CURLMsg* m = curl_multi_info_read(w->multi.get(), &queued)) {
            if (m->msg == CURLMSG_DONE)
                result = m->data.result;
        }
    }
    // Read once, so that the branches below agree even if stopWorker sets the flag in the
    // meantime.
    const bool aborted = w->abort.load();
    if (!w->connected)
        noteConnected(w);

    uint32_t error = 0;
    const char* where = nullptr;
    if (aborted) {
        error = ERROR_WINHTTP_OPERATION_CANCELLED;
    } else if (idleTimeout) {
        // A stall after the headers is a receive time-out. Before them error stays 0, and the
        // receiver recognises the missing response by the status of 0 that WHttpOpen set.
        if (w->headersDone) {
            error = ERROR_WINHTTP_TIMEOUT;
            where = "WinHttpReadData";
        } else {
            Trace("WHttpThread", __LINE__, "No response from %s within %d ms\n",
                  w->maskedUrl.constData(), w->timeoutMs);
        }
    } else if (result != CURLE_OK) {
        // Comes first because libcurl reports a callback's refusal as a general write error, while
        // w->error holds the actual cause.
        if (w->error) {
            error = w->error;
        } else if (result == CURLE_TOO_MANY_REDIRECTS || result == CURLE_UNSUPPORTED_PROTOCOL) {
            // Reached after more than 10 redirects, or when one leads to a protocol that isn't
            // allowed, such as from https to http.
            error = ERROR_WINHTTP_REDIRECT_FAILED;
            where = "WinHttpReceiveResponse";
        } else if (!w->connected) {
            error = connectError(result);
            where = "WinHttpSendRequest";
        } else if (!w->headersDone) {
            // No response headers: the receiver sees status 0 with no error, as for a time-out.
            Trace("WHttpThread", __LINE__, "No response from %s: %s\n", w->maskedUrl.constData(),
                  MaskSecrets(QByteArray(w->curlError)).constData());
        } else {
            error = result == CURLE_OPERATION_TIMEDOUT ? ERROR_WINHTTP_TIMEOUT
                                                       : ERROR_WINHTTP_CONNECTION_ERROR;
            where = "WinHttpReadData";
        }
    } else if (!w->headersDone) {
        // The transfer succeeded without TakeHeaderLine having seen the end of a final response,
        // so the status is asked from libcurl.
        long code = 0;
        curl_easy_getinfo(w->easy.get(), CURLINFO_RESPONSE_CODE, &code);
        ch->status = static_cast<uint32_t>(code);
    }
    // where stays null for a cancelled request and for failures that have been traced already,
    // which avoids a second entry.
    if (where) {
        LogError(false, error, where);
        Trace("WHttpThread", __LINE__, "%s %s: %s\n", w->post ? "POST" : "GET",
              w->maskedUrl.constData(),
              w->curlError[0] ? MaskSecrets(QByteArray(w->curlError)).constData() : "no detail");
    }

    if (w->file) {
        // The rest of the stage must be written before commit, and both must succeed; otherwise
        // the temporary file is dropped and the target stays as it was.
        if (error == 0 && result == CURLE_OK && !aborted && !idleTimeout) {
            if (!flushStream(w)) {
                error = ERROR_WRITE_FAULT;
                w->file->cancelWriting();
            } else if (!w->file->commit()) {
                Trace("WHttpThread", __LINE__, "Can't complete %s: %s\n",
                      w->streamFile.toUtf8().constData(),
                      w->file->errorString().toUtf8().constData());
                error = ERROR_WRITE_FAULT;
            }
        } else {
            w->file->cancelWriting();
        }
        w->file.reset();  // removes the temporary file unless committed
    }
    // Done before the final message is queued, so the connection is closed by the time the
    // receiver reacts, and after the last use of the easy handle above.
    w->freeHandles();
    relay(w, Kind::Final, static_cast<WPARAM>(error), 0);
}

// Ends the channel's worker, aborting the request if it still runs.
void stopWorker(WHttpRequest& ch) {
    if (!ch.worker)
        return;
    WHttpWorker* w = ch.worker.get();
    {
        // freeHandles takes the same lock, so multi is either alive during the wake-up or already
        // null.
        std::lock_guard<std::mutex> lock(w->handleMutex);
        // Set before the wake-up, so the loop finds it true when it comes out of the poll.
        w->abort.store(true);
        if (w->multi)
            curl_multi_wakeup(w->multi.get());
    }
    // Joined with the lock released: the worker needs handleMutex in freeHandles, and holding it
    // here would deadlock.
    if (w->thread.joinable())
        w->thread.join();
    ch.worker.reset();
}

}  // namespace

// The slot that queued messages hold on to; it can outlive the channel, while the pointer inside
// is cleared on destruction.
WHttpRequest::WHttpRequest() : self(std::make_shared<WHttpRequest*>(this)) {}

WHttpRequest::~WHttpRequest() {
    // The worker uses the channel directly, so it must have ended before anything else is torn
    // down; the slot is cleared afterwards for messages still in the queue.
    stopWorker(*this);
    *self = nullptr;
}

int HttpTimeoutMs() {
    const int value = ReadProfileInt(QStringLiteral("service"), QStringLiteral("http_timeout_ms"),
                                     kDefaultTimeoutMs, App().settingsPath);
    // A setting of zero or below falls back to 20000 ms, so a request can't run without a time
    // limit on silence.
    return value > 0 ? value : kDefaultTimeoutMs;
}

bool WHttpInitChannel(WHttpRequest& channel, int nameCapacity, int32_t replyCapacity) {
    initLibrary();
    // The old worker may still be writing to the reply buffer, so it ends before that buffer is
    // replaced.
    stopWorker(channel);
    ++channel.generation;
    channel.notifyWindow = nullptr;
    channel.resultMessage = WM_HTTP_RESULT;
    channel.progressMessage = 0;
    std::memset(channel.formBody, 0, sizeof channel.formBody);
    channel.formLength = 0;
    channel.streamFile.clear();
    channel.longQuery = false;
    channel.method = 0;
    channel.hostName.clear();
    channel.objectName.clear();
    channel.extraInfo.clear();
    channel.nameCapacity = nameCapacity;
    channel.secure = false;
    channel.port = 0;
    channel.status = 0;
    channel.replyLength = 0;
    channel.streamedBytes = 0;
    // Zero until the allocation below succeeds, so a failed call leaves no buffer and no capacity,
    // and WHttpOpen then refuses the channel.
    channel.replyCapacity = 0;
    // Zero means no limit of the channel's own; onBody then stops at kMaxReply.
    channel.replyLimit = 0;
    channel.replyBuffer.reset(
        static_cast<char*>(std::malloc(static_cast<size_t>(replyCapacity) + 1)));
    if (!channel.replyBuffer) {
        Trace("WHttpInit", __LINE__, "DATA_BUF alloc failed. Size(%d)\n", replyCapacity + 1);
        return false;
    }
    channel.replyBuffer.get()[0] = '\0';
    channel.replyCapacity = replyCapacity;
    return true;
}

bool WHttpInit() {
    if (!WHttpInitChannel(HttpMain, 4096, 65536) ||
        !WHttpInitChannel(HttpTransfer, 4096, 134217728) || !WHttpInitChannel(HttpMap, 260, 65536))
        return false;
    // Service replies are small; the transfer channel streams its large ones to files.
    HttpMain.replyLimit = kServiceReplyLimit;
    // Has to follow WHttpInitChannel, which sets replyLimit back to 0.
    HttpMap.replyLimit = kServiceReplyLimit;
    return true;
}

// Closing first joins the worker, which could otherwise write to the freed buffer. WHttpOpen
// refuses the channel until WHttpInitChannel has given it a new one.
void WHttpFree(WHttpRequest& channel) {
    WHttpClose(&channel);
    channel.replyBuffer.reset();
    channel.replyCapacity = 0;
    channel.replyLength = 0;
}

// A result of 0 means that the request runs and will post a final message; any other result means
// no request was started and no message follows. A call refused for its parameters leaves a
// running request alone, since that check comes before stopWorker.
uint32_t WHttpOpen(WHttpRequest* channel, const QString& url) {
    if (!channel || url.isEmpty() || !channel->replyBuffer || channel->formLength < 0 ||
        channel->formLength > kFormBodySize)
        return ERROR_INVALID_PARAMETER;
    WHttpRequest& ch = *channel;
    // A request the caller never closed ends here, so its worker can't write into this one.
    stopWorker(ch);
    ++ch.generation;

    CrackedUrl parts;
    if (const uint32_t rc =
            CrackUrl(url, ch.longQuery ? kLongQueryCapacity : ch.nameCapacity, parts)) {
        LogError(rc == ERROR_INSUFFICIENT_BUFFER, rc, "WinHttpCrackUrl");
        Trace("WHttpOpen", __LINE__, "Refused URL %s\n", MaskSecrets(url).toUtf8().constData());
        return rc;
    }
    ch.secure = parts.secure;
    ch.hostName = parts.hostName;
    ch.port = parts.port;
    ch.objectName = parts.objectName;
    ch.extraInfo = parts.extraInfo;
    // The form length chooses the method: 2 is a POST with the form body, 1 a GET.
    ch.method = ch.formLength ? 2 : 1;
    ch.status = 0;
    // The buffer and its capacity are kept, so a channel that has grown once doesn't have to grow
    // again for the next reply.
    ch.replyLength = 0;
    ch.replyBuffer.get()[0] = '\0';
    ch.streamedBytes = 0;

    auto w = std::make_unique<WHttpWorker>();
    w->self = ch.self;
    w->channel = &ch;
    w->generation = ch.generation;
    // Read for each request, so a changed setting takes effect at the next open.
    w->timeoutMs = HttpTimeoutMs();
    w->trust.caFile = ReadProfileString(QStringLiteral("service"), QStringLiteral("ca_file"),
                                        QString(), App().settingsPath)
                          .toLocal8Bit()
                          .toStdString();
    w->streamFile = ch.streamFile;
    w->post = ch.method == 2;
    w->maskedUrl = MaskSecrets(url).toUtf8();
    w->multi.reset(curl_multi_init());
    w->easy.reset(curl_easy_init());
    if (!w->multi || !w->easy) {
        LogError(true, ERROR_NOT_ENOUGH_MEMORY, "InternetOpen");
        return ERROR_OPEN_FAILED;
    }

    // CrackUrl removed the brackets of an IPv6 host. They are needed again because a port is
    // appended: "::1" becomes "[::1]" before ":80" follows.
    const QString host = ch.hostName.contains(u':') ? u'[' + ch.hostName + u']' : ch.hostName;
    const QByteArray target =
        (ch.secure ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) + host.toUtf8() +
        ':' + QByteArray::number(ch.port) + EncodeRequestTarget(ch.objectName);
    CURL* e = w->easy.get();
    curl_easy_setopt(e, CURLOPT_URL, target.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from collapsing "/./" and "/../", so the path is requested as it was given.
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its time-outs, which don't work reliably with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Limits the connection phase alone. Later the idle check in WHttpThread takes over, so a long
    // download may run as long as bytes keep moving.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(w->timeoutMs));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReadSize);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, w->curlError);
    // Redirects are followed as the platform's client does, never from https down to http.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, ch.secure ? "https" : "http,https");
    // Chain and host name are always checked.
    UseVerifiedTls(e, w->trust);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    // The callbacks get the worker's plain address. It stays the same when the unique_ptr is moved
    // into ch.worker, because the object itself doesn't move.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, w.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, w.get());
    // Progress calls are off by default, and without them onProgress would see neither uploads nor
    // an abort.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, w.get());

    // Always fetched from the server; no accepted types, no 100-continue round trip.
    bool headersMade = w->addHeader("Accept:") && w->addHeader("Expect:") &&
                       w->addHeader("Pragma: no-cache") && w->addHeader("Cache-Control: no-cache");
    if (w->post) {
        headersMade =
            headersMade && w->addHeader("Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // Set before the body, because CURLOPT_COPYPOSTFIELDS copies this many bytes at once;
        // without it the body would end at its first 0 byte.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(ch.formLength));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, ch.formBody);
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    if (!headersMade) {
        LogError(true, ERROR_NOT_ENOUGH_MEMORY, "WinHttpAddRequestHeaders");
        return ERROR_OPEN_FAILED;
    }
    // libcurl keeps the pointer and not a copy, so the worker owns the list until the easy handle
    // is gone.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, w->headers.get());

    try {
        // Started last, when everything the thread reads has been set. It works with the plain
        // pointer, so it doesn't matter that ch.worker is assigned afterwards.
        w->thread = std::thread(WHttpThread, w.get());
    } catch (const std::system_error&) {
        Trace("WHttpOpen", __LINE__, "_beginthreadex failed\n");
        return ERROR_OPEN_FAILED;
    }
    ch.worker = std::move(w);
    return 0;
}

// Ends the request and, by advancing the generation, also silences messages already queued. The
// form data is overwritten and the per-request settings cleared, while the status and the reply
// stay readable until the next open.
void WHttpClose(WHttpRequest* channel) {
    if (!channel)
        return;
    stopWorker(*channel);
    ++channel->generation;
    std::memset(channel->formBody, 0, sizeof channel->formBody);
    channel->formLength = 0;
    channel->streamFile.clear();
    channel->longQuery = false;
}
