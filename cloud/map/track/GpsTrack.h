#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A recording's GPS track: the camera's ".gps" file (or the same text downloaded), one NMEA
// sentence per line behind a "[ms]" stamp. Plain Qt Core; read on whichever thread loads it.

struct GpsTrackSample {
    int64_t dayMs = 0;     // time of day of the fix, ms; goes on past 24 h over midnight
    double latitude = 0;   // degrees, south negative
    double longitude = 0;  // degrees, west negative
    double speedKnots = 0;
    // For exports, which need the fix's real instant: the RMC line's stamp (the camera's local
    // clock written as UTC), its UTC time of day and, when the line carries one, its UTC date.
    int64_t stampMs = 0;
    int64_t utcTimeMs = -1;  // -1: the RMC time field could not be read
    int64_t utcDateMs = -1;  // midnight UTC of the RMC date, ms since 1970; -1: no date field
};

struct GpsTrack {
    std::vector<GpsTrackSample> samples;  // file order
    bool parked = false;                  // an accepted fix had RMC status "P"
};

// Time of day, in ms, of a track stamp (ms since 1970 of the camera's clock).
int64_t GpsStampToDayMs(int64_t stampMs);

// Appends the accepted RMC+GGA pairs of text (a downloaded body or a file's content).
void ParseGpsTrack(std::string_view text, GpsTrack& track);

// Reads a .gps file; false (traced "%s file open failed\n", function "CDispCtrlDlg::SetGPS")
// when it can't be opened.
bool ReadGpsTrackFile(const QString& path, GpsTrack& track);

// The sample for a time key: the last sample at or before key, searched from a cursor that
// restarts at the head when the key goes backwards; null before the first sample, after the
// last, or when empty.
class GpsTrackCursor {
public:
    explicit GpsTrackCursor(const GpsTrack& track);
    const GpsTrackSample* Find(int64_t dayMs);

private:
    const GpsTrack& track_;
    size_t at_ = 0;  // index of the sample the last lookup returned
};
