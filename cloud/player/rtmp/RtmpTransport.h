#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <openssl/ssl.h>

// The byte pipe under an RTMP session: a non-blocking TCP socket, with TLS for rtmps. Every
// wait is cut into short slices so that the interrupt check ends it within a few milliseconds.
class RtmpTransport {
public:
    RtmpTransport() = default;
    ~RtmpTransport();
    RtmpTransport(const RtmpTransport&) = delete;
    RtmpTransport& operator=(const RtmpTransport&) = delete;

    // True when the caller wants the current operation broken off.
    std::function<bool()> interrupt;
    // Called on entry to every operation that touches the network (tests check the thread).
    std::function<void()> ioWatch;
    int connectTimeoutMs = 5000;
    int receiveTimeoutMs = 30000;

    // Name lookup, Connect, then for TLS the handshake with the server's certificate chain and
    // host name checked against the system roots plus caFile.
    bool Open(const std::string& host, int port, bool tls, const std::string& caFile,
              const char* tag);
    // TCP connect to the first of the addresses that takes it, all of them within
    // connectTimeoutMs, then the send buffer.
    bool Connect(const struct addrinfo* addresses, const char* tag);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Exactly n bytes, or false (closed, error, time-out or interrupt).
    bool ReadFull(uint8_t* buffer, size_t n);
    bool WriteAll(const uint8_t* data, size_t n);
    // 1 readable (or TLS data already decrypted), 0 not within the time, -1 error (errno set).
    int PollReadable(int timeoutUs);

    uint64_t bytesIn() const { return bytesIn_; }
    bool interrupted() const { return interrupted_; }
    bool timedOut() const { return timedOut_; }

private:
    // Waits for the socket to become readable or writable: 1 ready, 0 interrupted or timed
    // out (flags say which), -1 error.
    int Wait(int fd, bool write, int timeoutMs);
    bool Interrupted();
    void Watch() {
        if (ioWatch)
            ioWatch();
    }
    // Name lookup that an interrupt breaks off; getaddrinfo's result codes.
    int Resolve(const std::string& host, int port, struct addrinfo** out);
    // One address: the connected socket, or -1 (traced).
    int ConnectTo(const struct addrinfo& address, int timeoutMs, const char* tag);
    // Reads what the socket has (at least one byte) into the input buffer.
    bool Fill();

    struct SslCtxFree {
        void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    };
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    int fd_ = -1;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
    std::unique_ptr<SSL, SslFree> ssl_;  // declared after ctx_: freed before it
    std::vector<uint8_t> inBuffer_;  // received, not yet taken
    size_t inPos_ = 0;
    uint64_t bytesIn_ = 0;
    bool interrupted_ = false;
    bool timedOut_ = false;
};
