#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

// Recording names: the base name of a recording without ".mp4", "YYYYMMDD_HHMMSS_" followed by
// a type letter (N normal, E event, P parking, M manual) and an optional lens letter (F front,
// R rear), for example 20161115_093012_NF. A local copy that clashed carries "(n)" after the
// stamp (20161115_093012(1)_NF); such names still read by their last two characters.
//
// Companions lie beside the ".mp4": ".thm" under the full name; ".gps" and ".3gf" under the name
// without its lens letter, because the front and rear files of one recording share one track.

inline constexpr int kRecordingStampLength = 15;
inline constexpr int kRecordingNameMax = 64;

// The companion table in its fixed order; transfers walk it from ".mp4" down.
enum RecordingExt { kExt3gf = 0, kExtGps = 1, kExtThm = 2, kExtMp4 = 3 };
inline constexpr const char* kRecordingExts[] = {".3gf", ".gps", ".thm", ".mp4"};

// 'F' or 'R' when the last character (in upper case) is one of them; a null QChar otherwise.
QChar RecordingDirection(QStringView name);
// The type letter in upper case: the second-last character when the name has a lens letter,
// else the last; a null QChar when there is no such character.
QChar RecordingType(QStringView name);
// N, E, P or M: the types the lists show.
bool IsListedType(QChar type);
// The name the shared tracks (".gps", ".3gf") go by: the lens letter cut off.
QString TrackBaseName(QStringView name);
// The date-time stamp: the first 15 characters (fewer when the name is shorter).
QStringView RecordingStamp(QStringView name);
// The other lens of the same recording (F <-> R, in the name's own case); empty without a lens.
QString SiblingName(QStringView name);

// Whether a name from outside (the service, a folder) may become part of a path, a file name or
// a request: non-empty, at most 64 characters, no "/" or "\", no "..", no ":", no control
// characters.
bool IsPlainRecordingName(QStringView name);
