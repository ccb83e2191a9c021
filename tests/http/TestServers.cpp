/*
 * Real servers for the HTTP tests are prepared here: openssl makes the certificates, nginx and a
 * Python script serve them on loopback, and pattern helpers show whether a body came through
 * whole. TestCertificates::make has to succeed first, because both servers are started with the
 * paths it fills in. A start call returns after the server is reachable or has been stopped again,
 * with the reason in the error text when the program could not be brought up. Ports are picked at
 * run time, so callers read them from the server objects after the start.
 */
#include "TestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cstring>
#include <vector>

namespace {

// The servers die with the test, even one killed at its time-out.
void DieWithParent(QProcess& process) {
    // The modifier runs in the child between fork and exec, and the death signal setting survives
    // the exec. It must therefore be installed before the process is started. Linux sends the
    // signal when the thread that created the child ends, so the servers should be started from a
    // thread that lives as long as the tests.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Runs one openssl command in the given folder, which lets the callers use bare file names.
// Success needs a normal exit with code 0 within 30 seconds. The arguments go over as a list
// without a shell, so spaces in a subject need no quoting.
bool run(const QString& folder, const QStringList& args, QString* error) {
    QProcess p;
    p.setWorkingDirectory(folder);
    // openssl writes its complaints to standard error; merging the channels puts them into the
    // error text built below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1: %2")
                         .arg(args.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Leaves name.key and a self-signed name.pem in the folder, valid for three days. The key is
// stored without a passphrase because the later signing command has nobody to ask for one.
bool makeCa(const QString& folder, const QString& name, QString* error) {
    return run(folder,
               {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", name + ".key", "-out", name + ".pem", "-days", "3", "-subj",
                "/CN=" + name + " test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
               error);
}

// Takes two openssl runs: the first makes a key and a signing request, the second signs the
// request with the CA's key. The CA's files must already be in the folder. The alternative names
// decide which hosts the certificate fits; a client that connects by address needs an IP entry,
// not just a DNS one.
bool makeServer(const QString& folder, const QString& name, const QString& ca,
                const QByteArray& altNames, QString* error) {
    const QString ext = name + ".ext";
    // The extensions travel in a file because the signing command takes them from there, not from
    // the request.
    if (!writeText(folder + u'/' + ext, "subjectAltName=" + altNames +
                                            "\nbasicConstraints=CA:FALSE\n"
                                            "keyUsage=digitalSignature\n"
                                            "extendedKeyUsage=serverAuth\n"))
        return false;
    return run(folder,
               {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name},
               error) &&
           run(folder,
               {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                "-CAcreateserial", "-out", name + ".pem", "-days", "3", "-extfile", ext},
               error);
}

}  // namespace

bool TestCertificates::make(const QString& folder, QString* error) {
    // The CAs come first because the server certificates are signed with their keys. The first
    // failure ends the chain. The otherhost certificate has a good signer and a wrong name, and
    // the rogueserver certificate has the right names and a different signer, so each breaks one
    // check alone.
    if (!makeCa(folder, "trusted", error) || !makeCa(folder, "rogue", error) ||
        !makeServer(folder, "server", "trusted", "DNS:localhost,IP:127.0.0.1", error) ||
        !makeServer(folder, "otherhost", "trusted", "DNS:other.invalid", error) ||
        !makeServer(folder, "rogueserver", "rogue", "DNS:localhost,IP:127.0.0.1", error))
        return false;
    // The paths are filled in after the last certificate is made, so a failed run leaves the
    // members as they were.
    caFile = folder + "/trusted.pem";
    serverCert = folder + "/server.pem";
    serverKey = folder + "/server.key";
    otherHostCert = folder + "/otherhost.pem";
    otherHostKey = folder + "/otherhost.key";
    rogueCaFile = folder + "/rogue.pem";
    rogueCert = folder + "/rogueserver.pem";
    rogueKey = folder + "/rogueserver.key";
    return true;
}

std::vector<int> FreePorts(int count) {
    // All sockets stay bound until every port is chosen, so the ports differ from each other.
    std::vector<int> fds;
    std::vector<int> ports;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        // The descriptor is stored before bind is tried, so the closing loop also covers a socket
        // whose bind fails.
        fds.push_back(fd);
        // The zeroed address leaves the port at 0, which makes the kernel choose a free one;
        // getsockname then reads back which it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            break;
        ports.push_back(ntohs(addr.sin_port));
    }
    for (const int fd : fds)
        ::close(fd);
    // After an early stop the list is padded with zeros, so callers can index it without checking
    // its size: three ports asked for and one obtained gives {p, 0, 0}.
    ports.resize(static_cast<size_t>(count), 0);
    return ports;
}

int FreePort() {
    return FreePorts(1)[0];
}

// Tries a fresh socket about every 20 ms until a connection succeeds. The deadline is checked
// before each try, so a time-out of 0 returns false without connecting.
bool WaitForPort(int port, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (ok)
            return true;
        QThread::msleep(20);
    }
    return false;
}

NginxServer::~NginxServer() {
    stop();
}

bool NginxServer::start(const QString& folder, const TestCertificates& certs, QString* error) {
    QDir dir(folder);
    // These folders must exist before nginx starts: it opens its log in logs and makes tmp/body
    // and the like, but not their parent.
    for (const char* sub : {"www", "logs", "tmp"})
        dir.mkpath(QString::fromLatin1(sub));
    www_ = folder + "/www";
    const std::vector<int> ports = FreePorts(4);
    trustedPort = ports[0];
    otherHostPort = ports[1];
    roguePort = ports[2];
    // The back end's port stays local because the tests reach it through /echo on the trusted
    // port.
    const int backPort = ports[3];
    // The server block is left open on purpose: the trusted one gets the /echo location added
    // before its closing brace, the other two are closed straight away. The www root is relative
    // and resolves against the folder given to nginx with -p.
    auto tls = [](int port, const QString& cert, const QString& key) {
        return QStringLiteral(
                   "    server {\n"
                   "        listen 127.0.0.1:%1 ssl;\n"
                   "        ssl_certificate %2;\n"
                   "        ssl_certificate_key %3;\n"
                   "        root www;\n")
            .arg(port)
            .arg(cert, key);
    };
    // The echo goes through nginx's proxy because only the proxy reads the request body into
    // $request_body; the plain back end returns what the front end saw.
    QString conf = QStringLiteral(
                       "master_process off;\n"
                       "worker_processes 1;\n"
                       "pid nginx.pid;\n"
                       "error_log logs/error.log warn;\n"
                       "events { worker_connections 256; }\n"
                       "http {\n"
                       "    access_log off;\n"
                       "    default_type application/octet-stream;\n"
                       "    sendfile on;\n"
                       "    client_body_temp_path tmp/body;\n"
                       "    proxy_temp_path tmp/proxy;\n"
                       "    fastcgi_temp_path tmp/fastcgi;\n"
                       "    uwsgi_temp_path tmp/uwsgi;\n"
                       "    scgi_temp_path tmp/scgi;\n") +
                   tls(trustedPort, certs.serverCert, certs.serverKey) +
                   QStringLiteral(
                       "        location /echo {\n"
                       "            proxy_pass http://127.0.0.1:%1/echo;\n"
                       "            proxy_set_header X-Echo-Method $request_method;\n"
                       "            proxy_set_header X-Echo-Type $content_type;\n"
                       "            proxy_set_header X-Echo-Body $request_body;\n"
                       "            proxy_set_header X-Echo-Agent $http_user_agent;\n"
                       "            proxy_set_header X-Echo-Uri $request_uri;\n"
                       "        }\n"
                       "    }\n"
                       "    server {\n"
                       "        listen 127.0.0.1:%1;\n"
                       "        location /echo {\n"
                       "            default_type text/plain;\n"
                       "            return 200 \"method=$http_x_echo_method\\n"
                       "type=$http_x_echo_type\\nagent=$http_x_echo_agent\\n"
                       "uri=$http_x_echo_uri\\nbody=$http_x_echo_body\";\n"
                       "        }\n"
                       "    }\n")
                       .arg(backPort) +
                   tls(otherHostPort, certs.otherHostCert, certs.otherHostKey) + "    }\n" +
                   tls(roguePort, certs.rogueCert, certs.rogueKey) + "    }\n}\n";
    if (!writeText(folder + "/nginx.conf", conf.toUtf8()))
        return false;
    // With "daemon off" and "master_process off" nginx stays the one process started here, so
    // stopping it, or the death signal, leaves no worker behind holding the ports.
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    DieWithParent(*process_);
    // Not every user has the sbin folders on PATH.
    QString program = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                 {"/usr/sbin", "/usr/local/sbin", "/sbin"});
    if (program.isEmpty()) {
        if (error)
            *error = QStringLiteral("nginx is not installed");
        return false;
    }
    process_->start(program, {"-p", folder + "/", "-c", folder + "/nginx.conf", "-e",
                              folder + "/logs/error.log", "-g", "daemon off;"});
    // A started process says nothing about listening sockets, so the ports are tried as well; a
    // bad configuration shows up here as a time-out.
    if (!process_->waitForStarted(10000) || !WaitForPort(trustedPort, 10000) ||
        !WaitForPort(backPort, 10000) || !WaitForPort(roguePort, 10000)) {
        // The output and the log are read before stop(), which destroys the process object.
        if (error) {
            QFile log(folder + "/logs/error.log");
            log.open(QIODevice::ReadOnly);
            *error = QStringLiteral("nginx did not start: %1 %2")
                         .arg(QString::fromLocal8Bit(process_->readAll()),
                              QString::fromLocal8Bit(log.readAll()));
        }
        stop();
        return false;
    }
    return true;
}

// May be called at any time and more than once, since without a process it does nothing. nginx
// gets five seconds to end by itself before it is killed. The port numbers and the www folder keep
// their last values.
void NginxServer::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

FixtureServer::~FixtureServer() {
    stop();
}

bool FixtureServer::start(const QString& cert, const QString& key, int wantedPort, QString* error) {
    process_ = std::make_unique<QProcess>();
    // Standard output has to stay clean, because its first line carries the port; warnings on
    // standard error would otherwise get in front of it.
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    DieWithParent(*process_);
    process_->start(QStringLiteral("python3"),
                    {QStringLiteral(TAMSORIN_SOURCE_DIR "/tests/http/fixture_server.py"), "--cert",
                     cert, "--key", key, "--port", QString::number(wantedPort)});
    QDeadlineTimer deadline(15000);
    QByteArray out;
    // Output can arrive in pieces, so it is collected until a line end shows that the port number
    // is complete. A script that has died ends the wait early instead of using up the 15 seconds.
    while (!deadline.hasExpired() && !out.contains('\n')) {
        if (process_->state() == QProcess::NotRunning)
            break;
        process_->waitForReadyRead(100);
        out += process_->readAllStandardOutput();
    }
    if (!out.startsWith("PORT ")) {
        if (error)
            *error = QStringLiteral("fixture server did not start: %1")
                         .arg(QString::fromLocal8Bit(process_->readAllStandardError()));
        stop();
        return false;
    }
    // "PORT 43121\n" loses its first five characters and the line end and gives 43121. Text that
    // is not a number gives 0, which counts as a failed start.
    port = out.mid(5).trimmed().toInt();
    return port > 0;
}

void FixtureServer::stop() {
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        // The script is killed without a polite request first; the wait lets it be reaped before
        // the process object goes.
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}

// Writes blocks of 1 MiB, so the size of the file does not decide the memory used. A size that is
// not a multiple of 8 cuts the last word short: 307207 bytes are 38400 whole words and 7 bytes of
// the next. Size 0 gives an empty file.
bool WritePatternFile(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    constexpr qint64 kWords = 1 << 17;
    std::vector<uint64_t> block(kWords);
    for (qint64 done = 0; done < size;) {
        // Each round before the last writes a full block, so done is a multiple of 8 here and the
        // numbering runs on: the second block starts at word 1048576 / 8 = 131072.
        const qint64 first = done / 8;
        for (qint64 i = 0; i < kWords; ++i)
            block[i] = static_cast<uint64_t>(first + i);
        const qint64 n = std::min<qint64>(size - done, kWords * 8);
        if (f.write(reinterpret_cast<const char*>(block.data()), n) != n)
            return false;
        done += n;
    }
    return true;
}

// Compares word by word and returns the start of the word that differs, so damage at byte 13 is
// reported as 8. The words are in the machine's byte order, as WritePatternFile leaves them. Empty
// data counts as a match.
qint64 FirstPatternMismatch(const char* data, qint64 size) {
    for (qint64 word = 0; word * 8 < size; ++word) {
        const uint64_t expected = static_cast<uint64_t>(word);
        // The last word may be cut short, and comparing all 8 bytes there would read past the end
        // of the data.
        const qint64 n = std::min<qint64>(8, size - word * 8);
        if (std::memcmp(data + word * 8, &expected, n) != 0)
            return word * 8;
    }
    return -1;
}

// The bytes count from 0 to 255 and start again, so byte 256 is 0 once more.
QByteArray ServerPattern(int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = static_cast<char>(i % 256);
    return out;
}
