// tamsorin-signin EMAIL: signs the account in as the viewer's sign-in dialog does (with "save"
// ticked, forcing another device out) and keeps the sign-in in the registry store of
// TAMSORIN_HOME, so the viewer starts signed in. The password is read from standard input (its
// first line), or asked for without echo at a terminal: never from the arguments, which every
// user of the machine can read.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "http/WHttpRequest.h"
#include "platform/WinMessage.h"
#include "service/ServiceRequest.h"
#include "service/SignIn.h"
#include "settings/Settings.h"

namespace {

class Waiter : public MessageWindow<QObject> {
public:
    bool done = false;
    ServiceReply reply;

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg == WM_HTTP_RESULT && m.wParam != static_cast<WPARAM>(-1)) {
            reply = TakeServiceReply(m, HttpMain);
            done = true;
        }
        return 0;
    }
};

ServiceReply Login(const QString& email, const QString& password,
                   const std::optional<QByteArray>& logoutId) {
    const LoginForm form =
        BuildLoginForm(email.toUtf8(), password, MobileUuid(), MobileName(), App().versionText,
                       TimeInterval(App().localTimeOffset), logoutId);
    Waiter w;
    const uint32_t error = StartServiceRequest(
        HttpMain, &w, AccountServerBase() + QStringLiteral("/app/user_login.php"), form.body);
    if (error != 0) {
        ServiceReply r;
        r.error = error;
        return r;
    }
    QDeadlineTimer deadline(60000);
    while (!w.done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!w.done) {
        WHttpClose(&HttpMain);
        w.reply.error = ERROR_WINHTTP_TIMEOUT;
    }
    return w.reply;
}

// The first line of standard input, without its line end; at a terminal, asked for with the
// echo off. Empty when there is none.
QString ReadPassword() {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "Password: ");
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
        if (line.size() < 4096)
            line += static_cast<char>(c);
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr,
                     "usage: tamsorin-signin EMAIL   (the password comes on standard input)\n");
        return 2;
    }
    const QString email = args[1];
    const QString password = ReadPassword();
    if (password.isEmpty()) {
        std::fprintf(stderr, "tamsorin-signin: no password on standard input\n");
        return 2;
    }
    InitFolders(QCoreApplication::applicationDirPath());
    LoadSettings();
    if (!IsValidEmail(email) || !WHttpInit()) {
        std::fprintf(stderr, "tamsorin-signin: bad address or no request engine\n");
        return 2;
    }
    SaveSignInAttempt(email, password, true);
    std::optional<QByteArray> logoutId;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ServiceReply r = Login(email, password, logoutId);
        if (r.error == 0 && r.status == 406) {
            logoutId = ParseLogoutId(r.body).value_or(QByteArray());
            continue;
        }
        if (r.error == 0 && r.status == 200 && IsLogoutIdReply(r.body)) {
            logoutId.reset();
            continue;
        }
        const auto account =
            r.error == 0 && r.status == 200 ? ParseLoginReply(r.body) : std::nullopt;
        if (!account || account->user_token.isEmpty()) {
            std::fprintf(stderr, "tamsorin-signin: sign-in refused (error %u, status %u)\n",
                         r.error, r.status);
            return 1;
        }
        SaveSignInSuccess(*account);
        std::printf("signed in as %s\n", qPrintable(email));
        WHttpFree(HttpMain);
        WHttpFree(HttpTransfer);
        WHttpFree(HttpMap);
        return 0;
    }
    std::fprintf(stderr, "tamsorin-signin: the service kept asking to sign another device out\n");
    return 1;
}
