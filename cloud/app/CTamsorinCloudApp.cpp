#include "CTamsorinCloudApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>

#include "CMainFrame.h"
#include "CMainView.h"
#include "http/WHttpRequest.h"
#include "platform/Dialogs.h"
#include "platform/WinMessage.h"
#include "settings/ProgramFolder.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

#ifndef TAMSORIN_FILE_VERSION
#define TAMSORIN_FILE_VERSION ""
#endif

CTamsorinCloudApp::CTamsorinCloudApp() = default;

CTamsorinCloudApp::~CTamsorinCloudApp() = default;

bool CTamsorinCloudApp::InitInstance(const QStringList& arguments) {
    // A recording given on the command line ("Open With" of a file manager) is played at once.
    QString openFile;
    if (arguments.size() > 1 && ParseVueArgument(arguments.at(1)) == 0 &&
        !arguments.at(1).isEmpty())
        openFile = QFileInfo(arguments.at(1)).absoluteFilePath();

    // One viewer per user (and per TAMSORIN_HOME): a second start brings the first forward, and
    // hands it the recording to open.
    const QList<qint64> others = FindOtherInstances(QString::fromLatin1(kProgramName));
    if (!others.isEmpty()) {
        const auto first = static_cast<PeerHandle>(others.first());
        if (openFile.isEmpty() || !PeerLink::sendOpenFile(first, openFile))
            PeerLink::sendCommand(first, SC_PEER_RESTORE, 0);
        return false;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("Orvantech"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamsorin Cloud Player"));

    if (arguments.size() > 1)
        launcher_ = ParseVueArgument(arguments.at(1));

    const QFileInfo module(QCoreApplication::applicationFilePath());
    ReadVersion(QStringLiteral(TAMSORIN_FILE_VERSION));
    InitFolders(ProgramFilesFolder(module.absolutePath()));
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

    frame_ = std::make_unique<CMainFrame>(launcher_);
    frame_->Create();
    frame_->resize(CMainFrame::kInitialWidth, CMainFrame::kInitialHeight + 1);
    frame_->show();
    QThread::currentThread()->setPriority(QThread::HighestPriority);
    if (!openFile.isEmpty())
        PostMessageWith(frame_.get(), WM_OPENFILE, 0, 0, openFile);

    return true;
}

void CTamsorinCloudApp::ExitInstance() {
    if (frame_ && frame_->view())
        frame_->view()->Shutdown();
}
