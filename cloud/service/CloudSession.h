#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The signed-in account. One instance, owned by the main view; panes keep a pointer to it.
struct CloudSession {
    QString password;    // as typed; empty unless saved or just signed in
    QString was_server;  // camera/video host
    QString gps_server;  // GPS host
    QByteArray email;    // UTF-8
    QByteArray user_token;
    uint16_t was_port = 0;
    uint16_t gps_port = 0;

    void Clear() {
        password.clear();
        was_server.clear();
        gps_server.clear();
        email.clear();
        user_token.clear();
        was_port = 0;
        gps_port = 0;
    }

    bool IsUsable() const {
        return !was_server.isEmpty() && was_port != 0 && !gps_server.isEmpty() && gps_port != 0;
    }
};
