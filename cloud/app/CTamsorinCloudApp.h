#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "platform/PeerLink.h"

class CMainFrame;

// The viewer process: start-up in its fixed order and exit clean-up.
class CTamsorinCloudApp : public QObject {
    Q_OBJECT
public:
    static constexpr char kProgramName[] = "TamsorinCloud";

    CTamsorinCloudApp();
    ~CTamsorinCloudApp() override;

    // false: the process ends (another instance was activated, or start-up failed).
    bool InitInstance(const QStringList& arguments);
    void ExitInstance();

    CMainFrame* mainFrame() const { return frame_.get(); }

private:
    std::unique_ptr<CMainFrame> frame_;  // a top-level window: no Qt parent owns it
    PeerHandle launcher_ = 0;
};
