/*
 * Carries one-line text commands between processes of the same user over local sockets named after
 * the receiver's process id. The sender connects, checks who owns the other end, writes one line
 * and hangs up. The receiver accepts connections after listen() has succeeded, collects bytes per
 * socket until a newline, parses the line strictly and posts the result to the frame as a message.
 * The free functions below turn handles into command-line arguments and back, and scan /proc for
 * running instances, whose process ids can serve as handles.
 */
#include "PeerLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "WinMessage.h"
#include "settings/Settings.h"

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// "SYSCOMMAND 4294967295 -9223372036854775808" is 42 bytes; anything longer is not ours.
constexpr qsizetype kMaxLine = 64;
// An open-file line: the keyword, a space and a path of at most 4096 UTF-8 bytes in hex.
constexpr qsizetype kMaxPathBytes = 4096;
// The 9 is the length of the keyword with its space, so the limit is 9 + 2 * 4096 = 8201 bytes,
// newline not counted.
constexpr qsizetype kMaxOpenLine = 9 + 2 * kMaxPathBytes;
constexpr char kOpenFileKeyword[] = "OPENFILE ";
// Applies to each wait by itself, so one send can block for several of these in a row.
constexpr int kSendTimeoutMs = 1000;
// Counted from the moment the connection is accepted; incoming bytes do not extend it.
constexpr int kIdleConnectionMs = 5000;

// Pads to at least 8 digits and never cuts: 4660 gives "00001234", and a longer handle keeps all
// its digits.
QString hexHandle(PeerHandle handle) {
    return QString::number(static_cast<qulonglong>(handle), 16).toUpper().rightJustified(8, u'0');
}

// Used by both the sender and the parser, so a new private command has to be added here before it
// can travel at all.
bool isPeerCode(WPARAM code) {
    return code == SC_PEER_RESTORE || code == SC_PEER_CLOSE || code == SC_PEER_SETUP;
}

qint64 ownUid() {
#ifdef Q_OS_LINUX
    return static_cast<qint64>(::getuid());
#else
    return 0;
#endif
}

// The user id of the process at the other end of a connected local socket, -1 when unknown.
qint64 peerUid(qintptr descriptor) {
#ifdef Q_OS_LINUX
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel fills in these credentials, so they do not depend on anything the peer writes.
    // The -1 can't equal a real user id, which makes an unknown peer fail the comparison with
    // ownUid().
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return static_cast<qint64>(cred.uid);
#else
    Q_UNUSED(descriptor);
    return ownUid();
#endif
}

// Sender and receiver each work this out from their own environment. If one has a usable
// XDG_RUNTIME_DIR and the other does not, they arrive at different paths and do not find each
// other.
QString socketFolder() {
    // The runtime folder is private to the user; the temporary folder is shared, so there the
    // socket itself is made user-only (see listen()) and both ends check the peer's user.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QFileInfo info(runtime);
        if (info.isDir() && info.isWritable() && info.ownerId() == static_cast<uint>(ownUid()))
            return info.absoluteFilePath();
    }
    return QDir::tempPath();
}

// Strict decimal: optional minus (when allowed), 1..maxDigits digits, nothing else.
bool parseDecimal(const QByteArray& text, bool allowMinus, int maxDigits, qint64& out) {
    qsizetype i = 0;
    // A lone minus leaves zero digits and is refused by the length check below.
    if (allowMinus && text.startsWith('-'))
        i = 1;
    const qsizetype digits = text.size() - i;
    if (digits < 1 || digits > maxDigits)
        return false;
    // toLongLong() alone would also take surrounding spaces and a plus sign, so the characters are
    // checked first.
    for (qsizetype k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    bool ok = false;
    // Nineteen digits can still exceed 64 bits: 9999999999999999999 passes the checks above and
    // fails here through ok.
    out = text.toLongLong(&ok, 10);
    return ok;
}

QByteArray readProcFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Files in /proc report a size of 0, so the read goes by a 1 MiB cap and not by the file size.
    return f.read(1 << 20);
}

struct ExeName {
    QString name;
    bool fromComm = false;  // comm keeps only the first 15 bytes of the name
};

ExeName readExeName(const QByteArray& pidDir) {
#ifdef Q_OS_LINUX
    char target[4096];
    // readlink() adds no terminating NUL; the length it returns is what bounds the string.
    const ssize_t n = ::readlink((pidDir + "/exe").constData(), target, sizeof target - 1);
    if (n > 0) {
        QString path = QString::fromLocal8Bit(target, n);
        // A program replaced on disk (an update, a rebuild) still runs under its old name.
        const QLatin1String deleted(" (deleted)");
        if (path.endsWith(deleted))
            path.chop(deleted.size());
        return {QFileInfo(path).fileName(), false};
    }
#endif
    // Reached when the exe link can't be read. The result is marked fromComm so that nameMatches()
    // allows for a cut name.
    QByteArray comm = readProcFile(QString::fromLatin1(pidDir + "/comm"));
    if (comm.endsWith('\n'))
        comm.chop(1);
    return {QString::fromLocal8Bit(comm), true};
}

bool nameMatches(const ExeName& exe, const QString& programName) {
    if (exe.name == programName)
        return true;
    // Only a comm of exactly 15 bytes may have been cut, so only then is a prefix enough:
    // "abcdefghijklmno" matches "abcdefghijklmnopq", while a shorter comm has to be equal.
    return exe.fromComm && exe.name.toLocal8Bit().size() == 15 &&
           programName.toLocal8Bit().startsWith(exe.name.toLocal8Bit());
}

bool isZombie(const QByteArray& pidDir) {
    const QByteArray stat = readProcFile(QString::fromLatin1(pidDir + "/stat"));
    // The line reads "42 (name) S ...", and the name may itself hold spaces and parentheses. The
    // last ')' is therefore the end of the name, and the state letter stands two bytes after it.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return true;  // unreadable: treat as gone
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

// TAMSORIN_HOME as the process was started with; nullopt when environ can't be read.
std::optional<QString> homeOf(const QByteArray& pidDir) {
    // Opened here and not through readProcFile(), whose empty result would not tell an unreadable
    // environ from one without the variable.
    QFile f(QString::fromLatin1(pidDir + "/environ"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray env = f.read(1 << 20);
    const QByteArray key = "TAMSORIN_HOME=";
    for (const QByteArray& entry : env.split('\0'))
        if (entry.startsWith(key))
            return QString::fromLocal8Bit(entry.mid(key.size()));
    return QString();
}

// Makes "/a/b/" and "/a/b" compare equal, and an unset variable equal to an empty one.
QString normalHome(const QString& home) {
    return home.isEmpty() ? QString() : QDir::cleanPath(home);
}

}  // namespace

QByteArray FormatPeerLine(WPARAM code, LPARAM lParam) {
    // SC_PEER_CLOSE (0xF401) with lParam 0 becomes "SYSCOMMAND 62465 0" and a newline.
    return "SYSCOMMAND " + QByteArray::number(static_cast<qint64>(code)) + ' ' +
           QByteArray::number(static_cast<qint64>(lParam)) + '\n';
}

bool ParsePeerLine(const QByteArray& line, WPARAM& code, LPARAM& lParam) {
    if (line.size() > kMaxLine)
        return false;
    // Each single space splits, so a doubled or trailing space yields an extra empty part and the
    // line is refused.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0] != "SYSCOMMAND")
        return false;
    qint64 c = 0;
    qint64 l = 0;
    if (!parseDecimal(parts[1], false, 10, c) || !parseDecimal(parts[2], true, 19, l))
        return false;
    if (!isPeerCode(static_cast<WPARAM>(c)))
        return false;
    // The outputs are written only after every check has passed; a refused line leaves the
    // caller's values as they were.
    code = static_cast<WPARAM>(c);
    lParam = static_cast<LPARAM>(l);
    return true;
}

PeerLink::PeerLink(QObject* frame, QObject* parent) : QObject(parent), frame_(frame) {}

PeerLink::~PeerLink() {
    if (server_)
        server_->close();  // also removes the socket file
}

QString PeerLink::socketName(PeerHandle handle) {
    // User 1000 with handle 4660 gets "/tamsorin-peer-1000-00001234" below the socket folder.
    return socketFolder() + QStringLiteral("/tamsorin-peer-") + QString::number(ownUid()) +
           QLatin1Char('-') + hexHandle(handle);
}

PeerHandle PeerLink::ownHandle() {
    return static_cast<PeerHandle>(QCoreApplication::applicationPid());
}

PeerHandle PeerLink::handle() const {
    return server_ && server_->isListening() ? ownHandle() : 0;
}

bool PeerLink::listen() {
    if (server_ && server_->isListening())
        return true;
    const QString name = socketName(ownHandle());
    // A file under our own process id can only be left over from a process that is gone.
    QLocalServer::removeServer(name);
    auto server = std::make_unique<QLocalServer>();
    // Has to be set before listen(), which creates the socket with these access rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        Trace("PeerLink::listen", __LINE__, "%s: %s\n", qUtf8Printable(name),
              qUtf8Printable(server->errorString()));
        return false;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &PeerLink::acceptConnections);
    // The server is kept only once it listens; after a failure the local one is destroyed and
    // handle() goes on returning 0.
    server_ = std::move(server);
    return true;
}

void PeerLink::acceptConnections() {
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        const qint64 uid = peerUid(socket->socketDescriptor());
        if (uid != ownUid()) {
            Trace("PeerLink::acceptConnections", __LINE__, "refused a peer of user %lld\n", uid);
            socket->abort();
            // The disconnected signal is not yet tied to deleteLater() at this point, so a refused
            // socket is deleted explicitly.
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that connects and says nothing does not keep the socket forever.
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
        // Bytes that came in before readyRead was connected would raise no new signal, so they are
        // fetched by hand. Should readFrom() abort the socket, the deletion is deferred and the
        // pointer stays valid here.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void PeerLink::readFrom(QLocalSocket* socket) {
    // Bytes of an unfinished line wait on the socket object itself.
    QByteArray pending = socket->property("pending").toByteArray();
    pending += socket->readAll();
    qsizetype newline;
    // One read may bring several lines or part of one. "SYSCOMMAND 62465 0", a newline and "OPENF"
    // handles the first line and keeps "OPENF" for the next call. The size limit below concerns
    // this unfinished rest; complete lines are measured by their parsers.
    while ((newline = pending.indexOf('\n')) >= 0) {
        handleLine(pending.left(newline));
        pending.remove(0, newline + 1);
    }
    // Only an open-file line may be long.
    const qsizetype limit = pending.startsWith(kOpenFileKeyword) ? kMaxOpenLine : kMaxLine;
    if (pending.size() > limit) {
        Trace("PeerLink::readFrom", __LINE__, "oversize input (%lld bytes), connection dropped\n",
              static_cast<long long>(pending.size()));
        socket->setProperty("pending", QByteArray());
        socket->abort();
        return;
    }
    socket->setProperty("pending", pending);
}

void PeerLink::handleLine(const QByteArray& line) {
    if (line.startsWith(kOpenFileKeyword)) {
        QString path;
        if (!ParseOpenFileLine(line, path)) {
            Trace("PeerLink::handleLine", __LINE__, "dropped open-file input (%lld bytes)\n",
                  static_cast<long long>(line.size()));
            return;
        }
        // The pointer to the frame clears itself when the frame is destroyed; a command that
        // arrives after that is dropped.
        if (frame_)
            PostMessageWith(frame_, WM_OPENFILE, 0, 0, path);
        return;
    }
    WPARAM code = 0;
    LPARAM lParam = 0;
    if (!ParsePeerLine(line, code, lParam)) {
        // Percent-encoding keeps control bytes from the peer out of the trace, and the length is
        // capped at 64 bytes. Spaces stay readable.
        Trace("PeerLink::handleLine", __LINE__, "dropped peer input: %s\n",
              line.left(kMaxLine).toPercentEncoding(" ").constData());
        return;
    }
    if (!frame_)
        return;
    PostMessage(frame_, WM_SYSCOMMAND, code, lParam);
}

bool PeerLink::sendCommand(PeerHandle target, WPARAM code, LPARAM lParam) {
    // The receiver would drop any other code silently, so the caller is told here.
    if (!isPeerCode(code)) {
        Trace("PeerLink::sendCommand", __LINE__, "not a peer command: 0x%llx\n",
              static_cast<unsigned long long>(code));
        return false;
    }
    return sendLine(target, FormatPeerLine(code, lParam));
}

bool PeerLink::sendOpenFile(PeerHandle target, const QString& path) {
    const QByteArray line = FormatOpenFileLine(path);
    if (line.isEmpty())
        return false;
    return sendLine(target, line);
}

// Works with blocking waits and needs no event loop. A true result means the line was written to
// the socket, not that the receiver accepted or carried out the command.
bool PeerLink::sendLine(PeerHandle target, const QByteArray& line) {
    // 0 is what handle() gives for a process that does not listen.
    if (target == 0)
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketName(target));
    if (!socket.waitForConnected(kSendTimeoutMs))
        return false;
    // Checked before anything is written: in a shared temporary folder another user could hold a
    // socket of this name.
    if (peerUid(socket.socketDescriptor()) != ownUid()) {
        Trace("PeerLink::sendCommand", __LINE__, "the socket of %llu belongs to another user\n",
              static_cast<unsigned long long>(target));
        socket.abort();
        return false;
    }
    if (socket.write(line) != line.size())
        return false;
    // write() only fills Qt's buffer; without this loop the socket could go out of scope with the
    // line unsent.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kSendTimeoutMs))
            return false;
    socket.disconnectFromServer();
    // The disconnect may already be complete, and waiting on an unconnected socket only draws a
    // warning from Qt. The outcome of the wait is ignored because the bytes have left the buffer.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kSendTimeoutMs);
    return true;
}

QByteArray FormatOpenFileLine(const QString& path) {
    // The limit counts UTF-8 bytes, not characters, so a path with accented letters reaches it
    // sooner.
    const QByteArray bytes = path.toUtf8();
    if (bytes.isEmpty() || bytes.size() > kMaxPathBytes)
        return {};
    // Hexadecimal keeps spaces and line breaks in a path from upsetting the line format: "/a" is
    // sent as "OPENFILE 2f61".
    return QByteArray(kOpenFileKeyword) + bytes.toHex() + '\n';
}

bool ParseOpenFileLine(const QByteArray& line, QString& path) {
    if (!line.startsWith(kOpenFileKeyword) || line.size() > kMaxOpenLine)
        return false;
    // sizeof counts the terminating NUL, hence the minus one.
    const QByteArray hex = line.mid(qsizetype(sizeof(kOpenFileKeyword) - 1));
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return false;
    // fromHex() skips characters it does not know, so a damaged line would decode to a different
    // path if it were not refused here.
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    // A path never holds a NUL or a line break.
    if (bytes.contains('\0') || bytes.contains('\n') || bytes.contains('\r'))
        return false;
    path = QString::fromUtf8(bytes);
    return true;
}

PeerHandle ParseVueArgument(const QString& argument) {
    if (!argument.startsWith(QLatin1String("vue=")))
        return 0;
    const QStringView digits = QStringView(argument).mid(4);
    // Sixteen hexadecimal digits are exactly 64 bits, so the conversion below can't overflow.
    // "vue=00001234" yields 4660; lower-case digits are refused.
    if (digits.size() < 8 || digits.size() > 16)
        return 0;
    for (QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return 0;
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, 16);
    return ok ? static_cast<PeerHandle>(value) : 0;
}

QString FormatVueArgument(PeerHandle handle) {
    return QStringLiteral("vue=") + hexHandle(handle);
}

QList<qint64> FindOtherInstances(const QString& programName) {
    QList<qint64> found;
#ifdef Q_OS_LINUX
    if (programName.isEmpty())
        return found;
    const qint64 self = QCoreApplication::applicationPid();
    const uid_t uid = ::getuid();
    const QString ownHome = normalHome(qEnvironmentVariable("TAMSORIN_HOME"));

    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Drops the entries of /proc that are not processes, such as "self", and this process too.
        if (!ok || pid <= 0 || pid == self)
            continue;
        const QByteArray dir = "/proc/" + entry.toLatin1();

        struct stat st {};
        // A process can end at any point of the scan. Each later step then fails to read its entry
        // and skips it, so the list is a snapshot and a listed process may be gone when the caller
        // uses it.
        if (::stat(dir.constData(), &st) != 0 || st.st_uid != uid)
            continue;

        if (!nameMatches(readExeName(dir), programName))
            continue;
        if (isZombie(dir))
            continue;

        const std::optional<QString> home = homeOf(dir);
        // An unreadable environment counts as a different installation, since a match can't be
        // shown.
        if (!home || normalHome(*home) != ownHome)
            continue;
        found.append(pid);
    }
    // The directory listing is ordered as text, where "100" comes before "99".
    std::sort(found.begin(), found.end());
#else
    Q_UNUSED(programName);
#endif
    return found;
}

QString ProgramNameOfProcess(qint64 pid) {
#ifdef Q_OS_LINUX
    if (pid <= 0)
        return {};
    const QByteArray dir = "/proc/" + QByteArray::number(pid);
    struct stat st {};
    if (::stat(dir.constData(), &st) != 0 || st.st_uid != ::getuid())
        return {};
    const ExeName exe = readExeName(dir);
    // When only comm was readable, the returned name may be cut to 15 bytes.
    if (exe.name.isEmpty() || isZombie(dir))
        return {};
    return exe.name;
#else
    Q_UNUSED(pid);
    return {};
#endif
}
