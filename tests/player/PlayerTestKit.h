#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

// Runs the event loop until done() or the time is up; returns done().
template <class Done>
bool WaitUntil(Done done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A port that accepts connections (the kernel completes them) and never says a word: a TLS
// handshake to it blocks until the client gives up.
class SilentListener {
public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd_, 64) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() {
        for (int c : accepted_)
            close(c);
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }
    // Takes one waiting connection within ms; true when one came.
    bool AcceptOne(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1)
            return false;
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return false;
        accepted_.push_back(c);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// What the process holds: threads, open descriptors, resident memory in KiB.
struct ProcessCounts {
    int threads = 0;
    int fds = 0;
    long rssKb = 0;
    QStringList threadNames;  // sorted, to tell which thread came or went
};

inline int CountDir(const char* path) {
    int n = 0;
    if (DIR* d = opendir(path)) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.')
                ++n;
        }
        closedir(d);
    }
    return n;
}

inline ProcessCounts CountProcess() {
    malloc_trim(0);  // freed memory back to the system, so growth means memory still held
    ProcessCounts c;
    c.threads = CountDir("/proc/self/task");
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(e->d_name));
            if (comm.open(QIODevice::ReadOnly))
                c.threadNames << QString::fromUtf8(comm.readAll().trimmed());
        }
        closedir(d);
        c.threadNames.sort();
    }
    c.fds = CountDir("/proc/self/fd") - 1;  // the one opendir holds
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                c.rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return c;
}
