#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "ScreenSaverInhibit.h"

class CTamsorinLauncherDlg;

// The launcher process: one per user, the screen saver held off while its window is open.
class CTamsorinLauncherApp : public QObject {
    Q_OBJECT
public:
    static constexpr char kProgramName[] = "TamsorinLauncher";

    CTamsorinLauncherApp();
    ~CTamsorinLauncherApp() override;

    // false: the process ends (another launcher runs, or start-up failed).
    bool InitInstance();
    // Puts the screen saver back.
    void ExitInstance();

    CTamsorinLauncherDlg* dialog() const { return dlg_.get(); }

private:
    std::unique_ptr<CTamsorinLauncherDlg> dlg_;
    ScreenSaverInhibit screenSaver_;
};
