/*
 * Edits the access point fields of a CameraConfigNetwork block that the page points to and never
 * deletes. Load fills the controls from the block, Store writes them back and IsUnchanged compares
 * the two. Edits live only in the controls until Store, which checks nothing itself, so Validate
 * has to run first. ModelHook picks the text rules for the camera and remembers the choice for
 * Validate.
 */
#include "CSetWifiDlg.h"

#include <QCheckBox>
#include <QLabel>

#include "PageKit.h"
#include "camera_settings/config/VersionInfo.h"
#include "controls/CVekEdit.h"
#include "controls/DialogKit.h"
#include "platform/Dialogs.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

using namespace pagekit;

namespace {

constexpr const char* kWhere = "CSetWifiDlg::Load";

// Counts code points, not UTF-16 units: one emoji can have a QString size of 2 but counts as 1
// here.
int Chars(const QString& text) {
    return int(text.toUcs4().size());
}

void Refuse(QWidget* page, CVekEdit* edit, const char* key) {
    edit->setFocus();
    edit->selectAll();
    ShowMessage(page, Message(key));
}

}  // namespace

CSetWifiDlg::CSetWifiDlg(QWidget* parent) : CSetPage(parent) {
    using namespace dialogkit;
    setObjectName(QStringLiteral("CSetWifiDlg"));
    resize(480, 440);

    onStart_ = Check(this, kIdOnStart, Lable("WIFI_SETTING_CONF_ONSTART"), {12, 8, 456, 22});
    onStartNote_ =
        Static(this, kIdOnStartNote, Lable("WIFI_SETTING_CONF_ONSTART_SUMMARY"), {32, 32, 436, 40});
    onStartNote_->setWordWrap(true);
    sleepMode_ = Check(this, kIdSleepMode, Lable("WIFI_SETTING_CONF_SLEEPMODE"), {12, 78, 456, 22});
    sleepModeNote_ = Static(this, kIdSleepModeNote, Lable("WIFI_SETTING_CONF_SLEEPMODE_SUMMARY"),
                            {32, 102, 436, 40});
    sleepModeNote_->setWordWrap(true);

    Group(this, kIdLoginGroup, Lable("AP_AUTH_SETTING_TITLE_LOGIN"), {6, 150, 600, 150});
    Static(this, kIdSsidLabel, Lable("wifi_auth_ssid_text"), {16, 172, 140, 24});
    // Characters and UTF-8 bytes are both capped at 32, so a name in three-byte characters reaches
    // the byte limit after 10 of them (30 bytes).
    ssid_ = Edit(this, kIdSsid, kTextBytes, kTextBytes, {160, 172, 300, 24});
    Static(this, kIdPasswordLabel, Lable("password"), {16, 204, 140, 24});
    password_ = Edit(this, kIdPassword, kTextBytes, kTextBytes, {160, 204, 300, 24});
    password_->setFilter(EditFilters::PrintableAscii);
    MaskPassword(password_);
    showPassword_ = Check(this, kIdShowPassword, Lable("show_password"), {160, 234, 300, 22});
    connect(showPassword_, &QCheckBox::toggled, this,
            [this](bool on) { ShowPassword(password_, on); });
    QLabel* authType = Static(this, kIdAuthTypeNote, Lable("wifi_auth_type"), {16, 262, 444, 34});
    authType->setWordWrap(true);
}

QString CSetWifiDlg::DefaultApPassword() {
    return ReadProfileString(QStringLiteral("camera"), QStringLiteral("default_ap_password"),
                             QStringLiteral("quelmoth"), App().settingsPath);
}

void CSetWifiDlg::ModelHook(std::string_view model, double version) {
    olderHx_ = IsOlderT42HX(model, version);
    // Older T42HX firmware takes plain ASCII names and 8-character passwords only.
    ssid_->setFilter(olderHx_ ? EditFilters::PrintableAsciiEditKeys : nullptr);
    password_->setLimit(olderHx_ ? kOlderPasswordChars : kTextBytes);
    // The reload comes after the new limits so the stored texts enter the edits under them. It
    // also discards edits not yet stored. Before the first Load there is no block, and only the
    // rules are set.
    if (block_)
        Load(block_);
}

// A null block detaches the page: the controls keep their contents, and Store then does nothing.
void CSetWifiDlg::Load(CameraConfigNetwork* block) {
    block_ = block;
    if (!block_)
        return;
    CameraConfigNetwork& b = *block_;
    // The corrected values go back into the block, so loading alone can change it: an onstart of 7
    // becomes 1.
    b.onstart = Bool01(kWhere, __LINE__, "onstart", b.onstart);
    b.WifiSleepMode = Bool01(kWhere, __LINE__, "WifiSleepMode", b.WifiSleepMode);
    onStart_->setChecked(b.onstart != 0);
    sleepMode_->setChecked(b.WifiSleepMode != 0);
    ssid_->setText(FieldText(b.ap_ssid));
    password_->setText(FieldText(b.ap_pw));
    SetCloudServiceOn(b.CloudService != 0);
}

// Changes the controls only; the block keeps its values until Store.
void CSetWifiDlg::Reset() {
    onStart_->setChecked(true);
    sleepMode_->setChecked(false);
    ssid_->clear();
    password_->setText(DefaultApPassword());
}

// SameText cuts the edit's text just as Store would, so text too long for its field compares equal
// once it has been stored.
bool CSetWifiDlg::IsUnchanged() const {
    if (!block_)
        return true;
    const CameraConfigNetwork& b = *block_;
    return onStart_->isChecked() == (b.onstart != 0) &&
           sleepMode_->isChecked() == (b.WifiSleepMode != 0) &&
           SameText(b.ap_ssid, ssid_->text()) && SameText(b.ap_pw, password_->text());
}

void CSetWifiDlg::Store() {
    if (!block_)
        return;
    CameraConfigNetwork& b = *block_;
    b.onstart = onStart_->isChecked() ? 1 : 0;
    b.WifiSleepMode = sleepMode_->isChecked() ? 1 : 0;
    PutText(b.ap_ssid, ssid_->text());
    PutText(b.ap_pw, password_->text());
}

bool CSetWifiDlg::Validate() {
    if (!block_)
        return true;
    const int ssidChars = Chars(ssid_->text());
    // An empty name passes; 1 to 4 characters are refused and 5 are enough.
    if (ssidChars >= 1 && ssidChars <= 4) {
        Refuse(this, ssid_, "cloud_ssid_is_wrong");
        return false;
    }
    const int passwordChars = Chars(password_->text());
    // Exactly 8 here: both 7 and 9 are refused.
    if (olderHx_ && passwordChars != kOlderPasswordChars) {
        Refuse(this, password_, "wifi_password_only_8_error");
        return false;
    }
    // Only the lower bound is tested; the upper one rests on the edit's own limit. An empty
    // password is refused too.
    if (!olderHx_ && passwordChars < 8) {
        Refuse(this, password_, "wifi_password_8_32_error");
        return false;
    }
    return true;
}

// Disabled switches keep their check marks, and Store still writes them.
void CSetWifiDlg::SetCloudServiceOn(bool on) {
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(onStart_), static_cast<QWidget*>(onStartNote_),
                       static_cast<QWidget*>(sleepMode_), static_cast<QWidget*>(sleepModeNote_)}) {
        w->setEnabled(!on);
    }
}
