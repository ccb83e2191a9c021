#pragma once

#include "CSetPage.h"

class QCheckBox;
class QLabel;
class CVekEdit;

// Cloud connection: the service switch, up to three hotspots the camera joins, and the push
// notifications (network block, shared with the Wi-Fi page).
class CSetCloudDlg : public CSetPage {
    Q_OBJECT
public:
    static constexpr int kIdService = 1501;
    static constexpr int kIdHotspotGroup = 1502;
    static constexpr int kIdRowNumber1 = 1503;  // ..1505
    static constexpr int kIdSsid1 = 1506;       // ..1508
    static constexpr int kIdPassword1 = 1509;   // ..1511
    static constexpr int kIdSsidLabel = 1512;
    static constexpr int kIdPasswordLabel = 1513;
    static constexpr int kIdShowPassword = 1514;
    static constexpr int kIdHotspotWarning = 1515;
    static constexpr int kIdAuthTypeNote = 1516;
    static constexpr int kIdAlarmGroup = 1517;
    static constexpr int kIdAlarmManual = 1518;  // ..1523 in record order

    static constexpr int kRows = 3;
    static constexpr int kTextBytes = 32;

    explicit CSetCloudDlg(QWidget* parent);

    void ModelHook(std::string_view model, double version) override;
    void Load(CameraConfigNetwork* block);
    void Reset() override;
    bool IsUnchanged() const override;
    void Store() override;

    // The save's check of the hotspot rows (older T42HX only): shows the message, puts the focus
    // on the row's SSID (selected for a short one) and returns false; true when it may be stored.
    bool Validate();

signals:
    // The user clicked the service box (not emitted by Load or Reset).
    void serviceClicked(bool on);

private:
    // Rows the loaded camera has: all three with several hotspots, else the first.
    int Rows() const { return severalHotspots_ ? kRows : 1; }

    CameraConfigNetwork* block_ = nullptr;
    bool olderHx_ = false;
    bool severalHotspots_ = false;

    QCheckBox* service_;
    QLabel* rowNumbers_[kRows] = {};
    CVekEdit* ssids_[kRows] = {};
    CVekEdit* passwords_[kRows] = {};
    QCheckBox* showPassword_;
    // AlarmManual, AlarmParking, AlarmParkEvent, AlarmEvent, AlarmSpeed, AlarmParkInOut.
    QCheckBox* alarms_[6] = {};
};
