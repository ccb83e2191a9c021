/*
 * Builds the five settings pages on one host widget and lets a test drive them without a camera or
 * a user. A test names the model through Hook, fills config from SaneRecord or a demo camera, and
 * calls Load, which hands each page a pointer to its part of the record; Store writes the controls
 * back there. The Wi-Fi and cloud pages share config.network. Message boxes are answered with OK
 * and gathered in messages, so a warning doesn't block the test.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "camera_settings/config/CameraConfigFile.h"
#include "camera_settings/config/VersionInfo.h"
#include "camera_settings/pages/CSetBasicDlg.h"
#include "camera_settings/pages/CSetCloudDlg.h"
#include "camera_settings/pages/CSetEtcDlg.h"
#include "camera_settings/pages/CSetSenseDlg.h"
#include "camera_settings/pages/CSetWifiDlg.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"
#include "platform/Messages.h"
#include "settings/Settings.h"

// The simulator's demo cameras: their config.ini and version.bin as the camera sends them.
struct DemoCamera {
    const char* name;
    const char* folder;
};
inline const DemoCamera kDemoCameras[] = {
    {"T42R_1003_rear_three_hotspots", "TSDEMO000001"},
    {"T42HX_1001_no_rear_one_hotspot", "TSDEMO000002"},
    {"T42R_1002_rear_led_off", "TSDEMO000003"},
};

// A missing file is recorded as a test failure, and the empty array lets the test run on to its
// other checks.
inline QByteArray DemoFile(const char* folder, const char* file) {
    QFile f(QStringLiteral(TAMSORIN_SOURCE_DIR "/tools/cloudsim/scenarios/demo-camera-files/") +
            QString::fromLatin1(folder) + QLatin1Char('/') + QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing demo file " << folder << "/" << file;
        return {};
    }
    return f.readAll();
}

// N comes from the array itself. At most N - 1 bytes are copied, so a terminating zero remains,
// and clearing the field first removes the rest of a longer text put there before.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

// The five pages on one host, as the editor holds them. Each test gets a data folder of its
// own (trace.txt, setup.ini) and records every message box.
class PagesTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        App().dataFolder = dir.path();
        App().tracePath = dir.filePath(QStringLiteral("trace.txt"));
        App().settingsPath = dir.filePath(QStringLiteral("setup.ini"));
        // Set before the pages are made, so that a box raised by a constructor is caught too.
        SetMessageResponder([this](const QString& text, int) {
            messages.push_back(text.toStdString());
            return IDOK;
        });
        CSetSenseDlg::SetSensorTuning(nullptr);
        basic = new CSetBasicDlg(&host);
        sense = new CSetSenseDlg(&host);
        etc = new CSetEtcDlg(&host);
        wifi = new CSetWifiDlg(&host);
        cloud = new CSetCloudDlg(&host);
    }
    void TearDown() override {
        // The responder holds this fixture's address, which is dead once the test is over.
        SetMessageResponder({});
        CSetSenseDlg::SetSensorTuning(nullptr);
    }

    void Hook(std::string_view model, double version) {
        for (CSetPage* p : Pages())
            p->ModelHook(model, version);
    }
    void Load() {
        basic->Load(&config.tab1);
        sense->Load(&config.tab2);
        etc->Load(&config.tab3);
        wifi->Load(&config.network);
        cloud->Load(&config.network);
    }
    // Reads a demo camera's files into the record, as the editor does; true when the version
    // file named a model (then the hook has run).
    bool LoadDemo(const DemoCamera& demo, bool withHook = true) {
        const VersionInfo info = ParseVersionInfo(DemoFile(demo.folder, "version.bin"));
        CameraConfigFile file(dir.filePath(QStringLiteral("config.ini")));
        // The camera's bytes go through a config.ini in the test's folder and are read back from
        // it, so the parsing is covered too. Both calls give 1 for success.
        EXPECT_EQ(file.StoreConfigFile(DemoFile(demo.folder, "config.ini")), 1);
        EXPECT_EQ(file.LoadIni(config), 1);
        if (withHook && info.found)
            Hook(info.model, info.version);
        Load();
        return withHook && info.found;
    }
    std::vector<CSetPage*> Pages() const { return {basic, sense, etc, wifi, cloud}; }
    bool AllUnchanged() const {
        for (CSetPage* p : Pages()) {
            if (!p->IsUnchanged())
                return false;
        }
        return true;
    }
    void StoreAll() {
        for (CSetPage* p : Pages())
            p->Store();
    }
    QByteArray TraceText() const {
        QFile file(App().tracePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value;
    // a null goes back to the caller.
    template <class T>
    T* Get(const QWidget* page, int id) const {
        T* w = dialogkit::Find<T>(page, id);
        EXPECT_NE(w, nullptr) << "no control " << id;
        return w;
    }

    QTemporaryDir dir;
    QWidget host;
    CameraConfig config{};
    CSetBasicDlg* basic = nullptr;
    CSetSenseDlg* sense = nullptr;
    CSetEtcDlg* etc = nullptr;
    CSetWifiDlg* wifi = nullptr;
    CSetCloudDlg* cloud = nullptr;
    std::vector<std::string> messages;
};

// One typed character, as the keyboard delivers it.
inline void TypeText(QWidget* w, const QString& text) {
    // Goes by code point, so an emoji arrives as one key press and not as two surrogate halves.
    for (char32_t c : text.toUcs4()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                        QString::fromUcs4(&c, 1));
        QApplication::sendEvent(w, &press);
    }
}

// A record that loads cleanly: every value in range, the demo camera 1's features.
inline CameraConfig SaneRecord() {
    CameraConfig c{};
    c.tab1 = {256, 0, 0, 2, 0, 0, 0, 0, 1, 2, 0, 1, 1, 0};
    // The first three are the normal sensor values, the next three the parking ones.
    c.tab2 = {20, 30, 30, 80, 80, 80, 40, 0, 110, 70};
    c.tab3.LED2 = 1;
    c.tab3.NORMALCOLOR = 3;
    c.tab3.PARKINGCOLOR = 2;
    c.tab3.RearLED = 1;
    c.tab3.VOLUME = 95;
    Put(c.tab3.userString, "SEOUL-12GA3456");
    c.network.onstart = 1;
    Put(c.network.ap_ssid, "FamilyCar-T42R");
    Put(c.network.ap_pw, "secret-pass");
    c.network.CloudService = 1;
    Put(c.network.sta_ssid, "HomeNetwork");
    // Any name other than kOneHotspot here makes this a camera with several hotspots.
    Put(c.network.sta2_ssid, "Phone Hotspot");
    Put(c.network.sta3_ssid, "Cafe");
    return c;
}
