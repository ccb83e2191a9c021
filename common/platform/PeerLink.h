#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

#include "Messages.h"

class QLocalServer;
class QLocalSocket;

// A window "handle" that another process can address: the owning process id. Each process that
// takes part listens on a local socket named after its handle; a peer command sent to a handle
// arrives at the listening process as WM_SYSCOMMAND (code, lParam) posted to its frame.
using PeerHandle = uint64_t;

class PeerLink : public QObject {
    Q_OBJECT
public:
    // frame receives the incoming WM_SYSCOMMAND messages.
    explicit PeerLink(QObject* frame, QObject* parent = nullptr);
    ~PeerLink() override;

    // Starts listening under this process's handle; false when the socket can't be made.
    // Only the three peer codes from processes of the same user reach the frame.
    bool listen();
    // This process's handle while it listens, 0 otherwise (nobody could reach it).
    PeerHandle handle() const;

    // Socket name that belongs to a handle: a path in the user's runtime folder (the temporary
    // folder when there is none) that also carries the user id.
    static QString socketName(PeerHandle handle);
    static PeerHandle ownHandle();

    // Sends a WM_SYSCOMMAND code with lParam to the process behind handle. Blocks at most a
    // short while; false when nobody listens there or the code is not one of the three.
    static bool sendCommand(PeerHandle target, WPARAM code, LPARAM lParam);
    // Asks the process behind handle to open a recording (it arrives as WM_OPENFILE with the
    // path); false when nobody listens there or the path is too long to send.
    static bool sendOpenFile(PeerHandle target, const QString& path);

private:
    void acceptConnections();
    void readFrom(QLocalSocket* socket);
    void handleLine(const QByteArray& line);
    static bool sendLine(PeerHandle target, const QByteArray& line);

    QPointer<QObject> frame_;
    std::unique_ptr<QLocalServer> server_;
};

// One peer command on the wire: "SYSCOMMAND <code> <lParam>\n", both decimal.
QByteArray FormatPeerLine(WPARAM code, LPARAM lParam);  // with the newline
// Parses a line without its newline; true only for a well-formed line with one of the three
// peer codes.
bool ParsePeerLine(const QByteArray& line, WPARAM& code, LPARAM& lParam);

// "OPENFILE <path as UTF-8 in hexadecimal>\n": a recording to open.
QByteArray FormatOpenFileLine(const QString& path);  // with the newline; empty when too long
bool ParseOpenFileLine(const QByteArray& line, QString& path);

// "vue=" followed by a handle in upper-case hexadecimal (8 to 16 digits); 0 when the command
// line is something else.
PeerHandle ParseVueArgument(const QString& argument);
QString FormatVueArgument(PeerHandle handle);  // "vue=%08X"-style, upper case

// Process ids of other running processes with this program name (same user), found by a scan
// of /proc, lowest first. The name is the executable's file name, compared exactly. Processes
// whose TAMSORIN_HOME differs are separate installations and not listed; zombies and entries that
// can't be read are skipped.
QList<qint64> FindOtherInstances(const QString& programName);

// The executable's file name of a running process of this user; empty when the process is gone,
// a zombie or another user's. A handle names a process, so this tells whether the window behind
// a handle still exists and which program it is.
QString ProgramNameOfProcess(qint64 pid);
