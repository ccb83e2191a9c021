#pragma once

#include <QTest>
#include <memory>

#include "app/CMainFrame.h"

// The viewer's main window, created, sized and shown; null when it could not be created or
// never reached the screen.
inline std::unique_ptr<CMainFrame> ShowMainFrame(int width, int height) {
    auto frame = std::make_unique<CMainFrame>(0);
    if (!frame->Create())
        return nullptr;
    frame->resize(width, height);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame.get()))
        return nullptr;
    return frame;
}
