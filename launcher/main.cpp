#include <QApplication>
#include <QFileInfo>

#include "CTamsorinLauncherDlg.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

#ifndef TAMSORIN_FILE_VERSION
#define TAMSORIN_FILE_VERSION ""
#endif

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Orvantech"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamsorin Cloud Player"));
    InitFolders(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
    ReadVersion(QStringLiteral(TAMSORIN_FILE_VERSION));
    if (!Skin::Get().Init(App().programFolder))
        return 1;
    LoadSettings();
    CTamsorinLauncherDlg dlg;
    dlg.show();
    return QApplication::exec();
}
