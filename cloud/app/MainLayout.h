#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Geometry of the main view: where the panes and splitters go for a client size, how the
// frame border and the splitters are hit, and how a border drag resizes the frame. Plain data and
// functions so the rules can be checked without windows.
namespace mainlayout {

constexpr int kNormalBorder = 6;
constexpr int kTitleHeight = 63;
constexpr int kToolbarTop = 63;
constexpr int kToolbarHeight = 35;
constexpr int kHeaderBottom = 98;  // title bar + toolbar
constexpr int kSplitterSize = 6;
constexpr int kRightColumnMin = 738;
constexpr int kOpenPanelBottom = 559;  // panel splitter below the border when the panel opens
constexpr int kMinFrameWidth = 1024;
constexpr int kMinFrameHeight = 734;

enum Splitter { kNoSplitter = -1, kColumnSplitter = 0, kListSplitter = 1, kPanelSplitter = 2 };

// Border zones: 0 top-left, 1 top-right, 2 left, 3 top, 4 bottom-right, 5 bottom-left,
// 6 right, 7 bottom; -1 none.
enum BorderZone { kNoZone = -1 };

struct State {
    int border = kNormalBorder;
    bool firstSize = true;  // the next size message initialises the column and list split
    int leftWidth = 0;
    int listSplitY = 0;
    int panelSplitY = kNormalBorder + kHeaderBottom;  // collapsed
    bool videoFull = false;
    bool mapFull = false;

    int margin() const { return border + kSplitterSize; }
    int contentTop() const { return border + kHeaderBottom; }
    bool panelCollapsed() const { return panelSplitY == contentTop(); }
};

struct Geometry {
    QRect titleBar, toolbar, cameraList, fileList, map, panel;
    QRect columnSplitter, listSplitter, panelSplitter;
    bool fullScreen = false;  // only the full-screen pane (panel or map) was placed
};

// Applies the size message for client size w x h: first-size initialisation and the limits,
// then the pane rectangles.
Geometry Layout(State& s, int w, int h);

// Clamps the splits to the client size, as the size message does.
void ApplyLimits(State& s, int w, int h);

int HitBorder(const State& s, QPoint p, int w, int h);
int HitSplitter(const Geometry& g, QPoint p);

// Cursor shape for a border zone: 0 NW-SE, 1 NE-SW, 2 W-E, 3 N-S.
inline int ZoneCursorKind(int zone) {
    return zone % 4;
}

// Frame rectangle while dragging border `zone`: the dragged edges follow the pointer by `delta`
// from the rectangle at the press, and stop at the minimum frame size.
QRect DragBorder(const QRect& start, int zone, QPoint delta);

// Split line rectangle (view coordinates) for the pointer during a splitter drag.
QRect SplitLineRect(const Geometry& g, int splitter, QPoint p);

// New split after a splitter drag ends at p; the splitter lands where its line was shown.
void DropSplitter(State& s, int splitter, QPoint p, int w, int h);

// Opening the panel for playback: expands it when it is collapsed.
void OpenPanel(State& s);
void CollapsePanel(State& s);

// Maximise / restore move the panel split with the border.
void Maximize(State& s);
void Restore(State& s);

}  // namespace mainlayout
