/*
 * Checks how values travel between the camera record and the page widgets, in both directions. A
 * typical test fills the fixture's config, calls Load, moves widgets or calls Reset, and then
 * stores, which writes the widgets back into the same config. Load may itself correct config, so
 * tests that load and then compare whole records take their copy afterwards. A page that was not
 * loaded reports itself unchanged and stores nothing, so Load has to come before any edit that is
 * meant to count.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "PagesTestKit.h"
#include "controls/CVekEdit.h"

namespace {

// Compares raw memory, which is stricter than comparing fields: bytes behind the terminating zero
// of a text count too, so a Store that rewrites a text with different left-overs would be noticed.
bool SameBytes(const CameraConfig& a, const CameraConfig& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// --- load, then store untouched ---------------------------------------------------------------

struct RoundTripCase {
    DemoCamera demo;
    // False loads the demo without a model hook, as when the version file is absent.
    bool withHook;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.demo.name << (c.withHook ? "" : "_no_version_file");
}

class RoundTrip : public PagesTest, public ::testing::WithParamInterface<RoundTripCase> {};

// Opening the pages and storing at once must not alter a camera's settings. The empty trace adds
// that no value had to be corrected on the way in, which the byte comparison cannot show because
// its copy is taken after loading.
TEST_P(RoundTrip, UntouchedPagesAreUnchangedAndStoreTheSameRecord) {
    LoadDemo(GetParam().demo, GetParam().withHook);
    const CameraConfig loaded = config;
    EXPECT_TRUE(AllUnchanged());
    StoreAll();
    EXPECT_TRUE(SameBytes(config, loaded));
    // The demo files hold nothing out of range: loading changed nothing either.
    EXPECT_EQ(TraceText(), QByteArray());
}

// Two demos run both with and without the hook. The suffix keeps their test names apart, as
// GoogleTest does not accept the same name twice in one suite.
INSTANTIATE_TEST_SUITE_P(
    DemoCameras, RoundTrip,
    ::testing::Values(RoundTripCase{kDemoCameras[0], true}, RoundTripCase{kDemoCameras[1], true},
                      RoundTripCase{kDemoCameras[2], true}, RoundTripCase{kDemoCameras[0], false},
                      RoundTripCase{kDemoCameras[1], false}),
    [](const auto& info) {
        return std::string(info.param.demo.name) + (info.param.withHook ? "" : "_no_version_file");
    });

TEST_F(PagesTest, PagesNeverLoadedCountAsUnchangedAndStoreNothing) {
    config = SaneRecord();
    const CameraConfig before = config;
    // An edit made before any Load. It must neither count as a change nor reach the record,
    // because the page has no loaded values to compare it with.
    Get<QCheckBox>(etc, CSetEtcDlg::kIdLed2)->setChecked(false);
    EXPECT_TRUE(AllUnchanged());
    StoreAll();
    EXPECT_TRUE(SameBytes(config, before));
}

// --- one change per row: seen by IsUnchanged and written by Store
// ---------------------------------

struct ChangeCase {
    const char* name;
    // Gets the fixture itself, so a row can reach any page. The lambdas live outside the class,
    // which is why Get and the page pointers have to be public there.
    std::function<void(PagesTest&)> change;
    // Looks at the record after the store and tells whether the edit arrived in the right field
    // with the right encoding.
    std::function<bool(const CameraConfig&)> stored;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class PageChanges : public PagesTest, public ::testing::WithParamInterface<ChangeCase> {};

// The first check makes sure that the row's edit is the only cause of the difference seen next.
// The last one shows that Store also brings page and record back into agreement, so the same edit
// is not reported again.
TEST_P(PageChanges, SeenAndStored) {
    Hook("T42R", 1.003);
    config = SaneRecord();
    Load();
    ASSERT_TRUE(AllUnchanged());
    GetParam().change(*this);
    EXPECT_FALSE(AllUnchanged());
    StoreAll();
    EXPECT_TRUE(GetParam().stored(config));
    EXPECT_TRUE(AllUnchanged());
}

// The rows pick out the encodings that are easy to get wrong: plain indexes, indexes shifted by
// one, ticks stored the wrong way round, and text that has to become UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageChanges,
    ::testing::Values(
        ChangeCase{"time_zone",
                   [](PagesTest& t) {
                       t.Get<QComboBox>(t.basic, CSetBasicDlg::kIdTimeZone)->setCurrentIndex(398);
                   },
                   [](const CameraConfig& c) { return c.tab1.TimeZone == 398; }},
        ChangeCase{"normal_record_unticked_is_1",
                   [](PagesTest& t) {
                       // This flag is inverted: ticked is stored as 0 and unticked as 1. The rear
                       // rotation box further down works the other way, with ticked as 1.
                       t.Get<QCheckBox>(t.basic, CSetBasicDlg::kIdNormalRecord)->setChecked(false);
                   },
                   [](const CameraConfig& c) { return c.tab1.NormalRecord == 1; }},
        ChangeCase{
            "segment_index_plus_one",
            [](PagesTest& t) {
                // Segment times count from 1 in the record while the combo counts from 0, so index
                // 2 is stored as 3.
                t.Get<QComboBox>(t.basic, CSetBasicDlg::kIdEventRecordTime)->setCurrentIndex(2);
            },
            [](const CameraConfig& c) { return c.tab1.EventRecordTime == 3; }},
        ChangeCase{"rear_rotation",
                   [](PagesTest& t) {
                       t.Get<QCheckBox>(t.basic, CSetBasicDlg::kIdRearRotate)->setChecked(true);
                   },
                   [](const CameraConfig& c) { return c.tab1.RearRotate == 1; }},
        ChangeCase{"parking_sensor_3",
                   [](PagesTest& t) {
                       // The three parking sliders have consecutive ids, so + 2 is the third.
                       t.Get<QSlider>(t.sense, CSetSenseDlg::kIdParkingSensor1 + 2)->setValue(55);
                   },
                   [](const CameraConfig& c) { return c.tab2.PARKINGSENSOR3 == 55; }},
        ChangeCase{"speed_alert_mph",
                   [](PagesTest& t) {
                       t.Get<QRadioButton>(t.sense, CSetSenseDlg::kIdMph)->setChecked(true);
                   },
                   [](const CameraConfig& c) { return c.tab2.SpeedAlert == 1; }},
        ChangeCase{"volume",
                   [](PagesTest& t) { t.Get<QSlider>(t.etc, CSetEtcDlg::kIdVolume)->setValue(10); },
                   [](const CameraConfig& c) { return c.tab3.VOLUME == 10; }},
        ChangeCase{"proximity_manual",
                   [](PagesTest& t) {
                       t.Get<QRadioButton>(t.etc, CSetEtcDlg::kIdProximityManual)->setChecked(true);
                   },
                   [](const CameraConfig& c) { return c.tab3.PSENSOR == 1; }},
        ChangeCase{"user_string",
                   [](PagesTest& t) {
                       t.Get<CVekEdit>(t.etc, CSetEtcDlg::kIdUserString)->setText("CAR_2");
                   },
                   [](const CameraConfig& c) { return std::string(c.tab3.userString) == "CAR_2"; }},
        ChangeCase{
            "ap_ssid_utf8",
            [](PagesTest& t) {
                // The accented letter takes two bytes in UTF-8, so four characters become five
                // bytes in the record. A conversion through Latin-1 would give four and fail the
                // comparison.
                t.Get<CVekEdit>(t.wifi, CSetWifiDlg::kIdSsid)->setText(QStringLiteral("Café"));
            },
            [](const CameraConfig& c) { return std::string(c.network.ap_ssid) == "Café"; }},
        ChangeCase{"sleep_mode",
                   [](PagesTest& t) {
                       t.Get<QCheckBox>(t.wifi, CSetWifiDlg::kIdSleepMode)->setChecked(true);
                   },
                   [](const CameraConfig& c) { return c.network.WifiSleepMode == 1; }},
        ChangeCase{
            "third_hotspot_password",
            [](PagesTest& t) {
                t.Get<CVekEdit>(t.cloud, CSetCloudDlg::kIdPassword1 + 2)->setText("pw-three");
            },
            [](const CameraConfig& c) { return std::string(c.network.sta3_pw) == "pw-three"; }},
        ChangeCase{
            "alarm_park_in_out",
            [](PagesTest& t) {
                // The alarm boxes have consecutive ids starting at the manual one, and + 5 is the
                // sixth.
                t.Get<QCheckBox>(t.cloud, CSetCloudDlg::kIdAlarmManual + 5)->setChecked(true);
            },
            [](const CameraConfig& c) { return c.network.AlarmParkInOut == 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- reset
// ------------------------------------------------------------------------------------------

TEST_F(PagesTest, ResetGivesTheFactoryValues) {
    Hook("T42R", 1.003);
    config = SaneRecord();
    // The rear and proximity values start out opposite to the factory ones, so that a Reset which
    // skipped them would be seen: recording and power go from 0 to 1, rotation from 1 to 0.
    config.tab1.RearRec = 0;
    config.tab1.RearPower = 0;
    config.tab1.RearRotate = 1;
    config.tab3.NORMALCOLOR = 7;   // a box that showed off gives 0 once ticked
    config.tab3.PARKINGCOLOR = 3;  // ticked before and after: the camera's colour stays
    config.tab3.RearLED = 0;
    config.tab3.PSENSOR = 1;
    Load();
    // Reset works on the widgets, and the record gets the factory values from the StoreAll that
    // follows.
    for (CSetPage* p : Pages())
        p->Reset();
    StoreAll();

    const CameraConfigTab1& b = config.tab1;
    // Index 381 in the time zone list is the Pacific/Midway entry.
    EXPECT_EQ(b.TimeZone, 381);
    EXPECT_EQ(b.ImageSetting, 0);
    EXPECT_EQ(b.VideoQuality, 1);
    EXPECT_EQ(b.Brightness, 1);
    // Zero means ticked for this flag, so the factory state has normal recording on.
    EXPECT_EQ(b.NormalRecord, 0);
    EXPECT_EQ(b.VoiceRecord, 0);
    EXPECT_EQ(b.DateDisplay, 0);
    EXPECT_EQ(b.SpeedUnit, 0);
    // The first entry of the combo, index 0, stored with one added.
    EXPECT_EQ(b.NormalRecordTime, 1);
    EXPECT_EQ(b.EventRecordTime, 1);
    EXPECT_EQ(b.AutoParking, 0);
    EXPECT_EQ(b.RearPower, 1);
    EXPECT_EQ(b.RearRec, 1);
    EXPECT_EQ(b.RearRotate, 0);

    const CameraConfigTab2& s = config.tab2;
    // Seven values are compared as one array, so a failure prints the whole set. The parentheses
    // around each array keep the macro from taking the commas inside the braces as separators
    // between its arguments.
    EXPECT_EQ(
        (std::array<int, 7>{s.NORMALSENSOR1, s.NORMALSENSOR2, s.NORMALSENSOR3, s.PARKINGSENSOR1,
                            s.PARKINGSENSOR2, s.PARKINGSENSOR3, s.MOTIONSENSOR}),
        (std::array<int, 7>{20, 30, 30, 80, 80, 80, 40}));
    // The value 0 goes with the km/h limit and 1 with the mph limit. The remaining choice, 2, is
    // the highest that Load accepts.
    EXPECT_EQ(s.SpeedAlert, 2);
    EXPECT_EQ(s.kmLimit, 0);
    EXPECT_EQ(s.mileLimit, 0);

    const CameraConfigTab3& e = config.tab3;
    EXPECT_EQ(e.LED2, 1);
    EXPECT_EQ(e.NORMALCOLOR, 0);
    EXPECT_EQ(e.PARKINGCOLOR, 3);
    EXPECT_EQ(e.RearLED, 1);
    EXPECT_EQ((std::array<int, 7>{e.STARTVOICE, e.ENDVOICE, e.NORMALSTARTVOICE, e.EVENTSTARTVOICE,
                                  e.CHANGERECORDMODEVOICE, e.SPEEDALERTVOICE, e.CLOUDVOICE}),
              (std::array<int, 7>{1, 1, 1, 0, 1, 0, 1}));
    EXPECT_EQ(e.VOLUME, 95);
    EXPECT_EQ(e.PSENSOR, 0);
    EXPECT_STREQ(e.userString, "");

    const CameraConfigNetwork& n = config.network;
    EXPECT_EQ(n.onstart, 1);
    EXPECT_EQ(n.WifiSleepMode, 0);
    EXPECT_STREQ(n.ap_ssid, "");
    // Of the text fields checked in this test, this is the one that Reset fills instead of
    // emptying.
    EXPECT_STREQ(n.ap_pw, "quelmoth");
    EXPECT_EQ(n.CloudService, 1);
    for (const char* field : {n.sta_ssid, n.sta2_ssid, n.sta3_ssid, n.sta_pw, n.sta2_pw, n.sta3_pw})
        EXPECT_STREQ(field, "");
    // In the order of the alarm boxes on the page, which is also the order of their ids.
    EXPECT_EQ((std::array<int, 6>{n.AlarmManual, n.AlarmParking, n.AlarmParkEvent, n.AlarmEvent,
                                  n.AlarmSpeed, n.AlarmParkInOut}),
              (std::array<int, 6>{1, 0, 1, 1, 1, 1}));
}

TEST_F(PagesTest, ResetLeavesWhatTheCameraLacksAlone) {
    Hook("T42HX", 2.0);  // older T42HX: no image quality, no segments, no proximity sensor
    config = SaneRecord();
    config.tab1.RearRec = kNoFeature;
    // This and the values below differ from what Reset would give: 0 against 1 for rear power, 1
    // against 0 for rotation, 2 against 1 for quality and 3 against 1 for the segment time. If
    // Reset touched a control the camera lacks, the store would show it.
    config.tab1.RearPower = 0;
    config.tab1.RearRotate = 1;
    config.tab1.VideoQuality = 2;
    config.tab1.NormalRecordTime = 3;
    config.tab3.RearLED = kNoFeature;
    config.tab3.PSENSOR = 1;
    // The single-hotspot marker must outlive Reset and Store. Were it emptied like an ordinary
    // SSID, the next Load would show three hotspot rows.
    Put(config.network.sta2_ssid, kOneHotspot);
    Put(config.network.sta2_pw, "left-over");
    Load();
    for (CSetPage* p : Pages())
        p->Reset();
    StoreAll();
    EXPECT_EQ(config.tab1.RearRec, kNoFeature);
    EXPECT_EQ(config.tab1.RearPower, 0);
    EXPECT_EQ(config.tab1.RearRotate, 1);
    EXPECT_EQ(config.tab1.VideoQuality, 2);
    EXPECT_EQ(config.tab1.NormalRecordTime, 3);
    EXPECT_EQ(config.tab3.RearLED, kNoFeature);
    EXPECT_EQ(config.tab3.PSENSOR, 1);
    EXPECT_STREQ(config.network.sta2_ssid, kOneHotspot);
    EXPECT_STREQ(config.network.sta2_pw, "left-over");
    // The first hotspot is still shown, so Reset does empty that one.
    EXPECT_STREQ(config.network.sta_ssid, "");
}

TEST_F(PagesTest, ResetPasswordComesFromSetupIni) {
    QFile setup(App().settingsPath);
    ASSERT_TRUE(setup.open(QIODevice::WriteOnly));
    setup.write("[camera]\ndefault_ap_password=factory-9\n");
    // Closing flushes the buffered text to disk. Before that, Reset could find the file still
    // empty.
    setup.close();
    config = SaneRecord();
    Load();
    wifi->Reset();
    // Read from the edit without a store: the new password stands in the widget as soon as Reset
    // returns.
    EXPECT_EQ(Get<CVekEdit>(wifi, CSetWifiDlg::kIdPassword)->text(), "factory-9");
}

// --- the security LED colours
// -----------------------------------------------------------------------

struct ColorCase {
    const char* name;
    // The value 7 stands for off. Any other value counts as on, and 200 is no exception.
    uint8_t stored;
    // Empty for a box that is left alone.
    std::vector<bool> ticks;  // the box set to each in turn
    uint8_t expect;
};

void PrintTo(const ColorCase& c, std::ostream* os) {
    *os << c.name;
}

class ColorRule : public PagesTest, public ::testing::WithParamInterface<ColorCase> {};

// A tick box can say only on or off, while the record holds a colour, so the page has to remember
// the colour it loaded. With 3 stored, unticking gives 7 and ticking again gives 3 back, not 0.
// With 7 stored there is no earlier colour to return to, and a tick gives 0.
TEST_P(ColorRule, TickAgainstStoredColour) {
    const ColorCase& c = GetParam();
    config = SaneRecord();
    config.tab3.NORMALCOLOR = c.stored;
    config.tab3.PARKINGCOLOR = c.stored;
    Load();
    for (int id : {CSetEtcDlg::kIdNormalColor, CSetEtcDlg::kIdParkingColor}) {
        auto* box = Get<QCheckBox>(etc, id);
        EXPECT_EQ(box->isChecked(), c.stored != 7) << id;
        for (bool tick : c.ticks)
            box->setChecked(tick);
    }
    // Asked before Store, after which page and record would agree anyway. What counts is the value
    // that would be written, not whether the box was touched: off and on again is no change.
    EXPECT_EQ(etc->IsUnchanged(), c.expect == c.stored);
    etc->Store();
    EXPECT_EQ(config.tab3.NORMALCOLOR, c.expect);
    EXPECT_EQ(config.tab3.PARKINGCOLOR, c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ColorRule,
    ::testing::Values(ColorCase{"colour_3_kept", 3, {}, 3},
                      ColorCase{"colour_3_unticked_and_ticked_again_kept", 3, {false, true}, 3},
                      ColorCase{"colour_3_unticked_is_7", 3, {false}, 7},
                      ColorCase{"off_ticked_is_0", 7, {true}, 0}, ColorCase{"off_kept", 7, {}, 7},
                      ColorCase{"colour_0_unticked_is_7", 0, {false}, 7},
                      ColorCase{"colour_200_is_on_and_kept", 200, {}, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// --- values out of range
// ----------------------------------------------------------------------------

TEST_F(PagesTest, OutOfRangeValuesAreBroughtIntoRangeInTheRecordAtLoad) {
    // The hook is needed for ImageSetting, whose upper limit comes from the resolution list. Four
    // rows turn 9 into 3.
    Hook("T42R", 1.003);
    config = SaneRecord();
    config.tab1.TimeZone = 500;
    config.tab1.ImageSetting = 9;
    config.tab1.Brightness = 7;
    // The one value here that is too low. Segment times start at 1, so 0 is raised where the
    // others are lowered.
    config.tab1.NormalRecordTime = 0;
    config.tab1.DateDisplay = 2;
    config.tab2.NORMALSENSOR2 = 180;
    config.tab2.kmLimit = 400;
    config.tab2.SpeedAlert = 5;
    config.tab3.VOLUME = 101;
    Load();
    EXPECT_EQ(config.tab1.TimeZone, 398);
    EXPECT_EQ(config.tab1.ImageSetting, 3);
    EXPECT_EQ(config.tab1.Brightness, 4);
    EXPECT_EQ(config.tab1.NormalRecordTime, 1);
    EXPECT_EQ(config.tab1.DateDisplay, 1);
    EXPECT_EQ(config.tab2.NORMALSENSOR2, 100);
    EXPECT_EQ(config.tab2.kmLimit, 299);
    EXPECT_EQ(config.tab2.SpeedAlert, 2);
    EXPECT_EQ(config.tab3.VOLUME, 100);
    // Untouched pages agree with the record as it now stands, and a store writes that.
    EXPECT_TRUE(AllUnchanged());
    // Taken after loading, so the comparison is with the corrected values and not with the ones
    // put in above.
    const CameraConfig fitted = config;
    StoreAll();
    EXPECT_TRUE(SameBytes(config, fitted));
    const QByteArray trace = TraceText();
    EXPECT_TRUE(trace.contains("[CSetBasicDlg::Load(")) << trace.constData();
    // The trace line names the field, the value found, the permitted range and the value used
    // instead, so a correction made in the record can be traced back.
    EXPECT_TRUE(trace.contains("TimeZone 500 out of range 0..398, 398 used")) << trace.constData();
    EXPECT_TRUE(trace.contains("kmLimit 400 out of range 0..299, 299 used")) << trace.constData();
}

// With an empty list there is no range to fit the value into and no row to select. The page
// therefore has to carry the stored 9 through Load, Reset and Store, where writing the combo's own
// index would replace it.
TEST_F(PagesTest, WithoutAResolutionListImageSettingIsKept) {
    config = SaneRecord();
    config.tab1.ImageSetting = 9;
    Load();  // no version file: no model hook, no list
    EXPECT_TRUE(basic->IsUnchanged());
    basic->Reset();
    basic->Store();
    EXPECT_EQ(config.tab1.ImageSetting, 9);
}

// The model may become known only after the record was loaded. Until then 6 is kept, as no list
// exists to judge it by. Once the hook fills the four rows, 3 is the last index, and both the
// record and the combo move there without a second Load.
TEST_F(PagesTest, ALateModelHookFitsTheLoadedValues) {
    config = SaneRecord();
    config.tab1.ImageSetting = 6;
    Load();
    EXPECT_EQ(config.tab1.ImageSetting, 6);
    Hook("T42R1", 1.003);
    EXPECT_EQ(config.tab1.ImageSetting, 3);
    EXPECT_EQ(Get<QComboBox>(basic, CSetBasicDlg::kIdResolution)->currentIndex(), 3);
    EXPECT_TRUE(AllUnchanged());
}

// Ten characters of three bytes and two of one byte make 32, which is exactly the byte limit of
// the SSID edits. A limit that counted one byte too many, or a cut inside a character, would
// change the record.
TEST_F(PagesTest, TextFieldsOfFullLengthSurviveTheRoundTrip) {
    config = SaneRecord();
    // 32 bytes of UTF-8 in 12 characters: ten of three bytes, then "xx".
    Put(config.network.ap_ssid,
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x90\x8D"
        "\xE5\x89\x8D\xE3\x81\xA7\xE3\x81\x99\xE3\x81\xADxx");
    // Twenty characters of one byte each, which the user string's edit has to take without cutting
    // any off.
    Put(config.tab3.userString, "ABCDEFGHIJ0123456789");
    Load();
    const CameraConfig loaded = config;
    EXPECT_TRUE(AllUnchanged());
    StoreAll();
    EXPECT_TRUE(SameBytes(config, loaded));
}

// --- the speed limits
// ---------------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    // The radio button that has to be ticked before this limit can be edited.
    int radio;
    // The spin box to type into. It also decides which record field is checked at the end.
    int edit;
    const char* typed;
    int expect;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class SpeedLimits : public PagesTest, public ::testing::WithParamInterface<LimitCase> {};

// The limit has to hold while typing, without waiting for Enter or for the focus to leave. For
// "350" the box passes through 3 and 35, and the last digit brings it to 299.
TEST_P(SpeedLimits, ClampedAsTyped) {
    const LimitCase& c = GetParam();
    config = SaneRecord();
    Load();
    Get<QRadioButton>(sense, c.radio)->setChecked(true);
    auto* spin = Get<QSpinBox>(sense, c.edit);
    // A disabled spin box takes no keys, so going on would only produce misleading failures about
    // the value.
    ASSERT_TRUE(spin->isEnabled());
    // The typed digits must replace the present number; without the selection they would be added
    // to it.
    spin->selectAll();
    QTest::keyClicks(spin, QString::fromLatin1(c.typed));
    EXPECT_EQ(spin->value(), c.expect);
    // The text is checked as well as the value, so the user must see the corrected number too and
    // not only what was typed.
    EXPECT_EQ(spin->text(), QString::number(c.expect));
    sense->Store();
    EXPECT_EQ(c.edit == CSetSenseDlg::kIdKmLimit ? config.tab2.kmLimit : config.tab2.mileLimit,
              c.expect);
}

// The highest values are 299 km/h and 199 mph, so 300 and 200 are the first ones to be corrected.
// In "1a2" the letter is dropped and the digits around it join to 12.
INSTANTIATE_TEST_SUITE_P(
    Limits, SpeedLimits,
    ::testing::Values(
        LimitCase{"km_350_is_299", CSetSenseDlg::kIdKmh, CSetSenseDlg::kIdKmLimit, "350", 299},
        LimitCase{"km_300_is_299", CSetSenseDlg::kIdKmh, CSetSenseDlg::kIdKmLimit, "300", 299},
        LimitCase{"km_299_stays", CSetSenseDlg::kIdKmh, CSetSenseDlg::kIdKmLimit, "299", 299},
        LimitCase{"km_letters_refused", CSetSenseDlg::kIdKmh, CSetSenseDlg::kIdKmLimit, "1a2", 12},
        LimitCase{"mile_200_is_199", CSetSenseDlg::kIdMph, CSetSenseDlg::kIdMileLimit, "200", 199},
        LimitCase{"mile_999_is_199", CSetSenseDlg::kIdMph, CSetSenseDlg::kIdMileLimit, "999", 199},
        LimitCase{"mile_65_stays", CSetSenseDlg::kIdMph, CSetSenseDlg::kIdMileLimit, "65", 65}),
    [](const auto& info) { return std::string(info.param.name); });

// Switching must disable the old limit as well as enable the new one, and with the alert off
// neither may be edited. click() goes the way a user does, where the table of limits above sets
// the button directly.
TEST_F(PagesTest, RadioChoiceEnablesItsLimitOnly) {
    config = SaneRecord();
    Load();
    auto* km = Get<QSpinBox>(sense, CSetSenseDlg::kIdKmLimit);
    auto* mile = Get<QSpinBox>(sense, CSetSenseDlg::kIdMileLimit);
    EXPECT_TRUE(km->isEnabled());  // SpeedAlert 0
    EXPECT_FALSE(mile->isEnabled());
    Get<QRadioButton>(sense, CSetSenseDlg::kIdMph)->click();
    EXPECT_FALSE(km->isEnabled());
    EXPECT_TRUE(mile->isEnabled());
    Get<QRadioButton>(sense, CSetSenseDlg::kIdAlertOff)->click();
    EXPECT_FALSE(km->isEnabled());
    EXPECT_FALSE(mile->isEnabled());
}

TEST_F(PagesTest, SliderLabelsFollowTheirSliders) {
    config = SaneRecord();
    Load();
    EXPECT_EQ(Get<QLabel>(basic, CSetBasicDlg::kIdBrightnessValue)->text(), "3");  // 2 shown as 3
    Get<QSlider>(basic, CSetBasicDlg::kIdBrightness)->setValue(4);
    EXPECT_EQ(Get<QLabel>(basic, CSetBasicDlg::kIdBrightnessValue)->text(), "5");
    // The seven sensor labels have consecutive ids, and + 6 is the last one, which follows the
    // motion sensor. Unlike brightness, sensor values are shown as they are, without adding one.
    EXPECT_EQ(Get<QLabel>(sense, CSetSenseDlg::kIdNormalValue1 + 6)->text(), "40");
    Get<QSlider>(sense, CSetSenseDlg::kIdMotionSensor)->setValue(70);
    EXPECT_EQ(Get<QLabel>(sense, CSetSenseDlg::kIdNormalValue1 + 6)->text(), "70");
    Get<QSlider>(etc, CSetEtcDlg::kIdVolume)->setValue(15);
    EXPECT_EQ(Get<QLabel>(etc, CSetEtcDlg::kIdVolumeValue)->text(), "15");
}

}  // namespace
