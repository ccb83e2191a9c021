#pragma once

#include "CSetPage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;
class CVekEdit;

// Etcetera settings: LEDs, voice guidance, volume, the proximity sensor and the text overlaid
// on the video (Tab3 block).
class CSetEtcDlg : public CSetPage {
    Q_OBJECT
public:
    static constexpr int kIdLed2 = 1301;
    static constexpr int kIdLedGroup = 1302;
    static constexpr int kIdNormalColor = 1303;
    static constexpr int kIdParkingColor = 1304;
    static constexpr int kIdRearLed = 1305;
    static constexpr int kIdSpeakerGroup = 1306;
    static constexpr int kIdStartVoice = 1307;
    static constexpr int kIdEndVoice = 1308;
    static constexpr int kIdNormalStartVoice = 1309;
    static constexpr int kIdEventStartVoice = 1310;
    static constexpr int kIdChangeRecordModeVoice = 1311;
    static constexpr int kIdSpeedAlertVoice = 1312;
    static constexpr int kIdCloudVoice = 1313;
    static constexpr int kIdVolumeLabel = 1314;
    static constexpr int kIdVolume = 1315;
    static constexpr int kIdVolumeValue = 1316;
    static constexpr int kIdProximityGroup = 1317;
    static constexpr int kIdProximityVoice = 1318;
    static constexpr int kIdProximityManual = 1319;
    static constexpr int kIdUserGroup = 1320;
    static constexpr int kIdUserString = 1321;
    static constexpr int kIdUserHint = 1322;

    static constexpr int kUserStringMax = 20;
    static constexpr uint8_t kColorOff = 7;

    explicit CSetEtcDlg(QWidget* parent);

    void ModelHook(std::string_view model, double version) override;
    void Load(CameraConfigTab3* block);
    void Reset() override;
    bool IsUnchanged() const override;
    // A security LED box keeps the camera's colour while its tick is as loaded; a changed tick
    // stores 0 (on) or kColorOff.
    void Store() override;

private:
    void Show(CameraConfigTab3& b);

    CameraConfigTab3* block_ = nullptr;
    bool proximity_ = false;
    bool hasRearLed_ = false;

    QCheckBox* led2_;
    QGroupBox* ledGroup_;
    QCheckBox* normalColor_;
    QCheckBox* parkingColor_;
    QCheckBox* rearLed_;
    // STARTVOICE, ENDVOICE, NORMALSTARTVOICE, EVENTSTARTVOICE, CHANGERECORDMODEVOICE,
    // SPEEDALERTVOICE, CLOUDVOICE.
    QCheckBox* voices_[7] = {};
    QSlider* volume_;
    QLabel* volumeValue_;
    QGroupBox* proximityGroup_;
    QRadioButton* proximityVoice_;
    QRadioButton* proximityManual_;
    CVekEdit* userString_;
};
