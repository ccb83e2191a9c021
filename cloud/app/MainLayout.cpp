/*
 * Turns a client size and the stored splits into pane rectangles, and pointer positions into
 * border zones, frame sizes and new splits. State is what persists between calls: leftWidth counts
 * from the left margin, while the two split heights are client coordinates. Changing a split moves
 * nothing by itself; the rectangles follow when Layout runs again.
 */
#include "MainLayout.h"

#include <algorithm>

namespace mainlayout {

namespace {
// right and bottom are exclusive: edges 12 and 212 give a width of 200, and QRect::right() is then
// 211.
QRect FromEdges(int left, int top, int right, int bottom) {
    // Panes may be squeezed to nothing by a small window; never give them a negative size.
    return QRect(QPoint(left, top), QSize(std::max(0, right - left), std::max(0, bottom - top)));
}
}  // namespace

// Sets upper limits only. With border 6 the margin is 12, so a 1024 x 734 client allows a left
// width of 1000 and splits down to 722. A split lowered here stays lowered when the window grows
// again.
void ApplyLimits(State& s, int w, int h) {
    const int m = s.margin();
    s.leftWidth = std::min(s.leftWidth, w - 2 * m);
    s.listSplitY = std::min(s.listSplitY, h - m);
    s.panelSplitY = std::min(s.panelSplitY, h - m);
}

Geometry Layout(State& s, int w, int h) {
    Geometry g;
    const int b = s.border;
    // Done before the full-screen return, so the splits have real values even if the first size is
    // a full-screen one. For 1200 x 734 and border 6, leftWidth is 1200 - 12 - 738 = 450 and
    // listSplitY is 244 + 98 = 342.
    if (s.firstSize) {
        s.firstSize = false;
        s.leftWidth = w - 2 * b - kRightColumnMin;
        s.listSplitY = h / 3 + kHeaderBottom;
    }
    // Full screen skips the limits, so the splits survive it unchanged. The video wins if both
    // marks are set.
    if (s.videoFull || s.mapFull) {
        (s.videoFull ? g.panel : g.map) = QRect(0, 0, w, h);
        g.fullScreen = true;
        return g;
    }
    ApplyLimits(s, w, h);
    const int m = s.margin();
    const int t = s.contentTop();

    g.titleBar = QRect(b, b, w - 2 * b, kTitleHeight);
    g.toolbar = QRect(b, kToolbarTop, w - 2 * b, kToolbarHeight);

    g.cameraList = FromEdges(m, t, m + s.leftWidth, s.listSplitY);
    g.fileList = FromEdges(m, s.listSplitY + kSplitterSize, m + s.leftWidth, h - m);
    g.listSplitter =
        FromEdges(m, s.listSplitY, s.leftWidth + kSplitterSize, s.listSplitY + kSplitterSize);
    g.columnSplitter =
        FromEdges(m + s.leftWidth, kHeaderBottom, m + s.leftWidth + kSplitterSize, h - m);

    const int x = m + s.leftWidth + kSplitterSize;
    const int right = w - m;
    g.panel = FromEdges(x, t, right, s.panelSplitY);
    // A collapsed panel has no height, and its splitter gets none either, so the map starts right
    // at the split and there is nothing to grab. With border 6, a split at 104 puts the map at
    // 104; a split at 565 puts it at 571.
    const int mapTop = s.panelCollapsed() ? s.panelSplitY : s.panelSplitY + kSplitterSize;
    g.map = FromEdges(x, mapTop, right, h - m);
    g.panelSplitter = FromEdges(x, s.panelSplitY, right, mapTop);
    return g;
}

// The side bands are tested first and split by height, so the corners belong to them. At 1024 x
// 734 with border 6, (3, 3) is zone 0, (3, 400) zone 2 and (1020, 730) zone 4. A border of 0, as
// when maximised, has no zones.
int HitBorder(const State& s, QPoint p, int w, int h) {
    const int b = s.border;
    if (b == 0)
        return kNoZone;
    if (p.x() <= b) {
        if (p.y() <= b)
            return 0;
        return p.y() < h - b ? 2 : 5;
    }
    if (p.x() >= w - b) {
        if (p.y() <= b)
            return 1;
        return p.y() < h - b ? 6 : 4;
    }
    if (p.y() <= b)
        return 3;
    if (p.y() >= h - b)
        return 7;
    return kNoZone;
}

int HitSplitter(const Geometry& g, QPoint p) {
    if (g.fullScreen)
        return kNoSplitter;
    // The order must match the Splitter values, as the index is returned as one.
    const QRect* rects[] = {&g.columnSplitter, &g.listSplitter, &g.panelSplitter};
    for (int i = 0; i < 3; ++i) {
        if (!rects[i]->isEmpty() && rects[i]->contains(p))
            return i;
    }
    return kNoSplitter;
}

// The edge opposite the dragged one stays put. A frame from 100 to 1200 dragged by +200 at its
// left edge stops at 176, which keeps the width at 1024.
QRect DragBorder(const QRect& start, int zone, QPoint delta) {
    int left = start.left(), top = start.top();
    int right = left + start.width(), bottom = top + start.height();
    const bool moveLeft = zone == 0 || zone == 2 || zone == 5;
    const bool moveRight = zone == 1 || zone == 4 || zone == 6;
    const bool moveTop = zone == 0 || zone == 1 || zone == 3;
    const bool moveBottom = zone == 4 || zone == 5 || zone == 7;
    if (moveLeft)
        left = std::min(left + delta.x(), right - kMinFrameWidth);
    if (moveRight)
        right = std::max(right + delta.x(), left + kMinFrameWidth);
    if (moveTop)
        top = std::min(top + delta.y(), bottom - kMinFrameHeight);
    if (moveBottom)
        bottom = std::max(bottom + delta.y(), top + kMinFrameHeight);
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

// The line is six wide and centred on the pointer. The +1 turns QRect's inclusive edges into the
// exclusive ones FromEdges takes.
QRect SplitLineRect(const Geometry& g, int splitter, QPoint p) {
    const int half = kSplitterSize / 2;
    switch (splitter) {
        case kColumnSplitter:
            return FromEdges(p.x() - half, g.columnSplitter.top(), p.x() + half,
                             g.columnSplitter.bottom() + 1);
        case kListSplitter:
            return FromEdges(g.listSplitter.left(), p.y() - half, g.cameraList.right() + 1,
                             p.y() + half);
        case kPanelSplitter:
            return FromEdges(g.panelSplitter.left(), p.y() - half, g.panelSplitter.right() + 1,
                             p.y() + half);
        default:
            return QRect();
    }
}

// Inverts Layout's sums: a drop at x = 300 with margin 12 gives leftWidth 285, so the splitter
// starts at 297, like its line. The lower limits are set here, and ApplyLimits adds the upper ones
// last, so those win in a small window.
void DropSplitter(State& s, int splitter, QPoint p, int w, int h) {
    const int half = kSplitterSize / 2;
    if (splitter == kColumnSplitter) {
        s.leftWidth = std::max(0, p.x() - half - s.margin());
    } else if (splitter == kListSplitter) {
        s.listSplitY = std::max(kHeaderBottom, p.y() - half);
    } else if (splitter == kPanelSplitter) {
        s.panelSplitY = std::max(kHeaderBottom, p.y() - half);
    }
    ApplyLimits(s, w, h);
}

// A split the user has already dragged open is kept. A collapsed one goes to 565, or to 559
// without a border.
void OpenPanel(State& s) {
    if (s.panelCollapsed())
        s.panelSplitY = s.border + kOpenPanelBottom;
}

// Must be exactly contentTop(), because panelCollapsed() tests for equality. The earlier height is
// not kept.
void CollapsePanel(State& s) {
    s.panelSplitY = s.contentTop();
}

// Shifts the split by as much as contentTop() moves, so a collapsed panel stays collapsed: 104
// becomes 98. The shift is unconditional, so calls must alternate with Restore.
void Maximize(State& s) {
    s.panelSplitY -= kNormalBorder;
    s.border = 0;
}

void Restore(State& s) {
    s.panelSplitY += kNormalBorder;
    s.border = kNormalBorder;
}

}  // namespace mainlayout
