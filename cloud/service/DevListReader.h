#pragma once

#include <QByteArray>
#include <cstddef>
#include <optional>

#include "CameraList.h"

// Fills list from a "/app/device_list.php" reply body. Returns false, with the list untouched,
// when the body is not JSON; otherwise the list holds the reply's limit and cameras (possibly
// none) and true is returned.
//
// How members are read:
// - every member is read as text; a missing member, or one holding an array or object, reads
//   as empty; numbers and booleans read as their JSON text;
// - "active" and the share_* members count only when exactly "on";
// - "dev_name" is UTF-8 cut to at most 31 bytes, backing off to the last whole character so a
//   name never ends in half a character; bytes that aren't UTF-8 become U+FFFD;
// - the ports are plain decimal digits of a value up to 65535; anything else (sign, spaces,
//   other text, larger values, missing) gives 0;
// - "limit" is a JSON number (a fraction is truncated, out-of-range values are clamped);
//   anything else gives 0;
// - a "device list" or root that is not an object, or an "info" that is not an array, reads as
//   missing, so the list ends up empty.
bool GetDevListInfo(const char* body, size_t length, CameraList& list);
bool GetDevListInfo(const QByteArray& body, CameraList& list);

// Reads a "/app/device_info.php" reply: the member "device info" into a record, members read as
// above; only psn, model, dev_name, active, the relay and its ports and the three sharing
// switches are filled. The ports are read only when "lb_server_name" is not empty. nullopt when
// the body is not JSON.
std::optional<CameraRecord> GetDevInfo(const QByteArray& body);
