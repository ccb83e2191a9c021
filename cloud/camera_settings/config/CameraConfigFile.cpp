/*
 * Translates between the camera's keyed text and the CameraConfig record. StoreConfigFile keeps
 * the reply both in memory and as a working copy on disk; LoadIni parses the disk copy through
 * Reader, while SaveIni edits the text from memory through Writer. A save runs through the working
 * copy again and ends in MakeUploadText, which yields the form sent back. StoreConfigFile has to
 * succeed before SaveIni will do anything. Reader and Writer must treat absent parts and passwords
 * alike, or a save would alter keys the user never touched.
 */
#include "camera_settings/config/CameraConfigFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "camera_settings/config/ProfileText.h"
#include "camera_settings/config/VersionInfo.h"
#include "crypto/CredentialCipher.h"
#include "settings/Settings.h"

namespace {

// Both directions cut a stored password to this length before deciphering, so loading and saving
// agree on which values are readable.
constexpr int kPasswordTextMax = 64;

// The search for the terminator stops at N, so a full field without one is not overrun. The result
// is a view into the field and is valid only as long as the field is.
template <size_t N>
QByteArrayView FieldText(const char (&field)[N]) {
    return QByteArrayView(field, qsizetype(strnlen(field, N)));
}

template <size_t N>
void SetField(char (&field)[N], QByteArrayView text) {
    // Clearing the whole field removes the tail of a longer earlier text, and copying at most N -
    // 1 bytes keeps the last one zero. userString[21] therefore takes 20 bytes; the cut counts
    // bytes, not characters.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(size_t(text.size()), N - 1));
}

// Reads keys as the profile functions do.
struct Reader {
    // Held by reference, so the parsed text must outlive the Reader.
    const ProfileText& ini;

    // Unsigned decimal with an optional sign, the rest ignored; wraps like the profile
    // functions' 32-bit result, and the caller keeps the field's width. A missing or empty value
    // gives the default.
    uint32_t Int(const char* section, const char* key, uint32_t absent) const {
        const std::optional<QByteArray> v = ini.value(section, key);
        // Only a missing or empty value takes the default. Text without leading digits, such as
        // "abc", gives 0 even where the default is something else.
        if (!v || v->isEmpty()) {
            return absent;
        }
        qsizetype i = 0;
        const bool negative = v->at(0) == '-';
        if (negative || v->at(0) == '+') {
            ++i;
        }
        uint32_t n = 0;
        // Stops at the first character that is not a digit: "+12abc" skips the sign, builds 1,
        // then 12, and returns 12.
        for (; i < v->size() && v->at(i) >= '0' && v->at(i) <= '9'; ++i) {
            n = n * 10 + uint32_t(v->at(i) - '0');
        }
        // Negation wraps in 32 bits, so "-1" becomes 4294967295, which a uint8_t field then keeps
        // as 255.
        return negative ? 0u - n : n;
    }

    // At most maxBytes, cut at a zero byte (the field is a C string).
    QByteArray Text(const char* section, const char* key, const char* absent,
                    qsizetype maxBytes) const {
        const std::optional<QByteArray> v = ini.value(section, key);
        // Unlike Int, an empty value is kept as empty and only a missing key takes the default.
        // That lets an empty sta2_ssid differ from a camera that has no such key.
        if (!v) {
            return QByteArray(absent);
        }
        QByteArrayView text(*v);
        const qsizetype zero = text.indexOf('\0');
        if (zero >= 0) {
            text = text.first(zero);
        }
        return text.first(std::min(text.size(), maxBytes)).toByteArray();
    }

    template <size_t N>
    void TextField(const char* section, const char* key, char (&field)[N],
                   const char* absent = "") const {
        // Limits the value to N - 1 bytes, 32 for the char[33] names, leaving room for the
        // terminator.
        SetField(field, Text(section, key, absent, N - 1));
    }

    // An empty value, or one that doesn't decipher, leaves the zeroed field empty.
    void Password(const char* section, const char* key, char (&field)[33]) const {
        const QByteArray text = Text(section, key, "", kPasswordTextMax);
        uint8_t plain[kCredentialFieldBytes] = {};
        // A result of 0 means success. The bytes pass through a local buffer, so a failed decipher
        // cannot leave a partial password in the field; the caller must supply a field that is
        // already zeroed.
        if (!text.isEmpty() &&
            DecipherCredential(std::string_view(text.data(), size_t(text.size())), plain) == 0) {
            std::memcpy(field, plain, kCredentialFieldBytes);
        }
    }
};

// Writes keys into the text; the first refused value stops the save.
struct Writer {
    ProfileText& ini;
    // Both failure marks stay set once raised and turn later writes into no-ops. The pointer is
    // kept without copying the text, so keys must outlive the Writer, as the string literals in
    // SaveIni do.
    const char* refusedKey = nullptr;
    bool cipherFailed = false;

    bool Ok() const { return refusedKey == nullptr && !cipherFailed; }

    void Set(const char* section, const char* key, QByteArrayView value) {
        if (Ok() && !ini.setValue(section, key, value)) {
            refusedKey = key;
        }
    }
    void Int(const char* section, const char* key, unsigned value) {
        Set(section, key, QByteArray::number(value));
    }
    template <size_t N>
    void Text(const char* section, const char* key, const char (&field)[N]) {
        Set(section, key, FieldText(field));
    }

    // 64 upper-case digits, or an empty value for an empty password. A value the file held that
    // doesn't decipher (so the record shows an empty password) is left as the camera wrote it
    // unless the user typed a password.
    void Password(const char* section, const char* key, const char (&field)[33]) {
        // Stops before any cipher work, so a refused key and a cipher failure are never both
        // recorded and SaveIni can report the one cause.
        if (!Ok()) {
            return;
        }
        uint8_t plain[kCredentialFieldBytes] = {};
        const QByteArrayView text = FieldText(field);
        // An empty field has two meanings: the user has no password, or LoadIni could not decipher
        // the stored one. Trying the old value again tells them apart.
        if (text.isEmpty()) {
            const std::optional<QByteArray> old = ini.value(section, key);
            if (old && !old->isEmpty()) {
                const QByteArrayView digits =
                    QByteArrayView(*old).first(std::min<qsizetype>(old->size(), kPasswordTextMax));
                uint8_t ignored[kCredentialFieldBytes];
                if (DecipherCredential(std::string_view(digits.data(), size_t(digits.size())),
                                       ignored) != 0) {
                    // Returning without Set leaves the camera's own value in the text.
                    return;
                }
            }
            // Reached when the old value is missing, empty or decipherable, so an empty field here
            // really means no password.
            Set(section, key, "");
            return;
        }
        // The buffer starts zeroed, so a password shorter than the block is padded with zeros
        // before enciphering.
        std::memcpy(plain, text.data(), size_t(text.size()));
        std::string enciphered;
        if (EncipherCredential(plain, enciphered) != 0) {
            cipherFailed = true;
            return;
        }
        Set(section, key, QByteArrayView(enciphered.data(), qsizetype(enciphered.size())));
    }
};

// Writes through a temporary file, so a failed write never leaves half a file.
bool WriteWorkingCopy(const QString& path, QByteArrayView bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // A short write cancels the temporary file, which leaves an existing file at path untouched.
    // Callers that must not keep the older one have to remove it themselves.
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

QString WorkingCopyPath() {
    const QString folder = App().dataFolder.isEmpty() ? DefaultDataFolder() : App().dataFolder;
    return folder + QStringLiteral("/config.ini");
}

// Appends the zero byte before encoding so that it becomes part of the payload. For the three
// bytes "a=1" that makes four bytes and the Base64 text "YT0xAA==". Percent-encoding has to come
// last, because Base64 can contain +, / and =, which have their own meaning in a query.
QByteArray MakeUploadText(const QByteArray& fileBytes) {
    QByteArray withZero = fileBytes;
    withZero.append('\0');
    return UrlEncodeA(withZero.toBase64(QByteArray::Base64Encoding));
}

// The path is fixed at construction; a later change of App().dataFolder does not move this
// object's working copy.
CameraConfigFile::CameraConfigFile() : path_(WorkingCopyPath()) {}

CameraConfigFile::CameraConfigFile(QString workingCopyPath) : path_(std::move(workingCopyPath)) {}

int CameraConfigFile::StoreConfigFile(const QByteArray& reply) {
    // The old state goes first, so every failure below leaves no stored file and SaveIni refuses
    // to run.
    hasFile_ = false;
    cameraFile_.clear();
    const qsizetype tab1 = reply.indexOf("[Tab1]");
    if (tab1 < 0) {
        // Nothing to edit; an earlier session's copy must not pass for this camera's.
        QFile::remove(path_);
        Trace("CSetFwDlg::StoreConfigFile", __LINE__, "no [Tab1] in config.ini (%d bytes)\n",
              int(reply.size()));
        return 0;
    }
    const QByteArray bytes = reply.sliced(tab1);
    if (!WriteWorkingCopy(path_, bytes)) {
        // The failed write leaves an earlier copy in place, and LoadIni would read that as this
        // camera's settings.
        QFile::remove(path_);
        Trace("CSetFwDlg::StoreConfigFile", __LINE__, "for write %s, fopen failed\n",
              qUtf8Printable(path_));
        return 0;
    }
    // Set only after the disk write succeeded, so a stored file in memory means that a working
    // copy was written too.
    cameraFile_ = bytes;
    hasFile_ = true;
    return 1;
}

// A missing copy does not end the load: the empty text runs through the same reads, so each key
// takes its own default, including RearRec 255 and sta2_ssid "[null]". Only the result tells the
// caller that the file was not read.
int CameraConfigFile::LoadIni(CameraConfig& config) const {
    config = CameraConfig{};
    QFile file(path_);
    QByteArray bytes;
    int result = 1;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    } else {
        Trace("CSetFwDlg::LoadIni", __LINE__, "for read config.ini, fopen failed\n");
        result = 0;
    }
    const ProfileText ini(bytes);
    const Reader r{ini};

    // Values are narrowed to the field's width without a range check: ImageSetting=300 would be
    // stored as 300 - 256 = 44.
    CameraConfigTab1& t1 = config.tab1;
    t1.TimeZone = uint16_t(r.Int("Tab1", "TimeZone", 0));
    t1.ImageSetting = uint8_t(r.Int("Tab1", "ImageSetting", 0));
    t1.Brightness = uint8_t(r.Int("Tab1", "Brightness", 0));
    t1.NormalRecord = uint8_t(r.Int("Tab1", "NormalRecord", 0));
    t1.VoiceRecord = uint8_t(r.Int("Tab1", "VoiceRecord", 0));
    t1.DateDisplay = uint8_t(r.Int("Tab1", "DateDisplay", 0));
    t1.SpeedUnit = uint8_t(r.Int("Tab1", "SpeedUnit", 0));
    t1.NormalRecordTime = uint8_t(r.Int("Tab1", "NormalRecordTime", 0));
    t1.EventRecordTime = uint8_t(r.Int("Tab1", "EventRecordTime", 0));
    t1.AutoParking = uint8_t(r.Int("Tab1", "AutoParking", 0));
    t1.VideoQuality = uint8_t(r.Int("Tab1", "VideoQuality", 0));
    // The default of all one bits narrows to 255, which is kNoFeature. A file that literally says
    // 255 or -1 reads the same way.
    t1.RearRec = uint8_t(r.Int("Tab1", "RearRec", uint32_t(-1)));
    if (t1.RearRec != kNoFeature) {
        t1.RearRotate = uint8_t(r.Int("Tab1", "RearRotate", 0));
        t1.RearPower = uint8_t(r.Int("Tab1", "RearPower", 0));
    }

    CameraConfigTab2& t2 = config.tab2;
    t2.NORMALSENSOR1 = uint8_t(r.Int("Tab2", "NORMALSENSOR1", 0));
    t2.NORMALSENSOR2 = uint8_t(r.Int("Tab2", "NORMALSENSOR2", 0));
    t2.NORMALSENSOR3 = uint8_t(r.Int("Tab2", "NORMALSENSOR3", 0));
    t2.PARKINGSENSOR1 = uint8_t(r.Int("Tab2", "PARKINGSENSOR1", 0));
    t2.PARKINGSENSOR2 = uint8_t(r.Int("Tab2", "PARKINGSENSOR2", 0));
    t2.PARKINGSENSOR3 = uint8_t(r.Int("Tab2", "PARKINGSENSOR3", 0));
    t2.MOTIONSENSOR = uint8_t(r.Int("Tab2", "MOTIONSENSOR", 0));
    t2.SpeedAlert = uint8_t(r.Int("Tab2", "SpeedAlert", 0));
    t2.kmLimit = uint16_t(r.Int("Tab2", "kmLimit", 0));
    t2.mileLimit = uint16_t(r.Int("Tab2", "mileLimit", 0));

    CameraConfigTab3& t3 = config.tab3;
    t3.LED2 = uint8_t(r.Int("Tab3", "LED2", 0));
    t3.NORMALCOLOR = uint8_t(r.Int("Tab3", "NORMALCOLOR", 0));
    t3.PARKINGCOLOR = uint8_t(r.Int("Tab3", "PARKINGCOLOR", 0));
    t3.STARTVOICE = uint8_t(r.Int("Tab3", "STARTVOICE", 0));
    t3.NORMALSTARTVOICE = uint8_t(r.Int("Tab3", "NORMALSTARTVOICE", 0));
    t3.EVENTSTARTVOICE = uint8_t(r.Int("Tab3", "EVENTSTARTVOICE", 0));
    t3.CHANGERECORDMODEVOICE = uint8_t(r.Int("Tab3", "CHANGERECORDMODEVOICE", 0));
    t3.ENDVOICE = uint8_t(r.Int("Tab3", "ENDVOICE", 0));
    t3.CLOUDVOICE = uint8_t(r.Int("Tab3", "CLOUDVOICE", 0));
    t3.SPEEDALERTVOICE = uint8_t(r.Int("Tab3", "SPEEDALERTVOICE", 0));
    t3.VOLUME = uint8_t(r.Int("Tab3", "VOLUME", 0));
    // The same narrowing to kNoFeature as for RearRec marks a camera without this LED.
    t3.RearLED = uint8_t(r.Int("Tab3", "RearLED", uint32_t(-1)));
    r.TextField("Tab3", "userString", t3.userString);
    // Read whatever the model; only the save looks at the model.
    t3.PSENSOR = uint8_t(r.Int("Tab3", "PSENSOR", 0));

    CameraConfigNetwork& n = config.network;
    n.onstart = uint8_t(r.Int("Wifi", "onstart", 0));
    n.WifiSleepMode = uint8_t(r.Int("Wifi", "WifiSleepMode", 0));
    r.TextField("Wifi", "ap_ssid", n.ap_ssid);
    r.Password("Wifi", "ap_pw", n.ap_pw);

    n.CloudService = uint8_t(r.Int("Cloud", "CloudService", 0));
    r.TextField("Cloud", "sta_ssid", n.sta_ssid);
    r.Password("Cloud", "sta_pw", n.sta_pw);
    // Must be read before the other hotspot keys, because its default marker decides whether they
    // are read at all. With the marker, the second password and the whole third hotspot stay
    // empty.
    r.TextField("Cloud", "sta2_ssid", n.sta2_ssid, kOneHotspot);
    if (std::strcmp(n.sta2_ssid, kOneHotspot) != 0) {
        r.Password("Cloud", "sta2_pw", n.sta2_pw);
        r.TextField("Cloud", "sta3_ssid", n.sta3_ssid);
        r.Password("Cloud", "sta3_pw", n.sta3_pw);
    }
    n.AlarmManual = uint8_t(r.Int("Cloud", "AlarmManual", 0));
    n.AlarmParking = uint8_t(r.Int("Cloud", "AlarmParking", 0));
    n.AlarmParkEvent = uint8_t(r.Int("Cloud", "AlarmParkEvent", 0));
    n.AlarmEvent = uint8_t(r.Int("Cloud", "AlarmEvent", 0));
    n.AlarmSpeed = uint8_t(r.Int("Cloud", "AlarmSpeed", 0));
    n.AlarmParkInOut = uint8_t(r.Int("Cloud", "AlarmParkInOut", 0));
    return result;
}

// Collects all edits in a local text and touches the disk only after the last key is accepted. The
// method is const and leaves cameraFile_ as it was, so a failed save can simply be tried again.
QByteArray CameraConfigFile::SaveIni(const CameraConfig& config, std::string_view model,
                                     double version) const {
    if (!hasFile_) {
        Trace("CSetFwDlg::SaveIni", __LINE__, "no config.ini from the camera\n");
        return {};
    }
    ProfileText ini(cameraFile_);
    Writer w{ini};

    const CameraConfigTab1& t1 = config.tab1;
    w.Int("Tab1", "TimeZone", t1.TimeZone);
    w.Int("Tab1", "ImageSetting", t1.ImageSetting);
    w.Int("Tab1", "Brightness", t1.Brightness);
    w.Int("Tab1", "NormalRecord", t1.NormalRecord);
    w.Int("Tab1", "VoiceRecord", t1.VoiceRecord);
    w.Int("Tab1", "DateDisplay", t1.DateDisplay);
    w.Int("Tab1", "SpeedUnit", t1.SpeedUnit);
    w.Int("Tab1", "NormalRecordTime", t1.NormalRecordTime);
    w.Int("Tab1", "EventRecordTime", t1.EventRecordTime);
    w.Int("Tab1", "AutoParking", t1.AutoParking);
    w.Int("Tab1", "VideoQuality", t1.VideoQuality);
    // Mirrors the condition in LoadIni. Without it a camera with no rear unit would receive
    // RearRec=255 and two more keys it never sent.
    if (t1.RearRec != kNoFeature) {
        w.Int("Tab1", "RearRec", t1.RearRec);
        w.Int("Tab1", "RearRotate", t1.RearRotate);
        w.Int("Tab1", "RearPower", t1.RearPower);
    }

    const CameraConfigTab2& t2 = config.tab2;
    w.Int("Tab2", "NORMALSENSOR1", t2.NORMALSENSOR1);
    w.Int("Tab2", "NORMALSENSOR2", t2.NORMALSENSOR2);
    w.Int("Tab2", "NORMALSENSOR3", t2.NORMALSENSOR3);
    w.Int("Tab2", "PARKINGSENSOR1", t2.PARKINGSENSOR1);
    w.Int("Tab2", "PARKINGSENSOR2", t2.PARKINGSENSOR2);
    w.Int("Tab2", "PARKINGSENSOR3", t2.PARKINGSENSOR3);
    w.Int("Tab2", "MOTIONSENSOR", t2.MOTIONSENSOR);
    w.Int("Tab2", "SpeedAlert", t2.SpeedAlert);
    w.Int("Tab2", "kmLimit", t2.kmLimit);
    w.Int("Tab2", "mileLimit", t2.mileLimit);

    const CameraConfigTab3& t3 = config.tab3;
    w.Int("Tab3", "LED2", t3.LED2);
    w.Int("Tab3", "NORMALCOLOR", t3.NORMALCOLOR);
    w.Int("Tab3", "PARKINGCOLOR", t3.PARKINGCOLOR);
    w.Int("Tab3", "STARTVOICE", t3.STARTVOICE);
    w.Int("Tab3", "NORMALSTARTVOICE", t3.NORMALSTARTVOICE);
    w.Int("Tab3", "EVENTSTARTVOICE", t3.EVENTSTARTVOICE);
    w.Int("Tab3", "CHANGERECORDMODEVOICE", t3.CHANGERECORDMODEVOICE);
    w.Int("Tab3", "ENDVOICE", t3.ENDVOICE);
    w.Int("Tab3", "CLOUDVOICE", t3.CLOUDVOICE);
    w.Int("Tab3", "SPEEDALERTVOICE", t3.SPEEDALERTVOICE);
    w.Int("Tab3", "VOLUME", t3.VOLUME);
    w.Text("Tab3", "userString", t3.userString);
    // As with RearRec, the marker 255 stands for an absent key and must not be written out as a
    // value.
    if (t3.RearLED != kNoFeature) {
        w.Int("Tab3", "RearLED", t3.RearLED);
    }
    // LoadIni fills PSENSOR for every model, so this test alone keeps the key untouched on cameras
    // without the sensor.
    if (HasProximitySensor(model, version)) {
        w.Int("Tab3", "PSENSOR", t3.PSENSOR);
    }

    const CameraConfigNetwork& n = config.network;
    w.Int("Wifi", "onstart", n.onstart);
    w.Int("Wifi", "WifiSleepMode", n.WifiSleepMode);
    w.Text("Wifi", "ap_ssid", n.ap_ssid);
    w.Password("Wifi", "ap_pw", n.ap_pw);

    w.Int("Cloud", "CloudService", n.CloudService);
    w.Text("Cloud", "sta_ssid", n.sta_ssid);
    w.Password("Cloud", "sta_pw", n.sta_pw);
    // The marker is internal to the record; writing it would give the camera a hotspot named
    // "[null]".
    if (std::strcmp(n.sta2_ssid, kOneHotspot) != 0) {
        w.Text("Cloud", "sta2_ssid", n.sta2_ssid);
        w.Password("Cloud", "sta2_pw", n.sta2_pw);
        w.Text("Cloud", "sta3_ssid", n.sta3_ssid);
        w.Password("Cloud", "sta3_pw", n.sta3_pw);
    }
    w.Int("Cloud", "AlarmManual", n.AlarmManual);
    w.Int("Cloud", "AlarmParking", n.AlarmParking);
    w.Int("Cloud", "AlarmParkEvent", n.AlarmParkEvent);
    w.Int("Cloud", "AlarmEvent", n.AlarmEvent);
    w.Int("Cloud", "AlarmSpeed", n.AlarmSpeed);
    w.Int("Cloud", "AlarmParkInOut", n.AlarmParkInOut);

    // Tested before Ok(), which is false for both kinds of failure. After a cipher failure
    // refusedKey is null and could not be printed by the trace below.
    if (w.cipherFailed) {
        Trace("CSetFwDlg::SaveIni", __LINE__, "password cipher failed, not saved\n");
        return {};
    }
    if (!w.Ok()) {
        // A line break would add lines of its own to the camera's file.
        Trace("CSetFwDlg::SaveIni", __LINE__, "%s holds a line break, not saved\n", w.refusedKey);
        return {};
    }

    if (!WriteWorkingCopy(path_, ini.bytes())) {
        Trace("CSetFwDlg::SaveIni", __LINE__, "for write config.ini, fopen failed\n");
        return {};
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        Trace("CSetFwDlg::SaveIni", __LINE__, "for read config.ini, fopen failed\n");
        return {};
    }
    const qint64 length = file.size();
    // The nothrow form makes the null test below meaningful, and the trailing () zeroes the
    // buffer.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(length) + 1]());
    if (!buffer) {
        Trace("CSetFwDlg::SaveIni", __LINE__, "for read config.ini, calloc failed\n");
        return {};
    }
    const qint64 got = file.read(buffer.get(), length);
    file.close();
    // Removed before the length check, so a short read does not leave the copy behind either. A
    // read error returns -1 and also fails that check.
    QFile::remove(path_);
    if (got != length) {
        Trace("CSetFwDlg::SaveIni", __LINE__, "config.ini read %lld of %lld bytes\n",
              static_cast<long long>(got), static_cast<long long>(length));
        return {};
    }
    // Passes length bytes without the buffer's spare zero, since MakeUploadText appends its own
    // and the payload must carry just one extra.
    return MakeUploadText(QByteArray(buffer.get(), qsizetype(length)));
}
