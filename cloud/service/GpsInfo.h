#pragma once

#include <QString>

// One position for the map pane: a camera of a position list, or what the player shows with a
// picture (then only latitude, longitude, speed, active = fix and mode = parked are filled).
struct GPSINFO {
    QString psn;
    QString dev_name;
    double latitude = 0;   // degrees, south negative
    double longitude = 0;  // degrees, west negative
    double speed = 0;      // knots; negative = unknown
    int active = 0;        // list: camera online; player: the sample has a fix
    int share_video = 0;
    int mode = 0;  // non-zero: parked
};
