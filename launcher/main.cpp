/*
 * Starts the launcher; qapp is declared before app so that it outlives app's window.
 */
#include <QApplication>

#include "CTamsorinLauncherApp.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    CTamsorinLauncherApp app;
    if (!app.InitInstance())
        return 0;
    const int result = QApplication::exec();
    app.ExitInstance();
    return result;
}
