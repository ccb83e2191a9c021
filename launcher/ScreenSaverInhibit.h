#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>

// Keeps the desktop's screen saver off while the launcher is open, through the freedesktop
// screen-saver service on the session bus. Without a session bus or the service it does nothing
// but say so in the trace.
class ScreenSaverInhibit {
public:
    // The desktop's session bus unless another connection is given.
    ScreenSaverInhibit();
    explicit ScreenSaverInhibit(const QDBusConnection& bus);
    ~ScreenSaverInhibit();  // releases a held inhibit
    ScreenSaverInhibit(const ScreenSaverInhibit&) = delete;
    ScreenSaverInhibit& operator=(const ScreenSaverInhibit&) = delete;

    bool Hold(const QString& application, const QString& reason);
    void Release();
    bool held() const { return held_; }

private:
    QDBusConnection bus_;
    bool held_ = false;
    uint32_t cookie_ = 0;
};
