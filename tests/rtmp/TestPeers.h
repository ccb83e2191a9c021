/*
 * Gives RTMP tests real peers on the loopback address: processes that are started, watched and
 * stopped from the test, with small socket and file helpers around them. The server object makes
 * its certificates and configuration in a temporary directory, starts nginx through the process
 * class and polls both ports until they accept connections. The publisher is an ffmpeg process
 * held by an object the caller passes in. Destructors stop the processes, so an early return from
 * a test ends them too, and the server's destructor then removes its directory.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace rtmptest {

// A port nobody listens on right now.
inline int FreePort() {
    // sin_port stays 0, which makes bind pick an unused port, and getsockname reads back which
    // one. Nothing holds the number after close, so a caller should put it to use soon.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A socket listening on a loopback port the system picks, which goes to `port`.
inline int ListenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Connections queue from here on, so a client can connect before the test calls accept. The
    // caller owns the returned descriptor and has to close it.
    listen(fd, 1);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A plain TCP connect, closed at once. On a TLS port it tells that something listens there, not
// that a handshake would succeed.
inline bool CanConnect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Runs a shell command (fixed text built by the test) and returns its standard output.
inline std::string Output(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // Without a pipe the result is empty and `status` keeps the value the caller gave it.
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    // pclose waits for the command and returns a wait status, not the bare exit code: exit 1
    // arrives as 256, so callers need WEXITSTATUS.
    const int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

inline std::string ReadFile(const std::string& path) {
    // A file that can't be opened gives an empty string, just as an empty file does.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A child process started with arguments (no shell), stopped at the end. It dies with the
// thread that started it even when the test is killed and never gets to stop it.
class Child {
public:
    // Returns once the exec has succeeded or failed, so true means that the program itself was
    // loaded, not just that fork worked.
    bool Start(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        // The pointers borrow the strings in `args`, which outlive the exec. execvp takes
        // non-const pointers but leaves the text alone, and needs the null entry as the end of the
        // list.
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The child reports a failed exec through the pipe; a successful one closes it.
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return false;
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            close(report[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int error = ESRCH;  // the test already ended
            // The parent may die between fork and prctl, and then no death signal would come. A
            // changed parent pid reveals this, and the child gives up instead of running on as an
            // orphan.
            if (getppid() == parent) {
                execvp(argv[0], argv.data());
                error = errno;
            }
            (void)!write(report[1], &error, sizeof error);
            // _exit skips the exit handlers and the stdio buffers copied from the test, whose
            // pending output would otherwise appear twice.
            _exit(127);
        }
        // The parent's copy of the write end has to be closed before reading, or read would wait
        // forever after a successful exec.
        close(report[1]);
        int error = 0;
        ssize_t n = 0;
        if (pid_ > 0) {
            do
                n = read(report[0], &error, sizeof error);
            while (n < 0 && errno == EINTR);
        }
        // n is 0 when the exec closed the pipe, and the size of an int when the child sent its
        // errno.
        const bool failed = pid_ < 0 || n > 0;
        close(report[0]);
        if (failed && pid_ > 0) {
            // Reaps the child that left with 127, so that it doesn't stay as a zombie.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return !failed;
    }
    pid_t Pid() const { return pid_; }
    // Also reaps: waitpid frees the pid of an exited process, so pid_ is reset and a later Stop
    // can't signal an unrelated process that got the same number.
    bool Running() {
        if (pid_ <= 0)
            return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    void Stop(int sig = SIGTERM) {
        if (pid_ <= 0)
            return;
        kill(pid_, sig);
        // 100 waits of 20 ms give the process about 2 seconds to obey the signal. Running() resets
        // pid_ once it has exited, so a pid_ still positive after the loop means that SIGKILL is
        // needed.
        for (int i = 0; i < 100 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    ~Child() { Stop(); }

private:
    pid_t pid_ = -1;
};

// The ffmpeg command line publishing a camera-like stream (320x240 test pattern at 25 pictures a
// second with a key frame each second, 1 kHz AAC) in real time to an RTMP address.
inline bool StartCameraPublisher(Child& ffmpeg, const std::string& address, int seconds) {
    // True means that ffmpeg was started, not that it reached the address; a refused connection
    // shows later as its exit. -nostdin keeps it from reading the test's terminal.
    return ffmpeg.Start({"ffmpeg",
                         "-nostdin",
                         "-v",
                         "error",
                         "-re",
                         "-f",
                         "lavfi",
                         "-i",
                         "testsrc=size=320x240:rate=25",
                         "-f",
                         "lavfi",
                         "-i",
                         "sine=frequency=1000:sample_rate=44100",
                         "-t",
                         std::to_string(seconds),
                         "-c:v",
                         "libx264",
                         "-preset",
                         "ultrafast",
                         "-tune",
                         "zerolatency",
                         "-g",
                         "25",
                         "-pix_fmt",
                         "yuv420p",
                         "-c:a",
                         "aac",
                         "-b:a",
                         "64k",
                         "-f",
                         "flv",
                         address});
}

// nginx with its RTMP module on a plain port and a TLS front (stream module) on another, with a
// CA and a certificate for localhost made for this run. Records everything published.
class Nginx {
public:
    std::string dir, caFile, recordDir;
    int rtmpPort = 0, tlsPort = 0;

    // Empty when running, else why not.
    std::string Start() {
        // A writable array, because mkdtemp puts the chosen name in place of the X's.
        char tmpl[] = "/tmp/rtmp-nginx.XXXXXX";
        if (!mkdtemp(tmpl))
            return "no temp dir";
        // Set before the later steps can fail, so the destructor removes the directory after any
        // error return below.
        dir = tmpl;
        recordDir = dir + "/rec";
        caFile = dir + "/ca.pem";
        const std::string q = "cd '" + dir + "' && ";
        int rc = std::system((q + "mkdir rec && "
                                  "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key "
                                  "-out ca.pem -days 2 -subj '/CN=Test CA' "
                                  "-addext basicConstraints=critical,CA:TRUE "
                                  "-addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null && "
                                  "openssl req -newkey rsa:2048 -nodes -keyout server.key "
                                  "-out server.csr -subj '/CN=localhost' 2>/dev/null && "
                                  "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext && "
                                  "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
                                  "-CAcreateserial -out server.pem -days 2 -extfile ext "
                                  "2>/dev/null")
                                 .c_str());
        if (rc != 0)
            return "openssl failed";
        rtmpPort = FreePort();
        tlsPort = FreePort();
        // The first port is free again when FreePort returns, so the second call could pick the
        // same one.
        while (tlsPort == rtmpPort)
            tlsPort = FreePort();
        std::ofstream conf(dir + "/nginx.conf");
        // With no daemon and no master process, the pid held by process_ is the nginx that serves,
        // so Running() and Stop() act on the right process. The stream server ends TLS on tlsPort
        // and forwards the plain bytes to rtmpPort, so both ports lead to the same application.
        conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                "load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n"
                "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                "pid "
             << dir << "/nginx.pid;\nerror_log " << dir
             << "/error.log info;\n"
                "events { worker_connections 64; }\n"
                "rtmp {\n  server {\n    listen 127.0.0.1:"
             << rtmpPort
             << ";\n    chunk_size 4096;\n"
                "    application live {\n      live on;\n      wait_key on;\n      record all;\n"
                "      record_path "
             << recordDir
             << ";\n      record_unique off;\n    }\n  }\n}\n"
                "stream {\n  server {\n    listen 127.0.0.1:"
             << tlsPort << " ssl;\n    ssl_certificate " << dir
             << "/server.pem;\n    ssl_certificate_key " << dir
             << "/server.key;\n    proxy_pass 127.0.0.1:" << rtmpPort << ";\n  }\n}\n";
        // Flushes the text to disk before nginx reads it.
        conf.close();
        // Debian keeps nginx in /usr/sbin, which a plain user's PATH may lack.
        const std::string nginx =
            access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
        if (!process_.Start(
                {nginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"}))
            return "nginx can't be started";
        // Waits up to 250 rounds of 20 ms, about 5 seconds plus the connects. Both ports must
        // answer, and an nginx that exits early, on a bad configuration for example, ends the wait
        // with its error log.
        for (int i = 0; i < 250; ++i) {
            if (CanConnect(rtmpPort) && CanConnect(tlsPort))
                return std::string();
            if (!process_.Running())
                return "nginx exited: " + ReadFile(dir + "/error.log");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "nginx not listening";
    }

    // SIGQUIT asks nginx for a graceful shutdown; Child kills it if that takes longer than about 2
    // seconds.
    void Stop() { process_.Stop(SIGQUIT); }
    pid_t Pid() const { return process_.Pid(); }
    // nginx has to be gone before its directory is removed, as it keeps its log and recordings
    // there. `dir` is empty if Start was not called or got no directory.
    ~Nginx() {
        Stop();
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }

private:
    Child process_;
};

}  // namespace rtmptest
