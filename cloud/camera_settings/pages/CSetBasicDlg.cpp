/*
 * Edits the basic settings of one camera configuration block that belongs to the caller. ModelHook
 * decides which fields the model has and fills the resolution list; Load brings the block's values
 * into range and shows them. User input and Reset change only the controls, IsUnchanged compares
 * these with the block, and Store writes them back. The two model flags and hasRear_ must guard
 * the same fields in all these steps, so that a field the camera lacks is neither shown, compared
 * nor written.
 */
#include "CSetBasicDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <type_traits>

#include "PageKit.h"
#include "TimeZones.h"
#include "camera_settings/config/VersionInfo.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"

using namespace pagekit;

namespace {

constexpr const char* kWhere = "CSetBasicDlg::Load";

// The position in the list is the value of ImageSetting, so the order must stay. Both lists need
// the same length: ModelHook picks one with ?:, and arrays of different lengths would decay to
// pointers, which a range-for cannot walk.
const char* const kSingleChannel[] = {"Full HD (1920x1080) @30fps", "Full HD (1920x1080) @15fps",
                                      "HD (1280x720) @30fps", "HD (1280x720) @15fps"};
const char* const kDualChannel[] = {"FHD @30 + HD @30", "FHD @15 + HD @15", "HD @30 + HD @30",
                                    "HD @15 + HD @15"};

// Check boxes ticked when the field is 0.
bool TickedWhen0(uint8_t v) {
    return v == 0;
}
// Reverses TickedWhen0 only for 0 and 1. A 5 would show as unticked and read back as 1, making an
// untouched page look changed; Fit runs before Show to prevent that.
uint8_t From0Tick(const QCheckBox* box) {
    return box->isChecked() ? 0 : 1;
}

// A combo without a selection (an empty list) says nothing about its field.
bool SameIndex(const QComboBox* combo, int value) {
    return combo->currentIndex() < 0 || combo->currentIndex() == value;
}

}  // namespace

CSetBasicDlg::CSetBasicDlg(QWidget* parent) : CSetPage(parent) {
    using namespace dialogkit;
    setObjectName(QStringLiteral("CSetBasicDlg"));
    resize(480, 440);

    Static(this, kIdTimeZoneLabel, Lable("BASIC_SETTING_TITLE_TIMEZONE"), {12, 12, 200, 22});
    timeZone_ = Combo(this, kIdTimeZone, {220, 12, 296, 22});
    for (const char* zone : kTimeZones)
        timeZone_->addItem(QString::fromLatin1(zone));
    // activated comes only from the user's choice, not from setCurrentIndex, so Show and Reset do
    // not bring up the time zone message.
    connect(timeZone_, &QComboBox::activated, this, &CSetBasicDlg::OnTimeZoneActivated);

    Group(this, kIdImageGroup, Lable("BASIC_SETTING_TITLE_IMAGESETTING"), {6, 42, 600, 110});
    Static(this, kIdResolutionLabel, Lable("BASIC_SETTING_CONF_IMAGEQUALITY"), {16, 62, 200, 22});
    resolution_ = Combo(this, kIdResolution, {220, 62, 290, 22});
    qualityLabel_ =
        Static(this, kIdVideoQualityLabel, Lable("BASIC_SETTING_CONF_VIDEO_PROFILE_QUALITY_TYPE"),
               {16, 90, 200, 22});
    quality_ = Combo(this, kIdVideoQuality, {220, 90, 290, 22});
    for (const char* key : {"highest", "high", "normal"})
        quality_->addItem(Lable(key));
    Static(this, kIdBrightnessLabel, Lable("BASIC_SETTING_CONF_BRIGHTNESS"), {16, 120, 200, 22});
    brightness_ = Slider(this, kIdBrightness, 0, 4, 1, {220, 118, 250, 26});
    brightnessValue_ = Static(this, kIdBrightnessValue, QStringLiteral("1"), {478, 120, 30, 22});
    // The field counts from 0 and the label from 1, so 0 to 4 reads as 1 to 5.
    connect(brightness_, &QSlider::valueChanged, this,
            [this](int v) { brightnessValue_->setText(QString::number(v + 1)); });

    normalRecord_ =
        Check(this, kIdNormalRecord, Lable("BASIC_SETTING_CONF_NORMAL"), {12, 160, 285, 22});
    voiceRecord_ =
        Check(this, kIdVoiceRecord, Lable("BASIC_SETTING_CONF_VOICERECORD"), {306, 160, 285, 22});
    dateDisplay_ =
        Check(this, kIdDateDisplay, Lable("BASIC_SETTING_CONF_DATETIME"), {12, 186, 285, 22});
    autoParking_ =
        Check(this, kIdAutoParking, Lable("BASIC_SETTING_CONF_AUTOSWITCHING"), {306, 186, 285, 22});
    Static(this, kIdSpeedUnitLabel, Lable("BASIC_SETTING_CONF_SPEEDUNIT"), {12, 214, 200, 22});
    speedUnit_ = Combo(this, kIdSpeedUnit, {220, 214, 296, 22});
    speedUnit_->addItems({QStringLiteral("km/h"), QStringLiteral("MPH"), Lable("display_off")});

    segmentGroup_ = Group(this, kIdSegmentGroup, Lable("BASIC_SETTING_CONF_FILERECORDINGUNIT"),
                          {6, 244, 600, 80});
    normalTimeLabel_ =
        Static(this, kIdNormalRecordTimeLabel, Tooltip("normal_mode"), {16, 264, 200, 22});
    normalTime_ = Combo(this, kIdNormalRecordTime, {220, 264, 290, 22});
    eventTimeLabel_ =
        Static(this, kIdEventRecordTimeLabel, Lable("BASIC_SETTING_CONF_EVENTPARKINGRECORDINGUNIT"),
               {16, 292, 200, 22});
    eventTime_ = Combo(this, kIdEventRecordTime, {220, 292, 290, 22});
    for (QComboBox* combo : {normalTime_, eventTime_}) {
        // The entries have indexes 0 to 2 but the fields hold 1 to 3, hence the offset of 1 in
        // Show, IsUnchanged and Store.
        for (const char* key : {"min_1", "min_2", "min_3"})
            combo->addItem(Lable(key));
    }

    rearGroup_ = Group(this, kIdRearGroup, Lable("rear_camera"), {6, 332, 600, 96});
    rearPower_ = Check(this, kIdRearPower, Lable("rear_camera_power_on_off"), {16, 352, 440, 22});
    rearRec_ =
        Check(this, kIdRearRec, Lable("BASIC_SETTING_TITLE_RECORDINGSETTING"), {16, 376, 440, 22});
    rearRotate_ =
        Check(this, kIdRearRotate, Lable("rear_camera_rotation_on_off"), {16, 400, 440, 22});
    // Shown once a loaded file says the camera has a rear lens.
    for (QWidget* w : {static_cast<QWidget*>(rearGroup_), static_cast<QWidget*>(rearPower_),
                       static_cast<QWidget*>(rearRec_), static_cast<QWidget*>(rearRotate_)}) {
        w->hide();
    }
}

// May run before or after Load. The flags and the resolution list are set first because Fit and
// Show, run by the Load at the end, depend on them. That Load fills the controls from the block
// again, replacing edits that were not stored.
void CSetBasicDlg::ModelHook(std::string_view model, double version) {
    olderHx_ = IsOlderT42HX(model, version);
    hxFamily_ = IsT42HXFamily(model);
    resolution_->clear();
    for (const char* label : IsSingleChannel(model) ? kSingleChannel : kDualChannel)
        resolution_->addItem(QString::fromLatin1(label));
    qualityLabel_->setHidden(olderHx_);
    quality_->setHidden(olderHx_);
    // The casts give the list a single element type, since the group, label and combo pointers
    // differ.
    for (QWidget* w : {static_cast<QWidget*>(segmentGroup_),
                       static_cast<QWidget*>(normalTimeLabel_), static_cast<QWidget*>(normalTime_),
                       static_cast<QWidget*>(eventTimeLabel_), static_cast<QWidget*>(eventTime_)}) {
        w->setHidden(hxFamily_);
    }
    // A late hook: the loaded values must fit the new form.
    if (block_)
        Load(block_);
}

// Changes the block, not the controls, and must run before Show: a NormalRecordTime of 0, for
// example, would select index -1 there. Fields hidden for the model are passed over and keep the
// camera's value.
void CSetBasicDlg::Fit(CameraConfigTab1& b) const {
    b.TimeZone = uint16_t(Clamp(kWhere, __LINE__, "TimeZone", b.TimeZone, 0, kTimeZoneCount - 1));
    // Without a model there is no list, and the camera's value stays as it is.
    if (resolution_->count() > 0) {
        b.ImageSetting = uint8_t(
            Clamp(kWhere, __LINE__, "ImageSetting", b.ImageSetting, 0, resolution_->count() - 1));
    }
    if (!olderHx_)
        b.VideoQuality = uint8_t(Clamp(kWhere, __LINE__, "VideoQuality", b.VideoQuality, 0, 2));
    b.Brightness = uint8_t(Clamp(kWhere, __LINE__, "Brightness", b.Brightness, 0, 4));
    b.NormalRecord = Bool01(kWhere, __LINE__, "NormalRecord", b.NormalRecord);
    b.VoiceRecord = Bool01(kWhere, __LINE__, "VoiceRecord", b.VoiceRecord);
    b.DateDisplay = Bool01(kWhere, __LINE__, "DateDisplay", b.DateDisplay);
    b.SpeedUnit = uint8_t(Clamp(kWhere, __LINE__, "SpeedUnit", b.SpeedUnit, 0, 2));
    if (!hxFamily_) {
        b.NormalRecordTime =
            uint8_t(Clamp(kWhere, __LINE__, "NormalRecordTime", b.NormalRecordTime, 1, 3));
        b.EventRecordTime =
            uint8_t(Clamp(kWhere, __LINE__, "EventRecordTime", b.EventRecordTime, 1, 3));
    }
    b.AutoParking = Bool01(kWhere, __LINE__, "AutoParking", b.AutoParking);
    // kNoFeature in RearRec marks a camera without a rear lens. It is tested before Bool01 so that
    // the mark survives for Load, which reads it right after this.
    if (b.RearRec != kNoFeature) {
        b.RearRec = Bool01(kWhere, __LINE__, "RearRec", b.RearRec);
        b.RearPower = Bool01(kWhere, __LINE__, "RearPower", b.RearPower);
        b.RearRotate = Bool01(kWhere, __LINE__, "RearRotate", b.RearRotate);
    }
}

// Keeps the pointer, not a copy, so the block must stay alive until another Load replaces it. With
// null the controls keep what they show, IsUnchanged returns true and Store does nothing.
void CSetBasicDlg::Load(CameraConfigTab1* block) {
    block_ = block;
    if (!block_)
        return;
    Fit(*block_);
    hasRear_ = block_->RearRec != kNoFeature;
    for (QWidget* w : {static_cast<QWidget*>(rearGroup_), static_cast<QWidget*>(rearPower_),
                       static_cast<QWidget*>(rearRec_), static_cast<QWidget*>(rearRotate_)}) {
        w->setHidden(!hasRear_);
    }
    Show(*block_);
}

void CSetBasicDlg::Show(const CameraConfigTab1& b) {
    timeZone_->setCurrentIndex(b.TimeZone);
    shownZone_ = b.TimeZone;
    if (resolution_->count() > 0)
        resolution_->setCurrentIndex(b.ImageSetting);
    if (!olderHx_)
        quality_->setCurrentIndex(b.VideoQuality);
    brightness_->setValue(b.Brightness);
    // valueChanged is not emitted when the slider already has this value, so the label is set here
    // as well.
    brightnessValue_->setText(QString::number(brightness_->value() + 1));
    normalRecord_->setChecked(TickedWhen0(b.NormalRecord));
    voiceRecord_->setChecked(TickedWhen0(b.VoiceRecord));
    dateDisplay_->setChecked(TickedWhen0(b.DateDisplay));
    speedUnit_->setCurrentIndex(b.SpeedUnit);
    if (!hxFamily_) {
        normalTime_->setCurrentIndex(b.NormalRecordTime - 1);
        eventTime_->setCurrentIndex(b.EventRecordTime - 1);
    }
    autoParking_->setChecked(TickedWhen0(b.AutoParking));
    if (hasRear_) {
        // The rear switches count the other way from the boxes above: 1 is on and 0 is off.
        rearPower_->setChecked(b.RearPower != 0);
        rearRec_->setChecked(b.RearRec != 0);
        rearRotate_->setChecked(b.RearRotate != 0);
    }
}

// Sets the controls only; the block keeps its values until Store, so IsUnchanged can return false
// afterwards. The rear boxes are set only if the loaded block has a rear camera.
void CSetBasicDlg::Reset() {
    timeZone_->setCurrentIndex(kResetTimeZone);
    shownZone_ = kResetTimeZone;
    if (resolution_->count() > 0)
        resolution_->setCurrentIndex(0);
    // Index 1 is the middle entry, "high".
    if (!olderHx_)
        quality_->setCurrentIndex(1);
    brightness_->setValue(1);
    for (QCheckBox* box : {normalRecord_, voiceRecord_, dateDisplay_, autoParking_})
        box->setChecked(true);
    speedUnit_->setCurrentIndex(0);
    if (!hxFamily_) {
        normalTime_->setCurrentIndex(0);
        eventTime_->setCurrentIndex(0);
    }
    if (hasRear_) {
        rearPower_->setChecked(true);
        rearRec_->setChecked(true);
        rearRotate_->setChecked(false);
    }
}

// Reads each control with the same mapping as Store, so the page counts as unchanged right after a
// Store. Without a block there is nothing to save, hence true.
bool CSetBasicDlg::IsUnchanged() const {
    if (!block_)
        return true;
    const CameraConfigTab1& b = *block_;
    bool same =
        SameIndex(timeZone_, b.TimeZone) && SameIndex(resolution_, b.ImageSetting) &&
        brightness_->value() == b.Brightness && From0Tick(normalRecord_) == b.NormalRecord &&
        From0Tick(voiceRecord_) == b.VoiceRecord && From0Tick(dateDisplay_) == b.DateDisplay &&
        SameIndex(speedUnit_, b.SpeedUnit) && From0Tick(autoParking_) == b.AutoParking;
    if (!olderHx_)
        same = same && SameIndex(quality_, b.VideoQuality);
    if (!hxFamily_) {
        // Index 2 matches a stored 3.
        same = same && SameIndex(normalTime_, b.NormalRecordTime - 1) &&
               SameIndex(eventTime_, b.EventRecordTime - 1);
    }
    if (hasRear_) {
        same = same && uint8_t(rearPower_->isChecked()) == b.RearPower &&
               uint8_t(rearRec_->isChecked()) == b.RearRec &&
               uint8_t(rearRotate_->isChecked()) == b.RearRotate;
    }
    return same;
}

void CSetBasicDlg::Store() {
    if (!block_)
        return;
    CameraConfigTab1& b = *block_;
    // A combo without a selection leaves its field alone (never -1 into a byte).
    auto put = [](const QComboBox* combo, auto& field, int offset) {
        // The cast takes its type from the field, so one lambda serves the byte fields and the
        // time zone, whose index can be above 255.
        if (combo->currentIndex() >= 0)
            field = static_cast<std::remove_reference_t<decltype(field)>>(combo->currentIndex() +
                                                                          offset);
    };
    put(timeZone_, b.TimeZone, 0);
    put(resolution_, b.ImageSetting, 0);
    if (!olderHx_)
        put(quality_, b.VideoQuality, 0);
    b.Brightness = uint8_t(brightness_->value());
    b.NormalRecord = From0Tick(normalRecord_);
    b.VoiceRecord = From0Tick(voiceRecord_);
    b.DateDisplay = From0Tick(dateDisplay_);
    put(speedUnit_, b.SpeedUnit, 0);
    if (!hxFamily_) {
        put(normalTime_, b.NormalRecordTime, 1);
        put(eventTime_, b.EventRecordTime, 1);
    }
    b.AutoParking = From0Tick(autoParking_);
    // Without a rear camera RearRec must keep kNoFeature; a 0 or 1 written here would make the
    // next Load show the rear group.
    if (hasRear_) {
        b.RearPower = rearPower_->isChecked() ? 1 : 0;
        b.RearRec = rearRec_->isChecked() ? 1 : 0;
        b.RearRotate = rearRotate_->isChecked() ? 1 : 0;
    }
}

// activated also fires when the user picks the entry already shown, which the check ignores.
// shownZone_ follows each choice rather than the block, so going back to the stored zone counts as
// another change. The message does not undo the choice.
void CSetBasicDlg::OnTimeZoneActivated(int index) {
    if (index == shownZone_)
        return;
    shownZone_ = index;
    if (!olderHx_)
        ShowMessage(this, Message("back_up_all_before_changing_the_time_zone"));
}
