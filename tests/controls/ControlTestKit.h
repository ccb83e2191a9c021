#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "platform/WinMessage.h"

// A window that records every message it receives.
class MessageSpy : public MessageWindow<QWidget> {
public:
    using MessageWindow<QWidget>::MessageWindow;

    struct Got {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Got&) const = default;
    };
    std::vector<Got> got;

    // Delivers what was posted and returns everything received so far.
    const std::vector<Got>& received() {
        QCoreApplication::sendPostedEvents();
        return got;
    }

protected:
    LRESULT OnMessage(Message& m) override {
        got.push_back({m.msg, m.wParam, m.lParam});
        return 0;
    }
};

inline void PrintTo(const MessageSpy::Got& g, std::ostream* os) {
    *os << "{msg " << g.msg << ", w " << g.wParam << ", l " << g.lParam << "}";
}

inline QImage Shot(QWidget& w) {
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline QColor At(const QImage& img, int x, int y) {
    return img.pixelColor(x, y);
}

// Pixels of exactly this colour inside a rectangle of an image.
inline int CountColour(const QImage& img, const QColor& c, QRect r = {}) {
    if (r.isNull())
        r = img.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (img.pixelColor(x, y).rgb() == c.rgb())
                ++n;
        }
    }
    return n;
}

// Sends one mouse event with explicit local and screen positions.
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button,
                      Qt::MouseButtons buttons, QPoint global = {}) {
    if (global.isNull())
        global = w->mapToGlobal(local);
    QMouseEvent e(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
