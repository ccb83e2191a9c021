#pragma once

#include <QBasicTimer>
#include <QWidget>

// Waiting animation: an 80 x 80 translucent popup (alpha 120, black shows through) cycling the
// 12 frames of the waiting list every 100 ms while shown; each showing starts at frame 0.
class CWaitMsg : public QWidget {
    Q_OBJECT
public:
    explicit CWaitMsg(QWidget* parent);

    static constexpr int TimerId = 1135;  // the animation timer's id among the window's timers
    static constexpr int IntervalMs = 100;
    static constexpr int Frames = 12;
    static constexpr int Alpha = 120;

    int frame() const { return frame_; }
    bool isAnimating() const { return timer_.isActive(); }
    // Centres the popup on a screen point and shows it.
    void showCentredAt(const QPoint& globalCentre);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void timerEvent(QTimerEvent* e) override;

private:
    QBasicTimer timer_;
    int frame_ = 0;
};
