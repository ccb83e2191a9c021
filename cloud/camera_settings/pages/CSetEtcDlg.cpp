/*
 * Builds the tab for LEDs, voice guidance, volume, proximity sensor and user text, and moves its
 * values to and from the Tab3 block. Load corrects the block in place and notes whether the camera
 * has a rear LED, then Show fills the controls from it. Two flags, proximity_ from ModelHook and
 * hasRearLed_ from Load, decide in the other methods whether those optional fields are read or
 * written at all. IsUnchanged and Store use the same flags, so a field the camera lacks neither
 * counts as a change nor gets overwritten.
 */
#include "CSetEtcDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include "PageKit.h"
#include "camera_settings/config/VersionInfo.h"
#include "controls/CVekEdit.h"
#include "controls/DialogKit.h"

using namespace pagekit;

namespace {

constexpr const char* kWhere = "CSetEtcDlg::Load";

// id is the control's number, key names the field in the Bool01 call, and reset is the tick that
// Reset gives the box.
struct VoiceRow {
    int id;
    const char* label;
    const char* key;
    bool reset;
};
const VoiceRow kVoices[7] = {
    {CSetEtcDlg::kIdStartVoice, "ETCETERA_SETTING_CONF_VERBALGUIDESTART", "STARTVOICE", true},
    {CSetEtcDlg::kIdEndVoice, "ETCETERA_SETTING_CONF_VERBALGUIDEEND", "ENDVOICE", true},
    {CSetEtcDlg::kIdNormalStartVoice, "ETCETERA_SETTING_CONF_NORMALRECORDSTART", "NORMALSTARTVOICE",
     true},
    {CSetEtcDlg::kIdEventStartVoice, "ETCETERA_SETTING_CONF_EVENTRECORDSTART", "EVENTSTARTVOICE",
     false},
    {CSetEtcDlg::kIdChangeRecordModeVoice, "ETCETERA_SETTING_CONF_RECORDMODECHANGE",
     "CHANGERECORDMODEVOICE", true},
    {CSetEtcDlg::kIdSpeedAlertVoice, "ETCETERA_SETTING_CONF_SPEEDALERTVOICE", "SPEEDALERTVOICE",
     false},
    {CSetEtcDlg::kIdCloudVoice, "ETCETERA_SETTING_CONF_CLOUDVOICE", "CLOUDVOICE", true},
};

// Returns a reference so callers can write the field. i must be 0..6 and the order must match
// kVoices, because voices_[i], kVoices[i] and this field are used together.
uint8_t& VoiceField(CameraConfigTab3& b, int i) {
    uint8_t* fields[7] = {&b.STARTVOICE,
                          &b.ENDVOICE,
                          &b.NORMALSTARTVOICE,
                          &b.EVENTSTARTVOICE,
                          &b.CHANGERECORDMODEVOICE,
                          &b.SPEEDALERTVOICE,
                          &b.CLOUDVOICE};
    return *fields[i];
}

// Any value other than kColorOff counts as on, so several stored colours share one ticked box.
bool ColorOn(uint8_t color) {
    return color != CSetEtcDlg::kColorOff;
}

// Writes only when the tick disagrees with the stored value, since the box cannot show which
// colour was set. A stored 3 with the box ticked stays 3; unticked it becomes 7; ticking again
// after that store gives 0, not 3.
void StoreColor(uint8_t& color, const QCheckBox* box) {
    if (box->isChecked() != ColorOn(color))
        color = box->isChecked() ? 0 : CSetEtcDlg::kColorOff;
}

}  // namespace

CSetEtcDlg::CSetEtcDlg(QWidget* parent) : CSetPage(parent) {
    using namespace dialogkit;
    setObjectName(QStringLiteral("CSetEtcDlg"));
    resize(480, 440);

    led2_ = Check(this, kIdLed2, Lable("ETCETERA_SETTING_CONF_LED2_NEW"), {12, 6, 456, 22});
    ledGroup_ = Group(this, kIdLedGroup, Lable("front_camera_led_on_off"), {6, 30, 600, 70});
    normalColor_ = Check(this, kIdNormalColor, Lable("ETCETERA_SETTING_CONF_NORMALSECURITYCOLOR"),
                         {16, 50, 285, 22});
    parkingColor_ = Check(this, kIdParkingColor,
                          Lable("ETCETERA_SETTING_CONF_PARKINGSECURITYCOLOR"), {306, 50, 285, 22});
    rearLed_ = Check(this, kIdRearLed, Lable("rear_camera_led_on_off"), {16, 74, 440, 22});
    rearLed_->hide();  // until a file says the camera has one

    Group(this, kIdSpeakerGroup, Lable("ETCETERA_SETTING_SPEAKER"), {6, 106, 600, 130});
    for (int i = 0; i < 7; ++i) {
        // Two columns filled row by row: i = 5 gives x = 306 and y = 126 + 2 * 24 = 174.
        const int x = i % 2 == 0 ? 16 : 306;
        const int y = 126 + (i / 2) * 24;
        voices_[i] = Check(this, kVoices[i].id, Lable(kVoices[i].label), {x, y, 285, 22});
    }
    Static(this, kIdVolumeLabel, Lable("ETCETERA_SETTING_VOLUME"), {12, 244, 150, 22});
    volume_ = Slider(this, kIdVolume, 0, 100, 10, {170, 242, 250, 26});
    volumeValue_ = Static(this, kIdVolumeValue, QStringLiteral("0"), {428, 244, 40, 22});
    connect(volume_, &QSlider::valueChanged, this,
            [this](int v) { volumeValue_->setText(QString::number(v)); });

    proximityGroup_ =
        Group(this, kIdProximityGroup, Tooltip("proximity_sensor"), {6, 274, 600, 50});
    proximityVoice_ =
        Radio(this, kIdProximityVoice, Tooltip("voice_recording_on_off"), {16, 296, 220, 22});
    proximityManual_ =
        Radio(this, kIdProximityManual, Lable("CLOUD_SETTING_ALARM_MANUAL"), {246, 296, 220, 22});
    // Hidden until ModelHook finds a sensor, which matches the initial proximity_ = false; a page
    // that never gets a model leaves PSENSOR alone.
    for (QWidget* w :
         {static_cast<QWidget*>(proximityGroup_), static_cast<QWidget*>(proximityVoice_),
          static_cast<QWidget*>(proximityManual_)}) {
        w->hide();
    }

    Group(this, kIdUserGroup, Lable("ETCETERA_SETTING_USER_INFO_REG"), {6, 332, 600, 90});
    userString_ = Edit(this, kIdUserString, kUserStringMax, kUserStringMax, {16, 354, 440, 24});
    userString_->setFilter(EditFilters::SettingsText);
    QLabel* hint =
        Static(this, kIdUserHint, Lable("USERINFO_REGISTRATION_DETAIL"), {16, 382, 440, 36});
    hint->setWordWrap(true);
}

void CSetEtcDlg::ModelHook(std::string_view model, double version) {
    proximity_ = HasProximitySensor(model, version);
    for (QWidget* w :
         {static_cast<QWidget*>(proximityGroup_), static_cast<QWidget*>(proximityVoice_),
          static_cast<QWidget*>(proximityManual_)}) {
        w->setHidden(!proximity_);
    }
    // Load and Show handle PSENSOR only while proximity_ is set, so a model that arrives after the
    // block needs a second pass. That pass puts the record's values back into all the controls.
    if (block_)
        Load(block_);
}

void CSetEtcDlg::Load(CameraConfigTab3* block) {
    block_ = block;
    if (!block_)
        return;
    CameraConfigTab3& b = *block_;
    b.LED2 = Bool01(kWhere, __LINE__, "LED2", b.LED2);
    // Tested before Bool01, because kNoFeature marks a missing LED and is not a switch value. In
    // that case the field is skipped here and in Store, so the marker stays in the record.
    hasRearLed_ = b.RearLED != kNoFeature;
    if (hasRearLed_)
        b.RearLED = Bool01(kWhere, __LINE__, "RearLED", b.RearLED);
    for (int i = 0; i < 7; ++i)
        VoiceField(b, i) = Bool01(kWhere, __LINE__, kVoices[i].key, VoiceField(b, i));
    // The corrected volume is written back, so the slider's 0..100 range can hold it and
    // IsUnchanged finds both equal.
    b.VOLUME = uint8_t(Clamp(kWhere, __LINE__, "VOLUME", b.VOLUME, 0, 100));
    if (proximity_)
        b.PSENSOR = Bool01(kWhere, __LINE__, "PSENSOR", b.PSENSOR);
    rearLed_->setHidden(!hasRearLed_);
    // The group is titled as the front camera's only when there is a rear LED to tell it from.
    ledGroup_->setTitle(
        Lable(hasRearLed_ ? "front_camera_led_on_off" : "ETCETERA_SETTING_CONF_SECURITYLED"));
    Show(b);
}

// Expects Load to have corrected the block and set hasRearLed_ first, and does not change the
// record itself.
void CSetEtcDlg::Show(CameraConfigTab3& b) {
    led2_->setChecked(b.LED2 != 0);
    normalColor_->setChecked(ColorOn(b.NORMALCOLOR));
    parkingColor_->setChecked(ColorOn(b.PARKINGCOLOR));
    if (hasRearLed_)
        rearLed_->setChecked(b.RearLED != 0);
    for (int i = 0; i < 7; ++i)
        voices_[i]->setChecked(VoiceField(b, i) != 0);
    volume_->setValue(b.VOLUME);
    // The slider emits valueChanged only when its value changes, so the label is also set
    // directly; loading 0 into a slider already at 0 would send no signal.
    volumeValue_->setText(QString::number(volume_->value()));
    // 0 selects the voice button and any other value the manual one; Store writes the same pair as
    // 0 and 1.
    if (proximity_)
        (b.PSENSOR == 0 ? proximityVoice_ : proximityManual_)->setChecked(true);
    userString_->setText(FieldText(b.userString));
}

void CSetEtcDlg::Reset() {
    led2_->setChecked(true);
    normalColor_->setChecked(true);
    parkingColor_->setChecked(true);
    // The optional controls are reset only when present, like the fields that Store writes.
    if (hasRearLed_)
        rearLed_->setChecked(true);
    for (int i = 0; i < 7; ++i)
        voices_[i]->setChecked(kVoices[i].reset);
    // The slider's signal updates the number beside it.
    volume_->setValue(95);
    if (proximity_)
        proximityVoice_->setChecked(true);
    userString_->clear();
}

bool CSetEtcDlg::IsUnchanged() const {
    if (!block_)
        return true;
    CameraConfigTab3& b = *block_;
    // The colours are compared as on or off only, the same test StoreColor uses, so a loaded
    // colour such as 3 with its box ticked is no change.
    if (led2_->isChecked() != (b.LED2 != 0) ||
        normalColor_->isChecked() != ColorOn(b.NORMALCOLOR) ||
        parkingColor_->isChecked() != ColorOn(b.PARKINGCOLOR)) {
        return false;
    }
    if (hasRearLed_ && rearLed_->isChecked() != (b.RearLED != 0))
        return false;
    for (int i = 0; i < 7; ++i) {
        if (voices_[i]->isChecked() != (VoiceField(b, i) != 0))
            return false;
    }
    if (volume_->value() != b.VOLUME)
        return false;
    // Without a sensor PSENSOR is ignored, as neither button was set from it.
    if (proximity_ && (proximityManual_->isChecked() ? 1 : 0) != b.PSENSOR)
        return false;
    return SameText(b.userString, userString_->text());
}

void CSetEtcDlg::Store() {
    if (!block_)
        return;
    CameraConfigTab3& b = *block_;
    b.LED2 = led2_->isChecked() ? 1 : 0;
    // Must run while the block still holds the loaded colour, because StoreColor decides by
    // comparing the tick with it.
    StoreColor(b.NORMALCOLOR, normalColor_);
    StoreColor(b.PARKINGCOLOR, parkingColor_);
    if (hasRearLed_)
        b.RearLED = rearLed_->isChecked() ? 1 : 0;
    for (int i = 0; i < 7; ++i)
        VoiceField(b, i) = voices_[i]->isChecked() ? 1 : 0;
    // The slider runs from 0 to 100, so the value fits the byte.
    b.VOLUME = uint8_t(volume_->value());
    if (proximity_)
        b.PSENSOR = proximityManual_->isChecked() ? 1 : 0;
    PutText(b.userString, userString_->text());
}
