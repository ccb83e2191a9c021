#pragma once

#include <cstdint>
#include <type_traits>

// The camera's settings record, named by its config.ini keys. Plain bytes: create it zeroed
// (`CameraConfig config{};`); LoadIni fills every field. Texts are zero-terminated 8-bit strings
// (UTF-8) in fields one byte longer than their maximum length. Each settings page edits one block
// in place.

// Section Tab1.
struct CameraConfigTab1 {
    uint16_t TimeZone{};         // index into the time-zone table, 0..398
    uint8_t ImageSetting{};      // video profile 0..3
    uint8_t VideoQuality{};      // 0 highest, 1 high, 2 normal
    uint8_t Brightness{};        // 0..4, shown as 1..5
    uint8_t NormalRecord{};      // 0 on, 1 off
    uint8_t VoiceRecord{};       // 0 on, 1 off
    uint8_t DateDisplay{};       // 0 on, 1 off
    uint8_t SpeedUnit{};         // 0 km/h, 1 MPH, 2 not displayed
    uint8_t NormalRecordTime{};  // segment minutes 1..3
    uint8_t EventRecordTime{};   // segment minutes 1..3
    uint8_t AutoParking{};       // 0 on, 1 off
    uint8_t RearRec{};           // 1 records, 0 not; kNoFeature = no rear camera
    uint8_t RearPower{};         // 1 on, 0 off; only read and written with a rear camera
    uint8_t RearRotate{};        // 1 turned 180 degrees; same condition
};

// Section Tab2.
struct CameraConfigTab2 {
    uint8_t NORMALSENSOR1{};  // G-sensor sensitivities 0..100, normal mode
    uint8_t NORMALSENSOR2{};
    uint8_t NORMALSENSOR3{};
    uint8_t PARKINGSENSOR1{};  // the same in parking mode
    uint8_t PARKINGSENSOR2{};
    uint8_t PARKINGSENSOR3{};
    uint8_t MOTIONSENSOR{};  // motion detection in parking mode, 0..100
    uint8_t SpeedAlert{};    // 0 km/h limit, 1 mile limit, 2 off
    uint16_t kmLimit{};      // 0..299
    uint16_t mileLimit{};    // 0..199
};

// Section Tab3.
struct CameraConfigTab3 {
    uint8_t LED2{};          // recording-status LED, 1 on
    uint8_t NORMALCOLOR{};   // 7 = off, else on
    uint8_t PARKINGCOLOR{};  // 7 = off, else on
    uint8_t RearLED{};       // 1 on, 0 off; kNoFeature = no such LED
    uint8_t STARTVOICE{};
    uint8_t ENDVOICE{};
    uint8_t NORMALSTARTVOICE{};
    uint8_t EVENTSTARTVOICE{};
    uint8_t CHANGERECORDMODEVOICE{};
    uint8_t SPEEDALERTVOICE{};
    uint8_t CLOUDVOICE{};
    uint8_t VOLUME{};   // 0..100
    uint8_t PSENSOR{};  // 0 voice recording on/off, 1 manual recording
    char userString[21]{};
};

// Sections Wifi and Cloud. Passwords are plain here; the file holds them enciphered.
struct CameraConfigNetwork {
    uint8_t onstart{};
    uint8_t WifiSleepMode{};
    char ap_ssid[33]{};
    char ap_pw[33]{};
    uint8_t CloudService{};
    uint8_t AlarmManual{};
    uint8_t AlarmParking{};
    uint8_t AlarmParkEvent{};
    uint8_t AlarmEvent{};
    uint8_t AlarmSpeed{};
    uint8_t AlarmParkInOut{};
    char sta_ssid[33]{};
    char sta2_ssid[33]{};  // kOneHotspot when the camera has one hotspot only
    char sta3_ssid[33]{};
    char sta_pw[33]{};
    char sta2_pw[33]{};
    char sta3_pw[33]{};
};

struct CameraConfig {
    CameraConfigTab1 tab1;
    CameraConfigTab2 tab2;
    CameraConfigTab3 tab3;
    CameraConfigNetwork network;
};

static_assert(std::is_trivially_copyable_v<CameraConfig>);

// RearRec / RearLED when the file lacks the key: the camera has no such part.
inline constexpr uint8_t kNoFeature = 255;
// sta2_ssid when the file lacks the key: one hotspot only.
inline constexpr const char* kOneHotspot = "[null]";
