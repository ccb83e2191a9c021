/*
 * Turns the service's camera list into map pins and keeps track of what changed on them.
 * ParseGpsList reads the reply into entries; PinTable::Merge matches these to pins by psn, with
 * PinStateFor choosing the state and a caller's function the label. Changes come back as a pin
 * index with flags, so a caller can redraw just what differs. PlaceFollowed and FollowTo use slot
 * 0 of the same table for a single followed camera.
 */
#include "map/MapPins.h"

#include <charconv>
#include <cmath>
#include <string>

#include "service/JsonReply.h"

using jsonreply::member;
using jsonreply::memberText;
using jsonreply::parseJson;

namespace {

// A decimal member; missing or empty reads as the default 0.0, anything else must be a number.
bool DecimalMember(const Json::Value& item, const char* name, double& out) {
    const std::string text = memberText(item, name);
    if (text.empty()) {
        out = 0;
        return true;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars does not accept a leading plus, so "+12.5" is read from the 1.
    if (*begin == '+')
        ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // from_chars may stop early, so "12.5x" is caught by the end test. It also accepts "inf" and
    // "nan", which isfinite turns away. out is left untouched on failure.
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

QString TextMember(const Json::Value& item, const char* name) {
    return QString::fromStdString(memberText(item, name));
}

long long FourthDecimal(double value) {
    return static_cast<long long>(value * 10000);
}

// A known pin from a new position (taken when it moved and may move) and label: what changed.
int UpdatePin(MapPin& pin, const GPSINFO& info, const QString& label, bool mayMove) {
    int flags = 0;
    // Compares with the position last taken, which stays put until the fourth decimal changes.
    // Small drifts therefore add up and are reported once they cross a step, instead of being
    // lost.
    if (mayMove &&
        (FourthDecimal(pin.latitude) != FourthDecimal(info.latitude) ||
         FourthDecimal(pin.longitude) != FourthDecimal(info.longitude))) {
        pin.latitude = info.latitude;
        pin.longitude = info.longitude;
        flags |= kPinMoved;
    }
    // Stored even when no flag is raised, so that a later Relabel works from the latest speed and
    // parked mode.
    pin.speed = info.speed;
    pin.parked = info.mode;
    if (pin.label != label) {
        pin.label = label;
        flags |= kPinLabel;
    }
    return flags;
}

}  // namespace

GpsListResult ParseGpsList(const QByteArray& body) {
    GpsListResult result;
    Json::Value root;
    if (!parseJson(body.constData(), size_t(body.size()), root)) {
        // The service sometimes leaves a comma after the last entry.
        QByteArray repaired = body;
        const int at = repaired.indexOf(",]}}");
        if (at < 0 ||
            !parseJson(repaired.replace(at, 4, "]}}").constData(), size_t(repaired.size()), root)) {
            result.trace = "GPS parse failed\n";
            return result;
        }
    }
    const Json::Value& info = member(member(root, "device list"), "info");
    // An info that is not an array counts as empty, and both end as a failure with a trace.
    const Json::ArrayIndex count = info.isArray() ? info.size() : 0;
    if (count == 0) {
        result.trace = "GPS List count zero failed.\n";
        return result;
    }
    result.list.reserve(count);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::Value& item = info[i];
        GPSINFO entry;
        entry.psn = TextMember(item, "psn");
        entry.dev_name = TextMember(item, "dev_name");
        // One bad number drops the whole entry, speed included, but not the list: ok is still true
        // if every entry was skipped. A missing coordinate reads as 0 and passes. The limits also
        // keep FourthDecimal's conversion well in range.
        if (!DecimalMember(item, "latitude", entry.latitude) ||
            !DecimalMember(item, "longitude", entry.longitude) ||
            !DecimalMember(item, "speed", entry.speed) || std::fabs(entry.latitude) > 90 ||
            std::fabs(entry.longitude) > 180) {
            ++result.skipped;
            continue;
        }
        entry.active = memberText(item, "active") == "on";
        entry.share_video = memberText(item, "share_video") == "on";
        const std::string mode = memberText(item, "mode");
        int value = 0;
        // The outcome is not checked: a missing or non-numeric mode leaves 0, which PinLabel
        // treats as not parked.
        std::from_chars(mode.data(), mode.data() + mode.size(), value);
        entry.mode = value;
        result.list.push_back(std::move(entry));
    }
    result.ok = true;
    return result;
}

// Parked wins over the speed, and any unit other than 1 means km/h. 60 knots gives 111.12, shown
// as "111 km/h", or 69.04, shown as "69 mph". A negative speed shows dashes in place of the
// number.
QString PinLabel(double speedKnots, int parkedMode, int speedUnit, const QString& parkedText) {
    if (parkedMode != 0)
        return parkedText;
    const QString unit = speedUnit == 1 ? QStringLiteral("mph") : QStringLiteral("km/h");
    if (speedKnots < 0)
        return QStringLiteral("--- ") + unit;
    const double factor = speedUnit == 1 ? 1.150779 : 1.852;
    const double value = std::trunc(speedKnots * factor);
    // A speed no car reaches is a corrupt entry, not a number to print.
    if (!(value < 100000))
        return QStringLiteral("--- ") + unit;
    return QStringLiteral("%1 %2").arg(static_cast<int>(value)).arg(unit);
}

// For an own camera share_video plays no part. Another's must be active first and then share video
// to get the state that FindOpenable accepts.
int PinStateFor(bool own, const GPSINFO& info) {
    if (own)
        return info.active ? kPinOwnOnline : kPinOwnOffline;
    if (!info.active)
        return kPinOtherOffline;
    return info.share_video ? kPinSharedOnline : kPinOtherNoVideo;
}

// Uses the same cut as UpdatePin, so both agree on what counts as a move.
bool SamePlace(double a, double b) {
    return FourthDecimal(a) == FourthDecimal(b);
}

void PinTable::Clear() {
    for (MapPin& pin : pins_)
        pin = MapPin();
    count_ = 0;
}

// Updates known pins and appends new ones; a pin whose camera is absent from the list stays as it
// was. Indexes therefore hold until Clear. isOwn and label are called for each entry, so both must
// be set.
std::vector<PinChange> PinTable::Merge(const std::vector<GPSINFO>& list,
                                       const std::function<bool(const QString&)>& isOwn,
                                       const std::function<QString(const GPSINFO&)>& label) {
    std::vector<PinChange> changes;
    const bool hadPins = count_ > 0;
    for (const GPSINFO& entry : list) {
        const int state = PinStateFor(isOwn(entry.psn), entry);
        const QString text = label(entry);
        int index = -1;
        // An empty table at the start skips the search for the whole list, and entries are
        // appended in the order they come.
        if (hadPins) {
            for (int i = 0; i < count_; ++i) {
                if (pins_[size_t(i)].psn == entry.psn) {
                    index = i;
                    break;
                }
            }
        }
        if (index >= 0) {
            MapPin& pin = pins_[size_t(index)];
            int flags = UpdatePin(pin, entry, text, true);
            if (pin.dev_name != entry.dev_name) {
                pin.dev_name = entry.dev_name;
                flags |= kPinName;
            }
            if (pin.state != state) {
                pin.state = state;
                flags |= kPinState;
            }
            if (flags)
                changes.push_back({index, flags});
            continue;
        }
        // Tested after the known-pin branch, so a full table still takes updates for the cameras
        // it already holds.
        if (count_ >= kMaxPins)
            continue;  // full: further cameras are left off the map
        MapPin& pin = pins_[size_t(count_)];
        pin.state = state;
        pin.latitude = entry.latitude;
        pin.longitude = entry.longitude;
        pin.psn = entry.psn;
        pin.dev_name = entry.dev_name;
        pin.label = text;
        pin.speed = entry.speed;
        pin.parked = entry.mode;
        // A new pin reports kPinNew alone, without separate flags for its name, label or state.
        changes.push_back({count_, kPinNew});
        ++count_;
    }
    return changes;
}

// Overwrites slot 0 whatever it held, leaving psn and dev_name at their defaults. The count is
// raised to 1 if needed but not lowered, so pins in later slots remain.
int PinTable::PlaceFollowed(const GPSINFO& info, int state, const QString& label) {
    MapPin& pin = pins_[0];
    pin = MapPin();
    pin.state = state;
    pin.latitude = info.latitude;
    pin.longitude = info.longitude;
    pin.label = label;
    pin.speed = info.speed;
    pin.parked = info.mode;
    if (count_ < 1)
        count_ = 1;
    return kPinNew;
}

int PinTable::FollowTo(const GPSINFO& info, const QString& label) {
    // An inactive camera keeps its last position while its label still updates. State and count
    // are not touched here, so PlaceFollowed has to come first.
    return UpdatePin(pins_[0], info, label, info.active != 0);
}

// Rebuilds labels from the values stored in the pins, without a new list. After a change of unit,
// a callback built on PinLabel would turn "111 km/h" into "69 mph".
std::vector<PinChange> PinTable::Relabel(const std::function<QString(const MapPin&)>& label) {
    std::vector<PinChange> changes;
    for (int i = 0; i < count_; ++i) {
        MapPin& pin = pins_[size_t(i)];
        if (pin.state == kPinEmpty)
            continue;
        const QString text = label(pin);
        if (text != pin.label) {
            pin.label = text;
            changes.push_back({i, kPinLabel});
        }
    }
    return changes;
}

std::vector<int> PinTable::FindOpenable(double lat1, double lng1, double lat2, double lng2) const {
    std::vector<int> found;
    for (int i = 0; i < count_; ++i) {
        const MapPin& pin = pins_[size_t(i)];
        if (pin.state != kPinOwnOnline && pin.state != kPinSharedOnline)
            continue;
        // The edges belong to the area, so a pin exactly on a corner is found. The first corner
        // must hold the smaller values; MarkDBClick drops clicks that break this.
        if (pin.latitude >= lat1 && pin.latitude <= lat2 && pin.longitude >= lng1 &&
            pin.longitude <= lng2)
            found.push_back(i);
    }
    return found;
}
