#pragma once

#include <array>

#include "CSetPage.h"

class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class CVekTextBut;

// Sensitivity settings: the G-sensor in normal and parking mode, motion detection, and the
// speed alert with its km/h or mph limit (Tab2 block).
class CSetSenseDlg : public CSetPage {
    Q_OBJECT
public:
    static constexpr int kIdNormalSensor1 = 1231;   // ..1233
    static constexpr int kIdParkingSensor1 = 1234;  // ..1236
    static constexpr int kIdMotionSensor = 1237;
    static constexpr int kIdNormalValue1 = 1241;  // value labels, ..1247 in slider order
    static constexpr int kIdKmh = 1250;
    static constexpr int kIdMph = 1251;
    static constexpr int kIdAlertOff = 1252;
    static constexpr int kIdKmLimit = 1253;
    static constexpr int kIdMileLimit = 1254;
    static constexpr int kIdKmLimitLabel = 1255;
    static constexpr int kIdMileLimitLabel = 1256;
    static constexpr int kIdNormalGroup = 1257;
    static constexpr int kIdParkingGroup = 1258;
    static constexpr int kIdMotionGroup = 1259;
    static constexpr int kIdSpeedAlertGroup = 1260;
    static constexpr int kIdLessSensitive1 = 1270;  // "less" / "more" pairs under each group
    static constexpr int kIdAdvancedNormal = 1265;
    static constexpr int kIdAdvancedParking = 1266;

    static constexpr int kSliderCount = 7;
    static constexpr int kKmLimitMax = 299;
    static constexpr int kMileLimitMax = 199;

    // The G-sensor tuning dialog: mode 0 normal, 1 parking; values holds the group's three
    // sensitivities going in and the chosen ones coming out when it returns true (OK).
    using SensorTuning = bool (*)(QWidget* parent, int mode, std::array<int, 3>& values);
    // Registered by the editor; without one the advanced buttons are disabled. Pages made or
    // loaded after the call follow it.
    static void SetSensorTuning(SensorTuning tuning);
    static SensorTuning sensorTuning() { return tuning_; }

    explicit CSetSenseDlg(QWidget* parent);

    void Load(CameraConfigTab2* block);
    void Reset() override;
    bool IsUnchanged() const override;
    void Store() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Slider positions in record order: three normal, three parking, motion.
    std::array<int, kSliderCount> Sliders() const;
    void SetSliders(const std::array<int, kSliderCount>& values);
    int Alert() const;
    void SetAlert(int alert);
    void UpdateLimitEdits();
    void OnAdvanced(int mode);
    void UpdateAdvanced();

    static inline SensorTuning tuning_ = nullptr;

    CameraConfigTab2* block_ = nullptr;
    std::array<QSlider*, kSliderCount> sliders_{};
    std::array<QLabel*, kSliderCount> values_{};
    QRadioButton* kmh_;
    QRadioButton* mph_;
    QRadioButton* off_;
    QSpinBox* kmLimit_;
    QSpinBox* mileLimit_;
    CVekTextBut* advanced_[2] = {};
};
