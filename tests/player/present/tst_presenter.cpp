// The same cases run against the presenter the display probe picks: raster offscreen, OpenGL
// under a real X server.
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QWidget>
#include <thread>
#include <vector>

#include "PresentTestKit.h"
#include "player/present/CDrawDisp.h"

// Both executables compile these cases; PRESENTER (Raster, OpenGl) goes in front of the suite
// names so the two sets of test names stay apart.
#define PRESENTER_SUITE_(kind, name) kind##name
#define PRESENTER_SUITE(kind, name) PRESENTER_SUITE_(kind, name)
#define PresenterTest PRESENTER_SUITE(PRESENTER, PresenterTest)
#define PresenterColourTest PRESENTER_SUITE(PRESENTER, PresenterColourTest)

namespace {

constexpr Quadrants kRgbw = {kRed, kGreen, kBlue, kWhite};

// Stands in for the player window: it must get the clicks, however the presenter covers it.
class PlayerWindow : public QWidget {
public:
    std::vector<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        presses.push_back(event->position().toPoint());
    }
};

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(200, 150);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        ASSERT_NE(disp_.Create(&window_, 64, 48), 0);
        ASSERT_STREQ(disp_.kind(), ExpectedKind());
        draw_ = disp_.draw();
        view_ = draw_->Widget();
        ASSERT_NE(view_, nullptr);
        view_->installEventFilter(&watch_);
        // The paint of the new widget itself, so it can't pass for the one a Draw asks for.
        ASSERT_TRUE(watch_.WaitBeyond(0));
    }

    // Draws and waits for the repaint it scheduled; what the widget shows then.
    QImage Show(PicturePtr picture, QRect crop = {}, int flipFlags = 0) {
        const int before = watch_.paints;
        EXPECT_EQ(draw_->Draw(std::move(picture), crop, flipFlags), 1);
        EXPECT_TRUE(watch_.WaitBeyond(before)) << "no repaint after Draw";
        return Grab();
    }

    QImage Grab() {
        // A GL widget's own framebuffer, so the check does not depend on widget compositing.
        if (auto* gl = qobject_cast<QOpenGLWidget*>(view_))
            return gl->grabFramebuffer();
        return view_->grab().toImage();
    }

    PaintWatch watch_;
    PlayerWindow window_;
    CDrawDisp disp_;
    CDraw* draw_ = nullptr;
    QWidget* view_ = nullptr;
};

struct Sample {
    double fx, fy;
    Rgb colour;
};

struct ColourCase {
    const char* name;
    int width, height;
    QRect crop;
    int flipFlags;
    std::vector<Sample> samples;
};

// Samples sit well inside the quadrant they expect, several picture pixels from any edge.
const ColourCase kColourCases[] = {
    {"whole",
     64,
     48,
     {},
     0,
     {{0.25, 0.25, kRed}, {0.75, 0.25, kGreen}, {0.25, 0.75, kBlue}, {0.75, 0.75, kWhite}}},
    {"upside_down",
     64,
     48,
     {},
     kFlipUpDown,
     {{0.25, 0.25, kBlue}, {0.75, 0.25, kWhite}, {0.25, 0.75, kRed}, {0.75, 0.75, kGreen}}},
    {"mirrored",
     64,
     48,
     {},
     kFlipLeftRight,
     {{0.25, 0.25, kGreen}, {0.75, 0.25, kRed}, {0.25, 0.75, kWhite}, {0.75, 0.75, kBlue}}},
    {"both_flips",
     64,
     48,
     {},
     kFlipUpDown | kFlipLeftRight,
     {{0.25, 0.25, kWhite}, {0.75, 0.25, kBlue}, {0.25, 0.75, kGreen}, {0.75, 0.75, kRed}}},
    // x 0..48 of 64, y 0..24: red over the left two thirds, green over the rest.
    {"crop_top_strip",
     64,
     48,
     {0, 0, 48, 24},
     0,
     {{0.3, 0.2, kRed}, {0.3, 0.8, kRed}, {0.9, 0.2, kGreen}, {0.9, 0.8, kGreen}}},
    {"crop_mirrored",
     64,
     48,
     {0, 0, 48, 24},
     kFlipLeftRight,
     {{0.1, 0.5, kGreen}, {0.7, 0.5, kRed}}},
    // x 8..40, y 16..40: the quadrant split at 3/4 across and 1/3 down, then turned over.
    {"crop_off_centre_upside_down",
     64,
     48,
     {8, 16, 32, 24},
     kFlipUpDown,
     {{0.35, 0.15, kBlue}, {0.9, 0.15, kWhite}, {0.35, 0.85, kRed}, {0.9, 0.85, kGreen}}},
    // Rows of odd length are not 4-byte aligned; chroma planes are (w + 1) / 2 wide.
    {"odd_size",
     63,
     47,
     {},
     0,
     {{0.2, 0.2, kRed}, {0.8, 0.2, kGreen}, {0.2, 0.8, kBlue}, {0.8, 0.8, kWhite}}},
    {"odd_size_both_flips",
     63,
     47,
     {},
     kFlipUpDown | kFlipLeftRight,
     {{0.2, 0.2, kWhite}, {0.8, 0.2, kBlue}, {0.2, 0.8, kGreen}, {0.8, 0.8, kRed}}},
    // A crop reaching past the picture shows only the part inside it.
    {"crop_past_edge_is_clamped",
     64,
     48,
     {32, 24, 100, 100},
     0,
     {{0.1, 0.1, kWhite}, {0.5, 0.5, kWhite}, {0.9, 0.9, kWhite}}},
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class PresenterColourTest : public PresenterTest,
                            public ::testing::WithParamInterface<ColourCase> {};

TEST_P(PresenterColourTest, QuadrantsLandWhereCropAndFlipSay) {
    const ColourCase& c = GetParam();
    const QImage shown = Show(MakeQuadrants(c.width, c.height, kRgbw), c.crop, c.flipFlags);
    ASSERT_EQ(shown.size(), window_.size());
    for (const Sample& s : c.samples)
        EXPECT_TRUE(ColourAt(shown, s.fx, s.fy, s.colour));
}

INSTANTIATE_TEST_SUITE_P(Cases, PresenterColourTest, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresenterTest, PictureSizeChangesMidStream) {
    struct Step {
        int width, height;
        Quadrants colours;
    };
    // Each size shows a different arrangement, so a stale picture can't pass.
    const Step steps[] = {{640, 360, {kRed, kGreen, kBlue, kWhite}},
                          {320, 180, {kWhite, kBlue, kGreen, kRed}},
                          {1920, 1080, {kGreen, kRed, kWhite, kBlue}}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.width << "x" << step.height);
        EXPECT_EQ(draw_->Resize(step.width, step.height), 1);
        const QImage shown = Show(MakeQuadrants(step.width, step.height, step.colours));
        EXPECT_TRUE(ColourAt(shown, 0.25, 0.25, step.colours[0]));
        EXPECT_TRUE(ColourAt(shown, 0.75, 0.25, step.colours[1]));
        EXPECT_TRUE(ColourAt(shown, 0.25, 0.75, step.colours[2]));
        EXPECT_TRUE(ColourAt(shown, 0.75, 0.75, step.colours[3]));
    }
}

TEST_F(PresenterTest, WindowResizeKeepsTheLastPictureStretched) {
    Show(MakeQuadrants(64, 48, kRgbw), QRect(0, 0, 48, 24), kFlipUpDown);
    const int before = watch_.paints;
    window_.resize(320, 90);
    ASSERT_TRUE(watch_.WaitBeyond(before));
    EXPECT_EQ(view_->geometry(), window_.rect());
    const QImage shown = Grab();
    ASSERT_EQ(shown.size(), QSize(320, 90));
    EXPECT_TRUE(ColourAt(shown, 0.3, 0.5, kRed));
    EXPECT_TRUE(ColourAt(shown, 0.9, 0.5, kGreen));
}

TEST_F(PresenterTest, ClearShowsBlackUntilTheNextDraw) {
    Show(MakeQuadrants(64, 48, kRgbw));
    int before = watch_.paints;
    EXPECT_EQ(draw_->Clear(), 1);
    ASSERT_TRUE(watch_.WaitBeyond(before));
    QImage shown = Grab();
    for (double f : {0.1, 0.5, 0.9})
        EXPECT_TRUE(ColourAt(shown, f, f, kBlack, 0));

    // Clear then Draw before the UI thread gets to paint: the picture wins.
    before = watch_.paints;
    draw_->Clear();
    draw_->Draw(MakeQuadrants(64, 48, kRgbw), {}, 0);
    ASSERT_TRUE(watch_.WaitBeyond(before));
    shown = Grab();
    EXPECT_TRUE(ColourAt(shown, 0.25, 0.25, kRed));
    EXPECT_TRUE(ColourAt(shown, 0.75, 0.75, kWhite));
}

TEST_F(PresenterTest, DrawFromAnotherThreadIsPaintedOnTheUiThread) {
    const Quadrants last = {kBlue, kWhite, kRed, kGreen};
    // The UI thread is blocked in join: every Draw lands in the one slot, the last one wins.
    const int before = watch_.paints;
    std::thread decoder([&] {
        for (int i = 0; i < 10; ++i)
            draw_->Draw(MakeQuadrants(64, 48, kRgbw), {}, i % 4);
        draw_->Draw(MakeQuadrants(96, 54, last), {}, 0);
    });
    decoder.join();
    ASSERT_TRUE(watch_.WaitBeyond(before));
    QImage shown = Grab();
    EXPECT_TRUE(ColourAt(shown, 0.25, 0.25, last[0]));
    EXPECT_TRUE(ColourAt(shown, 0.75, 0.75, last[3]));

    // Now with the UI thread painting while the other one draws.
    std::atomic<bool> done{false};
    std::thread racer([&] {
        for (int i = 0; i < 200; ++i)
            draw_->Draw(MakeQuadrants(64 + 2 * (i % 3), 48, kRgbw), {}, i % 4);
        draw_->Draw(MakeQuadrants(64, 48, last), {}, kFlipLeftRight);
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 30000);
    racer.join();
    ASSERT_TRUE(finished);
    shown = Grab();
    EXPECT_TRUE(ColourAt(shown, 0.25, 0.25, last[1]));
    EXPECT_TRUE(ColourAt(shown, 0.75, 0.75, last[2]));
    EXPECT_EQ(watch_.offUiThread, 0);
}

TEST_F(PresenterTest, RefusesWhatItCannotShow) {
    auto shortData = std::make_shared<Picture>();
    shortData->width = 64;
    shortData->height = 48;
    shortData->data.resize(Picture::BytesFor(64, 48) - 1);
    EXPECT_EQ(draw_->Draw(nullptr, {}, 0), 0);
    EXPECT_EQ(draw_->Draw(shortData, {}, 0), 0);
    EXPECT_EQ(draw_->Draw(std::make_shared<Picture>(), {}, 0), 0);
    CDrawDisp unused;
    EXPECT_EQ(unused.Create(nullptr, 64, 48), 0);
    EXPECT_STREQ(unused.kind(), "");
}

TEST_F(PresenterTest, WindowDestroyedBeforeThePresenter) {
    auto window = std::make_unique<QWidget>();
    window->resize(120, 90);
    window->show();
    CDrawDisp disp;
    ASSERT_NE(disp.Create(window.get(), 64, 48), 0);
    CDraw* draw = disp.draw();
    // Leaves a repaint request queued for a widget that is about to go.
    EXPECT_EQ(draw->Draw(MakeQuadrants(64, 48, kRgbw), {}, 0), 1);
    window.reset();
    EXPECT_EQ(draw->Widget(), nullptr);
    std::thread decoder([&] {
        EXPECT_EQ(draw->Draw(MakeQuadrants(64, 48, kRgbw), {}, 0), 0);
        EXPECT_EQ(draw->Clear(), 1);
    });
    decoder.join();
    EXPECT_EQ(draw->UpdateTarget(), 0);
    QCoreApplication::processEvents();
}

TEST_F(PresenterTest, ClicksOverThePictureReachTheWindow) {
    Show(MakeQuadrants(64, 48, kRgbw));
    ASSERT_EQ(view_->geometry(), window_.rect());
    // The window, not the presenter, is the widget under the pointer (cursor, hover and the
    // pan's mouse grab all go by that).
    EXPECT_EQ(window_.childAt(120, 70), nullptr);
    // Through the platform, so the click is routed to whatever widget is under it.
    QTest::mouseClick(window_.windowHandle(), Qt::LeftButton, {}, QPoint(120, 70));
    ASSERT_EQ(window_.presses.size(), 1u);
    EXPECT_EQ(window_.presses[0], QPoint(120, 70));
}

}  // namespace
