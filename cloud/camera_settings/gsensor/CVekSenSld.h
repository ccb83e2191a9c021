#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <deque>

// One G-sensor axis of the tuning dialog: a scrolling trace of how far the axis swung lately,
// under the band the camera's threshold leaves free, and a marker column at the right whose drag
// moves the threshold. Each new threshold goes to the owner as WM_TIMEBARPOS (wParam axis,
// lParam threshold). UI thread only.
class CVekSenSld : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 274;
    static constexpr int kHeight = 101;
    static constexpr int kMaxThreshold = 50;
    // Values a swing is measured over, points the trace keeps, and the largest swing drawn.
    static constexpr int kRecent = 20;
    static constexpr int kTracePoints = 125;
    static constexpr int kSwingLimit = 150;
    // The band and the trace span x 10..259; the marker column is x 260..273.
    static constexpr int kBandX = 10;
    static constexpr int kBandWidth = 250;
    static constexpr int kMarkerX = 260;
    static constexpr int kMarkerWidth = 14;

    CVekSenSld(QWidget* parent, QObject* owner, int axis, int threshold);

    int axis() const { return axis_; }
    bool created() const { return created_; }
    int threshold() const { return threshold_; }
    int initialThreshold() const { return initial_; }
    bool dragging() const { return dragging_; }

    // A new reading of the axis: the trace gains the y of its largest swing over the recent ones.
    void AddValue(int16_t value);
    // Empties the recent values and the trace (a new recording, a seek).
    void ClearTrace();

    const std::deque<int16_t>& recent() const { return recent_; }
    const std::deque<int>& trace() const { return trace_; }
    QRect dirtyRect() const { return dirty_; }

    // The y of the newest value's largest difference to any of recent (the newest included,
    // oldest first; the first of equal magnitudes wins), limited to +-150: 0 at +150, 100 at -150.
    static int TraceY(const std::deque<int16_t>& recent);
    // The threshold a drag to y sets: the distance to the nearer of the top and bottom edge.
    static int ThresholdAt(int y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void RebuildPicture();
    void EndDrag();
    static bool InMarker(const QPoint& p);

    QPointer<QObject> owner_;
    int axis_;
    bool created_ = false;
    bool dragging_ = false;
    int initial_;
    int threshold_;
    std::deque<int16_t> recent_;
    std::deque<int> trace_;
    QRect dirty_;
    // Background, band and marker; the trace is drawn over a copy of it.
    QPixmap picture_;
};
