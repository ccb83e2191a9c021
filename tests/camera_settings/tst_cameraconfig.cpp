/*
 * Tests the path of a camera's settings file from download to upload: StoreConfigFile cuts and
 * stores the reply, LoadIni fills a CameraConfig from it, and SaveIni writes the record back and
 * returns the upload text. The tables here pair an input text with the exact bytes expected after
 * that round trip, so an unrelated byte that changes fails a test. Fixtures hold password markers
 * instead of stored passwords, and the helpers turn these into enciphered digits before use.
 * Store, load and save have to run in that order, and the paths in App() have to be set before a
 * CameraConfigFile is made. Firmware version parsing and the model label are tested at the end on
 * plain values.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera_settings/config/CameraConfigFile.h"
#include "camera_settings/config/VersionInfo.h"
#include "crypto/CredentialCipher.h"
#include "settings/Settings.h"

namespace {

// A fixture that cannot be opened is recorded as a failure, yet the test runs on with an empty
// array. ADD_FAILURE is used because the fatal ASSERT macros cannot be used in a function that
// returns a value.
QByteArray ReadFixture(const char* name) {
    QFile file(QStringLiteral(TAMSORIN_SOURCE_DIR "/tests/camera_settings/fixtures/") +
               QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return file.readAll();
}

// Pads the password with zero bytes to the fixed field size and cuts it there if it is longer. A
// password that fills the field has no zero byte after it, so the field must not be treated as a C
// string.
std::string Enciphered(const std::string& password) {
    uint8_t field[kCredentialFieldBytes] = {};
    std::memcpy(field, password.data(), std::min(password.size(), kCredentialFieldBytes));
    std::string text;
    EXPECT_EQ(EncipherCredential(field, text, DefaultCameraKeys()), 0);
    return text;
}

// "{enc:pw}" / "{enclower:pw}" in a fixture stand for the stored form of a password.
QByteArray WithPasswords(QByteArray text) {
    // The password group runs up to the next closing brace, so a fixture password cannot contain
    // one. An empty password would still match.
    static const QRegularExpression marker(QStringLiteral("\\{(enc|enclower):([^}]*)\\}"));
    // Latin-1 maps each byte to one character and back, so bytes above 127, such as the C3 A9 in
    // the sta_ssid value, come through the string unchanged. Decoding as UTF-8 here and writing
    // Latin-1 at the end would alter them.
    QString s = QString::fromLatin1(text);
    // The search starts again from the beginning after each replacement, because the text has
    // changed its length. The loop ends because the inserted digits contain no braces, so each
    // pass leaves one marker fewer.
    for (;;) {
        const QRegularExpressionMatch m = marker.match(s);
        if (!m.hasMatch())
            break;
        QString digits = QString::fromStdString(Enciphered(m.captured(2).toLatin1().toStdString()));
        if (m.captured(1) == QLatin1String("enclower"))
            digits = digits.toLower();
        // Replacing by position changes just this match, so the same marker elsewhere in the text
        // is handled in a pass of its own.
        s.replace(m.capturedStart(), m.capturedLength(), digits);
    }
    return s.toLatin1();
}

// Expects text with bare LF line ends: text that already has CRLF would come out with two carriage
// returns per line. A lone carriage return inside a value is left as it is.
QByteArray WithCrLf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

// The upload text back to the file's bytes; fails unless exactly one zero byte follows them.
QByteArray DecodeUpload(const QByteArray& upload) {
    // The Base64 signs +, / and = must arrive percent-encoded, so letters, digits and % are all
    // that may appear. The cast matters because isalnum is undefined for negative char values.
    for (const char ch : upload)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '%')
            << upload.constData();
    const QByteArray base64 = QByteArray::fromPercentEncoding(upload);
    const auto decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(decoded) << "not Base64: " << base64.constData();
    QByteArray bytes = *decoded;
    EXPECT_TRUE(bytes.endsWith('\0')) << "no zero byte after the file";
    // Takes off a single byte. If the upload carried two zero bytes, the second would stay in the
    // result and the caller's comparison would fail.
    bytes.chop(1);
    return bytes;
}

// N is deduced from the array, so the text is cut to the field it goes into. strncpy writes at
// most N - 1 bytes over the cleared field, which leaves the last byte zero and the string
// terminated even when the text is too long.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// Each test gets its own data folder (working copy, trace.txt, no setup.ini: default keys).
class CameraConfigTest : public ::testing::Test {
protected:
    // Runs before the test body, where the CameraConfigFile objects are made, so they pick up the
    // paths of this test's folder. The ASSERT keeps the body from running without a usable folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        App().dataFolder = dir.path();
        App().tracePath = dir.filePath(QStringLiteral("trace.txt"));
        App().settingsPath = dir.filePath(QStringLiteral("setup.ini"));
    }
    // Gives an empty array when no trace was written, so a check for a message then fails in the
    // ordinary way.
    QByteArray TraceText() const {
        QFile file(App().tracePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Made anew for each test and deleted from disk with the fixture object, so no working copy or
    // trace passes from one test to the next.
    QTemporaryDir dir;
};

using Lines = std::vector<std::pair<const char*, const char*>>;

// Applies the edits in order, each to all places where its text occurs. A text that is not found
// is a failure, since the case would otherwise run on an unedited fixture and could pass without
// testing anything. An empty second string removes the line.
QByteArray Replaced(QByteArray text, const Lines& edits) {
    for (const auto& [from, to] : edits) {
        EXPECT_TRUE(text.contains(from)) << "fixture lacks " << from;
        text.replace(from, to);
    }
    return text;
}

// The defaults describe a save that changes nothing, so a case names just what differs. Designated
// initializers must follow the order of the fields here. When expected is set, outputEdits is not
// used.
struct SaveCase {
    const char* name;
    const char* fixture = "full.ini";
    Lines inputEdits{};  // the camera's file: the fixture with these lines replaced
    // Does nothing by default, so the test can call it without asking whether the case has one.
    // Calling an empty std::function would throw.
    std::function<void(CameraConfig&)> edit = [](CameraConfig&) {};
    std::string model = "T42R";
    double version = 1.003;
    Lines outputEdits{};             // the upload: the input with these lines replaced
    const char* expected = nullptr;  // or a fixture of its own
    // Sees the record as loaded, before edit has run.
    std::function<void(const CameraConfig&)> check = [](const CameraConfig&) {};
};

// The table is a local static, built on first use, because the test registration below asks for
// its size during static initialization. A case without outputEdits or expected demands that the
// upload equal the input from [Tab1] on. The PSENSOR cases pin down when that key is written: for
// T42R and T42R1ZC at 1.003 or later. With 1.002, another model or no version, the camera's own
// line has to survive the edit.
const std::vector<SaveCase>& SaveCases() {
    static const std::vector<SaveCase> cases = {
        {.name = "unchanged_record_keeps_every_byte"},
        {.name = "edits_replace_only_their_values",
         .edit =
             [](CameraConfig& c) {
                 // 381 does not fit in one byte: a field or write that narrow would give 381 - 256
                 // = 125.
                 c.tab1.TimeZone = 381;
                 c.tab1.Brightness = 0;
                 c.tab3.VOLUME = 100;
                 // An emptied text keeps its key, with nothing after the equals sign.
                 Put(c.tab3.userString, "");
                 // The camera's line has blanks around the equals sign and quotes around the
                 // value. The blanks stay and the quotes go, as the matching output edit shows.
                 Put(c.network.ap_ssid, "New AP");
                 // An empty password goes out as an empty value, not as the enciphered form of an
                 // empty field.
                 Put(c.network.ap_pw, "");
                 Put(c.network.sta_pw, "pw2");
             },
         .outputEdits = {{"TimeZone=256\n", "TimeZone=381\n"},
                         {"Brightness = 3\n", "Brightness = 0\n"},
                         {"VOLUME=80\n", "VOLUME=100\n"},
                         {"userString=MY_CAR-01\n", "userString=\n"},
                         {"ap_ssid = \"Cam AP\"\n", "ap_ssid = New AP\n"},
                         {"ap_pw={enc:cam-secret}\n", "ap_pw=\n"},
                         {"sta_pw={enc:home-pass}\n", "sta_pw={enc:pw2}\n"}}},
        {.name = "key_names_compare_without_case",
         .inputEdits = {{"TimeZone=256\n", "timezone=256\n"}},
         .edit = [](CameraConfig& c) { c.tab1.TimeZone = 7; },
         .outputEdits = {{"timezone=256\n", "timezone=7\n"}},
         .check = [](const CameraConfig& c) { EXPECT_EQ(c.tab1.TimeZone, 256); }},
        {.name = "text_before_tab1_dropped_missing_keys_and_sections_appended",
         .fixture = "sparse.ini",
         .expected = "sparse.expected.ini",
         .check =
             [](const CameraConfig& c) {
                 EXPECT_EQ(c.tab1.TimeZone, 12) << "the [Tab0] before [Tab1] is not read";
                 EXPECT_EQ(c.tab1.RearRec, kNoFeature);
                 EXPECT_EQ(c.tab3.RearLED, kNoFeature);
                 // A file without sta2_ssid reads as the marker value for a camera with one
                 // hotspot, which is how the save later knows to leave the second and third alone.
                 EXPECT_STREQ(c.network.sta2_ssid, kOneHotspot);
             }},
        {.name = "one_hotspot_leaves_second_and_third_alone",
         .inputEdits = {{"sta2_ssid=Phone\n", ""}, {"sta2_pw={enc:phone-pass}\n", "sta2_pw=zz\n"}},
         .edit =
             [](CameraConfig& c) {
                 // None of these three values may reach the upload, since the camera's file has no
                 // sta2_ssid. The unreadable sta2_pw=zz has to come back as it was.
                 Put(c.network.sta2_pw, "typed");
                 Put(c.network.sta3_ssid, "New");
                 Put(c.network.sta3_pw, "typed");
             },
         .check =
             [](const CameraConfig& c) {
                 EXPECT_STREQ(c.network.sta2_ssid, kOneHotspot);
                 EXPECT_STREQ(c.network.sta2_pw, "");
                 // The fixture does name a third hotspot, Office, but it is not read when the
                 // second is absent.
                 EXPECT_STREQ(c.network.sta3_ssid, "");
                 EXPECT_STREQ(c.network.sta3_pw, "");
             }},
        {.name = "no_rear_camera_leaves_rear_lines_as_they_were",
         .inputEdits = {{"RearRec=1\n", ""}, {"RearLED=0\n", ""}},
         .edit =
             [](CameraConfig& c) {
                 // Without RearRec the other rear settings are neither read nor written. The
                 // record says 0 and 1 here, while the upload must still carry the camera's own
                 // lines.
                 c.tab1.RearPower = 0;
                 c.tab1.RearRotate = 1;
             },
         .check =
             [](const CameraConfig& c) {
                 EXPECT_EQ(c.tab1.RearRec, kNoFeature);
                 EXPECT_EQ(c.tab1.RearPower, 0) << "not read without a rear camera";
                 EXPECT_EQ(c.tab1.RearRotate, 0);
                 EXPECT_EQ(c.tab3.RearLED, kNoFeature);
             }},
        {.name = "psensor_written_for_t42r_at_1_003",
         .edit = [](CameraConfig& c) { c.tab3.PSENSOR = 0; },
         .outputEdits = {{"PSENSOR=1\n", "PSENSOR=0\n"}},
         .check = [](const CameraConfig& c) { EXPECT_EQ(c.tab3.PSENSOR, 1); }},
        {.name = "psensor_written_for_t42r1zc_later_firmware",
         .edit = [](CameraConfig& c) { c.tab3.PSENSOR = 0; },
         .model = "T42R1ZC",
         .version = 1.1,
         .outputEdits = {{"PSENSOR=1\n", "PSENSOR=0\n"}}},
        {.name = "psensor_kept_for_t42r_before_1_003",
         .edit = [](CameraConfig& c) { c.tab3.PSENSOR = 0; },
         .version = 1.002,
         .check = [](const CameraConfig& c) { EXPECT_EQ(c.tab3.PSENSOR, 1); }},
        {.name = "psensor_kept_for_other_models",
         .edit = [](CameraConfig& c) { c.tab3.PSENSOR = 0; },
         .model = "T42HX",
         .version = 3.0},
        {.name = "psensor_kept_without_version_file",
         .edit = [](CameraConfig& c) { c.tab3.PSENSOR = 0; },
         .model = "",
         .version = 0.0},
        {.name = "psensor_added_after_last_tab3_key",
         .inputEdits = {{"PSENSOR=1\n", ""}},
         .outputEdits = {{"userString=MY_CAR-01\n", "userString=MY_CAR-01\nPSENSOR=0\n"}}},
        {.name = "undecipherable_passwords_kept_when_unchanged",
         .inputEdits =
             {{"ap_pw={enc:cam-secret}\n", "ap_pw=not-a-cipher\n"},
              {"sta_pw={enc:home-pass}\n",
               "sta_pw=0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDE\n"},
              {"sta2_pw={enc:phone-pass}\n",
               "sta2_pw=0123456789ABCDEF0123456789ABCDEF 123456789ABCDEF0123456789ABCDEF\n"}},
         .check =
             [](const CameraConfig& c) {
                 // The three stored values fail in different ways: text that is not hex, 63
                 // digits, and 64 characters with a blank among them. Each reads as empty, yet an
                 // untouched empty password must not wipe the camera's stored text on save.
                 EXPECT_STREQ(c.network.ap_pw, "");
                 EXPECT_STREQ(c.network.sta_pw, "");
                 EXPECT_STREQ(c.network.sta2_pw, "");
             }},
        {.name = "undecipherable_password_replaced_when_typed",
         .inputEdits = {{"ap_pw={enc:cam-secret}\n", "ap_pw=not-a-cipher\n"}},
         .edit = [](CameraConfig& c) { Put(c.network.ap_pw, "typed"); },
         .outputEdits = {{"ap_pw=not-a-cipher\n", "ap_pw={enc:typed}\n"}}},
        {.name = "lower_case_digits_read_and_written_upper_case",
         .inputEdits = {{"ap_pw={enc:cam-secret}\n", "ap_pw={enclower:cam-secret}\n"}},
         .outputEdits = {{"ap_pw={enclower:cam-secret}\n", "ap_pw={enc:cam-secret}\n"}},
         .check = [](const CameraConfig& c) { EXPECT_STREQ(c.network.ap_pw, "cam-secret"); }},
        {.name = "full_length_password_fills_the_field",
         .edit = [](CameraConfig& c) { Put(c.network.sta_pw, "0123456789abcdef0123456789abcdef"); },
         .outputEdits = {{"sta_pw={enc:home-pass}\n",
                          "sta_pw={enc:0123456789abcdef0123456789abcdef}\n"}}},
        {.name = "carriage_return_inside_an_unchanged_value_kept",
         .inputEdits = {{"userString=MY_CAR-01\n", "userString=MY\rCAR\n"}},
         .check = [](const CameraConfig& c) { EXPECT_STREQ(c.tab3.userString, "MY\rCAR"); }},
    };
    return cases;
}

// The parameter is an index into SaveCases() and a flag for CRLF line ends, so each case runs once
// with each line end.
class SaveTable : public CameraConfigTest,
                  public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(SaveTable, UploadIsTheCameraFileWithTheRecordWritten) {
    const SaveCase& c = SaveCases()[std::get<0>(GetParam())];
    const bool crlf = std::get<1>(GetParam());
    // The edits are written with password markers and LF, so they have to be applied first. After
    // WithCrLf, "TimeZone=256\n" would no longer be found, because a carriage return stands before
    // the line feed.
    QByteArray input = Replaced(ReadFixture(c.fixture), c.inputEdits);
    // Without a fixture of its own, the expected upload starts at [Tab1], since text before that
    // section is dropped when the reply is stored.
    QByteArray expected = c.expected
                              ? ReadFixture(c.expected)
                              : Replaced(input.sliced(input.indexOf("[Tab1]")), c.outputEdits);
    // Both sides are enciphered separately, so the comparison relies on one password giving the
    // same digits each time.
    input = WithPasswords(input);
    expected = WithPasswords(expected);
    if (crlf) {
        input = WithCrLf(input);
        expected = WithCrLf(expected);
    }

    CameraConfigFile file;
    ASSERT_EQ(file.StoreConfigFile(input), 1);
    CameraConfig config{};
    ASSERT_EQ(file.LoadIni(config), 1);
    // The check must come before the edit, as it tests what was read and not what the case then
    // puts in the record.
    c.check(config);
    c.edit(config);
    const QByteArray upload = file.SaveIni(config, c.model, c.version);
    ASSERT_FALSE(upload.isEmpty()) << TraceText().constData();
    // Compares whole files, so a lost blank, a changed line end or a moved key shows up as well as
    // a wrong value.
    EXPECT_EQ(DecodeUpload(upload), expected);
    EXPECT_FALSE(QFile::exists(file.WorkingCopy())) << "the working copy goes with the upload";
}

// Combine makes two tests of each case. The end of Range is excluded, so the last index is size()
// - 1.
INSTANTIATE_TEST_SUITE_P(Cases, SaveTable,
                         ::testing::Combine(::testing::Range<size_t>(0, SaveCases().size()),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             // The line end is part of the name because gtest needs each test of
                             // the suite to have its own. Letters, digits and underscores are the
                             // characters it accepts, so case names have to keep to them.
                             return std::string(SaveCases()[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_crlf" : "_lf");
                         });

TEST_F(CameraConfigTest, LoadIniReadsEveryField) {
    CameraConfigFile file;
    ASSERT_EQ(file.StoreConfigFile(WithCrLf(WithPasswords(ReadFixture("full.ini")))), 1);
    CameraConfig c;
    // A field that LoadIni skipped would hold bytes of 0xAB, which is 171 in a one-byte field and
    // matches no value below. A zeroed record would hide a skipped field whose expected value is
    // 0.
    std::memset(static_cast<void*>(&c), 0xAB, sizeof c);  // LoadIni fills every field
    ASSERT_EQ(file.LoadIni(c), 1);

    const CameraConfigTab1& t1 = c.tab1;
    // Needs more than one byte: 256 cut to eight bits would read as 0.
    EXPECT_EQ(t1.TimeZone, 256);
    EXPECT_EQ(t1.ImageSetting, 1);
    EXPECT_EQ(t1.VideoQuality, 2);
    EXPECT_EQ(t1.Brightness, 3);
    EXPECT_EQ(t1.NormalRecord, 0);
    EXPECT_EQ(t1.VoiceRecord, 1);
    EXPECT_EQ(t1.DateDisplay, 0);
    EXPECT_EQ(t1.SpeedUnit, 1);
    EXPECT_EQ(t1.NormalRecordTime, 2);
    EXPECT_EQ(t1.EventRecordTime, 3);
    EXPECT_EQ(t1.AutoParking, 1);
    EXPECT_EQ(t1.RearRec, 1);
    EXPECT_EQ(t1.RearPower, 1);
    EXPECT_EQ(t1.RearRotate, 0);

    const CameraConfigTab2& t2 = c.tab2;
    EXPECT_EQ(t2.NORMALSENSOR1, 10);
    EXPECT_EQ(t2.NORMALSENSOR2, 20);
    EXPECT_EQ(t2.NORMALSENSOR3, 30);
    EXPECT_EQ(t2.PARKINGSENSOR1, 40);
    EXPECT_EQ(t2.PARKINGSENSOR2, 50);
    EXPECT_EQ(t2.PARKINGSENSOR3, 60);
    EXPECT_EQ(t2.MOTIONSENSOR, 70);
    EXPECT_EQ(t2.SpeedAlert, 1);
    // Another value above 255, which a one-byte field would turn into 43.
    EXPECT_EQ(t2.kmLimit, 299);
    EXPECT_EQ(t2.mileLimit, 199);

    const CameraConfigTab3& t3 = c.tab3;
    EXPECT_EQ(t3.LED2, 1);
    EXPECT_EQ(t3.NORMALCOLOR, 7);
    EXPECT_EQ(t3.PARKINGCOLOR, 3);
    EXPECT_EQ(t3.RearLED, 0);
    EXPECT_EQ(t3.STARTVOICE, 1);
    EXPECT_EQ(t3.ENDVOICE, 0);
    EXPECT_EQ(t3.NORMALSTARTVOICE, 1);
    EXPECT_EQ(t3.EVENTSTARTVOICE, 0);
    EXPECT_EQ(t3.CHANGERECORDMODEVOICE, 1);
    EXPECT_EQ(t3.SPEEDALERTVOICE, 0);
    EXPECT_EQ(t3.CLOUDVOICE, 1);
    EXPECT_EQ(t3.VOLUME, 80) << "[Gps] VOLUME=3 is another section's";
    EXPECT_EQ(t3.PSENSOR, 1);
    EXPECT_STREQ(t3.userString, "MY_CAR-01");

    const CameraConfigNetwork& n = c.network;
    EXPECT_EQ(n.onstart, 1);
    EXPECT_EQ(n.WifiSleepMode, 1);
    // The line in the file is written with blanks and double quotes, and neither belongs to the
    // value.
    EXPECT_STREQ(n.ap_ssid, "Cam AP");
    EXPECT_STREQ(n.ap_pw, "cam-secret");
    EXPECT_EQ(n.CloudService, 1);
    EXPECT_EQ(n.AlarmManual, 1);
    EXPECT_EQ(n.AlarmParking, 0);
    EXPECT_EQ(n.AlarmParkEvent, 1);
    EXPECT_EQ(n.AlarmEvent, 0);
    EXPECT_EQ(n.AlarmSpeed, 1);
    EXPECT_EQ(n.AlarmParkInOut, 0);
    // The name is kept as raw bytes, with the last letter taking two of them.
    EXPECT_STREQ(n.sta_ssid, "Caf\xc3\xa9");
    EXPECT_STREQ(n.sta_pw, "home-pass");
    EXPECT_STREQ(n.sta2_ssid, "Phone");
    EXPECT_STREQ(n.sta2_pw, "phone-pass");
    EXPECT_STREQ(n.sta3_ssid, "Office");
    EXPECT_STREQ(n.sta3_pw, "");
}

TEST_F(CameraConfigTest, ValuesAreCutToTheirFieldsAndIntegersToTheirWidth) {
    CameraConfigFile file;
    ASSERT_EQ(file.StoreConfigFile("[Tab1]\nTimeZone=65537\nImageSetting=-1\nBrightness=4x\n"
                                   "RearRec=\n[Tab3]\nuserString=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
                                   "[Wifi]\nap_ssid='quoted'\n"),
              1);
    CameraConfig c{};
    ASSERT_EQ(file.LoadIni(c), 1);
    // The field has 16 bits, so 65537 wraps round to 65537 - 65536 = 1.
    EXPECT_EQ(c.tab1.TimeZone, 1);
    // -1 stored in an unsigned byte is 255. No range check turns it away.
    EXPECT_EQ(c.tab1.ImageSetting, 255);
    // Reading stops at the first character that is not a digit, so the 4 of "4x" counts.
    EXPECT_EQ(c.tab1.Brightness, 4);
    EXPECT_EQ(c.tab1.RearRec, kNoFeature) << "an empty value reads as the default";
    // Of the 26 letters 20 are kept, with room left for the terminating zero.
    EXPECT_STREQ(c.tab3.userString, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(c.network.ap_ssid, "quoted");
}

// SaveIni removes the working copy, so a second save without a new download has to build its text
// from what the object still holds in memory.
TEST_F(CameraConfigTest, SecondSaveStillCarriesTheCameraKeys) {
    const QByteArray camera = WithCrLf(WithPasswords(ReadFixture("full.ini")));
    CameraConfigFile file;
    ASSERT_EQ(file.StoreConfigFile(camera), 1);
    CameraConfig config{};
    ASSERT_EQ(file.LoadIni(config), 1);

    config.tab3.VOLUME = 10;
    const QByteArray first = DecodeUpload(file.SaveIni(config, "T42R", 1.003));
    // The second save changes another key, which shows that the first change is carried forward
    // and not undone.
    config.tab2.kmLimit = 120;
    const QByteArray second = DecodeUpload(file.SaveIni(config, "T42R", 1.003));

    // The copy is needed because replace changes the array it is called on. Comparing with the
    // entire camera text works because full.ini has nothing before [Tab1].
    EXPECT_EQ(first, QByteArray(camera).replace("VOLUME=80\r\n", "VOLUME=10\r\n"));
    EXPECT_EQ(second, QByteArray(first).replace("kmLimit=299\r\n", "kmLimit=120\r\n"));
}

TEST_F(CameraConfigTest, UploadCoversOneZeroByteAfterTheFile) {
    // "abc" and a zero byte are 4 bytes: "YWJjAA==", the padding percent-encoded.
    EXPECT_EQ(MakeUploadText("abc"), QByteArray("YWJjAA%3D%3D"));
    EXPECT_EQ(DecodeUpload(MakeUploadText("abc")), QByteArray("abc"));
    // An empty file still yields the zero byte, and one zero byte is "AA==" in Base64.
    EXPECT_EQ(MakeUploadText(""), QByteArray("AA%3D%3D"));
}

// One value put into a loaded record, and whether SaveIni must then refuse the whole save.
struct RefusedCase {
    const char* name;
    std::function<void(CameraConfig&)> edit;
    bool refused;
};

// gtest finds this by argument lookup and prints the case name in messages. Without it the struct
// would be shown as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class LineBreakTable : public CameraConfigTest,
                       public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LineBreakTable, ValueWithLineBreakIsNotSaved) {
    CameraConfigFile file;
    // Removing sta2_ssid makes this a camera with one hotspot, which the case with the unwritten
    // third name depends on. The text still has LF line ends, so the replaced line is found.
    ASSERT_EQ(file.StoreConfigFile(
                  WithPasswords(ReadFixture("full.ini")).replace("sta2_ssid=Phone\n", "")),
              1);
    CameraConfig config{};
    ASSERT_EQ(file.LoadIni(config), 1);
    GetParam().edit(config);
    const QByteArray upload = file.SaveIni(config, "T42R", 1.003);
    // A refusal has to show in three places: an empty upload, a trace message, and a working copy
    // that is still there and unchanged.
    if (GetParam().refused) {
        EXPECT_TRUE(upload.isEmpty());
        EXPECT_TRUE(TraceText().contains("[CSetFwDlg::SaveIni("));
        EXPECT_TRUE(TraceText().contains("holds a line break, not saved"));
        QFile copy(file.WorkingCopy());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The values must be checked before the first write, or the copy would hold part of the
        // new record.
        EXPECT_EQ(copy.readAll(), file.CameraFile()) << "nothing written";
    } else {
        EXPECT_FALSE(upload.isEmpty());
    }
}

// A line break in a value would start a new line in the file: "x\r\nTimeZone=1" would add a key
// and "x\n[Tab1]" a section. A lone carriage return is refused when newly entered, although one
// that came from the camera and was not changed is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakTable,
    ::testing::Values(
        RefusedCase{"ssid_with_crlf",
                    [](CameraConfig& c) { Put(c.network.ap_ssid, "x\r\nTimeZone=1"); }, true},
        RefusedCase{"overlay_text_with_lf",
                    [](CameraConfig& c) { Put(c.tab3.userString, "x\n[Tab1]"); }, true},
        RefusedCase{"ssid_with_lone_cr", [](CameraConfig& c) { Put(c.network.sta_ssid, "a\rb"); },
                    true},
        // Passwords go out as hex digits, and a third hotspot is not written with one hotspot.
        RefusedCase{"password_with_lf", [](CameraConfig& c) { Put(c.network.ap_pw, "a\nb"); },
                    false},
        RefusedCase{"unwritten_third_ssid_with_lf",
                    [](CameraConfig& c) { Put(c.network.sta3_ssid, "a\nb"); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraConfigTest, WorkingCopyLivesBesideTheOtherWrittenFiles) {
    EXPECT_EQ(WorkingCopyPath(), dir.filePath(QStringLiteral("config.ini")));
    CameraConfigFile file;
    EXPECT_EQ(file.WorkingCopy(), WorkingCopyPath());
    // The text before [Tab1] is cut off when the reply is stored, so the copy on disk lacks it
    // before any save.
    ASSERT_EQ(file.StoreConfigFile("junk\r\n[Tab1]\r\nTimeZone=3\r\n"), 1);
    QFile copy(WorkingCopyPath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("[Tab1]\r\nTimeZone=3\r\n"));
}

TEST_F(CameraConfigTest, ReplyWithoutTab1IsNotStored) {
    CameraConfigFile file;
    // A good reply is stored first, so that the refused one has something to clear away.
    ASSERT_EQ(file.StoreConfigFile("[Tab1]\nTimeZone=3\n"), 1);
    // The section name is compared with case, unlike the key names, so [tab1] does not count.
    EXPECT_EQ(file.StoreConfigFile("[tab1]\nTimeZone=3\n"), 0);
    EXPECT_TRUE(TraceText().contains("[CSetFwDlg::StoreConfigFile("));
    EXPECT_FALSE(QFile::exists(file.WorkingCopy())) << "the earlier camera's copy is gone too";
    EXPECT_FALSE(file.HasCameraFile());
    CameraConfig config{};
    EXPECT_EQ(file.LoadIni(config), 0);
    // Still the zero from initialization and not the 3 of either reply.
    EXPECT_EQ(config.tab1.TimeZone, 0);
    EXPECT_TRUE(file.SaveIni(config, "T42R", 1.003).isEmpty());
}

// A plain file stands where the folder of the working copy should be, so opening the copy fails
// whatever rights the user running the test has.
TEST_F(CameraConfigTest, WorkingCopyThatCannotBeWrittenStoresNothing) {
    QFile blocker(dir.filePath(QStringLiteral("plainfile")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CameraConfigFile file(dir.filePath(QStringLiteral("plainfile/config.ini")));
    EXPECT_EQ(file.StoreConfigFile("[Tab1]\nTimeZone=3\n"), 0);
    // The text was valid, but a failed write must not leave the object claiming a camera file.
    EXPECT_FALSE(file.HasCameraFile());
    EXPECT_TRUE(TraceText().contains("for write"));
}

// found says that the [firmware] header was seen. It stays true when the lines after it are absent
// or unreadable, and then version is 0 and model is empty.
struct VersionCase {
    const char* name;
    QByteArray text;
    bool found;
    double version;
    std::string model;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

// Needs no data folder, since the parser works on the bytes it is given.
class VersionTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTable, ReadsFirmwareLines) {
    const VersionCase& c = GetParam();
    const VersionInfo info = ParseVersionInfo(c.text);
    EXPECT_EQ(info.found, c.found);
    EXPECT_DOUBLE_EQ(info.version, c.version);
    EXPECT_EQ(info.model, c.model);
}

// The parser goes by position: the line after the header is the version and the next one the
// model. Swapped lines therefore give neither, while an unreadable version line still lets the
// model be read. The prefix must match with its blanks, so "version=2.1" gives 0. The line with
// 500 added zeros must be consumed whole, or its rest would be taken for the model line.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTable,
    ::testing::Values(
        VersionCase{"crlf", "[firmware]\r\nversion = 1.003\r\nmodel = T42R\r\n", true, 1.003,
                    "T42R"},
        VersionCase{"lf_only", "[firmware]\nversion = 2.004\nmodel = T42HX1ZC\n", true, 2.004,
                    "T42HX1ZC"},
        VersionCase{"no_final_line_end", "[firmware]\nversion = 1.1\nmodel = T42R1", true, 1.1,
                    "T42R1"},
        VersionCase{"ends_after_version", "[firmware]\r\nversion = 1.5", true, 1.5, ""},
        VersionCase{"ends_after_header", "[firmware]", true, 0.0, ""},
        VersionCase{"no_firmware_section", "[hardware]\nversion = 1.0\nmodel = T42R\n", false, 0.0,
                    ""},
        VersionCase{"version_prefix_missing", "[firmware]\nversion=2.1\nmodel = T42HX\n", true, 0.0,
                    "T42HX"},
        VersionCase{"number_then_text", "[firmware]\nversion = 1.010b\nmodel = T42R\n", true, 1.01,
                    "T42R"},
        VersionCase{"not_a_number", "[firmware]\nversion = beta\nmodel = T42R\n", true, 0.0,
                    "T42R"},
        VersionCase{"model_line_second_only", "[firmware]\nmodel = T42R\nversion = 1.003\n", true,
                    0.0, ""},
        VersionCase{"model_cut_to_15", "[firmware]\nversion = 1\nmodel = 0123456789ABCDEFGH\n",
                    true, 1.0, "0123456789ABCDE"},
        VersionCase{"text_before_section", "name=x\r\n[firmware]\r\nversion = 3.2\r\nmodel = M\r\n",
                    true, 3.2, "M"},
        VersionCase{"overlong_version_line",
                    "[firmware]\nversion = 1.5" + QByteArray(500, '0') + "\nmodel = T42R\n", true,
                    1.5, "T42R"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelLabel, ModelThenVersionWithThreeDecimals) {
    EXPECT_EQ(ModelLabel("T42R", 1.003), QStringLiteral("T42R V1.003"));
    // An empty model leaves the separating blank in front.
    EXPECT_EQ(ModelLabel("", 0.0), QStringLiteral(" V0.000"));
}

}  // namespace
