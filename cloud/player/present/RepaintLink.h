#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>

// Lets a drawing thread ask the UI thread to repaint a presenter widget that may be destroyed
// (with its window) at any moment: the widget detaches itself under the same lock that guards
// the post, and Qt drops events still queued for an object that is deleted.
class RepaintLink {
public:
    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    // UI thread.
    void Attach(QObject* target) {
        std::lock_guard lock(mutex_);
        target_ = target;
    }
    void Detach(QObject* target) {
        std::lock_guard lock(mutex_);
        if (target_ == target)
            target_ = nullptr;
    }

    // Any thread: whether there is a widget to show pictures on.
    bool Attached() {
        std::lock_guard lock(mutex_);
        return target_ != nullptr;
    }
    // Any thread.
    void Request() {
        std::lock_guard lock(mutex_);
        if (target_)
            QCoreApplication::postEvent(target_, new QEvent(EventType()));
    }

private:
    std::mutex mutex_;
    QObject* target_ = nullptr;  // Guarded by mutex_.
};
