#include "CTamsorinLauncherApp.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "CTamsorinLauncherDlg.h"
#include "platform/Dialogs.h"
#include "platform/PeerLink.h"
#include "settings/ProgramFolder.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

#ifndef TAMSORIN_FILE_VERSION
#define TAMSORIN_FILE_VERSION ""
#endif

CTamsorinLauncherApp::CTamsorinLauncherApp() = default;

CTamsorinLauncherApp::~CTamsorinLauncherApp() = default;

bool CTamsorinLauncherApp::InitInstance() {
    // One launcher per user (and per TAMSORIN_HOME): a second start brings the first forward. A
    // first launcher that isn't listening yet gets nothing, and this one ends all the same.
    const QList<qint64> others = FindOtherInstances(QString::fromLatin1(kProgramName));
    if (!others.isEmpty()) {
        PeerLink::sendCommand(static_cast<PeerHandle>(others.first()), SC_PEER_RESTORE, 0);
        return false;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Orvantech"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamsorin Cloud Player"));
    const QString ownFolder = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    // The viewers are beside the launcher; the files it reads may be elsewhere when installed.
    InitFolders(ProgramFilesFolder(ownFolder));
    ReadVersion(QStringLiteral(TAMSORIN_FILE_VERSION));
    if (!Skin::Get().Init(App().programFolder)) {
        Trace("CTamsorinLauncherApp::InitInstance", __LINE__, "skin: %s\n",
              qUtf8Printable(Skin::Get().lastError()));
        return false;
    }
    LoadSettings();
    SetMessageTitle(QStringLiteral("Tamsorin"));

    screenSaver_.Hold(QStringLiteral("Tamsorin"), QStringLiteral("Tamsorin launcher is open"));

    dlg_ = std::make_unique<CTamsorinLauncherDlg>(ownFolder);
    dlg_->setAttribute(Qt::WA_QuitOnClose, true);
    dlg_->Create();
    dlg_->show();
    return true;
}

void CTamsorinLauncherApp::ExitInstance() {
    screenSaver_.Release();
}
