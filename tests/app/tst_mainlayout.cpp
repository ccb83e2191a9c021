/*
 * Checks the geometry of the main window as plain arithmetic on a State, with no window created.
 * Layout turns a State and a client size into the rectangles of a Geometry, and also writes to the
 * State: the first call picks the splits, later ones limit them. Maximize, Restore, OpenPanel,
 * CollapsePanel and DropSplitter change the State alone, so a new Layout call is needed to see
 * their effect on the panes. The hit tests for splitters read the Geometry, those for the window
 * border read the State.
 */
#include <gtest/gtest.h>

#include "app/MainLayout.h"

using namespace mainlayout;

namespace {

// A view after its first size message at the initial frame size (1024 x 734 minus the
// one-pixel border on each side).
State InitialState() {
    State s;
    Layout(s, 1022, 732);
    return s;
}

// The cases fill this by position and the seven rectangles share one type, so a changed member
// order would still compile and compare the wrong panes.
struct PaneCase {
    const char* name;
    bool maximize;
    bool openPanel;
    int w, h;
    QRect cameraList, fileList, panel, map, columnSplitter, listSplitter, panelSplitter;
};

class PaneGeometry : public ::testing::TestWithParam<PaneCase> {};

TEST_P(PaneGeometry, PlacesEveryPaneAndSplitter) {
    const PaneCase& c = GetParam();
    State s = InitialState();
    // Opening after maximising puts the panel split at 0 + 559; without maximising it is 6 + 559 =
    // 565.
    if (c.maximize)
        Maximize(s);
    if (c.openPanel)
        OpenPanel(s);
    const Geometry g = Layout(s, c.w, c.h);
    EXPECT_EQ(g.cameraList, c.cameraList);
    EXPECT_EQ(g.fileList, c.fileList);
    EXPECT_EQ(g.panel, c.panel);
    EXPECT_EQ(g.map, c.map);
    EXPECT_EQ(g.columnSplitter, c.columnSplitter);
    EXPECT_EQ(g.listSplitter, c.listSplitter);
    EXPECT_EQ(g.panelSplitter, c.panelSplitter);
}

// Worked from border 6 and client 1022 x 732: panes start at x 6 + 6 = 12 and y 98 + 6 = 104. The
// left column is 272 wide, so its splitter is at 284 and the right column at 290, ending at 1022 -
// 12 = 1010. The list split at 342 gives the camera list 342 - 104 = 238 pixels and starts the
// file list at 348. With the panel open, 565 - 104 = 461 is its height and the map keeps 720 - 571
// = 149.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PaneGeometry,
    ::testing::Values(
        // Initial size, panel collapsed: the map takes the whole right column.
        PaneCase{"initial_collapsed", false, false, 1022, 732, QRect(12, 104, 272, 238),
                 QRect(12, 348, 272, 372), QRect(290, 104, 720, 0), QRect(290, 104, 720, 616),
                 QRect(284, 98, 6, 622), QRect(12, 342, 266, 6), QRect(290, 104, 720, 0)},
        // Panel open: its splitter at border + 559, the map below it.
        PaneCase{"initial_open", false, true, 1022, 732, QRect(12, 104, 272, 238),
                 QRect(12, 348, 272, 372), QRect(290, 104, 720, 461), QRect(290, 571, 720, 149),
                 QRect(284, 98, 6, 622), QRect(12, 342, 266, 6), QRect(290, 565, 720, 6)},
        // Maximised on a large screen: border 0, the column keeps its width, the right column
        // grows; the collapsed panel stays collapsed at the new content top.
        PaneCase{"maximized_collapsed", true, false, 1918, 1078, QRect(6, 98, 272, 244),
                 QRect(6, 348, 272, 724), QRect(284, 98, 1628, 0), QRect(284, 98, 1628, 974),
                 QRect(278, 98, 6, 974), QRect(6, 342, 272, 6), QRect(284, 98, 1628, 0)},
        PaneCase{"maximized_open", true, true, 1918, 1078, QRect(6, 98, 272, 244),
                 QRect(6, 348, 272, 724), QRect(284, 98, 1628, 461), QRect(284, 565, 1628, 507),
                 QRect(278, 98, 6, 974), QRect(6, 342, 272, 6), QRect(284, 559, 1628, 6)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainLayout, FirstSizeSetsColumnAndListSplit) {
    State s;
    Layout(s, 1022, 732);
    EXPECT_EQ(s.leftWidth, 1022 - 12 - 738);
    EXPECT_EQ(s.listSplitY, 732 / 3 + 98);
    // Later sizes keep them (within the limits).
    Layout(s, 1500, 900);
    // Computed afresh, this size would give 1500 - 12 - 738 = 750 and 900 / 3 + 98 = 398.
    EXPECT_EQ(s.leftWidth, 272);
    EXPECT_EQ(s.listSplitY, 342);
}

// The toolbar stays at 63 with height 35 whatever the border is, so the content top remains 98;
// the border moves the sides of both bars and the top of the title bar.
TEST(MainLayout, TitleBarAndToolbarFollowTheBorder) {
    State s = InitialState();
    Geometry g = Layout(s, 1022, 732);
    EXPECT_EQ(g.titleBar, QRect(6, 6, 1010, 63));
    EXPECT_EQ(g.toolbar, QRect(6, 63, 1010, 35));
    Maximize(s);
    g = Layout(s, 1918, 1078);
    EXPECT_EQ(g.titleBar, QRect(0, 0, 1918, 63));
    EXPECT_EQ(g.toolbar, QRect(0, 63, 1918, 35));
}

TEST(MainLayout, SplitsAreLimitedToTheClientArea) {
    State s = InitialState();
    s.leftWidth = 5000;
    s.listSplitY = 5000;
    s.panelSplitY = 5000;
    const Geometry g = Layout(s, 1022, 732);
    // Layout writes the limited values back into the State, so an oversized split does not survive
    // the call. The lower limit for both horizontal splits is 732 - 12 = 720.
    EXPECT_EQ(s.leftWidth, 1022 - 24);
    EXPECT_EQ(s.listSplitY, 720);
    EXPECT_EQ(s.panelSplitY, 720);
    // Squeezed panes get no negative size.
    EXPECT_GE(g.fileList.height(), 0);
    EXPECT_GE(g.map.width(), 0);
    EXPECT_GE(g.map.height(), 0);
}

TEST(MainLayout, FullScreenPaneTakesTheWholeClient) {
    for (bool video : {true, false}) {
        State s = InitialState();
        (video ? s.videoFull : s.mapFull) = true;
        const Geometry g = Layout(s, 1918, 1078);
        EXPECT_TRUE(g.fullScreen);
        EXPECT_EQ(video ? g.panel : g.map, QRect(0, 0, 1918, 1078));
        // The panes that are not shown come back as null rectangles, with no width and no height.
        EXPECT_TRUE((video ? g.map : g.panel).isNull());
        EXPECT_TRUE(g.cameraList.isNull());
        EXPECT_EQ(HitSplitter(g, QPoint(280, 300)), kNoSplitter);
    }
}

TEST(MainLayout, MaximizeAndRestoreMoveBorderAndPanelSplit) {
    State s = InitialState();
    OpenPanel(s);
    ASSERT_EQ(s.panelSplitY, 565);
    Maximize(s);
    EXPECT_EQ(s.border, 0);
    // The split moves with the border, 565 - 6 = 559, so the panel keeps its height of 461;
    // Restore adds the 6 again.
    EXPECT_EQ(s.panelSplitY, 559);
    Restore(s);
    EXPECT_EQ(s.border, 6);
    EXPECT_EQ(s.panelSplitY, 565);
    CollapsePanel(s);
    EXPECT_TRUE(s.panelCollapsed());
    // Shifting the split by the border must not make a collapsed panel count as open.
    Maximize(s);
    EXPECT_TRUE(s.panelCollapsed());
    OpenPanel(s);
    EXPECT_EQ(s.panelSplitY, 559);
    // Opening an open panel leaves its size alone.
    s.panelSplitY = 400;
    OpenPanel(s);
    EXPECT_EQ(s.panelSplitY, 400);
}

// Zones 0, 1, 4 and 5 are the top-left, top-right, bottom-right and bottom-left corners; 2, 3, 6
// and 7 are left, top, right and bottom. The limits are inclusive: 6 still hits on the near sides
// and 7 does not, while the far sides begin at 1022 - 6 = 1016 and 732 - 6 = 726.
TEST(MainLayout, BorderZones) {
    const State s = InitialState();
    struct {
        QPoint p;
        int zone;
    } cases[] = {
        {{0, 0}, 0},     {{6, 6}, 0},      {{3, 300}, 2},    {{3, 726}, 5},
        {{1021, 2}, 1},  {{1016, 300}, 6}, {{1018, 731}, 4}, {{500, 6}, 3},
        {{500, 726}, 7}, {{500, 300}, -1}, {{7, 7}, -1},     {{1015, 725}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HitBorder(s, c.p, 1022, 732), c.zone) << c.p.x() << "," << c.p.y();
    }
    State maxed = s;
    Maximize(maxed);
    // With the inclusive limit above, a border of 0 would still catch x = 0, so a maximised window
    // has to be ruled out.
    EXPECT_EQ(HitBorder(maxed, QPoint(0, 0), 1918, 1078), kNoZone);
    EXPECT_EQ(HitBorder(maxed, QPoint(1917, 1077), 1918, 1078), kNoZone);
}

// Opposite zones are four apart and share a cursor, so the kinds repeat after zone 3.
TEST(MainLayout, ZoneCursors) {
    // NW-SE for the top-left and bottom-right corners, NE-SW for the others, then W-E and N-S.
    const int expected[] = {0, 1, 2, 3, 0, 1, 2, 3};
    for (int zone = 0; zone < 8; ++zone)
        EXPECT_EQ(ZoneCursorKind(zone), expected[zone]);
}

TEST(MainLayout, SplitterHits) {
    State s = InitialState();
    OpenPanel(s);
    const Geometry g = Layout(s, 1022, 732);
    EXPECT_EQ(HitSplitter(g, QPoint(286, 400)), kColumnSplitter);
    EXPECT_EQ(HitSplitter(g, QPoint(100, 344)), kListSplitter);
    EXPECT_EQ(HitSplitter(g, QPoint(600, 567)), kPanelSplitter);
    EXPECT_EQ(HitSplitter(g, QPoint(600, 500)), kNoSplitter);
    // A collapsed panel has no splitter to grab.
    CollapsePanel(s);
    const Geometry collapsed = Layout(s, 1022, 732);
    // The point lies on the top edge of the collapsed splitter's rectangle, which has height 0 and
    // so contains nothing.
    EXPECT_EQ(HitSplitter(collapsed, QPoint(600, 104)), kNoSplitter);
}

// The start is already at the minimum, so an inward drag changes nothing on that axis. The axes
// are limited separately: zone 1 dragged by (30, 300) widens to 1054 while the top stays at 100.
TEST(MainLayout, BorderDragStopsAtTheMinimumSize) {
    const QRect start(100, 100, 1024, 734);
    struct {
        int zone;
        QPoint delta;
        QRect expected;
    } cases[] = {
        {6, {200, 0}, QRect(100, 100, 1224, 734)},    // right edge grows
        {6, {-200, 0}, QRect(100, 100, 1024, 734)},   // and stops at 1024
        {2, {-50, 0}, QRect(50, 100, 1074, 734)},     // left edge grows leftwards
        {2, {50, 0}, QRect(100, 100, 1024, 734)},     // and stops
        {7, {0, -100}, QRect(100, 100, 1024, 734)},   // bottom stops at 734
        {3, {0, -40}, QRect(100, 60, 1024, 774)},     // top edge grows upwards
        {0, {-10, -20}, QRect(90, 80, 1034, 754)},    // top-left moves both
        {4, {30, 40}, QRect(100, 100, 1054, 774)},    // bottom-right
        {1, {30, 300}, QRect(100, 100, 1054, 734)},   // top-right: top stops
        {5, {-30, -300}, QRect(70, 100, 1054, 734)},  // bottom-left: bottom stops
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DragBorder(start, c.zone, c.delta), c.expected) << "zone " << c.zone;
    }
}

TEST(MainLayout, SplitterDropLandsWhereTheLineWas) {
    State s = InitialState();
    // A collapsed panel's splitter has no height, so the panel is opened for the last drop below.
    OpenPanel(s);
    Geometry g = Layout(s, 1022, 732);

    // The split line is 6 pixels centred on the pointer...
    const QRect line = SplitLineRect(g, kColumnSplitter, QPoint(400, 300));
    EXPECT_EQ(line.left(), 397);
    EXPECT_EQ(line.width(), 6);
    // ...and the splitter lands on it.
    DropSplitter(s, kColumnSplitter, QPoint(400, 300), 1022, 732);
    g = Layout(s, 1022, 732);
    // The drop stores a column width of 397 - 12 = 385, from which Layout gets 397 back.
    EXPECT_EQ(g.columnSplitter.left(), 397);

    DropSplitter(s, kListSplitter, QPoint(100, 500), 1022, 732);
    g = Layout(s, 1022, 732);
    EXPECT_EQ(g.listSplitter.top(), 497);

    DropSplitter(s, kPanelSplitter, QPoint(600, 300), 1022, 732);
    g = Layout(s, 1022, 732);
    EXPECT_EQ(g.panelSplitter.top(), 297);
}

// DropSplitter applies the limits itself, as the State is read here with no Layout call in
// between. The column width stays within 0 to 998, and the list split between the content top at
// 98 and 720.
TEST(MainLayout, SplitterDropIsClamped) {
    State s = InitialState();
    DropSplitter(s, kColumnSplitter, QPoint(-50, 300), 1022, 732);
    EXPECT_EQ(s.leftWidth, 0);
    DropSplitter(s, kColumnSplitter, QPoint(5000, 300), 1022, 732);
    EXPECT_EQ(s.leftWidth, 1022 - 24);
    DropSplitter(s, kListSplitter, QPoint(100, 10), 1022, 732);
    EXPECT_EQ(s.listSplitY, 98);
    DropSplitter(s, kListSplitter, QPoint(100, 5000), 1022, 732);
    EXPECT_EQ(s.listSplitY, 720);
}

}  // namespace
