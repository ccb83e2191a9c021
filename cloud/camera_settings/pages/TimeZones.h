#pragma once

// The camera's time-zone list: a time-zone database name, optionally a blank and a comment.
inline constexpr int kTimeZoneCount = 399;
extern const char* const kTimeZones[kTimeZoneCount];
