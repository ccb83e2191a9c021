// The G-sensor dialog without playing: the sliders' trace and threshold, the values the dialog
// gives back, and which recordings of a folder it lists in which order.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <deque>
#include <vector>

#include "GsensorTestKit.h"
#include "camera_settings/gsensor/CSenDispDlg.h"
#include "camera_settings/gsensor/CSetSenDlg.h"
#include "camera_settings/gsensor/CVekSenSld.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"
#include "platform/WinMessage.h"

using namespace gsensor_test;

namespace {

// Every WM_TIMEBARPOS a slider posts.
class SliderOwner : public MessageWindow<QObject> {
public:
    // Pairs of slider index and new threshold, in the order in which they arrive.
    std::vector<std::pair<int, int>> moves;

protected:
    LRESULT OnMessage(Message& m) override {
        if (m.msg == WM_TIMEBARPOS)
            moves.emplace_back(int(m.wParam), int(m.lParam));
        return 0;
    }
};

// Converts to the 16-bit samples that TraceY() takes, oldest value first.
std::deque<int16_t> Values(std::initializer_list<int> v) {
    std::deque<int16_t> out;
    for (int x : v)
        out.push_back(int16_t(x));
    return out;
}

}  // namespace

// The swing is the newest value minus an earlier one, taking the difference of largest size and
// limiting it to 150 either way. The expected heights fit y = (150 - swing) / 3 without the
// fraction: a swing of 100 gives 50 / 3 = 16, one of -90 gives 240 / 3 = 80, and none gives the
// middle line, 50.
TEST(GsensorSlider, TraceFollowsTheLargestSwingOfTheRecentValues) {
    const struct {
        const char* name;
        std::vector<int> values;
        int y;
    } cases[] = {
        {"still", {0}, 50},
        {"up 100", {0, 100}, 16},
        {"one up: integer division", {0, 1}, 49},
        {"down 90", {90, 0}, 80},
        {"swing past +150 is limited", {-200, 200}, 0},
        {"swing past -150 is limited", {200, -100}, 100},
        // 0 - (-50) and 0 - 50 are as large: the older one counts.
        {"equal swings: the older wins", {-50, 50, 0}, 33},
        {"equal swings the other way", {50, -50, 0}, 66},
        // The newest value against all 20 recent ones, but not the 21st.
        {"20 back still counts",
         {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         100},
        {"21 back is forgotten",
         {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         50},
    };
    SliderOwner owner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new slider per case, as values left over from the previous one would count as swings.
        CVekSenSld slider(nullptr, &owner, 0, 25);
        for (int v : c.values)
            slider.AddValue(int16_t(v));
        // back() on an empty trace would be undefined, so the test stops here in that case.
        ASSERT_FALSE(slider.trace().empty());
        EXPECT_EQ(slider.trace().back(), c.y);
        EXPECT_EQ(int(slider.trace().size()), int(c.values.size()));
    }
    // The swing of 500 is limited to 150, which gives the top line, 0.
    EXPECT_EQ(CVekSenSld::TraceY(Values({-250, 250})), 0);
}

TEST(GsensorSlider, TraceKeepsItsLast125PointsAndClears) {
    SliderOwner owner;
    CVekSenSld slider(nullptr, &owner, 2, 25);
    // Built from two corner points, both included: a flat strip two pixels high around the middle
    // line.
    EXPECT_EQ(slider.dirtyRect(), QRect(QPoint(10, 50), QPoint(260, 51)));
    // Even steps give -150 and odd ones 150. Of the 130 points the first five are dropped, so the
    // trace starts with step 5, a swing up to y 0, followed by step 6, a swing down to y 100.
    for (int i = 0; i < 130; ++i)
        slider.AddValue(int16_t(i % 2 ? 150 : -150));
    ASSERT_EQ(slider.trace().size(), 125u);
    // The oldest points went: the first kept is the sixth value's (a swing up from -150).
    EXPECT_EQ(slider.trace().front(), 0);
    EXPECT_EQ(slider.trace().back(), 0);
    EXPECT_EQ(slider.trace()[1], 100);
    // The area to repaint has to grow with the trace and reach from the top line to the bottom
    // one.
    EXPECT_LE(slider.dirtyRect().top(), 0);
    EXPECT_GE(slider.dirtyRect().bottom(), 100);
    slider.ClearTrace();
    EXPECT_TRUE(slider.trace().empty());
    // Clearing must forget the values as well as the points: measured against an old -150, the 40
    // would be a swing of 190 and be drawn at 0 instead of 50.
    slider.AddValue(40);  // a fresh start: nothing to swing from
    EXPECT_EQ(slider.trace().back(), 50);
    EXPECT_EQ(slider.dirtyRect(), QRect(QPoint(10, 50), QPoint(260, 51)));
}

TEST(GsensorSlider, TraceIsDrawnOverTheBandNotTheMarker) {
    SliderOwner owner;
    CVekSenSld slider(nullptr, &owner, 0, 30);
    const QImage before = slider.grab().toImage();
    // Five values up and five down in turn, so that the curve leaves the middle line and the
    // picture is certain to change.
    for (int i = 0; i < 60; ++i)
        slider.AddValue(int16_t(i % 10 < 5 ? 120 : -120));
    const QImage after = slider.grab().toImage();
    // Fixes the picture's size first, because the areas and pixels compared below have to lie
    // inside it.
    ASSERT_EQ(after.size(), QSize(CVekSenSld::kWidth, CVekSenSld::kHeight));
    EXPECT_NE(before, after);
    // The marker column is not part of the trace.
    EXPECT_EQ(before.copy(260, 0, 14, 101), after.copy(260, 0, 14, 101));
    // Band (inside the threshold) and the margin outside it differ.
    EXPECT_NE(before.pixel(200, 50), before.pixel(200, 10));
}

TEST(GsensorSlider, DraggingTheMarkerMovesTheThreshold) {
    SliderOwner owner;
    CVekSenSld slider(nullptr, &owner, 1, 10);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    // A press beside the marker column does nothing.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(200, 40));
    QTest::mouseMove(&slider, QPoint(200, 70));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(200, 70));
    EXPECT_FALSE(slider.dragging());
    EXPECT_EQ(slider.threshold(), 10);

    // The threshold is the distance of the pointer from the nearer end of the 0 to 100 scale: y 70
    // gives 100 - 70 = 30, y 20 gives 20, and the middle gives the maximum of 50.
    const struct {
        int y;
        int threshold;
    } moves[] = {{70, 30}, {20, 20}, {49, 49}, {50, 50}, {99, 1}, {0, 0}};
    // x 265 lies in the marker column, which starts at 260; the press at x 200 above did not.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(265, 40));
    ASSERT_TRUE(slider.dragging());
    for (const auto& m : moves) {
        SCOPED_TRACE(m.y);
        QMouseEvent move(QEvent::MouseMove, QPointF(266, m.y),
                         slider.mapToGlobal(QPointF(266, m.y)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &move);
        EXPECT_EQ(slider.threshold(), m.threshold);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(266, 0));
    EXPECT_FALSE(slider.dragging());
    // The slider posts its moves, so they reach the owner only once the event loop runs.
    WaitUntil([&] { return owner.moves.size() == std::size(moves); }, 2000);
    ASSERT_EQ(owner.moves.size(), std::size(moves));
    for (size_t i = 0; i < owner.moves.size(); ++i) {
        // The index given to the constructor comes back in the message and tells the owner which
        // slider moved. A message from the drag beside the column would shift these pairs and show
        // up here.
        EXPECT_EQ(owner.moves[i].first, 1);
        EXPECT_EQ(owner.moves[i].second, moves[i].threshold);
    }
    // Dragging leaves the starting value alone.
    EXPECT_EQ(slider.initialThreshold(), 10);
}

// --- the dialog ----------------------------------------------------------------------------

class GsensorDialog : public ::testing::Test {
protected:
    // Created before the test body, so the settings already point to its folder when a dialog is
    // built.
    GsensorFixture fx;
};

// The settings run from 0 to 100 but the slider from 0 to 50. 35 becomes threshold 17 and returns
// as 34, while the label goes on showing 35 until the slider is moved.
TEST_F(GsensorDialog, SensitivitiesComeBackInHalfSteps) {
    const struct {
        const char* name;
        std::array<int, 3> in;
        std::array<int, 3> out;
        std::array<QString, 3> shown;
    } cases[] = {
        {"even", {0, 50, 100}, {0, 50, 100}, {"0", "50", "100"}},
        {"odd lose their last bit", {35, 1, 99}, {34, 0, 98}, {"35", "1", "99"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSetSenDlg dlg(nullptr, c.in, CSetSenDlg::kModeNormal);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dlg.slider(i)->threshold(), c.in[size_t(i)] / 2);
            EXPECT_EQ(dlg.valueLabel(i)->text(), c.shown[size_t(i)]);
        }
        // Presses OK by message, without showing the dialog; values() is read after that.
        SendMessage(&dlg, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.values(), c.out);
    }
}

TEST_F(GsensorDialog, DraggedThresholdShowsDoubledAndIsReturned) {
    CSetSenDlg dlg(nullptr, {35, 35, 35}, CSetSenDlg::kModeParking);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    CVekSenSld* s = dlg.slider(1);
    // The height of the press does not matter for the result; the move to y 70 sets the threshold
    // to 30, which is shown as 60.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(265, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(265, 70), s->mapToGlobal(QPointF(265, 70)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(s, &move);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(265, 70));
    // The label is updated by the slider's posted message, so the text has to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return dlg.valueLabel(1)->text() == QLatin1String("60"); }, 2000));
    EXPECT_EQ(dlg.valueLabel(0)->text(), QLatin1String("35"));
    // Cancel gives nothing back; OK the dragged value and the untouched ones in half steps.
    auto* ok = dialogkit::Find<CVekBut>(&dlg, IDOK);
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The untouched sliders go through the same halving, 35 to 17 to 34, although their labels
    // still read 35.
    EXPECT_EQ(dlg.values(), (std::array<int, 3>{34, 60, 34}));
}

TEST_F(GsensorDialog, TitlesFollowTheMode) {
    for (int mode : {CSetSenDlg::kModeNormal, CSetSenDlg::kModeParking}) {
        CSetSenDlg dlg(nullptr, {10, 10, 10}, mode);
        auto* group = dialogkit::Find<QGroupBox>(&dlg, CSetSenDlg::kIdSensitivityGroup);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(),
                  GetText(QLatin1String(mode ? "g_sensor_sensitivity_in_parking_mode"
                                             : "g_sensor_sensitivity_in_normal_mode"),
                          kTooltip));
        EXPECT_EQ(dlg.windowTitle(), GetText(QStringLiteral("advanced_set"), kTooltip));
    }
    // Makes sure that the two texts differ; if they were equal, the title check above could not
    // tell the modes apart.
    EXPECT_NE(GetText(QStringLiteral("g_sensor_sensitivity_in_parking_mode"), kTooltip),
              GetText(QStringLiteral("g_sensor_sensitivity_in_normal_mode"), kTooltip));
}

namespace {

// Reads the first column from top to bottom, so comparing the result checks the order along with
// the content.
QStringList Rows(const CSetSenDlg& dlg) {
    QStringList rows;
    for (int i = 0; i < dlg.list()->GetItemCount(); ++i)
        rows << dlg.list()->GetItemText(i, 0);
    return rows;
}

}  // namespace

// A recording is listed when a track with the same time and type letter lies beside it, the lens
// letter F or R being left out: _NF.mp4 and _NR.mp4 both belong to _N.3gf.
TEST_F(GsensorDialog, ListsRecordingsWithATrackNewestFirst) {
    for (const char* f : {
             "20261215_093012_NF.mp4",
             "20261215_093012_NR.mp4",
             "20261215_093012_N.3gf",
             "20261214_220130_P.mp4",
             "20261214_220130_P.3gf",  // no lens letter
             "20261213_174502_EF.mp4",
             "20261213_174502_E.3gf",
             "20261216_080000_MF.mp4",
             "20261216_080000_M.3gf",   // counted, never shown
             "20261212_101010_NF.mp4",  // no track
             "20261211_000000_N.3gf",   // a track alone
             "20261209_111111_ef.mp4",
             "20261209_111111_e.3gf",  // lower case
             "notes.txt",
             "20261208_000000_N.3gf.mp4",
         })
        ASSERT_TRUE(WriteFile(fx.path(QLatin1String(f))));
    // A folder named like a recording is not one.
    ASSERT_TRUE(QDir().mkpath(fx.path(QStringLiteral("20261217_000000_NF.mp4"))));
    ASSERT_TRUE(WriteFile(fx.path(QStringLiteral("20261217_000000_N.3gf"))));

    // Built after the files are in place, since the list is expected to be filled without any
    // further call.
    CSetSenDlg dlg(nullptr, {50, 50, 50}, CSetSenDlg::kModeNormal);
    EXPECT_EQ(dlg.folder(), fx.folder());
    EXPECT_EQ(dialogkit::Find<QLabel>(&dlg, CSetSenDlg::kIdFolder)->text(), fx.folder());
    // The six are NF, NR, P, EF, MF and ef. MF is counted although it is not listed, so the header
    // shows one more than the five rows.
    EXPECT_EQ(dlg.list()->ColumnText(0), QStringLiteral("Total ( 6 )\n"));
    // The newest comes first, F stands before R within the same second, and the lower-case name is
    // shown in capitals.
    const QStringList all{"20261215_093012_NF", "20261215_093012_NR", "20261214_220130_P",
                          "20261213_174502_EF", "20261209_111111_EF"};
    EXPECT_EQ(Rows(dlg), all);
    EXPECT_EQ(dlg.selectedRow(), -1);

    // Each filter hides its type; the header keeps the count of names.
    const struct {
        int id;
        QStringList rows;
    } steps[] = {
        {CSetSenDlg::kIdFilterE, {all[0], all[1], all[2]}},
        {CSetSenDlg::kIdFilterN, {all[2]}},
        {CSetSenDlg::kIdFilterP, {}},
        {CSetSenDlg::kIdFilterE, {all[3], all[4]}},
        {CSetSenDlg::kIdFilterN, {all[0], all[1], all[3], all[4]}},
        {CSetSenDlg::kIdFilterP, all},
    };
    // The clicks build on one another: the first three switch E, N and P off one by one until the
    // list is empty, the last three switch them on again. The rows must return to their old
    // places.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.id);
        QCheckBox* b = dialogkit::Find<QCheckBox>(&dlg, s.id);
        ASSERT_NE(b, nullptr);
        b->click();
        EXPECT_EQ(Rows(dlg), s.rows);
        EXPECT_EQ(dlg.list()->ColumnText(0), QStringLiteral("Total ( 6 )\n"));
    }
}

TEST_F(GsensorDialog, FolderPickerListsAnotherFolderOnly) {
    ASSERT_TRUE(WriteFile(fx.path(QStringLiteral("20261215_093012_NF.mp4"))));
    ASSERT_TRUE(WriteFile(fx.path(QStringLiteral("20261215_093012_N.3gf"))));
    QTemporaryDir other;
    for (const char* f : {"20261201_120000_P.mp4", "20261201_120000_P.3gf",
                          "20261202_120000_EF.mp4", "20261202_120000_E.3gf"})
        ASSERT_TRUE(WriteFile(other.path() + QLatin1Char('/') + QLatin1String(f)));

    CSetSenDlg dlg(nullptr, {50, 50, 50}, CSetSenDlg::kModeNormal);
    // Empty at first, which the dialog takes as a cancelled choice. The picker reads it by
    // reference, so assigning it later changes the next answer.
    QString answer;
    QString askedAt;
    SetFolderPicker([&](QWidget*, const QString&, const QString& start) {
        askedAt = start;
        return answer;
    });
    auto* choose = dialogkit::Find<CVekBut>(&dlg, CSetSenDlg::kIdChooseFolder);
    ASSERT_NE(choose, nullptr);
    choose->click();  // cancelled
    // The picker has to open at the folder the dialog is showing.
    EXPECT_EQ(askedAt, fx.folder());
    EXPECT_EQ(Rows(dlg), QStringList{"20261215_093012_NF"});

    answer = other.path();
    choose->click();
    EXPECT_EQ(dlg.folder(), other.path());
    // The player must follow to the new folder, or list and player would refer to different ones.
    EXPECT_EQ(dlg.player()->folder(), other.path());
    EXPECT_EQ(Rows(dlg), (QStringList{"20261202_120000_EF", "20261201_120000_P"}));
    EXPECT_EQ(dlg.list()->ColumnText(0), QStringLiteral("Total ( 2 )\n"));
    EXPECT_EQ(App().movePath, fx.folder());  // the setting stays
}

TEST_F(GsensorDialog, EmptyAndMissingFoldersListNothing) {
    for (const QString& folder : {fx.folder(), fx.folder() + QStringLiteral("/not-there")}) {
        SCOPED_TRACE(folder.toStdString());
        // The dialog takes its folder from this setting, so it has to be changed before the dialog
        // is built.
        App().movePath = folder;
        CSetSenDlg dlg(nullptr, {50, 50, 50}, CSetSenDlg::kModeNormal);
        // A folder that does not exist is treated like an empty one, with no rows and a header
        // that counts 0.
        EXPECT_EQ(dlg.list()->GetItemCount(), 0);
        EXPECT_EQ(dlg.list()->ColumnText(0), QStringLiteral("Total ( 0 )\n"));
    }
}
