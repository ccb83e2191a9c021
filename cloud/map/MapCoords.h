#pragma once

// Positions for the second map page, which takes BD-09 coordinates. The world uses WGS-84.
struct LatLng {
    double latitude = 0;
    double longitude = 0;
};

// The GCJ offset, applied everywhere (no region test), then the BD-09 step.
LatLng WorldToPage1(LatLng world);

// The inverse of WorldToPage1, to well under a millimetre: a position that goes to the page and
// comes back lands where it was, in or out of China.
LatLng Page1ToWorld(LatLng page1);
