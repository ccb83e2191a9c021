#include "CTamsorinCloudApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>

#include "CMainFrame.h"
#include "CMainView.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

#ifndef TAMSORIN_FILE_VERSION
#define TAMSORIN_FILE_VERSION ""
#endif

CTamsorinCloudApp::CTamsorinCloudApp() = default;

CTamsorinCloudApp::~CTamsorinCloudApp() {
    delete frame_;
}

bool CTamsorinCloudApp::InitInstance(const QStringList& arguments) {
    // One viewer per user (and per TAMSORIN_HOME): a second start brings the first forward.
    const QList<qint64> others = FindOtherInstances(QString::fromLatin1(kProgramName));
    if (!others.isEmpty()) {
        PeerLink::sendCommand(static_cast<PeerHandle>(others.first()), SC_PEER_RESTORE, 0);
        return false;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Orvantech"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamsorin Cloud Player"));

    if (arguments.size() > 1)
        launcher_ = ParseVueArgument(arguments.at(1));

    const QFileInfo module(QCoreApplication::applicationFilePath());
    ReadVersion(QStringLiteral(TAMSORIN_FILE_VERSION));
    InitFolders(module.absolutePath());
    if (module.fileName().startsWith(QString::fromLatin1(kProgramName))) {
        ApplyBrowserEmulation(module.fileName());
    }

    const bool skinReady = Skin::Get().Init(App().programFolder);
    LoadSettings();
    // The camera settings file's working path comes with the camera settings.
    if (!skinReady || !WHttpInit()) {
        ShowMessage(nullptr, QStringLiteral("Tamsorin Cloud Player Create Failed."));
        return false;
    }

    frame_ = new CMainFrame(launcher_);
    frame_->Create();
    frame_->resize(CMainFrame::kInitialWidth, CMainFrame::kInitialHeight + 1);
    frame_->show();
    QThread::currentThread()->setPriority(QThread::HighestPriority);

    return true;
}

void CTamsorinCloudApp::ExitInstance() {
    if (frame_ && frame_->view())
        frame_->view()->Shutdown();
}
