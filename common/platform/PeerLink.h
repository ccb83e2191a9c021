#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "Messages.h"

class QLocalServer;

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
    bool listen();
    PeerHandle handle() const;

    // Socket name that belongs to a handle.
    static QString socketName(PeerHandle handle);
    static PeerHandle ownHandle();

    // Sends a WM_SYSCOMMAND code with lParam to the process behind handle. Blocks at most a
    // short while; false when nobody listens there.
    static bool sendCommand(PeerHandle target, WPARAM code, LPARAM lParam);

private:
    QObject* frame_;
    std::unique_ptr<QLocalServer> server_;
};

// "vue=" followed by a handle in hexadecimal; 0 when the command line is something else.
PeerHandle ParseVueArgument(const QString& argument);
QString FormatVueArgument(PeerHandle handle);  // "vue=%08X"-style, upper case

// Process ids of other running processes with this program name (same user), found by a scan
// of /proc. Processes whose TAMSORIN_HOME differs are separate installations and not listed.
QList<qint64> FindOtherInstances(const QString& programName);
