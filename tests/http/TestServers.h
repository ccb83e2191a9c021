#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// Certificates made with the openssl command line: a trusted test CA with a server certificate
// for localhost/127.0.0.1 and one for another host name, and a second CA nobody trusts with its
// own localhost certificate.
struct TestCertificates {
    QString caFile;  // the CA that ca_file names
    QString serverCert, serverKey;
    QString otherHostCert, otherHostKey;
    QString rogueCaFile;
    QString rogueCert, rogueKey;

    bool make(const QString& folder, QString* error);
};

// An unused TCP port on 127.0.0.1 (free when asked; nginx binds it right after).
int FreePort();
// As many different free loopback ports as asked for (0 for any that could not be had).
std::vector<int> FreePorts(int count);
// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeoutMs);

// nginx on loopback: static files from www/ on a trusted TLS port, a form echo through nginx's own
// proxy, and TLS ports with the other-host and the untrusted certificates.
class NginxServer {
public:
    ~NginxServer();
    bool start(const QString& folder, const TestCertificates& certs, QString* error);
    void stop();

    QString wwwFolder() const { return www_; }
    int trustedPort = 0;
    int otherHostPort = 0;
    int roguePort = 0;

private:
    QString www_;
    std::unique_ptr<QProcess> process_;
};

// The Python TLS server in fixture_server.py (statuses, delays, chunked records, drops).
class FixtureServer {
public:
    ~FixtureServer();
    // port 0 picks a free one.
    bool start(const QString& cert, const QString& key, int port, QString* error);
    void stop();

    int port = 0;

private:
    std::unique_ptr<QProcess> process_;
};

// A file of size bytes whose 8-byte words hold their own index, so any lost, doubled or moved
// block shows.
bool WritePatternFile(const QString& path, qint64 size);
// Offset of the first byte that differs from that pattern, or -1.
qint64 FirstPatternMismatch(const char* data, qint64 size);
// The bytes the fixture server's pattern() gives.
QByteArray ServerPattern(int size);
