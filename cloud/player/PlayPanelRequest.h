#pragma once

#include <QString>

// Payload of WM_PLAYPANEL (wParam 1): what the panel should open. The receiver owns it.
struct PlayPanelRequest {
    QString gpsSource;
    QString videoSource;
};
