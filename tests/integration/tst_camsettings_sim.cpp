/*
 * Runs the camera settings dialog from opening to reboot and compares the camera's files byte by
 * byte with what they should have become. Open finds the camera's row, posts the menu command and
 * runs a script once the dialog has finished fetching; Press saves and waits for the exchange to
 * end. NextReply queues prepared answers in the simulator, so a test can make a chosen request
 * fail. SetUp keeps copies of both demo cameras' files, which serve as the expected baseline and
 * are written back by TearDown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTabWidget>
#include <QTcpSocket>
#include <QUrlQuery>
#include <array>

#include "ViewerFixture.h"
#include "app/CToolBarDlg.h"
#include "camera_settings/CSetDevDlg.h"
#include "camera_settings/CSetFwDlg.h"
#include "camera_settings/gsensor/CSetSenDlg.h"
#include "camera_settings/gsensor/CVekSenSld.h"
#include "camera_settings/pages/CSetBasicDlg.h"
#include "camera_settings/pages/CSetCloudDlg.h"
#include "camera_settings/pages/CSetEtcDlg.h"
#include "camera_settings/pages/CSetPage.h"
#include "camera_settings/pages/CSetSenseDlg.h"
#include "camera_settings/pages/CSetWifiDlg.h"
#include "controls/CVekEdit.h"
#include "controls/CVekListCtrl.h"
#include "controls/CVekMenu.h"
#include "controls/DialogKit.h"
#include "service/CDevAdminDlgs.h"

// The camera settings dialog from the camera list against the simulator: the two files fetched,
// the editor on the camera's file, the upload and the reboot, and every reply rule.
namespace {

constexpr const char* kFamilyCar = "TSDEMO000001";  // T42R 1.003, rear camera, three hotspots
constexpr const char* kVan = "TSDEMO000002";        // T42HX 1.001, one hotspot, LF version.bin

// One camera's files as the simulator holds them, already decoded from Base64. Every member stays
// empty or false when the serial is unknown.
struct CameraFiles {
    QByteArray config;
    QByteArray version;
    QByteArray pending;  // empty when nothing is pending
    // Tells an upload still waiting for the reboot from none at all, by whether the simulator's
    // field is null.
    bool hasPending = false;
};

class CameraSettingsTest : public ViewerTest {
protected:
    // The copies are taken before a test can change anything, and the request log is cleared last
    // so that the setup's own calls do not count.
    void SetUp() override {
        ViewerTest::SetUp();
        for (const char* psn : {kFamilyCar, kVan}) {
            original_[QLatin1String(psn)] = Files(psn).config;
            originalVersion_[QLatin1String(psn)] = Files(psn).version;
        }
        ClearRequests();
    }

    void TearDown() override {
        // Drops replies that were queued but not used up, so a test that stopped early does not
        // pass them on to the next one.
        SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/next"), {});
        // Put the demo cameras' files back as the scenario has them.
        for (auto it = original_.cbegin(); it != original_.cend(); ++it) {
            Control(
                "/control/camera",
                QJsonDocument(
                    QJsonObject{{"psn", it.key()},
                                {"online", true},
                                {"config_ini_base64", QString::fromLatin1(it.value().toBase64())},
                                {"version_bin_base64",
                                 QString::fromLatin1(originalVersion_[it.key()].toBase64())}})
                    .toJson(QJsonDocument::Compact));
        }
        ViewerTest::TearDown();
    }

    // A control request whose JSON body is larger than a channel's form (whole settings files),
    // straight over the control port's plain HTTP; the reply's status.
    static uint32_t Control(const char* path, const QByteArray& json) {
        const QUrl u(sim->ControlUrl() + QLatin1String(path));
        QTcpSocket s;
        s.connectToHost(u.host(), static_cast<quint16>(u.port()));
        if (!s.waitForConnected(5000))
            return 0;
        // The length counts the bytes of the encoded JSON. Asking for HTTP/1.0 without keep-alive
        // has the server close the connection after its reply, which is what ends the read loop
        // below.
        s.write("POST " + u.path().toUtf8() + " HTTP/1.0\r\nHost: " + u.host().toUtf8() +
                "\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(json.size()) + "\r\n\r\n" + json);
        QByteArray reply;
        // Ends when the connection closes, or after ten seconds without new data.
        while (s.waitForReadyRead(10000))
            reply += s.readAll();
        // "HTTP/1.0 200 OK" splits at its spaces into three parts, and the second gives 200. An
        // empty reply splits into a single part and gives 0, the same as a failed connection.
        const QList<QByteArray> statusLine = reply.left(reply.indexOf('\r')).split(' ');
        return statusLine.size() > 1 ? statusLine[1].toUInt() : 0;
    }

    static CameraFiles Files(const char* psn) {
        const SimReply r =
            SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/state"));
        CameraFiles out;
        for (const QJsonValue v : QJsonDocument::fromJson(r.body)["cameras"].toArray()) {
            if (v["psn"].toString() != QLatin1String(psn))
                continue;
            out.config = QByteArray::fromBase64(v["config_ini_base64"].toString().toLatin1());
            out.version = QByteArray::fromBase64(v["version_bin_base64"].toString().toLatin1());
            out.hasPending = !v["pending_config_base64"].isNull();
            out.pending = QByteArray::fromBase64(v["pending_config_base64"].toString().toLatin1());
        }
        return out;
    }

    static void ClearRequests() {
        SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/requests"), {});
        // The number of entries left is read back rather than taken to be zero, so RelayRequests
        // starts at the right place whatever the log still holds.
        seenRequests_ = AllRequests().size();
    }

    // Accepts the log as a bare array or inside an object under "requests". Anything else counts
    // as an empty log.
    static QJsonArray AllRequests() {
        const SimReply r =
            SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/requests"));
        const QJsonDocument d = QJsonDocument::fromJson(r.body);
        return d.isArray() ? d.array() : d.object().value("requests").toArray();
    }

    // The relay requests since the test started: "path filename".
    static QList<QJsonObject> RelayRequests() {
        QList<QJsonObject> out;
        const QJsonArray all = AllRequests();
        // seenRequests_ is a position in the whole log, control calls included, so the filter for
        // relay paths has to come after the skip and not before it.
        for (qsizetype i = seenRequests_; i < all.size(); ++i) {
            const QJsonObject o = all[i].toObject();
            if (o["path"].toString().startsWith(QLatin1String("/proc/")))
                out << o;
        }
        return out;
    }
    static QStringList RelayPaths() {
        QStringList out;
        for (const QJsonObject& o : RelayRequests()) {
            QString p = o["path"].toString();
            // Both downloads use the same path, so the file name is added to tell them apart, as
            // in "/proc/get_config version.bin".
            const QString file = o["params"].toObject()["filename"].toString();
            if (!file.isEmpty())
                p += u' ' + file;
            out << p;
        }
        return out;
    }

    // Queues one rule for an endpoint; rules queued for the same endpoint are used in the order
    // given. The ASSERT leaves only this helper when it fails, and the test itself goes on.
    void NextReply(const char* endpoint, const QJsonObject& rule) {
        QJsonObject r = rule;
        r["endpoint"] = QLatin1String(endpoint);
        ASSERT_EQ(sim->Control("/control/next", QJsonDocument(r).toJson(QJsonDocument::Compact)),
                  200u);
    }

    // Looks the serial up in the row data, so tests do not depend on the order of the list. Gives
    // -1 when the camera is not listed.
    int RowOf(const char* psn) const {
        for (int row = 0; row < Rows()->GetItemCount(); ++row) {
            if (Rows()->GetItemData(row).toString() == QLatin1String(psn))
                return row;
        }
        return -1;
    }

    // Opens the settings of a camera; script runs while the dialog is open, after its opening
    // exchange has ended. Returns the dialog's result.
    int Open(const char* psn, std::function<void(CSetDevDlg*)> script) {
        // The handler stays installed after Open returns, so the result is shared with it and not
        // a plain local. The start value -1 is neither Rejected (0) nor Accepted (1) and therefore
        // means that the dialog has not ended yet.
        auto result = std::make_shared<int>(-1);
        SetDialogHandler([this, result, script](QDialog* d) {
            auto* dlg = dynamic_cast<CSetDevDlg*>(d);
            // The settings dialog can open others in turn, and these arrive at the same handler.
            // They go to nested_ if the test has set it and are rejected otherwise.
            if (!dlg)
                return nested_ ? nested_(d) : int(QDialog::Rejected);
            dlg->open();
            WaitFor([&] { return !dlg->busy(); });
            // An ASSERT that fails in the script returns from the script only, so the dialog is
            // still closed below and Open can end.
            script(dlg);
            if (dlg->isVisible())
                dlg->done(QDialog::Rejected);
            *result = dlg->result();
            return *result;
        });
        const int row = RowOf(psn);
        // Only an EXPECT is possible here, because GoogleTest's ASSERT macros need a function that
        // returns void.
        EXPECT_GE(row, 0) << psn;
        Rows()->SetMenuRow(row);
        PostMessage(view_->devList(), WM_MENUSEL, 0, CDevListDlg::kMenuSetting);
        WaitFor([&] { return *result != -1; }, 60000);
        return *result;
    }

    // Presses a button of the editor and waits for the exchange it starts to end.
    static void Press(CSetDevDlg* dlg, int id) {
        SendMessage(dlg->editor(), WM_COMMAND, id, 0);
        // The exchange need not have begun when SendMessage returns. Without this first wait the
        // next one could find the dialog idle and end before anything was sent.
        WaitFor([&] { return dlg->busy(); }, 2000);
        // A successful save closes the dialog, so its disappearance ends the wait as well.
        WaitFor([&] { return !dlg->busy() || !dlg->isVisible(); });
    }

    // Builds the expected file from the original by changing one piece of text. The text must
    // occur exactly once, since replace() would change every occurrence and hide an edit in the
    // wrong place.
    static QByteArray Replace(QByteArray file, const QByteArray& from, const QByteArray& to) {
        EXPECT_EQ(file.count(from), 1) << from.toStdString();
        return file.replace(from, to);
    }

    static QByteArray TraceText() {
        QFile f(App().tracePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QHash<QString, QByteArray> original_;
    QHash<QString, QByteArray> originalVersion_;
    // Answers a dialog the settings dialog opens in turn.
    std::function<int(QDialog*)> nested_;
    // Static because the static helpers use it. It outlives each test object, so SetUp has to set
    // it anew through ClearRequests.
    static inline qsizetype seenRequests_ = 0;
};

TEST_F(CameraSettingsTest, OpeningFetchesBothFilesAndShowsTheModel) {
    OpenSignedIn();
    const struct {
        const char* psn;
        const char* label;
    } cases[] = {{kFamilyCar, "T42R V1.003"}, {kVan, "T42HX V1.001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.psn);
        // Cleared for each camera, so the paths checked below belong to this opening alone.
        ClearRequests();
        Open(c.psn, [&](CSetDevDlg* dlg) {
            EXPECT_EQ(dlg->windowTitle(), GetText(QStringLiteral("camera_setting"), kTooltip));
            ASSERT_TRUE(dlg->editorShown());
            ASSERT_EQ(dlg->tabs()->count(), 2);
            EXPECT_EQ(dlg->tabs()->tabText(0),
                      GetText(QStringLiteral("camera_share_setting"), kLable));
            EXPECT_EQ(dlg->tabs()->tabText(1), GetText(QStringLiteral("FW_SETTING_TITLE"), kLable));
            EXPECT_EQ(dlg->tabs()->currentIndex(), 0);
            EXPECT_EQ(dlg->editor()->modelLabel()->text(), QLatin1String(c.label));
            EXPECT_EQ(dlg->editor()->tabs()->count(), 5);
            // Filling the controls from the file must not count as an edit, or closing an
            // untouched dialog would ask about unsaved changes.
            EXPECT_FALSE(dlg->editor()->HasChanges());
        });
        EXPECT_EQ(RelayPaths(),
                  (QStringList{"/proc/get_config version.bin", "/proc/get_config config.ini"}));
        EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    }
}

// The pages take their forms from the files the camera serves.
TEST_F(CameraSettingsTest, ModelDependentControlsFollowTheServedFiles) {
    // Served in place of the family car's version file, so a third model can be tested with two
    // cameras. The settings file stays the same, and the differences therefore come from the model
    // and version alone.
    const QByteArray t42hx1zc = "[firmware]\r\nversion = 2.010\r\nmodel = T42HX1ZC\r\n";
    const struct {
        const char* name;
        const char* psn;
        QByteArray version;  // empty: as served
        bool quality, segments, rear, rearLed, proximity, hotspots;
        int passwordLimit;
        const char* firstResolution;
    } cases[] = {
        {"T42R 1.003", kFamilyCar, {}, true, true, true, true, true, true, 32, "FHD @30 + HD @30"},
        {"older T42HX", kVan, {}, false, false, false, false, false, false, 8, "FHD @30 + HD @30"},
        {"T42HX1ZC 2.010", kFamilyCar, t42hx1zc, true, false, true, true, false, true, 32,
         "Full HD (1920x1080) @30fps"},
    };
    OpenSignedIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The replaced version file stays until TearDown, so this case has to come after the one
        // that expects the family car as served.
        if (!c.version.isEmpty()) {
            ASSERT_EQ(
                Control("/control/camera",
                        QJsonDocument(QJsonObject{{"psn", c.psn},
                                                  {"version_bin_base64",
                                                   QString::fromLatin1(c.version.toBase64())}})
                            .toJson(QJsonDocument::Compact)),
                200u);
        }
        Open(c.psn, [&](CSetDevDlg* dlg) {
            CSetFwDlg* ed = dlg->editor();
            ASSERT_TRUE(dlg->editorShown());
            auto shown = [](QWidget* page, int id) {
                QWidget* w = dialogkit::Find<QWidget>(page, id);
                // Controls on a tab that is not selected are not visible even when they are in
                // use, so the test asks whether they were hidden explicitly. A control that does
                // not exist counts as not shown.
                return w && !w->isHidden();
            };
            EXPECT_EQ(shown(ed->basicPage(), CSetBasicDlg::kIdVideoQuality), c.quality);
            EXPECT_EQ(shown(ed->basicPage(), CSetBasicDlg::kIdSegmentGroup), c.segments);
            EXPECT_EQ(shown(ed->basicPage(), CSetBasicDlg::kIdRearGroup), c.rear);
            EXPECT_EQ(shown(ed->etceteraPage(), CSetEtcDlg::kIdRearLed), c.rearLed);
            EXPECT_EQ(shown(ed->etceteraPage(), CSetEtcDlg::kIdProximityGroup), c.proximity);
            // The ids of the hotspot name fields follow one another, so +1 and +2 are the second
            // and third. A camera with one hotspot shows neither.
            EXPECT_EQ(shown(ed->cloudPage(), CSetCloudDlg::kIdSsid1 + 1), c.hotspots);
            EXPECT_EQ(shown(ed->cloudPage(), CSetCloudDlg::kIdSsid1 + 2), c.hotspots);
            EXPECT_EQ(dialogkit::Find<CVekEdit>(ed->wifiPage(), CSetWifiDlg::kIdPassword)->limit(),
                      c.passwordLimit);
            auto* resolution =
                dialogkit::Find<QComboBox>(ed->basicPage(), CSetBasicDlg::kIdResolution);
            ASSERT_EQ(resolution->count(), 4);
            EXPECT_EQ(resolution->itemText(0), QLatin1String(c.firstResolution));
            EXPECT_FALSE(ed->HasChanges());
        });
        EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    }
}

// The sensitivity page's advanced button opens the G-sensor dialog with its group's values; what
// the user sets there comes back into the group and goes to the camera.
TEST_F(CameraSettingsTest, GsensorDialogTunesTheNormalModeGroup) {
    OpenSignedIn();
    const QByteArray before = original_[QLatin1String(kFamilyCar)];
    std::array<int, 3> seen{};
    // Set before Open, because the click on the advanced button brings the G-sensor dialog here
    // and returns only after it has been answered.
    nested_ = [&](QDialog* d) {
        auto* tuning = dynamic_cast<CSetSenDlg*>(d);
        if (!tuning)
            return int(QDialog::Rejected);
        tuning->open();
        // The mouse events below need a window that is really on screen with its final layout.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tuning));
        for (int axis = 0; axis < 3; ++axis)
            seen[size_t(axis)] = tuning->slider(axis)->threshold() * 2;
        // Axis 1's threshold dragged to y 35 in the marker column: 35, shown as 70.
        CVekSenSld* s = tuning->slider(0);
        // The drag starts at y 10, where the marker for the value 20 stands, so the press takes
        // hold of the marker itself.
        QTest::mousePress(s, Qt::LeftButton, {}, QPoint(265, 10));
        // Built by hand so that it names the left button as held, which makes the move part of a
        // drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(265, 35), s->mapToGlobal(QPointF(265, 35)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
        QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(265, 35));
        EXPECT_TRUE(
            WaitFor([&] { return tuning->valueLabel(0)->text() == QLatin1String("70"); }, 2000));
        SendMessage(tuning, WM_COMMAND, IDOK, 0);
        return tuning->result();
    };
    Open(kFamilyCar, [&](CSetDevDlg* dlg) {
        CSetSenseDlg* page = dlg->editor()->sensitivityPage();
        dlg->tabs()->setCurrentIndex(1);
        dlg->editor()->tabs()->setCurrentIndex(CSetFwDlg::kSensitivity);
        auto* advanced = dialogkit::Find<QAbstractButton>(page, CSetSenseDlg::kIdAdvancedNormal);
        ASSERT_TRUE(advanced);
        EXPECT_TRUE(advanced->isVisibleTo(page));
        ASSERT_TRUE(advanced->isEnabled());
        advanced->click();
        EXPECT_EQ(seen, (std::array<int, 3>{20, 30, 30}));
        EXPECT_EQ(dialogkit::Find<QSlider>(page, CSetSenseDlg::kIdNormalSensor1)->value(), 70);
        EXPECT_EQ(dialogkit::Find<QLabel>(page, CSetSenseDlg::kIdNormalValue1)->text(),
                  QStringLiteral("70"));
        Press(dlg, CSetFwDlg::kIdSave);
    });
    EXPECT_EQ(messages_, QStringList{Msg("device_reboot_msg")});
    // The slider's 70 must replace the 20 of NORMALSENSOR1 and nothing else; the other two axes
    // were opened but not moved, so their keys stay as they were.
    EXPECT_EQ(Files(kFamilyCar).config,
              Replace(before, "NORMALSENSOR1=20\r\n", "NORMALSENSOR1=70\r\n"));
}

TEST_F(CameraSettingsTest, SavingUploadsTheCamerasFileWithOneKeyChangedThenReboots) {
    OpenSignedIn();
    const QByteArray before = Files(kFamilyCar).config;
    const int result = Open(kFamilyCar, [&](CSetDevDlg* dlg) {
        QCheckBox* cloudVoice =
            Box(dlg->editor()->page(CSetFwDlg::kEtcetera), "ETCETERA_SETTING_CONF_CLOUDVOICE");
        ASSERT_TRUE(cloudVoice);
        ASSERT_TRUE(cloudVoice->isChecked());
        cloudVoice->click();
        EXPECT_TRUE(dlg->editor()->HasChanges());
        Press(dlg, CSetFwDlg::kIdSave);
        // The dialog closes itself after a successful save. Open therefore leaves its result
        // alone, and the test sees Accepted instead of the Rejected that a forced close would
        // give.
        EXPECT_FALSE(dlg->isVisible());
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(messages_, QStringList{Msg("device_reboot_msg")});
    const QByteArray expected = Replace(before, "CLOUDVOICE=1\r\n", "CLOUDVOICE=0\r\n");
    const CameraFiles after = Files(kFamilyCar);
    EXPECT_EQ(after.config, expected);
    // An upload waits as pending until the camera restarts, so nothing pending shows that the
    // reboot has put the new file in place.
    EXPECT_FALSE(after.hasPending);

    const QList<QJsonObject> reqs = RelayRequests();
    // Two downloads, one upload and one reboot. The exact count also rules out a repeated upload,
    // and the reboot has to come last.
    ASSERT_EQ(reqs.size(), 4);
    EXPECT_EQ(reqs[2]["path"].toString(), QLatin1String("/proc/set_config"));
    EXPECT_EQ(reqs[3]["path"].toString(), QLatin1String("/proc/device_reboot"));
    // The text is the file and one zero byte, Base64 with "+", "/" and "=" percent-encoded.
    const QString query = reqs[2]["query"].toString();
    // data is the query's last parameter, so everything after the five characters of "data="
    // belongs to the file.
    const QString data = query.mid(query.indexOf(QLatin1String("data=")) + 5);
    EXPECT_FALSE(data.contains(u'+') || data.contains(u'/') || data.contains(u'='));
    // Undone in the reverse order of sending: percent escapes first, then Base64, which leaves the
    // file with its closing zero byte.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromPercentEncoding(data.toLatin1())),
              expected + '\0');
    // The settings, passwords included, never reach the trace log.
    EXPECT_FALSE(TraceText().contains(data.left(40).toLatin1()));
}

TEST_F(CameraSettingsTest, ALongFileIsUploadedWhole) {
    // Far beyond the request engine's usual 4,096-character query.
    QByteArray big = original_[QLatin1String(kFamilyCar)];
    big += "[Notes]\r\n";
    // The 400 lines add about 14,700 bytes, which grow to more than 19,500 characters in Base64,
    // so a cut at 4,096 would lose most of the file.
    for (int i = 0; i < 400; ++i)
        big += "note" + QByteArray::number(i) + "=kept as the camera wrote it\r\n";
    ASSERT_EQ(Control("/control/camera",
                      QJsonDocument(
                          QJsonObject{{"psn", kFamilyCar},
                                      {"config_ini_base64", QString::fromLatin1(big.toBase64())}})
                          .toJson(QJsonDocument::Compact)),
              200u);
    OpenSignedIn();
    Open(kFamilyCar, [&](CSetDevDlg* dlg) {
        Box(dlg->editor()->page(CSetFwDlg::kEtcetera), "ETCETERA_SETTING_CONF_CLOUDVOICE")->click();
        Press(dlg, CSetFwDlg::kIdSave);
    });
    EXPECT_EQ(messages_, QStringList{Msg("device_reboot_msg")});
    // No page shows the added section, so comparing with the long file also proves that unknown
    // keys are carried through unchanged.
    EXPECT_EQ(Files(kFamilyCar).config, Replace(big, "CLOUDVOICE=1\r\n", "CLOUDVOICE=0\r\n"));
}

// Each status while fetching: its message, if any, and no editor; the camera's file untouched.
TEST_F(CameraSettingsTest, FetchReplyRules) {
    OpenSignedIn();
    const struct {
        const char* name;
        QJsonObject rule;
        const char* message;  // null: none
    } cases[] = {
        {"400 silent", {{"status", 400}}, nullptr},
        {"409 offline silent", {{"status", 409}}, nullptr},
        {"420", {{"status", 420}}, "can_not_camera_setting_msg"},
        {"421", {{"status", 421}}, "camera_busy"},
        {"422", {{"status", 422}}, "conf_file_error"},
        {"500", {{"status", 500}}, "error_server_error"},
        {"503", {{"status", 503}}, "server_check"},
        {"dropped connection", {{"drop", true}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        // The version file first, then the settings file.
        for (const bool atConfig : {false, true}) {
            messages_.clear();
            QJsonObject rule = c.rule;
            // Limits the rule to a single request, so that it hits only the download it is meant
            // for.
            rule["times"] = 1;
            if (atConfig) {
                // Let the version file through: the rule for the second request only.
                NextReply("/proc/get_config", QJsonObject{{"times", 1}, {"status", 200}});
            }
            NextReply("/proc/get_config", rule);
            Open(kFamilyCar, [&](CSetDevDlg* dlg) {
                // The editor needs both files, so losing either leaves only the privacy tab, while
                // the dialog itself stays usable.
                EXPECT_FALSE(dlg->editorShown());
                EXPECT_EQ(dlg->tabs()->count(), 1);
                EXPECT_TRUE(dlg->isVisible());
            });
            const QStringList want = c.message ? QStringList{Msg(c.message)} : QStringList{};
            EXPECT_EQ(messages_, want) << (atConfig ? "config.ini" : "version.bin");
            // Starts the next round with an empty queue, even if this one did not use all its
            // rules.
            SimCall(HttpTransfer, sim->ControlUrl() + QStringLiteral("/control/next"), {});
        }
    }
    // A reply that is no settings file at all: its message, and no editor.
    messages_.clear();
    // Both replies have status 200, so it is the content of the second that must be refused, with
    // the same message as status 422.
    NextReply("/proc/get_config", QJsonObject{{"times", 1}, {"status", 200}});
    NextReply("/proc/get_config", QJsonObject{{"times", 1}, {"body", "no settings here"}});
    Open(kFamilyCar, [&](CSetDevDlg* dlg) { EXPECT_FALSE(dlg->editorShown()); });
    EXPECT_EQ(messages_, QStringList{Msg("conf_file_error")});
    EXPECT_EQ(Files(kFamilyCar).config, original_[QLatin1String(kFamilyCar)]);
}

TEST_F(CameraSettingsTest, SignedOutWhileFetchingClosesAndSignsOut) {
    OpenSignedIn();
    NextReply("/proc/get_config", {{"status", 401}, {"times", 1}});
    // By the time the script runs, the dialog has already closed itself, so the result checked
    // below is its own and not one forced by Open.
    const int result = Open(kFamilyCar, [&](CSetDevDlg* dlg) {
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_TRUE(dlg->signedOut());
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(messages_, QStringList{Msg("other_user_using_msg")});
    // The viewer signs out after the dialog has ended, so the change is waited for.
    EXPECT_TRUE(WaitFor([&] { return !view_->toolBar()->signedIn(); }));
}

// A failed upload or reboot: its message, the editor open with the user's values, the camera's
// file as it was; saving again then goes through with every key of the camera's file.
TEST_F(CameraSettingsTest, UploadAndRebootReplyRules) {
    OpenSignedIn();
    const QByteArray before = original_[QLatin1String(kFamilyCar)];
    // Unlike a failed download, a failed save is never silent: 400, 409 and a dropped connection,
    // which show nothing while fetching, all report that the settings were not saved.
    const struct {
        const char* name;
        const char* endpoint;
        QJsonObject rule;
        const char* message;
    } cases[] = {
        {"upload 400", "/proc/set_config", {{"status", 400}}, "set_camera_setting_info_fail"},
        {"upload 409", "/proc/set_config", {{"status", 409}}, "set_camera_setting_info_fail"},
        {"upload 420", "/proc/set_config", {{"status", 420}}, "can_not_camera_setting_msg"},
        {"upload 500", "/proc/set_config", {{"status", 500}}, "error_server_error"},
        {"upload 503", "/proc/set_config", {{"status", 503}}, "server_check"},
        {"upload dropped", "/proc/set_config", {{"drop", true}}, "set_camera_setting_info_fail"},
        {"reboot 409", "/proc/device_reboot", {{"status", 409}}, "set_camera_setting_info_fail"},
        {"reboot 503", "/proc/device_reboot", {{"status", 503}}, "server_check"},
        {"reboot dropped", "/proc/device_reboot", {{"drop", true}}, "set_camera_setting_info_fail"},
    };
    int round = 0;
    // All rounds share one dialog and one edit. The box is clicked once before the loop, so each
    // further save shows that the failure before it neither lost the edit nor took it as saved.
    Open(kFamilyCar, [&](CSetDevDlg* dlg) {
        QCheckBox* box =
            Box(dlg->editor()->page(CSetFwDlg::kEtcetera), "ETCETERA_SETTING_CONF_CLOUDVOICE");
        ASSERT_TRUE(box);
        box->click();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ++round;
            messages_.clear();
            QJsonObject rule = c.rule;
            rule["times"] = 1;
            NextReply(c.endpoint, rule);
            Press(dlg, CSetFwDlg::kIdSave);
            EXPECT_EQ(messages_, QStringList{Msg(c.message)});
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_FALSE(box->isChecked());
            // This holds for the reboot failures too, although their upload got through: the new
            // file replaces the old one only when the camera restarts.
            EXPECT_EQ(Files(kFamilyCar).config, before);
        }
        messages_.clear();
        // No rule is queued this time, so both the upload and the reboot succeed and the dialog
        // closes.
        Press(dlg, CSetFwDlg::kIdSave);
        EXPECT_FALSE(dlg->isVisible());
    });
    // The dropped upload was traced with its address, the settings file masked in it.
    const QByteArray trace = TraceText();
    EXPECT_TRUE(trace.contains("/proc/set_config?")) << trace.right(2000).toStdString();
    EXPECT_TRUE(trace.contains("&data=***"));
    // The first 24 Base64 characters stand for the first 18 bytes of the file, enough to recognise
    // it in the trace if the mask had failed.
    EXPECT_FALSE(trace.contains(before.toBase64().left(24)));
    EXPECT_EQ(messages_, QStringList{Msg("device_reboot_msg")});
    // The last save still carried the camera's own keys (the [Adas] section, the comment).
    EXPECT_EQ(Files(kFamilyCar).config, Replace(before, "CLOUDVOICE=1\r\n", "CLOUDVOICE=0\r\n"));
}

TEST_F(CameraSettingsTest, UnsavedChangesHoldTheEditorUntilAbandoned) {
    OpenSignedIn();
    const int result = Open(kFamilyCar, [&](CSetDevDlg* dlg) {
        dlg->tabs()->setCurrentIndex(1);
        Box(dlg->editor()->page(CSetFwDlg::kEtcetera), "ETCETERA_SETTING_CONF_CLOUDVOICE")->click();
        // Neither the privacy tab nor the close box lets the edits go unnoticed.
        dlg->tabs()->setCurrentIndex(0);
        // The switch is undone, so the user is still on the editor with the edits in place.
        EXPECT_EQ(dlg->tabs()->currentIndex(), 1);
        dlg->reject();
        EXPECT_TRUE(dlg->isVisible());
        // One message for each attempt: the tab change and the close box.
        EXPECT_EQ(messages_, QStringList(2, Msg("wifi_config_checking_needed")));
        // Close without saving abandons them.
        SendMessage(dlg->editor(), WM_COMMAND, CSetFwDlg::kIdQuit, 0);
        WaitFor([&] { return !dlg->isVisible(); }, 5000);
        EXPECT_FALSE(dlg->isVisible());
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(messages_.size(), 2);
    EXPECT_EQ(Files(kFamilyCar).config, original_[QLatin1String(kFamilyCar)]);
    // The unchanged file alone would not rule out an upload still waiting for a reboot, so the
    // request log is checked as well.
    EXPECT_TRUE(RelayPaths().filter(QStringLiteral("set_config")).isEmpty());
}

}  // namespace
