// The desktop's screen-saver service for the launcher's tests: takes the well-known name on the
// session bus and prints each call on stdout ("ready", "Inhibit <application>|<reason> <cookie>",
// "UnInhibit <cookie>").
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <cstdio>

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public Q_SLOTS:
    Q_SCRIPTABLE uint Inhibit(const QString& application, const QString& reason) {
        ++cookie_;
        std::printf("Inhibit %s|%s %u\n", qUtf8Printable(application), qUtf8Printable(reason),
                    cookie_);
        std::fflush(stdout);
        return cookie_;
    }
    Q_SCRIPTABLE void UnInhibit(uint cookie) {
        std::printf("UnInhibit %u\n", cookie);
        std::fflush(stdout);
    }

private:
    uint cookie_ = 40;
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    FakeScreenSaver saver;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                            QDBusConnection::ExportScriptableSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "FakeScreenSaver.moc"
