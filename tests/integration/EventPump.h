#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop for ms: events are handled as they come, and the thread sleeps between
// them. A wait that polls a condition calls this between checks; processEvents alone returns at
// once when nothing is queued, and the loop would spin a core the code under test needs.
inline void PumpEvents(int ms = 5) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
