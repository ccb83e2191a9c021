/*
 * Measures UI-thread stalls in two independent ways. StallProbe times the gaps between timer
 * ticks, which grow when the event loop is held up, and labels the longest with the run's phase.
 * TimedApp wraps event delivery and keeps a description of the slowest outermost event. Start and
 * ResetLongest clear the two records separately, so a new measurement needs both.
 */
#include "StallProbe.h"

#include <QMetaEnum>
#include <QThread>
#include <chrono>

#include "platform/WinMessage.h"

StallProbe::StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    timer_.setObjectName(QStringLiteral("probe"));
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

void StallProbe::Start(const QString& phase) {
    longestMs_ = 0;
    longestPhase_.clear();
    longGaps_ = 0;
    phase_ = phase;
    running_ = true;
    clock_.start();
    // Zero is the clock's start, so the first gap runs from Start to the first tick.
    lastNs_ = 0;
    lastPhase_ = phase;
    timer_.start();
}

void StallProbe::SetPhase(const QString& phase) {
    phase_ = phase;
}

void StallProbe::Tick() {
    if (!running_)
        return;
    const qint64 now = clock_.nsecsElapsed();
    // Nanoseconds to milliseconds: a tick at 75,000,000 after one at 10,000,000 gives 65 ms, which
    // also counts as a long gap.
    const double gapMs = (now - lastNs_) / 1e6;
    lastNs_ = now;
    if (gapMs > 50)
        ++longGaps_;
    if (gapMs > longestMs_) {
        longestMs_ = gapMs;
        // A handler that stalls often moves the run on to its next phase before it returns.
        longestPhase_ =
            lastPhase_ == phase_ ? phase_ : lastPhase_ + QStringLiteral(" -> ") + phase_;
    }
    lastPhase_ = phase_;
}

void StallProbe::Stop() {
    if (!running_)
        return;
    // Must run before running_ is cleared, or Tick would return at once and the final gap would be
    // lost.
    Tick();
    running_ = false;
    timer_.stop();
}

namespace {

// What an event was, taken before it is delivered (the receiver may be gone after it).
struct EventNote {
    const char* className;
    QString objectName;
    int type;
    bool message = false;
    Message fields;
};

EventNote Note(QObject* receiver, QEvent* event) {
    EventNote n{
        receiver->metaObject()->className(), receiver->objectName(), int(event->type()), false, {}};
    if (event->type() == MessageEvent::eventType()) {
        const Message& m = static_cast<MessageEvent*>(event)->message();
        n.message = true;
        n.fields.msg = m.msg;
        n.fields.wParam = m.wParam;
        n.fields.lParam = m.lParam;
    }
    return n;
}

QString Describe(const EventNote& n) {
    QString what = QString::fromLatin1(n.className);
    if (!n.objectName.isEmpty())
        what += QLatin1Char('/') + n.objectName;
    if (n.message) {
        return what + QStringLiteral(" message 0x%1 wParam %2 lParam %3")
                          .arg(n.fields.msg, 0, 16)
                          .arg(qlonglong(n.fields.wParam))
                          .arg(qlonglong(n.fields.lParam));
    }
    // valueToKey gives null for a type without an enum name, such as a registered custom event;
    // the number is shown then.
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(n.type);
    return what + QLatin1Char(' ') + (name ? QString::fromLatin1(name) : QString::number(n.type));
}

}  // namespace

bool TimedApp::notify(QObject* receiver, QEvent* event) {
    // A nested delivery is already inside its outer event's time, so a handler that runs its own
    // event loop is charged for all of it.
    if (depth_ > 0 || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    ++depth_;
    const EventNote note = Note(receiver, event);
    const auto start = std::chrono::steady_clock::now();
    const bool r = QApplication::notify(receiver, event);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    --depth_;
    // The text is built only for a new longest event, after the timing has ended.
    if (ms > longestMs_) {
        longestMs_ = ms;
        longestWhat_ = Describe(note);
    }
    return r;
}

void TimedApp::ResetLongest() {
    longestMs_ = 0;
    longestWhat_.clear();
}
