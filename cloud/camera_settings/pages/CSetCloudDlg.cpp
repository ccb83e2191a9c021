/*
 * Builds the cloud tab and moves its values between the controls and the network block that the
 * editor owns. The constructor makes the controls, ModelHook picks the SSID filter, and Load keeps
 * the block pointer, passes the switch fields through Bool01 in place and fills the controls.
 * After that, IsUnchanged compares the controls with the block and Store writes them back, both
 * limited to the hotspot rows that Load found. Validate only judges the SSIDs and stores nothing.
 * The alarm table, AlarmField and alarms_ share one index order.
 */
#include "CSetCloudDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <cstring>

#include "PageKit.h"
#include "camera_settings/config/VersionInfo.h"
#include "controls/CVekEdit.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"

using namespace pagekit;

namespace {

constexpr const char* kWhere = "CSetCloudDlg::Load";

// label is the caption's text key, key names the field in the Bool01 call, and reset is the tick
// that Reset gives the box.
struct AlarmRow {
    const char* label;
    const char* key;
    bool reset;
};
const AlarmRow kAlarms[6] = {
    {"CLOUD_SETTING_ALARM_MANUAL", "AlarmManual", true},
    {"CLOUD_SETTING_ALARM_PARKING", "AlarmParking", false},
    {"CLOUD_SETTING_ALARM_PARKEVENT", "AlarmParkEvent", true},
    {"CLOUD_SETTING_ALARM_EVENT", "AlarmEvent", true},
    {"CLOUD_SETTING_ALARM_SPEED", "AlarmSpeed", true},
    {"CLOUD_SETTING_ALARM_PARK_IN_OUT", "AlarmParkInOut", true},
};

// Maps a table index to its record field, by reference so that Load and Store can write through
// it. i must be 0..5, and the order must match kAlarms: index 1 is AlarmParking in both.
uint8_t& AlarmField(CameraConfigNetwork& b, int i) {
    uint8_t* fields[6] = {&b.AlarmManual, &b.AlarmParking, &b.AlarmParkEvent,
                          &b.AlarmEvent,  &b.AlarmSpeed,   &b.AlarmParkInOut};
    return *fields[i];
}

// A reference to the whole 33-byte array keeps its size in the type, which a plain char pointer
// would lose. Row 0 gives sta_ssid, row 1 sta2_ssid, and any other value sta3_ssid.
char (&SsidField(CameraConfigNetwork& b, int row))[33] {
    return row == 0 ? b.sta_ssid : row == 1 ? b.sta2_ssid : b.sta3_ssid;
}

char (&PasswordField(CameraConfigNetwork& b, int row))[33] {
    return row == 0 ? b.sta_pw : row == 1 ? b.sta2_pw : b.sta3_pw;
}

}  // namespace

CSetCloudDlg::CSetCloudDlg(QWidget* parent) : CSetPage(parent) {
    using namespace dialogkit;
    setObjectName(QStringLiteral("CSetCloudDlg"));
    resize(480, 440);

    service_ = Check(this, kIdService, Lable("CLOUD_SETTING_CONF_USE_SERVICE"), {12, 6, 456, 22});
    // clicked fires for the user's click but not for setChecked, which is what keeps Load and
    // Reset from emitting serviceClicked.
    connect(service_, &QCheckBox::clicked, this, &CSetCloudDlg::serviceClicked);

    Group(this, kIdHotspotGroup, Lable("CLOUD_SETTING_AP_AUTH_SETTING_TITLE_LOGIN"),
          {6, 32, 600, 196});
    Static(this, kIdSsidLabel, Lable("wifi_auth_ssid_text"), {40, 50, 200, 22});
    Static(this, kIdPasswordLabel, Lable("password"), {250, 50, 200, 22});
    for (int row = 0; row < kRows; ++row) {
        const int y = 72 + row * 28;
        rowNumbers_[row] =
            Static(this, kIdRowNumber1 + row, QString::number(row + 1), {16, y, 20, 24});
        ssids_[row] = Edit(this, kIdSsid1 + row, kTextBytes, kTextBytes, {40, y, 200, 24});
        passwords_[row] = Edit(this, kIdPassword1 + row, kTextBytes, kTextBytes, {250, y, 210, 24});
        passwords_[row]->setFilter(EditFilters::PrintableAscii);
        MaskPassword(passwords_[row]);
    }
    showPassword_ = Check(this, kIdShowPassword, Lable("show_password"), {250, 156, 210, 22});
    // One box drives all the password edits, also the rows that Load has hidden.
    connect(showPassword_, &QCheckBox::toggled, this, [this](bool on) {
        for (CVekEdit* edit : passwords_)
            ShowPassword(edit, on);
    });
    QLabel* warning =
        Static(this, kIdHotspotWarning, Tooltip("cloud_hotspot_warning"), {16, 180, 444, 22});
    warning->setWordWrap(true);
    QLabel* authType = Static(this, kIdAuthTypeNote, Lable("wifi_auth_type"), {16, 202, 444, 22});
    authType->setWordWrap(true);

    Group(this, kIdAlarmGroup, Lable("CLOUD_SETTING_ALARM"), {6, 236, 600, 100});
    for (int i = 0; i < 6; ++i) {
        // Two columns filled row by row: i = 3 gives x = 306 and y = 256 + 1 * 24 = 280.
        const int x = i % 2 == 0 ? 16 : 306;
        const int y = 256 + (i / 2) * 24;
        alarms_[i] = Check(this, kIdAlarmManual + i, Lable(kAlarms[i].label), {x, y, 285, 22});
    }
}

void CSetCloudDlg::ModelHook(std::string_view model, double version) {
    olderHx_ = IsOlderT42HX(model, version);
    // Every row gets the filter, because this runs before Load, when the number of rows is not yet
    // known.
    for (CVekEdit* edit : ssids_)
        edit->setFilter(olderHx_ ? EditFilters::PrintableAsciiEditKeys : nullptr);
}

void CSetCloudDlg::Load(CameraConfigNetwork* block) {
    block_ = block;
    if (!block_)
        return;
    CameraConfigNetwork& b = *block_;
    // A second SSID equal to the kOneHotspot marker means the camera has a single hotspot. This
    // must be set before the first use of Rows() below. The size limit keeps the comparison inside
    // the field even when it has no terminating zero.
    severalHotspots_ = std::strncmp(b.sta2_ssid, kOneHotspot, sizeof b.sta2_ssid) != 0;
    // The result goes back into the record, so IsUnchanged later compares against the value the
    // box was given.
    b.CloudService = Bool01(kWhere, __LINE__, "CloudService", b.CloudService);
    for (int i = 0; i < 6; ++i)
        AlarmField(b, i) = Bool01(kWhere, __LINE__, kAlarms[i].key, AlarmField(b, i));

    service_->setChecked(b.CloudService != 0);
    for (int row = 0; row < kRows; ++row) {
        const bool shown = row < Rows();
        ssids_[row]->setVisible(shown);
        passwords_[row]->setVisible(shown);
        // With one hotspot the number is hidden on the first row too, although its edits stay
        // visible.
        rowNumbers_[row]->setVisible(severalHotspots_);
        // A camera with one hotspot has no second and third entry to show or write.
        ssids_[row]->setText(shown ? FieldText(SsidField(b, row)) : QString());
        passwords_[row]->setText(shown ? FieldText(PasswordField(b, row)) : QString());
    }
    for (int i = 0; i < 6; ++i)
        alarms_[i]->setChecked(AlarmField(b, i) != 0);
}

void CSetCloudDlg::Reset() {
    service_->setChecked(true);
    for (int row = 0; row < Rows(); ++row) {
        ssids_[row]->clear();
        passwords_[row]->clear();
    }
    for (int i = 0; i < 6; ++i)
        alarms_[i]->setChecked(kAlarms[i].reset);
}

bool CSetCloudDlg::IsUnchanged() const {
    if (!block_)
        return true;
    CameraConfigNetwork& b = *block_;
    if (service_->isChecked() != (b.CloudService != 0))
        return false;
    // The second and third entries of a one-hotspot camera are left out, since Load blanked their
    // edits instead of filling them from the record.
    for (int row = 0; row < Rows(); ++row) {
        if (!SameText(SsidField(b, row), ssids_[row]->text()) ||
            !SameText(PasswordField(b, row), passwords_[row]->text())) {
            return false;
        }
    }
    for (int i = 0; i < 6; ++i) {
        if (alarms_[i]->isChecked() != (AlarmField(b, i) != 0))
            return false;
    }
    return true;
}

void CSetCloudDlg::Store() {
    if (!block_)
        return;
    CameraConfigNetwork& b = *block_;
    b.CloudService = service_->isChecked() ? 1 : 0;
    // Stopping at Rows() leaves the marker in sta2_ssid, and the third entry, as they were loaded
    // on a one-hotspot camera.
    for (int row = 0; row < Rows(); ++row) {
        PutText(SsidField(b, row), ssids_[row]->text());
        PutText(PasswordField(b, row), passwords_[row]->text());
    }
    for (int i = 0; i < 6; ++i)
        AlarmField(b, i) = alarms_[i]->isChecked() ? 1 : 0;
}

bool CSetCloudDlg::Validate() {
    if (!block_ || !olderHx_)
        return true;
    for (int row = 0; row < Rows(); ++row) {
        CVekEdit* ssid = ssids_[row];
        const QString text = ssid->text();
        // A row holding the marker ends the check with success, and the rows after it are not
        // looked at.
        if (text == QLatin1String(kOneHotspot))
            break;
        // Counts code points, so a character outside the basic plane counts once, where
        // QString::size() would give 2.
        const qsizetype chars = text.toUcs4().size();
        // A blank SSID is refused only while the service is on; with it off, blank rows pass.
        if (chars == 0 && service_->isChecked()) {
            ssid->setFocus();
            ShowMessage(this, Message("enter_ssid"));
            return false;
        }
        // Applies whether or not the service is on: a 4-character name is refused, a 5-character
        // one passes.
        if (chars >= 1 && chars <= 4) {
            ssid->setFocus();
            ssid->selectAll();
            ShowMessage(this, Message("cloud_ssid_is_wrong"));
            return false;
        }
    }
    return true;
}
