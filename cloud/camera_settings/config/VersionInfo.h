#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

// What the camera's version.bin says under "[firmware]":
//   version = 1.003
//   model = T42R
struct VersionInfo {
    bool found = false;    // the text holds "[firmware]"
    double version = 0.0;  // 0.0 when the version line is missing or malformed
    std::string model;     // at most kModelCodeMax bytes; empty when the model line is missing
};

inline constexpr size_t kModelCodeMax = 15;

// The first two lines after the first "[firmware]". Lines end with LF or CR LF; the last may end
// with the text. Only the first kVersionLineMax bytes of a line are looked at.
VersionInfo ParseVersionInfo(const QByteArray& text);
inline constexpr qsizetype kVersionLineMax = 120;

// The editor's model label: "T42R V1.003".
QString ModelLabel(std::string_view model, double version);

// Model conditions shared by the settings pages and the save.
bool HasProximitySensor(std::string_view model, double version);
// T42HX firmware up to 2.004: fewer settings, 8-character Wi-Fi password, checked hotspot rows.
bool IsOlderT42HX(std::string_view model, double version);
// Any T42HX: no recording segment lengths.
bool IsT42HXFamily(std::string_view model);
// One lens: the resolution list names single pictures, not front + rear pairs.
bool IsSingleChannel(std::string_view model);
