/*
 * Builds the sensitivity tab and moves seven slider values, the speed alert choice and its two
 * limits between the controls and the Tab2 block. One index order, three normal, three parking,
 * then motion, runs through kSliders, SliderField, sliders_ and values_. Load corrects the block
 * and fills the controls, while Reset fills them from the table and leaves the block alone; both
 * go through SetSliders and SetAlert, and IsUnchanged and Store read back through Sliders and
 * Alert. The advanced buttons hand three sliders to a tuning callback shared by all pages, and its
 * result reaches the record only through Store.
 */
#include "CSetSenseDlg.h"

#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>

#include "PageKit.h"
#include "controls/CVekBut.h"
#include "controls/DialogKit.h"

using namespace pagekit;

namespace {

constexpr const char* kWhere = "CSetSenseDlg::Load";

// A number edit with up/down arrows where a number above the maximum turns into the maximum as
// it is typed, instead of the keystroke being refused.
class LimitSpin : public QSpinBox {
public:
    LimitSpin(QWidget* parent, int id, int max, const QRect& r) : QSpinBox(parent) {
        setObjectName(QString::number(id));
        setRange(0, max);
        setGeometry(r);
    }

protected:
    QValidator::State validate(QString& text, int& pos) const override {
        // Intermediate lets the user clear the field and type a new number.
        if (text.isEmpty())
            return QValidator::Intermediate;
        // Four characters leave room for one digit beyond a three-digit maximum, so that keystroke
        // can be turned into the maximum below. The bound also keeps toInt() far from overflow.
        if (text.size() > 4)
            return QValidator::Invalid;
        for (QChar c : text) {
            if (c < u'0' || c > u'9')
                return QValidator::Invalid;
        }
        // With a maximum of 299, typing a 0 after 30 gives 300, which becomes 299 with the cursor
        // moved to the end.
        if (text.toInt() > maximum()) {
            text = QString::number(maximum());
            pos = int(text.size());
        }
        return QValidator::Acceptable;
    }
    // Applies the same upper limit as validate, so the value cannot exceed the maximum whichever
    // text is converted.
    int valueFromText(const QString& text) const override {
        return std::min(text.toInt(), maximum());
    }
};

struct SliderRow {
    const char* key;
    int resetValue;
};
// Record order.
constexpr SliderRow kSliders[CSetSenseDlg::kSliderCount] = {
    {"NORMALSENSOR1", 20},  {"NORMALSENSOR2", 30},  {"NORMALSENSOR3", 30}, {"PARKINGSENSOR1", 80},
    {"PARKINGSENSOR2", 80}, {"PARKINGSENSOR3", 80}, {"MOTIONSENSOR", 40},
};

// i must be 0..6, in the order of kSliders; a different order here would load and store sliders
// into the wrong fields.
uint8_t* SliderField(CameraConfigTab2& b, int i) {
    uint8_t* fields[CSetSenseDlg::kSliderCount] = {
        &b.NORMALSENSOR1,  &b.NORMALSENSOR2,  &b.NORMALSENSOR3, &b.PARKINGSENSOR1,
        &b.PARKINGSENSOR2, &b.PARKINGSENSOR3, &b.MOTIONSENSOR};
    return fields[i];
}

}  // namespace

// Only the static pointer changes here. A page that is already open updates its buttons at its
// next Load or show event.
void CSetSenseDlg::SetSensorTuning(SensorTuning tuning) {
    tuning_ = tuning;
}

CSetSenseDlg::CSetSenseDlg(QWidget* parent) : CSetPage(parent) {
    using namespace dialogkit;
    setObjectName(QStringLiteral("CSetSenseDlg"));
    resize(480, 440);

    // Three groups of sliders: normal G-sensor (3), parking G-sensor (3), motion (1).
    struct GroupRow {
        // first and count select a run of the shared slider order, and top is the y position from
        // which the group's rows are placed.
        int id;
        const char* key;
        int first;
        int count;
        int top;
    };
    const GroupRow groups[] = {
        {kIdNormalGroup, "SENSITIVITY_SETTING_NORMAL_G_SENSOR", 0, 3, 4},
        {kIdParkingGroup, "SENSITIVITY_SETTING_PARKING_G_SENSOR", 3, 3, 128},
        {kIdMotionGroup, "CLOUD_SETTING_ALARM_PARKING", 6, 1, 252},
    };
    int pair = 0;
    for (const GroupRow& g : groups) {
        // Room for the title, 24 pixels for each slider and the line of captions below them.
        const int height = 40 + g.count * 24 + 18;
        Group(this, g.id, Lable(g.key), {6, g.top, 600, height});
        for (int k = 0; k < g.count; ++k) {
            const int i = g.first + k;
            const int y = g.top + 20 + k * 24;
            // Turns the shared index into the control's number: i = 4 is the second parking
            // slider, 1234 + 4 - 3 = 1235. Its value label is numbered straight from the index,
            // 1241 + 4 = 1245.
            const int sliderId = i < 3   ? kIdNormalSensor1 + i
                                 : i < 6 ? kIdParkingSensor1 + i - 3
                                         : kIdMotionSensor;
            sliders_[i] = Slider(this, sliderId, 0, 100, 10, {16, y, 380, 24});
            values_[i] = Static(this, kIdNormalValue1 + i, QStringLiteral("0"), {404, y, 40, 22});
            // A local copy for the lambda to capture by value. The label is also the connection's
            // context, so the connection ends if the label is destroyed.
            QLabel* label = values_[i];
            connect(sliders_[i], &QSlider::valueChanged, label,
                    [label](int v) { label->setText(QString::number(v)); });
        }
        const int y = g.top + 20 + g.count * 24;
        // Each group takes two numbers: 1270 and 1271 for the first, 1272 and 1273 for the second,
        // 1274 and 1275 for the third.
        Static(this, kIdLessSensitive1 + 2 * pair, Tooltip("less_sensitive"), {16, y, 150, 22});
        QLabel* more = Static(this, kIdLessSensitive1 + 2 * pair + 1, Tooltip("more_sensitive"),
                              {246, y, 150, 22});
        more->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ++pair;
    }
    // Shown, so they read in the user's language like the dialog they open.
    advanced_[0] =
        Button(this, this, kIdAdvancedNormal, Tooltip("advanced_set"), {432, 4, 160, 23});
    advanced_[1] =
        Button(this, this, kIdAdvancedParking, Tooltip("advanced_set"), {432, 128, 160, 23});
    connect(advanced_[0], &QAbstractButton::clicked, this, [this] { OnAdvanced(0); });
    connect(advanced_[1], &QAbstractButton::clicked, this, [this] { OnAdvanced(1); });

    Group(this, kIdSpeedAlertGroup, Lable("SENSITIVITY_SETTING_CONF_SPEEDALERT"),
          {6, 336, 600, 96});
    kmh_ = Radio(this, kIdKmh, QStringLiteral("km/h"), {16, 356, 100, 22});
    mph_ = Radio(this, kIdMph, QStringLiteral("MPH"), {126, 356, 100, 22});
    off_ = Radio(this, kIdAlertOff, Tooltip("off"), {236, 356, 100, 22});
    Static(this, kIdKmLimitLabel, Tooltip("kilometer_limit"), {16, 382, 200, 22});
    kmLimit_ = new LimitSpin(this, kIdKmLimit, kKmLimitMax, {226, 382, 90, 22});
    Static(this, kIdMileLimitLabel, Tooltip("miles_limit"), {16, 406, 200, 22});
    mileLimit_ = new LimitSpin(this, kIdMileLimit, kMileLimitMax, {226, 406, 90, 22});
    // Connected after the limit edits exist, because UpdateLimitEdits uses both. Changing the
    // choice toggles two buttons and so may call it twice, which does no harm as it only reads the
    // current state.
    for (QRadioButton* r : {kmh_, mph_, off_})
        connect(r, &QRadioButton::toggled, this, [this] { UpdateLimitEdits(); });

    SetAlert(2);
    UpdateAdvanced();
}

void CSetSenseDlg::Load(CameraConfigTab2* block) {
    block_ = block;
    // Comes before the null check, so the buttons follow the registered callback even when there
    // is no block.
    UpdateAdvanced();
    if (!block_)
        return;
    CameraConfigTab2& b = *block_;
    // Collects the corrected values first; the sliders are then set from what the record now
    // holds, so IsUnchanged is true right after loading.
    std::array<int, kSliderCount> values{};
    for (int i = 0; i < kSliderCount; ++i) {
        uint8_t* field = SliderField(b, i);
        *field = uint8_t(Clamp(kWhere, __LINE__, kSliders[i].key, *field, 0, 100));
        values[i] = *field;
    }
    b.SpeedAlert = uint8_t(Clamp(kWhere, __LINE__, "SpeedAlert", b.SpeedAlert, 0, 2));
    // The limit reaches 299, more than a byte can hold, hence the 16-bit cast.
    b.kmLimit = uint16_t(Clamp(kWhere, __LINE__, "kmLimit", b.kmLimit, 0, kKmLimitMax));
    b.mileLimit = uint16_t(Clamp(kWhere, __LINE__, "mileLimit", b.mileLimit, 0, kMileLimitMax));
    SetSliders(values);
    SetAlert(b.SpeedAlert);
    kmLimit_->setValue(b.kmLimit);
    mileLimit_->setValue(b.mileLimit);
}

void CSetSenseDlg::Reset() {
    std::array<int, kSliderCount> values{};
    for (int i = 0; i < kSliderCount; ++i)
        values[i] = kSliders[i].resetValue;
    SetSliders(values);
    // 2 is the off choice, which also disables both limit edits.
    SetAlert(2);
    kmLimit_->setValue(0);
    mileLimit_->setValue(0);
}

bool CSetSenseDlg::IsUnchanged() const {
    if (!block_)
        return true;
    const std::array<int, kSliderCount> values = Sliders();
    for (int i = 0; i < kSliderCount; ++i) {
        if (values[i] != *SliderField(*block_, i))
            return false;
    }
    // Both limits are compared, and stored, even while their edits are disabled, so switching the
    // alert off does not lose them.
    return Alert() == block_->SpeedAlert && kmLimit_->value() == block_->kmLimit &&
           mileLimit_->value() == block_->mileLimit;
}

void CSetSenseDlg::Store() {
    if (!block_)
        return;
    const std::array<int, kSliderCount> values = Sliders();
    // Slider positions are 0..100, so the cast to a byte loses nothing.
    for (int i = 0; i < kSliderCount; ++i)
        *SliderField(*block_, i) = uint8_t(values[i]);
    block_->SpeedAlert = uint8_t(Alert());
    block_->kmLimit = uint16_t(kmLimit_->value());
    block_->mileLimit = uint16_t(mileLimit_->value());
}

void CSetSenseDlg::showEvent(QShowEvent* e) {
    // Picks up a callback registered or removed since the page was last updated.
    UpdateAdvanced();
    CSetPage::showEvent(e);
}

std::array<int, CSetSenseDlg::kSliderCount> CSetSenseDlg::Sliders() const {
    std::array<int, kSliderCount> values{};
    for (int i = 0; i < kSliderCount; ++i)
        values[i] = sliders_[i]->value();
    return values;
}

void CSetSenseDlg::SetSliders(const std::array<int, kSliderCount>& values) {
    for (int i = 0; i < kSliderCount; ++i) {
        sliders_[i]->setValue(values[i]);
        // Set directly as well, since valueChanged is not emitted when the slider already had this
        // value. Reading the slider back shows what it kept.
        values_[i]->setText(QString::number(sliders_[i]->value()));
    }
}

int CSetSenseDlg::Alert() const {
    // The inverse of SetAlert: 0 is km/h, 1 is MPH, and 2 is returned when neither is checked.
    return kmh_->isChecked() ? 0 : mph_->isChecked() ? 1 : 2;
}

void CSetSenseDlg::SetAlert(int alert) {
    (alert == 0 ? kmh_ : alert == 1 ? mph_ : off_)->setChecked(true);
    // Called directly because toggled does not fire when the chosen button was already checked.
    UpdateLimitEdits();
}

void CSetSenseDlg::UpdateLimitEdits() {
    // At most one edit is enabled, the one for the chosen unit; with the alert off both are
    // disabled.
    kmLimit_->setEnabled(kmh_->isChecked());
    mileLimit_->setEnabled(mph_->isChecked());
}

void CSetSenseDlg::UpdateAdvanced() {
    for (CVekTextBut* b : advanced_)
        b->setEnabled(tuning_ != nullptr);
}

void CSetSenseDlg::OnAdvanced(int mode) {
    if (!tuning_)
        return;
    // Mode 0 works on sliders 0..2 and mode 1 on 3..5; the motion slider has no tuning dialog.
    const int first = mode == 0 ? 0 : 3;
    std::array<int, 3> values{};
    for (int k = 0; k < 3; ++k)
        values[k] = sliders_[first + k]->value();
    // The callback works on a copy of the positions, so a false result leaves the sliders as they
    // were.
    if (!tuning_(this, mode, values))
        return;
    for (int k = 0; k < 3; ++k) {
        // The slider keeps the value in 0..100; the label shows what it kept.
        sliders_[first + k]->setValue(values[k]);
        values_[first + k]->setText(QString::number(sliders_[first + k]->value()));
    }
}
