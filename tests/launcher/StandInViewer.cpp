// A viewer for the launcher's tests: it speaks the viewer's side of the peer link through the
// same PeerLink code (announces itself when it starts, says goodbye when it quits, closes when the
// launcher closes) and writes what it was told into <TAMSORIN_HOME>/<program>.log, one line each:
// "start <arguments>", "restore", "close".
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "platform/PeerLink.h"
#include "platform/WinMessage.h"

namespace {

void Log(const QByteArray& line) {
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QFile f(qEnvironmentVariable("TAMSORIN_HOME") + QLatin1Char('/') + program +
            QStringLiteral(".log"));
    if (f.open(QIODevice::Append))
        f.write(line + '\n');
}

class Frame : public MessageWindow<QObject> {
public:
    explicit Frame(PeerHandle launcher) : launcher_(launcher) {}

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg != WM_SYSCOMMAND)
            return 0;
        if (m.wParam == SC_PEER_RESTORE) {
            Log("restore");
        } else if (m.wParam == SC_PEER_CLOSE) {
            // The launcher is going away: no goodbye to it.
            Log("close");
            QCoreApplication::quit();
        }
        return 0;
    }

private:
    PeerHandle launcher_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    Log("start " + args.join(QLatin1Char(' ')).toUtf8());
    const PeerHandle launcher = args.isEmpty() ? 0 : ParseVueArgument(args.first());
    Frame frame(launcher);
    PeerLink link(&frame);
    if (!link.listen())
        return 2;
    if (launcher)
        PeerLink::sendCommand(launcher, SC_PEER_RESTORE, link.handle());
    return QCoreApplication::exec();
}
