/*
 * Shows one sensor axis as a moving trace and lets the user drag a marker to set its threshold.
 * Everything but the trace sits in one prepared picture, rebuilt when the threshold or the drag
 * state changes, so painting only copies it and draws the trace lines on top. AddValue turns a
 * reading into a y through TraceY and repaints a rectangle that grows with the trace. A press in
 * the marker column starts a drag, moves post the threshold to the owner, and EndDrag closes it.
 */
#include "CVekSenSld.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "platform/WinMessage.h"
#include "skin/Palette.h"

namespace {

// Where the trace starts and the first point's x; each further point is 2 pixels on.
constexpr int kTraceStartX = 10;
constexpr int kTraceStartY = 51;
constexpr int kFirstPointX = 12;
// The 125th and last point lands on x 12 + 2 * 124 = 260, the first column of the marker.
constexpr int kPointStep = 2;

// The colours of the slider, named once.
const QColor kGridColour{24, 44, 58};
const QColor kMidLineColour{52, 78, 96};
// The fourth number is the alpha: both bands are translucent, so the grid stays visible through
// them.
const QColor kBandColour{28, 133, 198, 110};
const QColor kEarlierBandColour{128, 133, 137, 70};
const QColor kMarkerColour{28, 133, 198};
const QColor kMarkerDragColour{120, 196, 240};
const QColor kTracePens[3] = {{236, 92, 84}, {96, 204, 112}, {240, 196, 64}};

// Rows 50 and 51 around the zero line, x 10 to 260: this QRect constructor includes both corners.
QRect NormalDirty() {
    return QRect(QPoint(kTraceStartX, kTraceStartY - 1),
                 QPoint(CVekSenSld::kMarkerX, kTraceStartY));
}

// The pictures every slider shares, drawn once.
struct SliderArt {
    QPixmap background;
    QPixmap band;
    QPixmap earlierBand;
    QPixmap marker;
    QPixmap markerDrag;

    // Built on the first call, made from a slider's constructor: a QPixmap needs a
    // QGuiApplication, which a plain global could come before.
    static const SliderArt& Get() {
        static const SliderArt art;
        return art;
    }

private:
    SliderArt() {
        const int w = CVekSenSld::kWidth, h = CVekSenSld::kHeight;
        background = QPixmap(w, h);
        background.fill(Palette::black);
        {
            QPainter p(&background);
            p.setPen(kGridColour);
            for (int x = CVekSenSld::kBandX; x <= CVekSenSld::kMarkerX; x += 25)
                p.drawLine(x, 0, x, h - 1);
            for (int y = 0; y < h; y += 25)
                p.drawLine(CVekSenSld::kBandX, y, CVekSenSld::kMarkerX, y);
            p.setPen(kMidLineColour);
            p.drawLine(CVekSenSld::kBandX, kTraceStartY, CVekSenSld::kMarkerX - 1, kTraceStartY);
            p.fillRect(CVekSenSld::kMarkerX, 0, CVekSenSld::kMarkerWidth, h, Palette::dark);
        }
        band = Solid(CVekSenSld::kBandWidth, h, kBandColour);
        earlierBand = Solid(CVekSenSld::kBandWidth, h, kEarlierBandColour);
        marker = Marker(kMarkerColour);
        markerDrag = Marker(kMarkerDragColour);
    }
    static QPixmap Solid(int w, int h, const QColor& c) {
        QPixmap pm(w, h);
        // A new pixmap has undefined pixels, and this fill gives it the alpha channel the
        // translucent colour needs.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.fillRect(pm.rect(), c);
        return pm;
    }
    static QPixmap Marker(const QColor& c) {
        QPixmap pm(CVekSenSld::kMarkerWidth, CVekSenSld::kHeight);
        pm.fill(c);
        QPainter p(&pm);
        p.setPen(c.lighter(150));
        p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
        // Grip lines in the middle, where the user takes hold of it.
        const int mid = CVekSenSld::kHeight / 2;
        for (int dy = -4; dy <= 4; dy += 4)
            p.drawLine(3, mid + dy, CVekSenSld::kMarkerWidth - 4, mid + dy);
        return pm;
    }
};

}  // namespace

// initial_ is declared before threshold_, so it is already clamped when threshold_ copies it. The
// axis is limited because it indexes the three trace pens.
CVekSenSld::CVekSenSld(QWidget* parent, QObject* owner, int axis, int threshold)
    : QWidget(parent),
      owner_(owner),
      axis_(std::clamp(axis, 0, 2)),
      initial_(std::clamp(threshold, 0, kMaxThreshold)),
      threshold_(initial_),
      dirty_(NormalDirty()) {
    setObjectName(QStringLiteral("CVekSenSld"));
    setWindowTitle(QStringLiteral("CVekSenSld"));
    setFixedSize(kWidth, kHeight);
    // Qt then skips erasing the background, which holds only while picture_ covers the whole
    // widget with opaque pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    RebuildPicture();
    created_ = true;
}

int CVekSenSld::TraceY(const std::deque<int16_t>& recent) {
    if (recent.empty())
        return (kSwingLimit - 0) / 3;
    const int v = recent.back();
    int d = 0;
    // For {10, 40, -20} the newest value is -20 and the differences are -30, -60 and 0, so d is
    // -60 and the y is (150 + 60) / 3 = 70. No swing gives 50.
    for (const int16_t r : recent) {
        const int diff = v - int(r);
        if (std::abs(diff) > std::abs(d))
            d = diff;
    }
    d = std::clamp(d, -kSwingLimit, kSwingLimit);
    return (kSwingLimit - d) / 3;
}

// A y of 30 gives 30 and a y of 80 gives 20, so dragging towards the middle raises the threshold.
int CVekSenSld::ThresholdAt(int y) {
    return std::clamp(y < 50 ? y : 100 - y, 0, kMaxThreshold);
}

void CVekSenSld::AddValue(int16_t value) {
    if (recent_.size() >= size_t(kRecent))
        recent_.pop_front();
    recent_.push_back(value);
    const int y = TraceY(recent_);
    // Up to 125 points the trace grows to the right; from then on the oldest point goes and the
    // others shift by two pixels.
    if (trace_.size() >= size_t(kTracePoints))
        trace_.pop_front();
    trace_.push_back(y);
    // The whole trace moves one step left, so the rectangle spans its width and every y it held.
    dirty_ = dirty_.united(QRect(kTraceStartX, y, kMarkerX - kTraceStartX + 1, 1));
    update(dirty_);
}

void CVekSenSld::ClearTrace() {
    recent_.clear();
    trace_.clear();
    // Repaints with the grown rectangle before it is reset, or parts of the old trace would stay
    // on screen.
    update(dirty_);
    dirty_ = NormalDirty();
}

void CVekSenSld::RebuildPicture() {
    const SliderArt& art = SliderArt::Get();
    picture_ = art.background.copy();
    QPainter p(&picture_);
    const auto band = [&](const QPixmap& pm, int t) {
        // A threshold of 20 leaves rows 20 to 80, and the maximum of 50 still leaves row 50. The
        // source offset equals the target row, so the art is cropped, not squeezed.
        const int top = t, bottom = kHeight - t;
        if (bottom > top)
            p.drawPixmap(kBandX, top, pm, 0, top, kBandWidth, bottom - top);
    };
    // The setting the dialog opened with stays visible while the band is made narrower.
    if (initial_ < threshold_)
        band(art.earlierBand, initial_);
    band(art.band, threshold_);
    const QPixmap& marker = dragging_ ? art.markerDrag : art.marker;
    const int top = threshold_, bottom = kHeight - threshold_;
    if (bottom > top)
        p.drawPixmap(kMarkerX, top, marker, 0, top, kMarkerWidth, bottom - top);
}

void CVekSenSld::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.drawPixmap(e->rect(), picture_, e->rect());
    if (trace_.empty())
        return;
    p.setClipRect(e->rect());
    p.setPen(QPen(kTracePens[axis_], 1));
    QPoint last(kTraceStartX, kTraceStartY);
    for (size_t i = 0; i < trace_.size(); ++i) {
        const QPoint next(kFirstPointX + kPointStep * int(i), trace_[i]);
        p.drawLine(last, next);
        last = next;
    }
}

// Tests the full column height, not just the drawn marker, so a marker one row high at threshold
// 50 can still be taken.
bool CVekSenSld::InMarker(const QPoint& p) {
    return p.x() >= kMarkerX && p.x() < kMarkerX + kMarkerWidth && p.y() >= 0 && p.y() < kHeight;
}

void CVekSenSld::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !InMarker(e->position().toPoint())) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    // Keeps the moves coming outside the widget, where mouseMoveEvent ends the drag.
    grabMouse();
    RebuildPicture();
    update(QRect(kMarkerX, 0, kMarkerWidth, kHeight));
}

void CVekSenSld::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_)
        return;
    const QPoint pos = e->position().toPoint();
    if (!rect().contains(pos)) {
        EndDrag();  // left the window
        return;
    }
    // Over the band the drag goes on but the threshold stays, until the pointer is back in the
    // column.
    if (!(e->buttons() & Qt::LeftButton) || !InMarker(pos))
        return;
    threshold_ = ThresholdAt(pos.y());
    RebuildPicture();
    update(QRect(kBandX, 0, kWidth - kBandX, kHeight));
    PostMessage(owner_, WM_TIMEBARPOS, WPARAM(axis_), LPARAM(threshold_));
}

void CVekSenSld::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        EndDrag();
}

void CVekSenSld::leaveEvent(QEvent* e) {
    EndDrag();
    QWidget::leaveEvent(e);
}

// Release, leave and a move outside can all arrive for one drag; the check lets only the first
// release the mouse and redraw.
void CVekSenSld::EndDrag() {
    if (!dragging_)
        return;
    dragging_ = false;
    releaseMouse();
    RebuildPicture();
    update(QRect(kBandX, 0, kWidth - kBandX, kHeight));
}
