#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVIOContext;

// A recording at an https address, streamed once into a temporary file while it plays. The
// demuxer reads that growing file through an AVIOContext whose reads wait (interruptibly) until
// the bytes they need have arrived, so indexing, seeking and stepping never ask the service for
// byte ranges. Only https is accepted, always verified against the system roots plus caFile.
//
// Thread rule: Start and Stop on one thread (the player's reader); the AVIOContext is used by the
// reader; Abort may come from any thread. The download runs on a thread of its own.
class HttpFetch {
public:
    HttpFetch();
    ~HttpFetch();  // aborts, joins and removes the temporary file
    HttpFetch(const HttpFetch&) = delete;
    HttpFetch& operator=(const HttpFetch&) = delete;

    // Checks the address, creates the temporary file (mode 0600, unique name in tempDir) and
    // starts the download. 0, or a negative AVERROR (traced under traceFunction).
    int Start(const std::string& address, const std::string& caFile,
              const std::filesystem::path& tempDir);
    // Breaks off the download and every waiting read at once. Any thread.
    void Abort();

    // A reader for the demuxer over the temporary file; owned by this object, valid until the
    // destructor. Null before Start succeeded.
    AVIOContext* io();
    // Where the bytes go; the player reads packet data from it by position.
    const std::filesystem::path& path() const { return path_; }

    // Waits until the byte range [0, end) is on disk or the download ended. true when it is.
    bool WaitFor(int64_t end);
    int64_t received() const;
    // The size the server announced (-1 unknown).
    int64_t announcedSize() const;
    // 0 while running or after a full download; a negative AVERROR when it failed.
    int error() const;
    bool finished() const;

    // True for an address this fetcher handles (https://, any case).
    static bool IsHttpAddress(const std::string& address);
    static bool IsHttpsAddress(const std::string& address);

    struct Transfer;  // the curl side, only touched by the download thread

    // Download thread only (called from the transfer's callbacks).
    bool Append(const char* data, size_t size);
    void Announce(int64_t size);
    bool aborted() const { return abort_.load(std::memory_order_relaxed); }

private:
    void Run(std::string address, std::string caFile);
    void Finish(int error);

    static int ReadPacket(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    std::filesystem::path path_;
    int fd_ = -1;  // written by the download thread, read by pread from others
    std::thread thread_;
    std::atomic<bool> abort_{false};

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    int64_t received_ = 0;    // Guarded by mutex_.
    int64_t announced_ = -1;  // Guarded by mutex_.
    bool finished_ = false;   // Guarded by mutex_.
    int error_ = 0;           // Guarded by mutex_.
    void* wake_ = nullptr;    // Guarded by mutex_: the multi handle while the download runs

    struct IoDeleter {
        void operator()(AVIOContext* io) const;
    };
    std::unique_ptr<AVIOContext, IoDeleter> io_;
    int64_t ioPos_ = 0;  // Only touched by the demuxer's reads and seeks.
};
