#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "../player/PlayerTestKit.h"
#include "TestFrame.h"
#include "app/CMainFrame.h"
#include "app/CMainView.h"
#include "controls/CVekBut.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"
#include "files/CFileListDlg.h"
#include "map/CCldMapDlg.h"
#include "platform/Dialogs.h"
#include "player/CDispCtrlDlg.h"
#include "service/CDevListDlg.h"
#include "settings/Settings.h"

// Picking cameras in the camera list and what the main view makes of it, with a list handed
// over as after a sign-in (no service involved).
namespace {

// The relay of these cameras takes the connection and never answers: live view stays loading, so
// no refusal of a real relay ends it in the middle of a test.
SilentListener& Relay() {
    static SilentListener relay;
    return relay;
}

CameraRecord Camera(const char* psn, const char* name, bool online) {
    CameraRecord r;
    r.psn = QString::fromLatin1(psn);
    r.dev_name = QString::fromLatin1(name);
    r.model = QStringLiteral("T42R");
    r.active = online;
    r.lb_server_name = QStringLiteral("127.0.0.1");
    r.lb_rtmp_port = Relay().port();
    return r;
}

class CameraPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        App().language = QStringLiteral("english");
        BuildLanguagePath();
        frame_ = ShowMainFrame(1280, 800);
        ASSERT_TRUE(frame_);
        view_ = frame_->view();
        CameraList list;
        list.limit = 3;
        list.records = {Camera("P1", "Family car", true), Camera("P2", "Van", true),
                        Camera("P3", "Old sedan", false)};
        Post(view_, WM_CAMERA_LIST, 1, 0, std::make_unique<PayloadOf<CameraList>>(list));
    }

    void TearDown() override { frame_.reset(); }

    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    static void Post(QObject* to, UINT msg, WPARAM w, LPARAM l,
                     std::unique_ptr<MessagePayload> payload = nullptr) {
        PostMessage(to, msg, w, l, std::move(payload));
        Pump();
    }
    void Live(const CameraRecord* r) {
        Post(view_, WM_DEVSEL, 1, 0, r ? std::make_unique<PayloadOf<CameraRecord>>(*r) : nullptr);
    }
    void Select(int row) {
        list()->SetSelectedRow(row);
        Pump();
    }
    void Press(int id) {
        SendMessage(pane(), WM_COMMAND, id, 0);
        Pump();
    }

    CDevListDlg* pane() const { return view_->devList(); }
    CVekListCtrl* list() const { return pane()->listCtrl(); }
    CVekBut* liveButton() const {
        return dialogkit::Find<CVekBut>(pane(), CDevListDlg::kIdLiveView);
    }
    const CameraRecord& record(int i) const {
        return view_->cameraList()->records[static_cast<size_t>(i)];
    }

    std::unique_ptr<CMainFrame> frame_;
    CMainView* view_ = nullptr;
};

TEST_F(CameraPickTest, SelectionShowsRecordingsAndLiveViewFollowsOnline) {
    ASSERT_EQ(list()->GetItemCount(), 3);
    EXPECT_EQ(list()->ColumnText(0).right(6), QStringLiteral(" (3/3)"));
    const struct {
        int row;
        bool liveEnabled;
    } cases[] = {{0, true}, {2, false}, {1, true}};
    for (const auto& c : cases) {
        Select(c.row);
        ASSERT_TRUE(view_->fileList()->camera());
        EXPECT_EQ(view_->fileList()->camera()->psn, record(c.row).psn);
        EXPECT_EQ(liveButton()->isEnabled(), c.liveEnabled) << c.row;
        EXPECT_TRUE(view_->panel()->livePsn().isEmpty());
    }
}

TEST_F(CameraPickTest, DoubleClickGoesLiveOnlyForAnOnlineCamera) {
    emit list()->rowDoubleClicked(2);
    Pump();
    EXPECT_TRUE(view_->panel()->livePsn().isEmpty());
    EXPECT_FALSE(pane()->HasLiveMarker());

    Select(0);
    emit list()->rowDoubleClicked(0);
    Pump();
    EXPECT_EQ(view_->panel()->livePsn(), QStringLiteral("P1"));
    EXPECT_EQ(view_->panel()->liveShared(), 0);
    EXPECT_EQ(view_->panel()->liveShowName(), 1);
    EXPECT_TRUE(pane()->HasLiveMarker());
    EXPECT_TRUE(liveButton()->isToggled());
    EXPECT_FALSE(view_->layoutState().panelCollapsed());

    // Another row only changes the file list; live view goes on.
    Select(1);
    EXPECT_EQ(view_->fileList()->camera()->psn, QStringLiteral("P2"));
    EXPECT_EQ(view_->panel()->livePsn(), QStringLiteral("P1"));

    // Live View pressed off: the view stops and the panel collapses.
    Press(CDevListDlg::kIdLiveView);
    EXPECT_TRUE(view_->panel()->livePsn().isEmpty());
    EXPECT_FALSE(pane()->HasLiveMarker());
    EXPECT_TRUE(view_->layoutState().panelCollapsed());
    EXPECT_TRUE(liveButton()->isEnabled());  // P2 is online
}

TEST_F(CameraPickTest, LiveForTheShownCameraIsANoOp) {
    Live(&record(0));
    ASSERT_EQ(view_->panel()->livePsn(), QStringLiteral("P1"));
    // Collapse the panel behind the view's back: a repeated pick must not open it again.
    Post(view_, WM_PLAYPANEL, 0, 0);
    ASSERT_TRUE(view_->layoutState().panelCollapsed());
    view_->panel()->StartLive(&record(0), 0, 1);
    Live(&record(0));
    EXPECT_TRUE(view_->layoutState().panelCollapsed());

    // A pin of a shared camera that is the one shown: no request, nothing changes.
    Post(view_, WM_DEVSEL, 2, 0, std::make_unique<PayloadOf<QString>>(QStringLiteral("P1")));
    EXPECT_FALSE(IsWaiting());
    EXPECT_TRUE(view_->layoutState().panelCollapsed());

    Live(nullptr);
    EXPECT_TRUE(view_->panel()->livePsn().isEmpty());
    EXPECT_TRUE(view_->layoutState().panelCollapsed());
}

TEST_F(CameraPickTest, ViewSwitchTellsTheMainView) {
    EXPECT_EQ(pane()->ownView(), 1);
    auto* button = dialogkit::Find<CVekBut>(pane(), CDevListDlg::kIdViewSwitch);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Public"));
    Live(&record(0));
    Press(CDevListDlg::kIdViewSwitch);
    EXPECT_EQ(button->text(), QStringLiteral("My Cam"));
    EXPECT_FALSE(view_->hasCameras());
    EXPECT_TRUE(view_->panel()->livePsn().isEmpty());  // the reset stops live view
    EXPECT_EQ(button->geometry().right(), pane()->width() - 4);
    Press(CDevListDlg::kIdViewSwitch);
    EXPECT_EQ(button->text(), QStringLiteral("Public"));
    EXPECT_TRUE(view_->hasCameras());
}

}  // namespace
