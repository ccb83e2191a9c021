#pragma once

#include "CSetPage.h"

class QCheckBox;
class QLabel;
class CVekEdit;

// The camera's own Wi-Fi access point: switched on at start, sleep mode, SSID and password
// (network block, shared with the cloud page).
class CSetWifiDlg : public CSetPage {
    Q_OBJECT
public:
    static constexpr int kIdOnStart = 1401;
    static constexpr int kIdOnStartNote = 1402;
    static constexpr int kIdSleepMode = 1403;
    static constexpr int kIdSleepModeNote = 1404;
    static constexpr int kIdLoginGroup = 1405;
    static constexpr int kIdSsidLabel = 1406;
    static constexpr int kIdSsid = 1407;
    static constexpr int kIdPasswordLabel = 1408;
    static constexpr int kIdPassword = 1409;
    static constexpr int kIdShowPassword = 1410;
    static constexpr int kIdAuthTypeNote = 1411;

    // Texts kept as UTF-8 in 33-byte fields.
    static constexpr int kTextBytes = 32;
    static constexpr int kOlderPasswordChars = 8;

    explicit CSetWifiDlg(QWidget* parent);

    void ModelHook(std::string_view model, double version) override;
    void Load(CameraConfigNetwork* block);
    void Reset() override;
    bool IsUnchanged() const override;
    void Store() override;

    // The save's check of this page: shows the message, puts the focus on the offending edit
    // with its text selected and returns false; true when the page may be stored.
    bool Validate();
    // The two start-up switches belong to the camera while the cloud service is on.
    void SetCloudServiceOn(bool on);

    // setup.ini [camera] default_ap_password, else "quelmoth".
    static QString DefaultApPassword();

private:
    CameraConfigNetwork* block_ = nullptr;
    bool olderHx_ = false;

    QCheckBox* onStart_;
    QLabel* onStartNote_;
    QCheckBox* sleepMode_;
    QLabel* sleepModeNote_;
    CVekEdit* ssid_;
    CVekEdit* password_;
    QCheckBox* showPassword_;
};
