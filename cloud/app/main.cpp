#include <QApplication>

#include "CTamsorinCloudApp.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    CTamsorinCloudApp app;
    if (!app.InitInstance(QApplication::arguments()))
        return 0;
    const int rc = QApplication::exec();
    app.ExitInstance();
    return rc;
}
