#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>

#include "Messages.h"

// A heap object carried by a posted message. The event owns it until the receiver takes it, so
// a message that never reaches its window (closed, destroyed) frees its payload instead of leaking.
struct MessagePayload {
    virtual ~MessagePayload() = default;
};

template <class T>
struct PayloadOf final : MessagePayload {
    explicit PayloadOf(T v) : value(std::move(v)) {}
    T value;
};

struct Message {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::unique_ptr<MessagePayload> payload;

    // The payload if it is a PayloadOf<T>, left in place; nullptr otherwise.
    template <class T>
    const T* peek() const {
        auto* p = dynamic_cast<const PayloadOf<T>*>(payload.get());
        return p ? &p->value : nullptr;
    }

    // Takes the payload if it is a PayloadOf<T>; nullptr otherwise (and the payload stays).
    template <class T>
    std::unique_ptr<T> take() {
        auto* p = dynamic_cast<PayloadOf<T>*>(payload.get());
        if (!p)
            return nullptr;
        std::unique_ptr<T> out = std::make_unique<T>(std::move(p->value));
        payload.reset();
        return out;
    }
};

class MessageEvent final : public QEvent {
public:
    static QEvent::Type eventType();

    explicit MessageEvent(Message m) : QEvent(eventType()), message_(std::move(m)) {}
    Message& message() { return message_; }
    LRESULT result() const { return result_; }
    void setResult(LRESULT r) { result_ = r; }

private:
    Message message_;
    LRESULT result_ = 0;
};

// Thread-safe: queues the message for target's thread. A null target frees the payload.
void PostMessage(QObject* target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0,
                 std::unique_ptr<MessagePayload> payload = nullptr);

template <class T>
void PostMessageWith(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam, T value) {
    PostMessage(target, msg, wParam, lParam, std::make_unique<PayloadOf<T>>(std::move(value)));
}

// UI thread only: delivers at once and returns the handler's result (0 for a null target).
LRESULT SendMessage(QObject* target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0,
                    std::unique_ptr<MessagePayload> payload = nullptr);

// Mixin for windows that have a message map: routes MessageEvents to OnMessage.
template <class Base>
class MessageWindow : public Base {
public:
    using Base::Base;

protected:
    virtual LRESULT OnMessage(Message& m) = 0;

    bool event(QEvent* e) override {
        if (e->type() == MessageEvent::eventType()) {
            auto* me = static_cast<MessageEvent*>(e);
            me->setResult(OnMessage(me->message()));
            return true;
        }
        return Base::event(e);
    }
};
