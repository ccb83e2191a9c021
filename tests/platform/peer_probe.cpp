// A second process for the peer link tests.
//   listen  - listen under the own handle and print every WM_SYSCOMMAND that arrives
//   single  - the start-up rule: another instance of this program (same TAMSORIN_HOME)?
//             then ask it to come to the front and exit with 3; otherwise listen
//   exit    - exit at once
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "platform/PeerLink.h"
#include "platform/WinMessage.h"

namespace {

class ProbeFrame : public MessageWindow<QObject> {
protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg != WM_SYSCOMMAND)
            return 0;
        std::printf("WM_SYSCOMMAND 0x%llX %lld\n", static_cast<unsigned long long>(m.wParam),
                    static_cast<long long>(m.lParam));
        std::fflush(stdout);
        if (m.wParam == SC_PEER_CLOSE)
            QCoreApplication::quit();
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "exit")
        return 0;

    // Never outlive a test that forgot us.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(9); });

    ProbeFrame frame;
    PeerLink link(&frame);
    if (mode == "single") {
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QList<qint64> others = FindOtherInstances(name);
        if (!others.isEmpty()) {
            const bool sent = PeerLink::sendCommand(others.first(), SC_PEER_RESTORE, 0);
            std::printf("FOUND %lld %s\n", others.first(), sent ? "sent" : "unsent");
            std::fflush(stdout);
            return 3;
        }
    } else if (mode != "listen") {
        std::fprintf(stderr, "usage: %s listen|single|exit\n", argv[0]);
        return 64;
    }
    if (!link.listen()) {
        std::printf("LISTEN FAILED\n");
        return 2;
    }
    std::printf("LISTENING %llu\n", static_cast<unsigned long long>(link.handle()));
    std::fflush(stdout);
    return app.exec();
}
