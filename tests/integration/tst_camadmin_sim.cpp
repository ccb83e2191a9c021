/*
 * Drives the camera list's dialogs for single cameras and checks both ends: what the simulator
 * holds afterwards and what the viewer shows. Each test signs in, installs a handler with Answer
 * and only then triggers the dialog, because the handler has to be in place when the list opens
 * it. The scripts run inside the dialog's lifetime and pass what they saw back through captured
 * locals, while the fixture's message list records the boxes shown. The simulator keeps its state
 * between tests, so TearDown writes the demo data back.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>

#include "ViewerFixture.h"
#include "controls/CVekBut.h"
#include "controls/CVekEdit.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"
#include "camera_settings/CSetDevDlg.h"
#include "service/CDevAdminDlgs.h"

// Registering, renaming, showing and sharing single cameras from the camera list, against the
// simulator.
namespace {

class CameraAdminTest : public ViewerTest {
protected:
    // GoogleTest calls this even when an ASSERT has ended the test body early, so a test that
    // fails halfway still leaves the next one the usual cameras.
    void TearDown() override {
        // Put the demo cameras back as the scenario has them.
        sim->Control("/control/account", R"({"email":"demo@tamsorin.test","camera_limit":4})");
        // The registration test gives this camera to the demo account. Without taking the owner
        // away again, a second run would find it already registered.
        sim->Control("/control/camera", R"({"psn":"TSDEMO000004","owner":null})");
        sim->Control("/control/camera", R"({"psn":"TSDEMO000001","dev_name":"Family car",
            "share_video":true,"share_audio":false,"share_dev_name":true,"share_gps":true})");
        ViewerTest::TearDown();
    }

    // Picks one camera out of the simulator's full state. An unknown serial gives an empty object,
    // whose fields then read as false or as empty strings, so a missing camera looks like one with
    // everything switched off.
    static QJsonObject CameraState(const char* psn) {
        const SimReply r =
            SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/state"));
        for (const QJsonValue v : QJsonDocument::fromJson(r.body)["cameras"].toArray()) {
            if (v["psn"].toString() == QLatin1String(psn))
                return v.toObject();
        }
        return {};
    }

    // Runs a dialog opened by the camera list: script fills it and presses OK once; the dialog
    // stays open for its reply, then is closed unless it closed itself.
    template <class Dlg>
    void Answer(std::function<void(Dlg*)> script) {
        // The handler is kept and runs after Answer has returned, so script is captured by value.
        // The test's lambdas capture locals by reference, which means the dialog must be triggered
        // while those locals are still in scope.
        SetDialogHandler([this, script](QDialog* d) {
            auto* dlg = dynamic_cast<Dlg*>(d);
            if (!dlg)
                return int(QDialog::Rejected);
            // Counted only for the expected type, so Menu does not take some other dialog for the
            // one it waits for.
            ++dialogs_;
            // open() shows the dialog without blocking, which lets the script act on it from the
            // same thread.
            dlg->open();
            script(dlg);
            // A dialog that closed itself keeps its own result; calling done() on it as well would
            // overwrite that with Rejected.
            if (dlg->isVisible())
                dlg->done(QDialog::Rejected);
            return dlg->result();
        });
    }

    // The raw form of the last rename the simulator received.
    static QByteArray LastRenameBody() {
        const SimReply r =
            SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/requests"));
        const QJsonArray entries = QJsonDocument::fromJson(r.body).array();
        // Newest first, so the first match is the last rename. The index is signed, so an empty
        // log starts at -1 and the loop is skipped.
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const QJsonObject e = entries.at(i).toObject();
            if (e["path"].toString() == QLatin1String("/app/device_change_name.php"))
                return e["body"].toString().toUtf8();
        }
        return {};
    }

    // Waits only for the end of the exchange, so busy() must already be true when SendMessage
    // returns. A press that the dialog refuses by itself leaves it false, and the wait ends at
    // once.
    static void PressAndWait(QWidget* dlg, int id, const std::function<bool()>& busy) {
        SendMessage(dlg, WM_COMMAND, id, 0);
        WaitFor([&] { return !busy(); });
    }

    // Opens a dialog through the row's context menu. The first wait looks at dialogs_, which is
    // not reset here, so a test that calls this in a loop has to zero the counter before each
    // call.
    void Menu(int row, int command) {
        Rows()->SetMenuRow(row);
        PostMessage(view_->devList(), WM_MENUSEL, 0, command);
        WaitFor([&] { return dialogs_ > 0; }, 5000);
        WaitFor([] { return !IsWaiting(); });
        // Lets events still queued behind the dialog run before the test reads the list.
        QTest::qWait(50);
    }
};

TEST_F(CameraAdminTest, RegistrationRepliesAndTheNewCameraInTheList) {
    OpenSignedIn();
    // The account owns three cameras at this point, so a limit of 3 leaves no free slot for
    // TSDEMO000004.
    ASSERT_EQ(
        sim->Control("/control/account", R"({"email":"demo@tamsorin.test","camera_limit":3})"),
        200u);
    // The account is full in all four cases, so the table also fixes which refusal wins.
    // TSDEMO000004 with the right code 4444 meets the slot limit, but with 0000 it gets the
    // general error, and a camera already registered is reported as such despite the full account.
    const struct {
        const char* psn;
        const char* code;
        const char* key;
    } refusals[] = {
        {"", "4444", "camera_reg_error_msg"},
        {"TSDEMO000004", "4444", "please_purchase_extra_camera_slot"},
        {"TSDEMO000001", "1111", "camera_reg_error_already_reg"},
        {"TSDEMO000004", "0000", "camera_reg_error_msg"},  // wrong cloud code: 421
    };
    for (const auto& c : refusals) {
        messages_.clear();
        answers_ = {IDYES};
        // Has to be noted inside the script, because Answer closes a dialog that is still open as
        // soon as the script returns.
        bool stayedOpen = false;
        Answer<CDevRegDlg>([&](CDevRegDlg* dlg) {
            dialogkit::Find<CVekEdit>(dlg, CDevRegDlg::kIdSerial)->setText(QLatin1String(c.psn));
            dialogkit::Find<CVekEdit>(dlg, CDevRegDlg::kIdCloudCode)
                ->setText(QLatin1String(c.code));
            PressAndWait(dlg, IDOK, [dlg] { return dlg->busy(); });
            stayedOpen = dlg->isVisible();
        });
        SendMessage(view_->devList(), WM_COMMAND, CDevListDlg::kIdRegister, 0);
        EXPECT_TRUE(stayedOpen) << c.key;
        // Only the last message counts here, since the question whether to register can come
        // before the refusal.
        EXPECT_EQ(messages_.last(), Msg(c.key)) << c.key;
    }

    ASSERT_EQ(
        sim->Control("/control/account", R"({"email":"demo@tamsorin.test","camera_limit":4})"),
        200u);
    messages_.clear();
    answers_ = {IDYES};
    Answer<CDevRegDlg>([&](CDevRegDlg* dlg) {
        dialogkit::Find<CVekEdit>(dlg, CDevRegDlg::kIdSerial)
            ->setText(QStringLiteral("TSDEMO000004"));
        dialogkit::Find<CVekEdit>(dlg, CDevRegDlg::kIdCloudCode)->setText(QStringLiteral("4444"));
        dialogkit::Find<QCheckBox>(dlg, CDevRegDlg::kIdShareGps)->setChecked(true);
        PressAndWait(dlg, IDOK, [dlg] { return dlg->busy(); });
    });
    SendMessage(view_->devList(), WM_COMMAND, CDevListDlg::kIdRegister, 0);
    // The list is filled again after the dialog has closed, so the new row is waited for instead
    // of read at once.
    ASSERT_TRUE(WaitFor([&] { return Rows()->GetItemCount() == 4; }));
    EXPECT_EQ(messages_,
              (QStringList{GetText(QStringLiteral("do_you_want_to_register_camera"), kMessage),
                           Msg("camera_reg_success")}));
    // The heading ends with the cameras in use and the limit. Six characters cover the space, the
    // brackets and "4/4".
    EXPECT_EQ(Rows()->ColumnText(0).right(6), QStringLiteral(" (4/4)"));
    EXPECT_TRUE(CameraState("TSDEMO000004")["share_gps"].toBool());
}

TEST_F(CameraAdminTest, RenameChecksTheLengthAndSendsAnyScript) {
    OpenSignedIn();
    const QString hangul = QStringLiteral("우리 가족 자동차");
    // Latin-1 codes travel as one escaped byte each, anything above them as its UTF-8 bytes;
    // the form may hold at most 63 bytes of it.
    const QString amp21 = QStringLiteral("&").repeated(21);
    // Both names fill the form exactly: "&" becomes the three bytes %26 and "가" is three bytes in
    // UTF-8, so 21 of either make 63. A 22nd makes 66 and is refused, although 22 characters would
    // fit the edit field.
    const QString han21 = QStringLiteral("가").repeated(21);
    // Each name comes with the one message it must produce and the bytes expected on the wire. The
    // é in the fifth name shows the Latin-1 rule, as it travels as %E9 and not as the UTF-8 pair
    // %C3%A9, while the Hangul name keeps raw UTF-8 and has only its spaces escaped.
    const struct {
        QString name;
        const char* key;
        QByteArray wire;  // dev_name as sent; empty: nothing sent
    } cases[] = {
        {QString(), "change_camera_name_message", {}},
        {QStringLiteral("Abcd"), "camera_name_wrong", {}},
        {QStringLiteral("My car"), "camera_name_change_success", "My%20car"},
        {QStringLiteral("A&B + 100%"), "camera_name_change_success", "A%26B%20%2B%20100%25"},
        {QStringLiteral("Caf\u00e9 van"), "camera_name_change_success", "Caf%E9%20van"},
        {hangul, "camera_name_change_success",
         QStringLiteral("우리%20가족%20자동차").toUtf8()},
        {amp21, "camera_name_change_success", QByteArray("%26").repeated(21)},
        {han21, "camera_name_change_success", han21.toUtf8()},
        {amp21 + QStringLiteral("&"), "camera_names_cannot_include_these_characters", {}},
        {han21 + QStringLiteral("가"), "camera_names_cannot_include_these_characters", {}},
    };
    for (const auto& c : cases) {
        messages_.clear();
        // Left over from the previous round, the count would end Menu's first wait before this
        // round's dialog has opened.
        dialogs_ = 0;
        const QString before = CameraState("TSDEMO000001")["dev_name"].toString();
        // The request log keeps earlier renames, so a refused name is recognised by the last body
        // staying the same, not by an empty log.
        const QByteArray sentBefore = LastRenameBody();
        Answer<CDevNameDlg>([&](CDevNameDlg* dlg) {
            auto* edit = dialogkit::Find<CVekEdit>(dlg, CDevNameDlg::kIdName);
            EXPECT_FALSE(edit->text().isEmpty());  // starts with the camera's name
            edit->setText(c.name);
            PressAndWait(dlg, IDOK, [dlg] { return dlg->busy(); });
        });
        Menu(0, CDevListDlg::kMenuRename);
        EXPECT_EQ(messages_, QStringList{Msg(c.key)}) << c.key;
        const QByteArray body = LastRenameBody();
        if (!c.wire.isEmpty()) {
            // dev_name is the form's last field, so matching the end also proves that nothing was
            // added after the name.
            EXPECT_TRUE(body.endsWith("&dev_name=" + c.wire)) << body.toStdString();
            EXPECT_EQ(CameraState("TSDEMO000001")["dev_name"].toString(), c.name);
            // A rename has to reach three places: the simulator's camera, the viewer's own record
            // and the row text, which adds the model in brackets.
            EXPECT_EQ(view_->cameraList()->records[0].dev_name, c.name);
            EXPECT_EQ(Rows()->GetItemText(0, 0), c.name + QStringLiteral(" [ T42R ]"));
        } else {
            EXPECT_EQ(body, sentBefore) << "nothing sent for " << c.key;
            EXPECT_EQ(CameraState("TSDEMO000001")["dev_name"].toString(), before);
        }
    }
}

// Nothing is pressed in this dialog, so Answer rejects it and the camera keeps its name.
TEST_F(CameraAdminTest, RenameEditHoldsThirtyCharacters) {
    OpenSignedIn();
    QString held;
    Answer<CDevNameDlg>([&](CDevNameDlg* dlg) {
        auto* edit = dialogkit::Find<CVekEdit>(dlg, CDevNameDlg::kIdName);
        edit->setText(QString());
        edit->setFocus();
        // Typed key by key, as a user would: 40 digits go in and the first 30 must stay. The field
        // is emptied beforehand because it opens with the current name, which would take up part
        // of the room.
        QTest::keyClicks(edit, QStringLiteral("0123456789").repeated(4));
        held = edit->text();
    });
    Menu(0, CDevListDlg::kMenuRename);
    EXPECT_EQ(held, QStringLiteral("0123456789").repeated(3));
}

TEST_F(CameraAdminTest, InfoShowsTheRecord) {
    OpenSignedIn();
    QStringList values;
    Answer<CDevInfoDlg>([&](CDevInfoDlg* dlg) {
        // The four labels are read in id order, so the expected list gives model, name, serial
        // number and firmware version by position.
        for (int id = 1240; id <= 1243; ++id)
            values << dialogkit::Find<QLabel>(dlg, id)->text();
    });
    Menu(1, CDevListDlg::kMenuInfo);
    EXPECT_EQ(values, (QStringList{QStringLiteral("T42HX"), QStringLiteral("Delivery van"),
                                   QStringLiteral("TSDEMO000002"), QStringLiteral("1.001")}));
}

TEST_F(CameraAdminTest, PrivacyBoxesSavingAndGpsGrant) {
    // The scenario has GPS sharing on. It is switched off before signing in, so that the record
    // the viewer loads already lacks the grant and the page offers its allow button.
    ASSERT_EQ(sim->Control("/control/camera", R"({"psn":"TSDEMO000001","share_gps":false})"), 200u);
    OpenSignedIn();
    Answer<CSetDevDlg>([&](CSetDevDlg* dlg) {
        // The camera's files are fetched first; the privacy page is there meanwhile.
        WaitFor([dlg] { return !dlg->busy(); });
        CSetPriDlg* page = dlg->privacyPage();
        auto box = [page](int id) { return dialogkit::Find<QCheckBox>(page, id); };
        auto* ok = dialogkit::Find<CVekBut>(page, IDOK);
        auto* allow = dialogkit::Find<CVekBut>(page, CSetPriDlg::kIdAllow);
        EXPECT_TRUE(box(CSetPriDlg::kIdVideo)->isChecked());
        EXPECT_TRUE(box(CSetPriDlg::kIdAudio)->isEnabled());
        // OK is enabled only while the boxes differ from the stored values, so it starts disabled.
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_FALSE(allow->isHidden());

        // Audio ticked, then video unticked: audio goes off and is disabled.
        box(CSetPriDlg::kIdAudio)->click();
        EXPECT_TRUE(ok->isEnabled());
        box(CSetPriDlg::kIdVideo)->click();
        EXPECT_FALSE(box(CSetPriDlg::kIdAudio)->isChecked());
        EXPECT_FALSE(box(CSetPriDlg::kIdAudio)->isEnabled());
        box(CSetPriDlg::kIdVideo)->click();  // back to the camera's values
        EXPECT_FALSE(ok->isEnabled());

        box(CSetPriDlg::kIdAudio)->click();
        box(CSetPriDlg::kIdName)->click();
        PressAndWait(page, IDOK, [page] { return page->busy(); });
        // The saved values are now the ones compared against, so OK goes off again without the
        // page being reopened.
        EXPECT_FALSE(ok->isEnabled());

        // The GPS grant is an exchange of its own, apart from OK. It shows no message, which is
        // why a single save message is expected after the dialog.
        PressAndWait(page, CSetPriDlg::kIdAllow, [page] { return page->busy(); });
        EXPECT_TRUE(allow->isHidden());
        EXPECT_EQ(dialogkit::Find<QLabel>(page, CSetPriDlg::kIdGpsState)->text(),
                  GetText(QStringLiteral("dashcam_gps_is_allowed_by_app"), kLable));
    });
    Menu(0, CDevListDlg::kMenuSetting);
    EXPECT_EQ(messages_, QStringList{Msg("camera_share_info_save_success")});
    const QJsonObject cam = CameraState("TSDEMO000001");
    EXPECT_TRUE(cam["share_video"].toBool());
    EXPECT_TRUE(cam["share_audio"].toBool());
    EXPECT_FALSE(cam["share_dev_name"].toBool());
    EXPECT_TRUE(cam["share_gps"].toBool());
    // The viewer's own record must follow both exchanges, or the next opening of the page would
    // start from old values.
    const CameraRecord& record = view_->cameraList()->records[0];
    EXPECT_EQ(record.share_audio, 1);
    EXPECT_EQ(record.share_dev_name, 0);
    EXPECT_EQ(record.share_gps, 1);
}

TEST_F(CameraAdminTest, SessionTakenOverInsideADialogSignsOutAfterTheMessage) {
    OpenSignedIn();
    // Another device takes the session over after the viewer has signed in, so the rename is the
    // request that finds this out.
    OtherDeviceToken(MobileUuid());
    bool signedInAtMessage = false;
    // Notes the toolbar's state at the moment the box appears. Together with the last check this
    // proves the order: the message first, the sign-out after it.
    onMessage_ = [&](const QString&) { signedInAtMessage = view_->toolBar()->signedIn(); };
    Answer<CDevNameDlg>([&](CDevNameDlg* dlg) {
        dialogkit::Find<CVekEdit>(dlg, CDevNameDlg::kIdName)->setText(QStringLiteral("New name"));
        PressAndWait(dlg, IDOK, [dlg] { return dlg->busy(); });
        EXPECT_TRUE(dlg->signedOut());
    });
    Menu(0, CDevListDlg::kMenuRename);
    ASSERT_TRUE(WaitFor([&] { return Rows()->GetItemCount() == 0; }));
    EXPECT_EQ(messages_, QStringList{Msg("other_user_using_msg")});
    EXPECT_TRUE(signedInAtMessage);
    EXPECT_FALSE(view_->toolBar()->signedIn());
}

}  // namespace
