#include "WinMessage.h"

#include <QCoreApplication>

QEvent::Type MessageEvent::eventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam,
                 std::unique_ptr<MessagePayload> payload) {
    if (!target)
        return;  // payload freed here
    // Qt deletes a posted event (and so its payload) when the receiver is destroyed first.
    QCoreApplication::postEvent(target,
                                new MessageEvent(Message{msg, wParam, lParam, std::move(payload)}));
}

LRESULT SendMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam,
                    std::unique_ptr<MessagePayload> payload) {
    if (!target)
        return 0;
    MessageEvent e(Message{msg, wParam, lParam, std::move(payload)});
    QCoreApplication::sendEvent(target, &e);
    return e.result();
}
