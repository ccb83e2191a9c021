#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "service/GpsInfo.h"

// The map pane's pins and the service's position lists, without any window: what the pane
// sends to its page follows from these.

constexpr int kMaxPins = 30;

// Pin states: the marker's look.
enum PinState {
    kPinEmpty = -1,
    kPinOwnOnline = 0,
    kPinOwnOffline = 1,
    kPinSharedOnline = 2,    // another account's camera, video shared
    kPinOtherOffline = 3,
    kPinOtherNoVideo = 4,    // another account's camera online, video not shared
};

// What changed on a pin, for the page.
enum PinFlag { kPinMoved = 1, kPinLabel = 2, kPinName = 4, kPinState = 8, kPinNew = 15 };

struct MapPin {
    int state = kPinEmpty;
    double latitude = 0;
    double longitude = 0;
    QString psn;
    QString dev_name;
    QString label;
    double speed = 0;  // knots, as last received, for relabelling
    int parked = 0;
};

struct PinChange {
    int index = 0;
    int flags = 0;
};

// A position list reply. False when it can't be read: trace says which of "GPS parse failed\n"
// or "GPS List count zero failed.\n" applies. Entries whose latitude, longitude or speed is not
// a number, or lies off the globe, are left out (and counted in skipped).
struct GpsListResult {
    bool ok = false;
    std::vector<GPSINFO> list;
    int skipped = 0;
    const char* trace = nullptr;
};
GpsListResult ParseGpsList(const QByteArray& body);

// "parked" (given), else the speed in the unit: 0 km/h, 1 mph; "--- unit" when unknown.
QString PinLabel(double speedKnots, int parkedMode, int speedUnit, const QString& parkedText);

// A pin's state from ownership and the entry's flags.
int PinStateFor(bool own, const GPSINFO& info);

// Positions compare at the fourth decimal: moves below 0.0001 degree are not sent again.
bool SamePlace(double a, double b);

class PinTable {
public:
    int count() const { return count_; }
    const MapPin& pin(int index) const { return pins_[size_t(index)]; }
    void Clear();

    // Merges a list (modes 0 and 1) and returns the pins to send, in the order to send them.
    std::vector<PinChange> Merge(const std::vector<GPSINFO>& list,
                                 const std::function<bool(const QString&)>& isOwn,
                                 const std::function<QString(const GPSINFO&)>& label);

    // Pin 0 of the single-camera map. Place sets it whole (kPinNew, empty name); Follow updates
    // it from a position of the player: the place when the sample has a fix and moved, the label
    // when it differs; returns what changed.
    int PlaceFollowed(const GPSINFO& info, int state, const QString& label);
    int FollowTo(const GPSINFO& info, const QString& label);

    // Labels again (the speed unit changed); returns the pins whose label changed.
    std::vector<PinChange> Relabel(const std::function<QString(const MapPin&)>& label);

    // The pins in state 0 or 2 inside the box (corners as given), for a double click.
    std::vector<int> FindOpenable(double lat1, double lng1, double lat2, double lng2) const;

private:
    std::array<MapPin, kMaxPins> pins_;
    int count_ = 0;
};
