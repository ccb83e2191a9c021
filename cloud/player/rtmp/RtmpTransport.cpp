/*
 * Carries bytes between a session and its server over a non-blocking socket, with OpenSSL layered
 * on top when TLS is asked for. Open resolves the name, tries the addresses in turn through
 * Connect and ConnectTo, then runs the TLS handshake; Connect alone gives a plain TCP link. Reads
 * go through one input buffer that Fill loads and ReadFull drains, while WriteAll sends straight
 * from the caller's memory. Socket operations that would block go through Wait, which polls in
 * slices and records in interrupted_ or timedOut_ why it gave up. Reads, writes and polls fail at
 * once while no socket is open.
 */
#include "RtmpTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "RtmpLog.h"

namespace {

// Longest single wait before the interrupt check runs again.
constexpr int kSliceMs = 10;

using Clock = std::chrono::steady_clock;

// Upper limit of one Fill. The small reads of a chunk parser are then served from memory instead
// of costing a system call each.
constexpr size_t kReadBufferSize = 64 * 1024;

// A peer that has gone makes writes raise SIGPIPE, which would end the program: held back for
// this thread while we write, and swallowed if it came.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigpending(&pending_);
        // A SIGPIPE that was already pending belongs to someone else, so the destructor must leave
        // it there.
        wasPending_ = sigismember(&pending_, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~SigpipeBlock() {
        sigset_t now;
        sigpending(&now);
        if (!wasPending_ && sigismember(&now, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            // A zero timeout takes the pending signal without waiting for one.
            const timespec zero{0, 0};
            sigtimedwait(&pipe, nullptr, &zero);
        }
        // Comes after the signal was taken: restoring the mask first would deliver it and end the
        // program.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pending_;
    sigset_t old_;
    bool wasPending_ = false;
};

// Clamped at 0 because poll reads a negative timeout as wait for ever. Parts of a millisecond are
// dropped, so 0.9 ms left gives 0.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

struct AddressListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// A socket descriptor, closed unless released.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor no longer closes what the caller now owns.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The numeric form of an address, for the trace.
std::string AddressText(const addrinfo& a) {
    // The question marks stay in the text if getnameinfo fails, as its result is not checked.
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    getnameinfo(a.ai_addr, a.ai_addrlen, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
    // Brackets keep the colons of an IPv6 address apart from the port, as in [::1]:443.
    return a.ai_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                   : std::string(host) + ":" + port;
}

// Takes the oldest entry of this thread's OpenSSL error queue and drops the rest, since
// SSL_get_error also looks at that queue and a leftover could spoil a later verdict.
std::string SslErrorText() {
    const unsigned long e = ERR_get_error();
    char text[256] = "unknown";
    if (e)
        ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}

}  // namespace

RtmpTransport::~RtmpTransport() {
    Close();
}

// The flag stays set after the check turns false again, and through Close, so callers can still
// ask why an operation ended. Open and Connect reset it.
bool RtmpTransport::Interrupted() {
    if (interrupt && interrupt()) {
        interrupted_ = true;
        return true;
    }
    return false;
}

int RtmpTransport::Wait(int fd, bool write, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Interrupted())
            return 0;
        const int left = RemainingMs(deadline);
        pollfd p{fd, short(write ? POLLOUT : POLLIN), 0};
        // With a timeout of 25 ms the polls last about 10, 10 and 5 ms, with the interrupt check
        // before each.
        const int r = poll(&p, 1, left < kSliceMs ? left : kSliceMs);
        if (r > 0)
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
        // Tested after the poll, so even a timeout of 0 looks at the socket once and a ready one
        // still gives 1.
        if (left == 0) {
            timedOut_ = true;
            return 0;
        }
    }
}

namespace {

// One lookup in the background (glibc's getaddrinfo_a). Owned by whoever is last: the caller
// when the lookup ends in time, else a thread that waits for the resolver to let go of it.
struct Lookup {
    // The request holds bare pointers to these strings and to hints, so all of them live in one
    // heap object. Passing on the unique_ptr leaves their addresses unchanged.
    std::string host, service;
    addrinfo hints{};
    gaicb request{};
};

}  // namespace

int RtmpTransport::Resolve(const std::string& host, int port, addrinfo** out) {
    auto lookup = std::make_unique<Lookup>();
    lookup->host = host;
    lookup->service = std::to_string(port);
    lookup->hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list the same address once per type, and Connect
    // would try it repeatedly.
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[1] = {&lookup->request};
    int r = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
    if (r != 0)
        return r;
    while ((r = gai_error(&lookup->request)) == EAI_INPROGRESS) {
        if (Interrupted()) {
            // EAI_CANCELED means the resolver has dropped the request, so it can be freed right
            // here. Otherwise the lookup is running or just finished, and its memory has to
            // outlive this call.
            if (gai_cancel(&lookup->request) != EAI_CANCELED) {
                // The resolver still writes into the request: let it finish elsewhere.
                std::thread([l = std::move(lookup)] {
                    gaicb* pending[1] = {&l->request};
                    // gai_suspend can return early, for example on a signal, so the state is asked
                    // again before the memory goes.
                    while (gai_error(&l->request) == EAI_INPROGRESS)
                        gai_suspend(pending, 1, nullptr);
                    // Frees the addresses that nobody is waiting for any more.
                    const AddressList late(l->request.ar_result);
                }).detach();
            }
            // Any non-zero code would do: Open looks at interrupted_ before it reports a resolver
            // error.
            return EAI_AGAIN;
        }
        const timespec slice{0, kSliceMs * 1000000L};
        // Returns early when the lookup finishes, otherwise after 10 ms so that the interrupt
        // check runs again.
        gai_suspend(requests, 1, &slice);
    }
    // Lookup does not free its result list, so it is taken over here; on failure nothing is stored
    // in out.
    AddressList result(std::exchange(lookup->request.ar_result, nullptr));
    if (r == 0)
        *out = result.release();
    return r;
}

int RtmpTransport::ConnectTo(const addrinfo& a, int timeoutMs, const char* tag) {
    // Non-blocking from the start, so that connect returns at once and Wait can apply the timeout
    // and the interrupt. Close-on-exec keeps the socket out of programs started later.
    Socket s(socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
    if (s.get() < 0) {
        RtmpTrace(tag, __LINE__, "%s, failed to create socket. Error: %d\n", tag, errno);
        return -1;
    }
    if (connect(s.get(), a.ai_addr, a.ai_addrlen) == 0)
        return s.release();
    if (errno != EINPROGRESS) {
        // Saved before tracing, as later calls may change errno.
        const int e = errno;
        RtmpTrace(tag, __LINE__, "%s, failed to connect socket. %d (%s)\n", tag, e, strerror(e));
        return -1;
    }
    const int w = Wait(s.get(), true, timeoutMs);
    if (w != 1) {
        const int e = interrupted_ ? EINTR : (w < 0 ? errno : ETIMEDOUT);
        RtmpTrace(tag, __LINE__, "%s, failed to connect socket.. %d (%s)\n", tag, e, strerror(e));
        return -1;
    }
    // Writable means just that the attempt is over, not that it succeeded; SO_ERROR holds the
    // outcome, with 0 for connected.
    int e = 0;
    socklen_t len = sizeof e;
    getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &e, &len);
    if (e != 0) {
        RtmpTrace(tag, __LINE__, "%s, failed to connect socket. %d (%s)\n", tag, e, strerror(e));
        return -1;
    }
    return s.release();
}

bool RtmpTransport::Connect(const addrinfo* addresses, const char* tag) {
    Close();
    interrupted_ = timedOut_ = false;
    bytesIn_ = 0;
    size_t left = 0;
    for (const addrinfo* a = addresses; a; a = a->ai_next)
        ++left;
    // A name often has an address the relay does not listen on (::1 before 127.0.0.1): each
    // address gets its share of what is left of the time, so one that swallows the connection
    // attempt can't leave the next without any.
    const auto deadline = Clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    for (const addrinfo* a = addresses; a; a = a->ai_next, --left) {
        // With 5000 ms and two addresses the first gets 2500. If it is refused at once, the second
        // gets nearly all 5000; if it uses up its share, 2500 remain. The divisor can't be 0, as
        // left counts the current address too.
        const int fd = ConnectTo(*a, RemainingMs(deadline) / static_cast<int>(left), tag);
        if (fd >= 0) {
            fd_ = fd;
            timedOut_ = false;  // an address before this one may have timed out
            break;
        }
        // An interrupt ends the whole attempt, whereas a failed or timed-out address just leads to
        // the next one.
        if (interrupted_)
            return false;
        if (left > 1)
            RtmpTrace(tag, __LINE__, "%s, no connection to %s, trying the next address\n", tag,
                      AddressText(*a).c_str());
    }
    if (fd_ < 0)
        return false;

    int old = 0;
    socklen_t len = sizeof old;
    getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &old, &len);
    RtmpTrace(tag, __LINE__, "%s: SO_SNDBUF:%d\n", tag, old);
    const int sendBuffer = 2097152;
    // A request for 2 MiB that the kernel may cut down; the connection is usable either way, so
    // the result is ignored.
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const int on = 1;
    // Turns off Nagle's algorithm, so small messages are not held back until earlier data is
    // acknowledged.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

bool RtmpTransport::Open(const std::string& host, int port, bool tls, const std::string& caFile,
                         const char* tag) {
    Close();
    Watch();
    interrupted_ = false;
    addrinfo* found = nullptr;
    const int gai = Resolve(host, port, &found);
    // Owns the list from here on, so each return below frees it.
    const AddressList list(found);
    if (gai != 0 || !list) {
        if (interrupted_)
            RtmpTrace(tag, __LINE__, "%s, name lookup interrupted\n", tag);
        else
            RtmpTrace(tag, __LINE__, "Problem accessing the DNS. (addr: %s) %s\n",
                      MaskRtmpSecrets(host).c_str(), gai_strerror(gai));
        return false;
    }
    if (!Connect(list.get(), tag))
        return false;

    if (!tls)
        return true;

    ctx_.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx_) {
        RtmpTrace(tag, __LINE__, "%s, TLS set-up failed: %s\n", tag, SslErrorText().c_str());
        Close();
        return false;
    }
    SSL_CTX* ctx = ctx_.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Always checked: the system's roots, plus the configured bundle (tests, private relays).
    SSL_CTX_set_default_verify_paths(ctx);
    if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
        RtmpTrace(tag, __LINE__, "ca_file %s can't be read; only the system store is trusted\n",
                  caFile.c_str());
        ERR_clear_error();
    }
    // Makes SSL_connect itself fail on a bad chain or a name mismatch, before application data is
    // exchanged.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    ssl_.reset(SSL_new(ctx));
    SSL* ssl = ssl_.get();
    // The SSL object uses the descriptor without owning it, which is why Close closes fd_
    // separately.
    if (!ssl || SSL_set_fd(ssl, fd_) != 1) {
        RtmpTrace(tag, __LINE__, "%s, TLS set-up failed: %s\n", tag, SslErrorText().c_str());
        Close();
        return false;
    }
    in6_addr ip6;
    in_addr ip4;
    // A numeric host is compared with the IP addresses in the certificate. A name is sent as SNI,
    // which does not allow address literals, and compared with the certificate's host names.
    const bool literal =
        inet_pton(AF_INET, host.c_str(), &ip4) == 1 || inet_pton(AF_INET6, host.c_str(), &ip6) == 1;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (literal) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl, host.c_str());
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }

    // One deadline for the whole handshake, so a server that trickles bytes can't stretch it. Fill
    // and WriteAll instead start a new timeout at each wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(receiveTimeoutMs);
    for (;;) {
        const int r = SSL_connect(ssl);
        if (r == 1)
            break;
        const int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            // TLS decides the direction: a handshake step may need to read or write, and waiting
            // for the wrong one could stall until the deadline.
            if (Wait(fd_, e == SSL_ERROR_WANT_WRITE, RemainingMs(deadline)) == 1)
                continue;
            RtmpTrace(tag, __LINE__, "%s, TLS handshake %s\n", tag,
                      interrupted_ ? "interrupted" : "timed out");
            Close();
            return false;
        }
        // Tells a refused certificate from other handshake failures, for the trace alone; both end
        // the connection.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            RtmpTrace(tag, __LINE__, "%s, TLS certificate of %s refused: %s\n", tag,
                      MaskRtmpSecrets(host).c_str(), X509_verify_cert_error_string(verify));
        else
            RtmpTrace(tag, __LINE__, "%s, TLS handshake failed: %s\n", tag, SslErrorText().c_str());
        ERR_clear_error();
        Close();
        return false;
    }
    return true;
}

// Can be called repeatedly or with nothing open. Unread input is dropped, while bytesIn_ and the
// interrupt and time-out flags survive for the caller.
void RtmpTransport::Close() {
    inBuffer_.clear();
    inPos_ = 0;
    if (ssl_) {
        SigpipeBlock quiet;
        SSL_shutdown(ssl_.get());  // best effort; the socket is non-blocking
    }
    // The TLS objects go before the descriptor they use, and the session before its context.
    ssl_.reset();
    ctx_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ERR_clear_error();
}

// Bytes taken before a failure are gone from the buffer, so after false the stream can't be picked
// up again at a message boundary.
bool RtmpTransport::ReadFull(uint8_t* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (inPos_ < inBuffer_.size()) {
            const size_t take = std::min(n - done, inBuffer_.size() - inPos_);
            std::memcpy(buffer + done, inBuffer_.data() + inPos_, take);
            inPos_ += take;
            done += take;
            continue;
        }
        // Reached with the buffer fully drained, which Fill relies on because it overwrites the
        // contents.
        if (!Fill())
            return false;
    }
    return true;
}

bool RtmpTransport::Fill() {
    Watch();
    // Grown to full size as a landing area, then cut to what arrived. The failure paths clear it,
    // or ReadFull would take the filler for received data.
    inBuffer_.resize(kReadBufferSize);
    inPos_ = 0;
    for (;;) {
        if (fd_ < 0 || Interrupted()) {
            inBuffer_.clear();
            return false;
        }
        ssize_t got;
        int want = 0;  // 1 read, 2 write
        if (ssl_) {
            SigpipeBlock quiet;  // TLS may answer with a record of its own
            size_t read = 0;
            const int r = SSL_read_ex(ssl_.get(), inBuffer_.data(), inBuffer_.size(), &read);
            if (r == 1) {
                got = static_cast<ssize_t>(read);
            } else {
                const int e = SSL_get_error(ssl_.get(), r);
                if (e == SSL_ERROR_WANT_READ) {
                    // Even a read may have to wait for writability, when TLS must send something
                    // first.
                    want = 1;
                } else if (e == SSL_ERROR_WANT_WRITE) {
                    want = 2;
                } else {
                    inBuffer_.clear();
                    return false;  // closed or broken
                }
                got = -1;
            }
        } else {
            got = ::recv(fd_, inBuffer_.data(), inBuffer_.size(), 0);
            // Zero bytes from recv is an orderly close by the peer, not a reason to wait.
            if (got == 0) {
                inBuffer_.clear();
                return false;
            }
            if (got < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    inBuffer_.clear();
                    return false;
                }
                want = 1;
            }
        }
        if (got > 0) {
            inBuffer_.resize(static_cast<size_t>(got));
            // Counts payload after decryption, so TLS overhead is not included.
            bytesIn_ += static_cast<uint64_t>(got);
            return true;
        }
        // The timeout covers silence, not the whole message: it starts afresh at each wait.
        if (want && Wait(fd_, want == 2, receiveTimeoutMs) != 1) {
            inBuffer_.clear();
            return false;
        }
    }
}

bool RtmpTransport::WriteAll(const uint8_t* data, size_t n) {
    Watch();
    // Needed for TLS, whose writes to the socket don't carry the MSG_NOSIGNAL flag that the plain
    // send below uses.
    SigpipeBlock quiet;
    size_t done = 0;
    while (done < n) {
        if (fd_ < 0)
            return false;
        int want = 0;
        if (ssl_) {
            size_t written = 0;
            const int r = SSL_write_ex(ssl_.get(), data + done, n - done, &written);
            if (r == 1) {
                done += written;
                continue;
            }
            const int e = SSL_get_error(ssl_.get(), r);
            if (e == SSL_ERROR_WANT_READ)
                want = 1;
            else if (e == SSL_ERROR_WANT_WRITE)
                want = 2;
            else
                return false;
        } else {
            const ssize_t w = ::send(fd_, data + done, n - done, MSG_NOSIGNAL);
            if (w > 0) {
                // send may accept just part: of 5000 bytes it might take 3000, and the next round
                // offers the other 2000.
                done += static_cast<size_t>(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            want = 2;
        }
        // Giving up here can leave part of the message sent, so the peer's view of the stream is
        // then incomplete.
        if (Wait(fd_, want == 2, receiveTimeoutMs) != 1)
            return false;
    }
    return true;
}

int RtmpTransport::PollReadable(int timeoutUs) {
    Watch();
    if (fd_ < 0) {
        errno = ENOTCONN;
        return -1;
    }
    // These bytes have already left the socket, so polling it could report nothing while a message
    // lies ready.
    if (inPos_ < inBuffer_.size() || (ssl_ && SSL_pending(ssl_.get()) > 0))
        return 1;
    pollfd p{fd_, POLLIN, 0};
    // Splits microseconds into seconds and nanoseconds: 1500000 becomes 1 s and 500000000 ns.
    timespec ts{timeoutUs / 1000000, (timeoutUs % 1000000) * 1000L};
    const int r = ppoll(&p, 1, &ts, nullptr);
    // A signal counts as nothing yet, so the caller simply polls again.
    if (r < 0)
        return errno == EINTR ? 0 : -1;
    // A hang-up or socket error also gives 1; the read that follows then finds out and fails.
    return r > 0 ? 1 : 0;
}
