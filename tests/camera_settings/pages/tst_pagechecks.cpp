/*
 * Checks how the settings pages treat what a user enters: the checks before saving, the byte
 * limits on names, masked passwords, sensor tuning and the time-zone warning. Most tests name a
 * model through Hook where the rules depend on it, adjust a copy of SaneRecord and call Load
 * before they touch a control, because Load fills the controls from the record. They then look at
 * the gathered messages, at the controls, or at config after Store. The two validation suites run
 * one test body over a table of cases.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QTest>

#include "PagesTestKit.h"
#include "controls/CVekEdit.h"

namespace {

// Expected texts are looked up by key, so the tests don't depend on the wording. The result is
// UTF-8, like the texts the fixture gathers.
std::string MessageText(const char* key) {
    return GetText(QString::fromLatin1(key), kMessage).toStdString();
}

// --- Wi-Fi page check before saving
// -----------------------------------------------------------------

struct WifiCase {
    const char* name;
    const char* model;
    double version;
    const char* ssid;
    const char* password;
    const char* message;  // nullptr: the page may be saved
    int offending;        // the edit that gets the focus with its text selected
};

// gtest finds this by argument type and prints the case's name in a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const WifiCase& c, std::ostream* os) {
    *os << c.name;
}

// PagesTest is already a gtest Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class WifiValidation : public PagesTest, public ::testing::WithParamInterface<WifiCase> {};

TEST_P(WifiValidation, Table) {
    const WifiCase& c = GetParam();
    // The password rule depends on model and version, so the pages are told before the record is
    // loaded.
    Hook(c.model, c.version);
    config = SaneRecord();
    Load();
    host.show();
    Get<CVekEdit>(wifi, CSetWifiDlg::kIdSsid)->setText(QString::fromUtf8(c.ssid));
    Get<CVekEdit>(wifi, CSetWifiDlg::kIdPassword)->setText(QString::fromUtf8(c.password));
    const bool ok = wifi->Validate();
    if (!c.message) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(messages.empty());
        return;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, std::vector<std::string>{MessageText(c.message)});
    auto* edit = Get<CVekEdit>(wifi, c.offending);
    EXPECT_EQ(wifi->focusWidget(), edit);
    // For an empty password both sides are empty, so this holds with nothing to select.
    EXPECT_EQ(edit->selectedText(), edit->text());
}

constexpr int kSsid = CSetWifiDlg::kIdSsid;
constexpr int kPw = CSetWifiDlg::kIdPassword;
// An SSID passes when empty or from 5 characters on. Characters count, not bytes: the four
// Japanese ones take 12 bytes in UTF-8 and are still refused. A password needs at least 8
// characters, and one of 32 passes. A T42HX up to 2.004 gets the message for exactly 8 instead,
// while 2.005 follows the common rule. With both fields wrong, only the SSID is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, WifiValidation,
    ::testing::Values(
        WifiCase{"good", "T42R", 1.003, "MyCamera", "12345678", nullptr, 0},
        WifiCase{"empty_ssid_passes", "T42R", 1.003, "", "12345678", nullptr, 0},
        WifiCase{"ssid_of_5_passes", "T42R", 1.003, "abcde", "12345678", nullptr, 0},
        WifiCase{"ssid_of_4", "T42R", 1.003, "abcd", "12345678", "cloud_ssid_is_wrong", kSsid},
        WifiCase{"ssid_of_1_utf8", "T42R", 1.003, "é", "12345678", "cloud_ssid_is_wrong", kSsid},
        WifiCase{"four_wide_chars_are_four", "T42R", 1.003, "日本語の", "12345678",
                 "cloud_ssid_is_wrong", kSsid},
        WifiCase{"empty_password", "T42R", 1.003, "MyCamera", "", "wifi_password_8_32_error", kPw},
        WifiCase{"password_of_7", "T42R", 1.003, "MyCamera", "1234567", "wifi_password_8_32_error",
                 kPw},
        WifiCase{"password_of_32", "T42HX", 2.005, "MyCamera", "0123456789abcdef0123456789abcdef",
                 nullptr, 0},
        WifiCase{"older_hx_password_of_8", "T42HX", 2.004, "MyCamera", "12345678", nullptr, 0},
        WifiCase{"older_hx_password_of_7", "T42HX", 2.004, "MyCamera", "1234567",
                 "wifi_password_only_8_error", kPw},
        WifiCase{"older_hx_empty_password", "T42HX", 1.001, "MyCamera", "",
                 "wifi_password_only_8_error", kPw},
        WifiCase{"ssid_checked_before_password", "T42HX", 1.001, "abc", "", "cloud_ssid_is_wrong",
                 kSsid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PagesTest, OlderT42HXPasswordTakesEightCharactersAtMost) {
    Hook("T42HX", 1.001);
    config = SaneRecord();
    // Emptied before Load, so the nine typed characters start from nothing and it is the ninth
    // that is refused.
    Put(config.network.ap_pw, "");
    Load();
    auto* pw = Get<CVekEdit>(wifi, CSetWifiDlg::kIdPassword);
    TypeText(pw, QStringLiteral("123456789"));
    EXPECT_EQ(pw->text(), "12345678");
}

// --- cloud page check before saving (older T42HX only) -------------------------------------------

struct CloudCase {
    const char* name;
    double version;  // of a T42HX: up to 2.004 the rows are checked
    // When false, kOneHotspot is put in the second SSID of the record, which marks a camera with a
    // single hotspot.
    bool severalHotspots;
    bool service;
    std::array<const char*, 3> ssids;
    const char* message;
    int row;  // of the offending SSID
    // Whether the offending text is expected to be selected: true for a name that is too short,
    // false for an empty one, which has nothing to select.
    bool selected;
};

void PrintTo(const CloudCase& c, std::ostream* os) {
    *os << c.name;
}

class CloudValidation : public PagesTest, public ::testing::WithParamInterface<CloudCase> {};

TEST_P(CloudValidation, Table) {
    const CloudCase& c = GetParam();
    Hook("T42HX", c.version);
    config = SaneRecord();
    if (!c.severalHotspots)
        Put(config.network.sta2_ssid, kOneHotspot);
    Load();
    host.show();
    // Set after Load, which would put back the record's CloudService of 1.
    Get<QCheckBox>(cloud, CSetCloudDlg::kIdService)->setChecked(c.service);
    // The ids of the three SSID edits follow one another, so the row number is added to the first.
    for (int row = 0; row < 3; ++row)
        Get<CVekEdit>(cloud, CSetCloudDlg::kIdSsid1 + row)
            ->setText(QString::fromUtf8(c.ssids[row]));
    const bool ok = cloud->Validate();
    if (!c.message) {
        EXPECT_TRUE(ok);
        EXPECT_TRUE(messages.empty());
        return;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, std::vector<std::string>{MessageText(c.message)});
    auto* edit = Get<CVekEdit>(cloud, CSetCloudDlg::kIdSsid1 + c.row);
    EXPECT_EQ(cloud->focusWidget(), edit);
    if (c.selected) {
        EXPECT_EQ(edit->selectedText(), edit->text());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloudValidation,
    ::testing::Values(
        CloudCase{"newer_model_not_checked", 2.005, true, true, {"", "ab", ""}, nullptr, 0, false},
        CloudCase{"all_good", 2.004, true, true, {"Home1", "Phone", "Cafe1"}, nullptr, 0, false},
        CloudCase{"empty_first_with_service",
                  2.004,
                  true,
                  true,
                  {"", "Phone", "Cafe1"},
                  "enter_ssid",
                  0,
                  false},
        CloudCase{
            "empty_rows_without_service", 2.004, true, false, {"", "", ""}, nullptr, 0, false},
        CloudCase{
            "short_first", 2.004, true, false, {"Home", "", ""}, "cloud_ssid_is_wrong", 0, true},
        CloudCase{"empty_second_with_service",
                  1.001,
                  true,
                  true,
                  {"Home1", "", "Cafe1"},
                  "enter_ssid",
                  1,
                  false},
        CloudCase{"short_third",
                  1.001,
                  true,
                  true,
                  {"Home1", "Phone", "Caf"},
                  "cloud_ssid_is_wrong",
                  2,
                  true},
        CloudCase{"null_row_ends_the_check",
                  1.001,
                  true,
                  true,
                  {"Home1", "[null]", "ab"},
                  nullptr,
                  0,
                  false},
        CloudCase{"one_hotspot_checks_the_first_only",
                  1.001,
                  false,
                  true,
                  {"Home1", "", ""},
                  nullptr,
                  0,
                  false},
        CloudCase{
            "one_hotspot_empty_first", 1.001, false, true, {"", "", ""}, "enter_ssid", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the cloud service switch and the Wi-Fi start-up switches
// -------------------------------------

TEST_F(PagesTest, ServiceClickReachesTheWifiPage) {
    // The test makes this connection itself; the click on one page reaches the other through the
    // signal alone.
    QObject::connect(cloud, &CSetCloudDlg::serviceClicked, wifi, &CSetWifiDlg::SetCloudServiceOn);
    QSignalSpy spy(cloud, &CSetCloudDlg::serviceClicked);
    const int ids[] = {CSetWifiDlg::kIdOnStart, CSetWifiDlg::kIdOnStartNote,
                       CSetWifiDlg::kIdSleepMode, CSetWifiDlg::kIdSleepModeNote};
    config = SaneRecord();  // CloudService 1
    Load();
    // Disabled although no signal has come yet: the Wi-Fi page takes this from CloudService in the
    // record it shares with the cloud page.
    for (int id : ids)
        EXPECT_FALSE(Get<QWidget>(wifi, id)->isEnabled()) << id;
    cloud->Reset();
    // Neither Load nor Reset may emit the signal, which stands for a user's click.
    EXPECT_EQ(spy.count(), 0);

    Get<QCheckBox>(cloud, CSetCloudDlg::kIdService)->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), false);
    for (int id : ids)
        EXPECT_TRUE(Get<QWidget>(wifi, id)->isEnabled()) << id;
    Get<QCheckBox>(cloud, CSetCloudDlg::kIdService)->click();
    for (int id : ids)
        EXPECT_FALSE(Get<QWidget>(wifi, id)->isEnabled()) << id;

    config.network.CloudService = 0;
    Load();
    // Still the two clicks from above: loading a record with the service off enables the switches
    // without a signal.
    EXPECT_EQ(spy.count(), 2);
    for (int id : ids)
        EXPECT_TRUE(Get<QWidget>(wifi, id)->isEnabled()) << id;
}

// --- passwords
// --------------------------------------------------------------------------------------

TEST_F(PagesTest, PasswordsMaskedWithBlackCircleUntilShown) {
    config = SaneRecord();
    Load();
    std::vector<CVekEdit*> cloudPasswords;
    for (int i = 0; i < 3; ++i)
        cloudPasswords.push_back(Get<CVekEdit>(cloud, CSetCloudDlg::kIdPassword1 + i));
    auto* wifiPassword = Get<CVekEdit>(wifi, CSetWifiDlg::kIdPassword);
    for (CVekEdit* e : cloudPasswords) {
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        // The mask character is asked of the edit's own style, since styles differ in the one they
        // use; 0x25CF is the black circle.
        EXPECT_EQ(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), 0x25CF);
    }
    EXPECT_EQ(wifiPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(wifiPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                               wifiPassword),
              0x25CF);

    Get<QCheckBox>(cloud, CSetCloudDlg::kIdShowPassword)->click();
    for (CVekEdit* e : cloudPasswords)
        EXPECT_EQ(e->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(wifiPassword->echoMode(), QLineEdit::Password);  // each page has its own box
    Get<QCheckBox>(wifi, CSetWifiDlg::kIdShowPassword)->click();
    EXPECT_EQ(wifiPassword->echoMode(), QLineEdit::Normal);
    // A second click has to mask the passwords again, so the box works in both directions.
    Get<QCheckBox>(cloud, CSetCloudDlg::kIdShowPassword)->click();
    for (CVekEdit* e : cloudPasswords)
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
}

// --- 32 bytes of UTF-8
// ------------------------------------------------------------------------------

class Utf8Limit : public PagesTest {
public:
    void SetUp() override {
        PagesTest::SetUp();
        Hook("T42R", 1.003);
        config = SaneRecord();
        // Starts from an empty name, so that the byte counts in the tests begin at zero.
        Put(config.network.ap_ssid, "");
        Load();
        ssid = Get<CVekEdit>(wifi, CSetWifiDlg::kIdSsid);
    }
    // Stored as it stands, never cut.
    void ExpectStoredAsShown() {
        // Store writes to config.network, where the bytes are compared with the text shown.
        // Afterwards the page has to count as unchanged, since record and controls agree.
        wifi->Store();
        EXPECT_EQ(QByteArray(config.network.ap_ssid), ssid->text().toUtf8());
        EXPECT_TRUE(wifi->IsUnchanged());
    }
    CVekEdit* ssid = nullptr;
};

TEST_F(Utf8Limit, TypingStopsAt32Bytes) {
    // Twenty would take 40 bytes; the first 16 fill the 32 exactly, and even the one-byte letter
    // after them is refused.
    TypeText(ssid, QString(20, QChar(0xE9)));  // é: two bytes each
    EXPECT_EQ(ssid->text(), QString(16, QChar(0xE9)));
    TypeText(ssid, QStringLiteral("a"));
    EXPECT_EQ(ssid->text().toUtf8().size(), 32);
    ExpectStoredAsShown();
}

TEST_F(Utf8Limit, ACharacterThatWouldNotFitIsRefusedWhileSmallerOnesStillFit) {
    ssid->setText(QString(15, QChar(0xE9)));  // 30 bytes
    // 30 + 4 would be 34 bytes, so the whole character is refused and not split. The two letters
    // then bring the name to 31 and 32.
    TypeText(ssid, QString::fromUtf8("🚗"));   // four bytes
    EXPECT_EQ(ssid->text().toUtf8().size(), 30);
    TypeText(ssid, QStringLiteral("ab"));
    EXPECT_EQ(ssid->text(), QString(15, QChar(0xE9)) + QStringLiteral("ab"));
    ExpectStoredAsShown();
}

TEST_F(Utf8Limit, PasteStopsAt32BytesAndASelectionMakesRoom) {
    QGuiApplication::clipboard()->setText(QString(40, QChar(0x65E5)));  // 日: three bytes each
    ssid->pasteFiltered();
    // Ten characters take 30 bytes and an eleventh would make 33, so two bytes stay unused.
    EXPECT_EQ(ssid->text(), QString(10, QChar(0x65E5)));
    ExpectStoredAsShown();
    ssid->selectAll();
    QGuiApplication::clipboard()->setText(QString(20, QChar(0xE9)));
    ssid->pasteFiltered();
    // The 30 selected bytes are replaced and must count as free: 16 characters of two bytes fit.
    // Counting them as used would leave room for one.
    EXPECT_EQ(ssid->text(), QString(16, QChar(0xE9)));
    ExpectStoredAsShown();
}

TEST_F(Utf8Limit, InputMethodTextIsCutToFit) {
    ssid->setText(QStringLiteral("Car "));
    QInputMethodEvent commit;
    // A commit string doesn't come as key presses, so the limit has to hold on this path as well.
    // After "Car " 28 bytes are left, and a tenth character would need 30.
    commit.setCommitString(QString(12, QChar(0x65E5)));
    QApplication::sendEvent(ssid, &commit);
    EXPECT_EQ(ssid->text(), QStringLiteral("Car ") + QString(9, QChar(0x65E5)));  // 4 + 27 bytes
    ExpectStoredAsShown();
}

TEST_F(PagesTest, InputMethodTextPassesTheOverlayFilter) {
    config = SaneRecord();
    Put(config.tab3.userString, "");
    Load();
    auto* user = Get<CVekEdit>(etc, CSetEtcDlg::kIdUserString);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("AB日 C-1"));
    QApplication::sendEvent(user, &commit);
    // The wide character and the space are dropped, while letters, digits and the hyphen pass. The
    // rest of the string is kept, not refused as a whole.
    EXPECT_EQ(user->text(), "ABC-1");
}

TEST_F(Utf8Limit, CloudHotspotFieldsTooAreBoundInBytes) {
    auto* sta3 = Get<CVekEdit>(cloud, CSetCloudDlg::kIdSsid1 + 2);
    sta3->clear();
    // 33 is over the limit in characters too: a limit of 32 characters would let 64 bytes through,
    // where 16 characters are expected.
    TypeText(sta3, QString(33, QChar(0x00FC)));  // ü
    EXPECT_EQ(sta3->text(), QString(16, QChar(0x00FC)));
    cloud->Store();
    EXPECT_EQ(QByteArray(config.network.sta3_ssid), sta3->text().toUtf8());
}

// --- the G-sensor tuning buttons
// ------------------------------------------------------------------

struct TuningCall {
    // Stays -1 until the tuning function has been called, as the modes used are 0 for normal and 1
    // for parking.
    int mode = -1;
    std::array<int, 3> given{};
};
// FakeTuning is a plain function and can't capture anything, so these globals carry its answer in
// and what it was given out. A test sets the answer before the click.
TuningCall lastCall;
std::array<int, 3> tuningAnswer{};
bool tuningOk = false;

bool FakeTuning(QWidget* parent, int mode, std::array<int, 3>& values) {
    EXPECT_NE(parent, nullptr);
    // Saved first, because values is both input and output and the next line overwrites it. The
    // answer is written even when the result is false, which lets a test show that a cancelled
    // dialog's values are ignored.
    lastCall = {mode, values};
    values = tuningAnswer;
    return tuningOk;
}

TEST_F(PagesTest, AdvancedButtonsTuneTheirGroup) {
    CSetSenseDlg::SetSensorTuning(FakeTuning);
    config = SaneRecord();  // normal 20 30 30, parking 80 80 80
    Load();

    tuningOk = true;
    tuningAnswer = {5, 60, 150};
    Get<QAbstractButton>(sense, CSetSenseDlg::kIdAdvancedNormal)->click();
    EXPECT_EQ(lastCall.mode, 0);
    EXPECT_EQ(lastCall.given, (std::array<int, 3>{20, 30, 30}));
    // 150 is over the range and comes back as 100, both in the label and in the stored record.
    const char* shown[] = {"5", "60", "100"};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Get<QLabel>(sense, CSetSenseDlg::kIdNormalValue1 + k)->text(), shown[k]);
        // The parking labels follow the three normal ones, so + 3 reaches them; tuning one group
        // must leave the other at 80.
        EXPECT_EQ(Get<QLabel>(sense, CSetSenseDlg::kIdNormalValue1 + 3 + k)->text(), "80");
    }
    EXPECT_FALSE(sense->IsUnchanged());
    sense->Store();
    EXPECT_EQ(config.tab2.NORMALSENSOR1, 5);
    EXPECT_EQ(config.tab2.NORMALSENSOR2, 60);
    EXPECT_EQ(config.tab2.NORMALSENSOR3, 100);

    tuningOk = false;  // cancelled: whatever the dialog held, nothing changes
    tuningAnswer = {1, 2, 3};
    Get<QAbstractButton>(sense, CSetSenseDlg::kIdAdvancedParking)->click();
    EXPECT_EQ(lastCall.mode, 1);
    EXPECT_EQ(lastCall.given, (std::array<int, 3>{80, 80, 80}));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Get<QSlider>(sense, CSetSenseDlg::kIdParkingSensor1 + k)->value(), 80);
    // The Store above made the tuned values the stored ones, so the page still counts as unchanged
    // after the cancelled call.
    EXPECT_TRUE(sense->IsUnchanged());
}

// --- the time-zone warning
// --------------------------------------------------------------------------

TEST_F(PagesTest, TimeZoneWarningOnlyWhenTheUserPicksAnotherZone) {
    Hook("T42R", 1.003);
    config = SaneRecord();
    Load();
    // Reset and a second Load set the zone from code, which must not bring up the warning.
    basic->Reset();
    Load();
    EXPECT_TRUE(messages.empty());
    auto* zones = Get<QComboBox>(basic, CSetBasicDlg::kIdTimeZone);
    // One step down moves from 256, the record's zone, to 257 as a user would.
    QTest::keyClick(zones, Qt::Key_Down);
    EXPECT_EQ(zones->currentIndex(), 257);
    EXPECT_EQ(messages,
              std::vector<std::string>{MessageText("back_up_all_before_changing_the_time_zone")});
    // Sent by hand with the index already chosen; a second warning would make the count 2.
    emit zones->activated(257);  // the same zone picked again
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(PagesTest, NoTimeZoneWarningForOlderT42HX) {
    Hook("T42HX", 2.004);
    config = SaneRecord();
    Load();
    auto* zones = Get<QComboBox>(basic, CSetBasicDlg::kIdTimeZone);
    QTest::keyClick(zones, Qt::Key_Down);
    // The zone does change here, so the missing message is due to the model and not to a key press
    // that did nothing.
    EXPECT_EQ(zones->currentIndex(), 257);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
