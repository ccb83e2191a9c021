#include <unistd.h>
#include <QApplication>
#include <cstdlib>

#include "CTamsorinCloudApp.h"

int main(int argc, char* argv[]) {
    // The map and account pages run in Chromium, which cannot sandbox itself for root and ends
    // the whole program when asked to; as root it runs without its sandbox instead.
    if (geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QApplication qapp(argc, argv);
    CTamsorinCloudApp app;
    if (!app.InitInstance(QApplication::arguments()))
        return 0;
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
