#pragma once

#include "CSetPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

// Basic settings: time zone, video profile and quality, brightness, recording switches, speed
// unit, segment lengths, parking switch and the rear camera (Tab1 block).
class CSetBasicDlg : public CSetPage {
    Q_OBJECT
public:
    static constexpr int kIdTimeZone = 1201;
    static constexpr int kIdResolution = 1202;
    static constexpr int kIdVideoQuality = 1203;
    static constexpr int kIdBrightness = 1204;
    static constexpr int kIdBrightnessValue = 1205;
    static constexpr int kIdNormalRecord = 1206;
    static constexpr int kIdVoiceRecord = 1207;
    static constexpr int kIdDateDisplay = 1208;
    static constexpr int kIdSpeedUnit = 1209;
    static constexpr int kIdNormalRecordTime = 1210;
    static constexpr int kIdEventRecordTime = 1211;
    static constexpr int kIdAutoParking = 1212;
    static constexpr int kIdRearGroup = 1213;
    static constexpr int kIdRearPower = 1214;
    static constexpr int kIdRearRec = 1215;
    static constexpr int kIdRearRotate = 1216;
    static constexpr int kIdSegmentGroup = 1217;
    static constexpr int kIdNormalRecordTimeLabel = 1218;
    static constexpr int kIdEventRecordTimeLabel = 1219;
    static constexpr int kIdImageGroup = 1220;
    static constexpr int kIdTimeZoneLabel = 1221;
    static constexpr int kIdResolutionLabel = 1222;
    static constexpr int kIdVideoQualityLabel = 1223;
    static constexpr int kIdBrightnessLabel = 1224;
    static constexpr int kIdSpeedUnitLabel = 1225;

    static constexpr int kResetTimeZone = 381;

    explicit CSetBasicDlg(QWidget* parent);

    void ModelHook(std::string_view model, double version) override;
    // Values out of their controls' range are brought into it in the block itself (traced), so
    // an untouched page counts as unchanged and a save writes what the camera accepts.
    void Load(CameraConfigTab1* block);
    void Reset() override;
    bool IsUnchanged() const override;
    void Store() override;

private:
    void Fit(CameraConfigTab1& b) const;
    void Show(const CameraConfigTab1& b);
    void OnTimeZoneActivated(int index);

    CameraConfigTab1* block_ = nullptr;
    // Model conditions; unknown model until the hook runs.
    bool olderHx_ = false;
    bool hxFamily_ = false;
    bool hasRear_ = false;
    // The zone shown before the user's latest choice.
    int shownZone_ = -1;

    QComboBox* timeZone_;
    QComboBox* resolution_;
    QLabel* qualityLabel_;
    QComboBox* quality_;
    QSlider* brightness_;
    QLabel* brightnessValue_;
    QCheckBox* normalRecord_;
    QCheckBox* voiceRecord_;
    QCheckBox* dateDisplay_;
    QComboBox* speedUnit_;
    QGroupBox* segmentGroup_;
    QLabel* normalTimeLabel_;
    QComboBox* normalTime_;
    QLabel* eventTimeLabel_;
    QComboBox* eventTime_;
    QCheckBox* autoParking_;
    QGroupBox* rearGroup_;
    QCheckBox* rearPower_;
    QCheckBox* rearRec_;
    QCheckBox* rearRotate_;
};
