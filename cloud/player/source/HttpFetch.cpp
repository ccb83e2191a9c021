/*
 * Downloads a recording over https into a temporary file on a worker thread while a demuxer reads
 * that same file through FFmpeg callbacks. Start prepares the file, the reader and the thread; Run
 * drives curl, whose body callback hands chunks to Append, and Finish records the outcome. The two
 * sides meet in received_, announced_, finished_ and error_ under mutex_: bytes are counted there
 * only once they are in the file, and arrived_ wakes the reads waiting for them. Abort stops both
 * sides, and the destructor calls it before joining the thread and removing the file.
 */
#include "HttpFetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "StreamSource.h"
#include "http/VerifiedTls.h"
#include "settings/Settings.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

constexpr const char* kTraceFunction = "CDispWnd::AvConnect";
constexpr int kIoBufferSize = 64 * 1024;
// Bounds the connection phase only. A download under way is limited by the stall rule below, so a
// long recording may take as long as it needs.
constexpr long kConnectTimeoutMs = 20000;
// A download that moves less than one byte a second for this long has stalled.
constexpr long kStallSeconds = 30;

// Shared by all fetches in the process, since curl's global set-up must not run twice at the same
// time.
std::once_flag curlInitOnce;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// Gives the demuxer the codes FFmpeg's own http reader would use. Statuses not listed fall by
// range: 503 becomes the server error, while 429, and also an unexpected 204, become the "other
// 4xx" error.
int StatusError(long status) {
    switch (status) {
        case 400:
            return AVERROR_HTTP_BAD_REQUEST;
        case 401:
            return AVERROR_HTTP_UNAUTHORIZED;
        case 403:
            return AVERROR_HTTP_FORBIDDEN;
        case 404:
            return AVERROR_HTTP_NOT_FOUND;
        default:
            return status >= 500 ? AVERROR_HTTP_SERVER_ERROR : AVERROR_HTTP_OTHER_4XX;
    }
}

}  // namespace

// The curl side of one download. Only touched by the download thread.
struct HttpFetch::Transfer {
    HttpFetch* owner = nullptr;
    CURL* easy = nullptr;
    TlsTrust trust{{}, kTraceFunction};
    std::string masked;
    char curlError[CURL_ERROR_SIZE] = {};
    bool statusChecked = false;
    long status = 0;
    int error = 0;  // set by a callback that stopped the transfer

    // The final response's status, once the body starts (redirects are behind us by then).
    bool CheckStatus() {
        // The first verdict stands for the whole transfer: later chunks pass while error is 0 and
        // are refused once it is set.
        if (statusChecked)
            return error == 0;
        statusChecked = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 && status != 206) {
            Trace(kTraceFunction, __LINE__, "http status %ld %s\n", status, masked.c_str());
            error = StatusError(status);
            return false;
        }
        // Curl gives -1 when the server sent no length; announced_ then keeps its own -1 for
        // "unknown".
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0)
            owner->Announce(length);
        return true;
    }
};

namespace {

// Taking fewer bytes than offered makes curl stop with a write error. The real cause is left in
// abort_ or t->error, which Run looks at before curl's result.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpFetch::Transfer*>(user);
    if (t->owner->aborted() || !t->CheckStatus())
        return 0;
    const size_t length = size * count;
    if (!t->owner->Append(data, length)) {
        t->error = AVERROR(EIO);
        return 0;
    }
    return length;
}

// A non-zero return ends the transfer. Curl also calls this when no body data flows, so an abort
// is noticed while connecting or waiting for the server.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<HttpFetch::Transfer*>(user)->owner->aborted() ? 1 : 0;
}

}  // namespace

// The buffer is freed through the context because FFmpeg may have replaced the one given to it in
// Start; avio_context_free releases only the context itself.
void HttpFetch::IoDeleter::operator()(AVIOContext* io) const {
    if (io)
        av_freep(&io->buffer);
    avio_context_free(&io);
}

HttpFetch::HttpFetch() = default;

// The join must come before the close: until Run returns, the download thread may still write to
// fd_. This also cleans up after a Start that failed halfway, which leaves its file and descriptor
// in place.
HttpFetch::~HttpFetch() {
    Abort();
    if (thread_.joinable())
        thread_.join();
    io_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

// Plain http passes here too, although Start turns it away with AVERROR(EPROTONOSUPPORT).
bool HttpFetch::IsHttpAddress(const std::string& address) {
    return StartsWithNoCase(address, "http://") || IsHttpsAddress(address);
}

bool HttpFetch::IsHttpsAddress(const std::string& address) {
    return StartsWithNoCase(address, "https://");
}

int HttpFetch::Start(const std::string& address, const std::string& caFile,
                     const std::filesystem::path& tempDir) {
    const std::string masked = MaskSourceAddress(address);
    if (!IsHttpsAddress(address)) {
        Trace(kTraceFunction, __LINE__, "only https addresses are played %s\n", masked.c_str());
        return AVERROR(EPROTONOSUPPORT);
    }
    std::error_code ec;
    const std::filesystem::path dir =
        tempDir.empty() ? std::filesystem::temp_directory_path(ec) : tempDir;
    std::filesystem::create_directories(dir, ec);
    // The X's are replaced in place, so name holds the real path afterwards. The 4 passed below is
    // the length of the ".mp4" suffix that has to stay as it is.
    std::string name = (dir / "tamsorin-rec-XXXXXX.mp4").string();
    // mkstemps creates the file with mode 0600 under a name nobody else holds.
    fd_ = mkstemps(name.data(), 4);
    if (fd_ < 0) {
        Trace(kTraceFunction, __LINE__, "can't create a temporary file in %s (%s)\n",
              dir.string().c_str(), std::strerror(errno));
        return AVERROR(errno ? errno : EIO);
    }
    // Set only once the file exists, so the destructor never removes a file this object didn't
    // create.
    path_ = name;

    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return AVERROR(ENOMEM);
    // On success the context takes over the buffer; on failure it is still ours and is freed
    // below. The 0 makes the context read-only.
    io_.reset(avio_alloc_context(buffer, kIoBufferSize, 0, this, &HttpFetch::ReadPacket, nullptr,
                                 &HttpFetch::Seek));
    if (!io_) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    io_->seekable = AVIO_SEEKABLE_NORMAL;

    std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    try {
        // The strings are captured by value because the thread can outlive the caller's arguments.
        thread_ = std::thread([this, address, caFile] { Run(address, caFile); });
    } catch (const std::system_error&) {
        Trace(kTraceFunction, __LINE__, "can't start the download %s\n", masked.c_str());
        return AVERROR(EAGAIN);
    }
    return 0;
}

// The flag is set before the lock is taken: a reader that has just found it false is then already
// waiting when notify_all comes, and a Run that has not yet stored wake_ sees the flag before its
// first poll.
void HttpFetch::Abort() {
    abort_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (wake_)
        curl_multi_wakeup(static_cast<CURLM*>(wake_));
    arrived_.notify_all();
}

void HttpFetch::Run(std::string address, std::string caFile) {
    Transfer t;
    t.owner = this;
    t.trust.caFile = std::move(caFile);
    t.masked = MaskSourceAddress(address);
    CURLM* multi = curl_multi_init();
    t.easy = curl_easy_init();
    if (!multi || !t.easy) {
        if (t.easy)
            curl_easy_cleanup(t.easy);
        if (multi)
            curl_multi_cleanup(multi);
        Finish(AVERROR(ENOMEM));
        return;
    }
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are held to https as well, so a server can't move the download to an unencrypted
    // address.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.curlError);
    UseVerifiedTls(e, t.trust);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
    } else {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_ = multi;
        }
        int running = 1;
        // The multi interface is used for a single transfer because its poll can be woken from
        // another thread.
        while (!aborted()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (!running)
                break;
            // Abort wakes the poll at once; the time-out only bounds a missed wake-up.
            curl_multi_poll(multi, nullptr, 0, 500, nullptr);
        }
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
            if (m->msg == CURLMSG_DONE)
                result = m->data.result;
        }
        // Clearing wake_ under the lock keeps Abort from waking a multi handle that is about to be
        // destroyed below.
        std::lock_guard<std::mutex> lock(mutex_);
        wake_ = nullptr;
        curl_multi_remove_handle(multi, e);
    }

    // The order matters: an abort or a refusing callback also shows up as a curl error, so the
    // more exact cause is tested first.
    int error = 0;
    if (aborted()) {
        error = AVERROR_EXIT;
    } else if (t.error) {
        error = t.error;
    } else if (result != CURLE_OK) {
        Trace(kTraceFunction, __LINE__, "download failed (%s) %s\n",
              t.curlError[0] ? t.curlError : curl_easy_strerror(result), t.masked.c_str());
        error = AVERROR(EIO);
    } else if (!t.CheckStatus()) {
        error = t.error;  // an empty body with a refusal status
    }
    curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
    Finish(error);
}

// Only the download thread changes received_, so the offset stays valid while the file is written
// without the lock. With 1000 bytes received and a chunk of 500, a first write of 300 is followed
// by 200 at offset 1300, and received_ then becomes 1500. If a write fails, received_ stays at
// 1000 and readers never see the partial chunk.
bool HttpFetch::Append(const char* data, size_t size) {
    int64_t at;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        at = received_;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, at + int64_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Trace(kTraceFunction, __LINE__, "can't write %s (%s)\n", path_.string().c_str(),
                  std::strerror(errno));
            return false;
        }
        done += size_t(n);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    received_ += int64_t(size);
    arrived_.notify_all();
    return true;
}

void HttpFetch::Announce(int64_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    announced_ = size;
}

// Both fields change under one lock, so a woken reader that sees the end also sees its reason.
void HttpFetch::Finish(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    error_ = error;
    arrived_.notify_all();
}

// The end of the download also ends the wait: if it stops at 800 bytes, a wait for 1000 returns
// false.
bool HttpFetch::WaitFor(int64_t end) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] { return received_ >= end || finished_ || aborted(); });
    return received_ >= end;
}

int64_t HttpFetch::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int64_t HttpFetch::announcedSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return announced_;
}

int HttpFetch::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool HttpFetch::finished() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

AVIOContext* HttpFetch::io() {
    return io_.get();
}

// Waits for at least one byte past the position, not for the full size: at position 1000 with 1300
// received, a 64 KiB request returns 300 bytes. Bytes that arrived before a failure are still
// delivered, and the error comes only when the position reaches their end. An abort wins even when
// data is there.
int HttpFetch::ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<HttpFetch*>(opaque);
    if (size <= 0)
        return 0;
    const int64_t pos = self->ioPos_;
    int64_t have;
    {
        std::unique_lock<std::mutex> lock(self->mutex_);
        self->arrived_.wait(
            lock, [&] { return self->received_ > pos || self->finished_ || self->aborted(); });
        if (self->aborted())
            return AVERROR_EXIT;
        have = self->received_;
        if (have <= pos) {
            if (self->error_ != 0)
                return self->error_ == AVERROR_EXIT ? AVERROR_EXIT : self->error_;
            return AVERROR_EOF;
        }
    }
    // The read needs no lock, as bytes below received_ are not written again.
    const size_t want = size_t(std::min<int64_t>(size, have - pos));
    ssize_t n;
    do {
        n = ::pread(self->fd_, buf, want, pos);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return AVERROR(errno);
    if (n == 0)
        return AVERROR_EOF;
    self->ioPos_ = pos + n;
    return int(n);
}

// Moves only ioPos_; pread and pwrite carry their own offsets, so reader and writer can share one
// descriptor.
int64_t HttpFetch::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<HttpFetch*>(opaque);
    // FFmpeg may add this flag to any whence value, and the switch would then match none of its
    // cases.
    whence &= ~AVSEEK_FORCE;
    int64_t size;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // The announced size counts even before the bytes are here; without one, the size is known
        // only after the download ends.
        size = self->announced_ >= 0 ? self->announced_ : (self->finished_ ? self->received_ : -1);
    }
    switch (whence) {
        case AVSEEK_SIZE:
            return size >= 0 ? size : AVERROR(ENOSYS);
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += self->ioPos_;
            break;
        case SEEK_END:
            if (size < 0)
                return AVERROR(ENOSYS);
            // With 5000 bytes announced, an offset of -100 gives 4900, and the next read waits
            // until more than 4900 bytes have arrived.
            offset += size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    // A position past what has arrived is fine: the next read waits for it.
    self->ioPos_ = offset;
    return offset;
}
