/*
 * Converts positions between the world's coordinates and those of the second map page. Forward,
 * GcjOffset shifts the point and Bd09Step shifts the result again; the order matters, as the
 * second step expects the output of the first. Backward there is no formula, so Page1ToWorld
 * searches by running the forward path repeatedly.
 */
#include "map/MapCoords.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// At latitude 35, longitude 105, x and y are 0 and the sines vanish, leaving tLat = -100 and tLng
// = 300. The last lines turn these lengths into degrees for that latitude: about -0.0009 and
// +0.0033.
LatLng GcjOffset(LatLng p) {
    const double x = p.longitude - 105, y = p.latitude - 35;
    const double waves = (20 * std::sin(6 * kPi * x) + 20 * std::sin(2 * kPi * x)) * 2 / 3;
    const double tLat = -100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y +
                        0.2 * std::sqrt(std::fabs(x)) + waves +
                        (20 * std::sin(kPi * y) + 40 * std::sin(kPi * y / 3)) * 2 / 3 +
                        (160 * std::sin(kPi * y / 12) + 320 * std::sin(kPi * y / 30)) * 2 / 3;
    const double tLng = 300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y +
                        0.1 * std::sqrt(std::fabs(x)) + waves +
                        (20 * std::sin(kPi * x) + 40 * std::sin(kPi * x / 3)) * 2 / 3 +
                        (150 * std::sin(kPi * x / 12) + 300 * std::sin(kPi * x / 30)) * 2 / 3;
    const double s = std::sin(p.latitude * kPi / 180);
    const double m = 1 - 0.006693421622965943 * s * s;
    const double sm = std::sqrt(m);
    return {p.latitude + tLat * 180 / (6335552.717000426 / (m * sm) * kPi),
            p.longitude + tLng * 180 / (6378245 / sm * std::cos(p.latitude * kPi / 180) * kPi)};
}

// Works in polar form, nudging radius and angle before adding a fixed shift. (0, 0) becomes
// (0.006, 0.0065).
LatLng Bd09Step(LatLng g) {
    const double z = std::sqrt(g.longitude * g.longitude + g.latitude * g.latitude) +
                     0.00002 * std::sin(g.latitude * kPi);
    const double theta = std::atan2(g.latitude, g.longitude) + 0.000003 * std::cos(g.longitude * kPi);
    return {z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065};
}

}  // namespace

LatLng WorldToPage1(LatLng world) {
    return Bd09Step(GcjOffset(world));
}

LatLng Page1ToWorld(LatLng page1) {
    // The forward steps are the identity plus a small, slowly varying offset, so stepping by the
    // remaining error converges in a few rounds.
    LatLng w = page1;
    // Ends early once both errors are below 1e-12 degrees; 30 rounds is the cap when they do not
    // get there.
    for (int round = 0; round < 30; ++round) {
        const LatLng f = WorldToPage1(w);
        const double dLat = page1.latitude - f.latitude, dLng = page1.longitude - f.longitude;
        w.latitude += dLat;
        w.longitude += dLng;
        if (std::fabs(dLat) < 1e-12 && std::fabs(dLng) < 1e-12)
            break;
    }
    // Near the poles, beyond any map, the offset's slope is too steep to converge on.
    if (!std::isfinite(w.latitude) || !std::isfinite(w.longitude))
        return page1;
    return w;
}
