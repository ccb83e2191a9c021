#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// How long the UI thread went without running its event loop: a 1 ms timer on the UI thread,
// the largest gap between two of its ticks (or between the last tick and the end). A gap is
// charged to the phases the run was in when it began and when it ended.
class StallProbe : public QObject {
public:
    StallProbe();

    // Starts a measurement; the phase names what the run is doing now.
    void Start(const QString& phase);
    void SetPhase(const QString& phase);
    // Ends the measurement (the gap up to now counts).
    void Stop();
    bool running() const { return running_; }

    double longestMs() const { return longestMs_; }
    const QString& longestPhase() const { return longestPhase_; }
    // Gaps longer than 50 ms.
    int longGaps() const { return longGaps_; }
    // Milliseconds since Start.
    double ElapsedMs() const { return clock_.nsecsElapsed() / 1e6; }

private:
    void Tick();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    bool running_ = false;
    QString phase_;
    QString lastPhase_;  // at the last tick
    double longestMs_ = 0;
    QString longestPhase_;
    int longGaps_ = 0;
};

// The application, timing every event the UI thread delivers at the top level: the longest one
// names the handler behind a stall.
class TimedApp : public QApplication {
public:
    TimedApp(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;

    // Forgets the longest event so far.
    void ResetLongest();
    double longestEventMs() const { return longestMs_; }
    const QString& longestEvent() const { return longestWhat_; }

private:
    int depth_ = 0;  // nested deliveries count for their outermost one
    double longestMs_ = 0;
    QString longestWhat_;
};
