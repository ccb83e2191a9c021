#pragma once

#include <QString>

// Where a map page takes its tiles from: setup.ini section `map`, keys suffixed with the page
// number (0 or 1): name, tiles, attribution, maxzoom, and for page 1 also crs ("wgs84", the
// default, or "bd09"). Nothing of a page's own is fetched from elsewhere.
struct MapTileSource {
    QString name;         // what the settings dialog calls this choice
    QString urlTemplate;  // https address with {z}, {x} and {y} ({s} allowed)
    QString attribution;  // plain text, shown as text
    int maxZoom = 19;
    bool bd09 = false;  // the tiles are drawn in BD-09 coordinates (page 1 only)
};

MapTileSource ReadMapTileSource(int page);

// The public map-data server (free_gps_list), setup.ini [service] public_map_server: a host, or
// an https address whose host and port are taken.
struct MapServer {
    QString host;
    int port = 443;
};
MapServer PublicMapServer();
