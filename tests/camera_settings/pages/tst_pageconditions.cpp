/*
 * Checks that what the settings pages show follows two things: the camera's model and version, and
 * the record being loaded. The first part puts model names straight into the condition functions,
 * and the second looks at what the same conditions do to the widgets. In the page tests Hook
 * supplies the model and version, the fixture's config holds the record, and Load brings the
 * record into the pages, where widgets are then looked up by id. Where a test hooks a model it
 * does so before Load, and a test that edits config loads again before it looks at the widgets.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "PagesTestKit.h"
#include "controls/CVekEdit.h"

namespace {

// --- the model conditions -------------------------------------------------------------------

struct ModelCase {
    // Also becomes the last part of the test's name, so it has to be unique in the table and may
    // hold only letters, digits and underscores.
    const char* name;
    const char* model;
    // The table sits on both sides of two limits: 2.004 and 2.005 for the older T42HX, 1.002 and
    // 1.003 for the T42R's sensor.
    double version;
    bool olderHx, hxFamily, singleChannel, proximity;
};

// GoogleTest finds this overload through the argument's type and prints the case by name in a
// failure, where it would otherwise dump the struct's bytes.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

class ModelConditions : public ::testing::TestWithParam<ModelCase> {};

// All four conditions are asked of each row, so a change made for one model also shows up where it
// alters the answer for another.
TEST_P(ModelConditions, Table) {
    const ModelCase& c = GetParam();
    EXPECT_EQ(IsOlderT42HX(c.model, c.version), c.olderHx);
    EXPECT_EQ(IsT42HXFamily(c.model), c.hxFamily);
    EXPECT_EQ(IsSingleChannel(c.model), c.singleChannel);
    EXPECT_EQ(HasProximitySensor(c.model, c.version), c.proximity);
}

// A 1 in the name does not settle the channel count. T42HX1 and T42HX1Z count as dual, while the
// eight characters of T42HX1ZC make it single, and T42R1 is single with five. The name alone is
// not enough for the sensor either: T42R1 has it at 1.003 and T42R1X lacks it at 1.0. An unknown
// version, given as 0.0, falls below 2.005 and so makes a T42HX an older one. Matching is
// case-sensitive, so t42hx belongs to no family.
INSTANTIATE_TEST_SUITE_P(
    Models, ModelConditions,
    ::testing::Values(
        ModelCase{"T42R1_single", "T42R1", 1.003, false, false, true, true},
        ModelCase{"T42R1X_single", "T42R1X", 1.0, false, false, true, false},
        ModelCase{"T42HX1ZC_single_hx", "T42HX1ZC", 3.0, false, true, true, false},
        ModelCase{"T42HX1ZCB_single_hx", "T42HX1ZCB", 3.0, false, true, true, false},
        ModelCase{"T42HX1_six_chars_dual", "T42HX1", 3.0, false, true, false, false},
        ModelCase{"T42HX1Z_seven_chars_dual", "T42HX1Z", 3.0, false, true, false, false},
        ModelCase{"T42HX_2004_older", "T42HX", 2.004, true, true, false, false},
        ModelCase{"T42HX_unknown_version_older", "T42HX", 0.0, true, true, false, false},
        ModelCase{"T42HX_2005_newer", "T42HX", 2.005, false, true, false, false},
        ModelCase{"T42R_1002_no_sensor", "T42R", 1.002, false, false, false, false},
        ModelCase{"T42R_1003_sensor", "T42R", 1.003, false, false, false, true},
        ModelCase{"T42RX_2000_sensor", "T42RX", 2.0, false, false, false, true},
        ModelCase{"T42_short", "T42", 5.0, false, false, false, false},
        ModelCase{"t42hx_lower_case", "t42hx", 1.0, false, false, false, false},
        ModelCase{"empty_model", "", 1.003, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what the pages show by model -----------------------------------------------------------

QStringList Items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Order counts as much as wording, since QStringList compares item by item. Both lists have four
// rows, so the highest usable index is 3.
const QStringList kSingle = {"Full HD (1920x1080) @30fps", "Full HD (1920x1080) @15fps",
                             "HD (1280x720) @30fps", "HD (1280x720) @15fps"};
const QStringList kDual = {"FHD @30 + HD @30", "FHD @15 + HD @15", "HD @30 + HD @30",
                           "HD @15 + HD @15"};

// One model with what its pages must show. The three flags are written as "shown", so the test
// negates isHidden() before comparing.
struct FormCase {
    const char* name;
    const char* model;
    double version;
    QStringList resolutions;
    bool quality;    // image-quality combo shown
    bool segments;   // segment group shown
    bool proximity;  // PSENSOR group shown
    // Compared with limit(), which is separate from byteLimit(): an older T42HX has 8 here and
    // still 32 there.
    int passwordLimit;
    // The filter expected on the SSID fields, nullptr where the edit must have none.
    EditFilter ssidFilter;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class PageForms : public PagesTest, public ::testing::WithParamInterface<FormCase> {};

// isHidden() is used rather than isVisible() because it tells whether the widget itself was
// hidden. isVisible() would also be false for a shown widget whose window is not on screen.
TEST_P(PageForms, ControlsFollowTheModel) {
    const FormCase& c = GetParam();
    Hook(c.model, c.version);
    config = SaneRecord();
    Load();
    EXPECT_EQ(Items(Get<QComboBox>(basic, CSetBasicDlg::kIdResolution)), c.resolutions);
    EXPECT_EQ(!Get<QComboBox>(basic, CSetBasicDlg::kIdVideoQuality)->isHidden(), c.quality);
    EXPECT_EQ(!Get<QLabel>(basic, CSetBasicDlg::kIdVideoQualityLabel)->isHidden(), c.quality);
    // The labels and combos are checked along with their group, so that none is left behind when
    // the group goes. The id is streamed out because a failure inside the loop would not otherwise
    // say which widget it was.
    for (int id : {CSetBasicDlg::kIdSegmentGroup, CSetBasicDlg::kIdNormalRecordTime,
                   CSetBasicDlg::kIdEventRecordTime, CSetBasicDlg::kIdNormalRecordTimeLabel,
                   CSetBasicDlg::kIdEventRecordTimeLabel}) {
        EXPECT_EQ(!Get<QWidget>(basic, id)->isHidden(), c.segments) << id;
    }
    for (int id : {CSetEtcDlg::kIdProximityGroup, CSetEtcDlg::kIdProximityVoice,
                   CSetEtcDlg::kIdProximityManual}) {
        EXPECT_EQ(!Get<QWidget>(etc, id)->isHidden(), c.proximity) << id;
    }
    EXPECT_EQ(Get<CVekEdit>(wifi, CSetWifiDlg::kIdPassword)->limit(), c.passwordLimit);
    EXPECT_EQ(Get<CVekEdit>(wifi, CSetWifiDlg::kIdSsid)->filter(), c.ssidFilter);
    // One hotspot row stands for the cloud page here. The ids of the three rows are consecutive,
    // so + 1 is the second SSID.
    EXPECT_EQ(Get<CVekEdit>(cloud, CSetCloudDlg::kIdSsid1 + 1)->filter(), c.ssidFilter);
    // Whatever the model: 32 bytes of UTF-8 for every SSID and password.
    for (int id : {CSetWifiDlg::kIdSsid, CSetWifiDlg::kIdPassword})
        EXPECT_EQ(Get<CVekEdit>(wifi, id)->byteLimit(), 32);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Get<CVekEdit>(cloud, CSetCloudDlg::kIdSsid1 + i)->byteLimit(), 32);
        EXPECT_EQ(Get<CVekEdit>(cloud, CSetCloudDlg::kIdPassword1 + i)->byteLimit(), 32);
    }
}

using namespace EditFilters;
// The T42HX rows differ only in version. At 2.004 the quality combo goes, the password limit drops
// to 8 and SSIDs get the printable ASCII filter; at 2.005 all three are back to what the other
// rows have. The segment group is absent for both.
INSTANTIATE_TEST_SUITE_P(
    Models, PageForms,
    ::testing::Values(
        FormCase{"T42R_1003", "T42R", 1.003, kDual, true, true, true, 32, nullptr},
        FormCase{"T42R_1002", "T42R", 1.002, kDual, true, true, false, 32, nullptr},
        FormCase{"T42R1", "T42R1", 1.003, kSingle, true, true, true, 32, nullptr},
        FormCase{"T42HX1ZC", "T42HX1ZC", 3.0, kSingle, true, false, false, 32, nullptr},
        FormCase{"T42HX1", "T42HX1", 3.0, kDual, true, false, false, 32, nullptr},
        FormCase{"T42HX_older", "T42HX", 2.004, kDual, false, false, false, 8,
                 PrintableAsciiEditKeys},
        FormCase{"T42HX_newer", "T42HX", 2.005, kDual, true, false, false, 32, nullptr},
        FormCase{"empty_model", "", 0.0, kDual, true, true, false, 32, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Hook is not called, so no model is known. The resolution list has nothing to choose from and
// stays empty, quality and segments stay shown, and the proximity group stays hidden.
TEST_F(PagesTest, WithoutVersionFileTheResolutionListStaysEmpty) {
    config = SaneRecord();
    Load();
    EXPECT_EQ(Get<QComboBox>(basic, CSetBasicDlg::kIdResolution)->count(), 0);
    EXPECT_FALSE(Get<QWidget>(basic, CSetBasicDlg::kIdVideoQuality)->isHidden());
    EXPECT_FALSE(Get<QWidget>(basic, CSetBasicDlg::kIdSegmentGroup)->isHidden());
    EXPECT_TRUE(Get<QWidget>(etc, CSetEtcDlg::kIdProximityGroup)->isHidden());
}

// --- what the pages show by the loaded file -------------------------------------------------

TEST_F(PagesTest, RearCameraGroupOnlyWithRearCamera) {
    const int ids[] = {CSetBasicDlg::kIdRearGroup, CSetBasicDlg::kIdRearPower,
                       CSetBasicDlg::kIdRearRec, CSetBasicDlg::kIdRearRotate};
    Hook("T42R", 1.003);
    config = SaneRecord();
    config.tab1.RearRec = kNoFeature;
    Load();
    for (int id : ids)
        EXPECT_TRUE(Get<QWidget>(basic, id)->isHidden()) << id;
    // Zero is an ordinary setting and not a sign of a missing camera; kNoFeature alone hides the
    // group. The second Load runs on the same pages, so it has to show again what the first one
    // hid.
    config.tab1.RearRec = 0;
    Load();
    for (int id : ids)
        EXPECT_FALSE(Get<QWidget>(basic, id)->isHidden()) << id;
}

TEST_F(PagesTest, RearLedBoxAndItsGroupTitle) {
    Hook("T42R", 1.003);
    config = SaneRecord();
    Load();
    auto* group = Get<QGroupBox>(etc, CSetEtcDlg::kIdLedGroup);
    EXPECT_FALSE(Get<QWidget>(etc, CSetEtcDlg::kIdRearLed)->isHidden());
    EXPECT_EQ(group->title(), GetText(QStringLiteral("front_camera_led_on_off"), kLable));
    // Without a rear LED the box goes and the group title changes with it, so Load has to set both
    // together.
    config.tab3.RearLED = kNoFeature;
    Load();
    EXPECT_TRUE(Get<QWidget>(etc, CSetEtcDlg::kIdRearLed)->isHidden());
    EXPECT_EQ(group->title(), GetText(QStringLiteral("ETCETERA_SETTING_CONF_SECURITYLED"), kLable));
}

TEST_F(PagesTest, HotspotRowsAndNumbersByHotspotCount) {
    config = SaneRecord();
    Load();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(Get<QWidget>(cloud, CSetCloudDlg::kIdSsid1 + i)->isHidden()) << i;
        EXPECT_FALSE(Get<QWidget>(cloud, CSetCloudDlg::kIdPassword1 + i)->isHidden()) << i;
        EXPECT_FALSE(Get<QWidget>(cloud, CSetCloudDlg::kIdRowNumber1 + i)->isHidden()) << i;
    }
    // This marker in the second SSID says that the camera has a single hotspot. It is a flag kept
    // in a text field, not a network name to display.
    Put(config.network.sta2_ssid, kOneHotspot);
    Load();
    EXPECT_FALSE(Get<QWidget>(cloud, CSetCloudDlg::kIdSsid1)->isHidden());
    EXPECT_FALSE(Get<QWidget>(cloud, CSetCloudDlg::kIdPassword1)->isHidden());
    // With one hotspot left there is nothing to number, so even the first row loses its number
    // while its SSID and password stay.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Get<QWidget>(cloud, CSetCloudDlg::kIdRowNumber1 + i)->isHidden()) << i;
        if (i > 0) {
            EXPECT_TRUE(Get<QWidget>(cloud, CSetCloudDlg::kIdSsid1 + i)->isHidden()) << i;
            EXPECT_TRUE(Get<QWidget>(cloud, CSetCloudDlg::kIdPassword1 + i)->isHidden()) << i;
        }
    }
}

TEST_F(PagesTest, AdvancedButtonsShownAndEnabledOnlyWithATuningHook) {
    config = SaneRecord();
    Load();
    for (int id : {CSetSenseDlg::kIdAdvancedNormal, CSetSenseDlg::kIdAdvancedParking}) {
        auto* b = Get<QWidget>(sense, id);
        EXPECT_FALSE(b->isHidden()) << id;
        EXPECT_FALSE(b->isEnabled()) << id;
    }
    // The callback does nothing and returns false: having one installed is enough to enable the
    // buttons. It is set on the class rather than on a page, and Load is what brings it to the
    // buttons.
    CSetSenseDlg::SetSensorTuning([](QWidget*, int, std::array<int, 3>&) { return false; });
    Load();
    for (int id : {CSetSenseDlg::kIdAdvancedNormal, CSetSenseDlg::kIdAdvancedParking})
        EXPECT_TRUE(Get<QWidget>(sense, id)->isEnabled()) << id;
}

// Neither Hook nor Load is called, so the list must be in place before any record arrives. The
// record stores a zone as its index, which makes the order part of the format: an inserted or
// sorted entry would change the meaning of stored values.
TEST_F(PagesTest, TimeZoneListIsTheCamerasTable) {
    auto* zones = Get<QComboBox>(basic, CSetBasicDlg::kIdTimeZone);
    // An assertion that stops the test, since the indexes below rely on it: 399 entries run from 0
    // to 398.
    ASSERT_EQ(zones->count(), 399);
    EXPECT_EQ(zones->itemText(0), "Africa/Abidjan");
    // The blank at the end belongs to the expected text and must not be trimmed.
    EXPECT_EQ(zones->itemText(58), "America/Argentina/Cordoba most locations ");
    EXPECT_EQ(zones->itemText(188), "Antarctica/DumontDUrville ");
    EXPECT_EQ(zones->itemText(250), "Asia/Qyzylorda Qyzylorda ");
    EXPECT_EQ(zones->itemText(256), "Asia/Seoul");
    EXPECT_EQ(zones->itemText(381), "Pacific/Midway Midway Islands");
    EXPECT_EQ(zones->itemText(398), "Pacific/Wallis");
    // Only those three end with a blank.
    for (int i = 0; i < zones->count(); ++i) {
        if (i != 58 && i != 188 && i != 250) {
            EXPECT_FALSE(zones->itemText(i).endsWith(QLatin1Char(' '))) << i;
        }
    }
}

}  // namespace
