// The map page of the viewer's map pane. The program calls the global functions below by name
// (through runJavaScript) and hears from the page through the channel object "external":
// LoadComplete(), Changed() and MarkDBClick(x, y, lat1, lng1, lat2, lng2).
//
// Every text the program passes (camera names come from other accounts) goes into the document
// as text, never as markup.
(function () {
    'use strict';

    var config = window.tamsorinMap || {};
    var page = Number(document.body.getAttribute('data-page')) === 1 ? 1 : 0;
    // Page 1 is handed BD-09 positions. Unless its tiles are drawn in BD-09, it shows them
    // converted back, so both pages put a camera on the same spot.
    var tilesBd09 = page === 1 && !!config.bd09;

    // --- coordinates ------------------------------------------------------------------------
    var PI = 3.141592653589793;

    function gcjOffset(lat, lng) {
        var x = lng - 105, y = lat - 35;
        var waves = (20 * Math.sin(6 * PI * x) + 20 * Math.sin(2 * PI * x)) * 2 / 3;
        var tLat = -100 + 2 * x + 3 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * Math.sqrt(Math.abs(x)) +
            waves + (20 * Math.sin(PI * y) + 40 * Math.sin(PI * y / 3)) * 2 / 3 +
            (160 * Math.sin(PI * y / 12) + 320 * Math.sin(PI * y / 30)) * 2 / 3;
        var tLng = 300 + x + 2 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * Math.sqrt(Math.abs(x)) +
            waves + (20 * Math.sin(PI * x) + 40 * Math.sin(PI * x / 3)) * 2 / 3 +
            (150 * Math.sin(PI * x / 12) + 300 * Math.sin(PI * x / 30)) * 2 / 3;
        var s = Math.sin(lat * PI / 180);
        var m = 1 - 0.006693421622965943 * s * s;
        var sm = Math.sqrt(m);
        return [lat + tLat * 180 / (6335552.717000426 / (m * sm) * PI),
                lng + tLng * 180 / (6378245 / sm * Math.cos(lat * PI / 180) * PI)];
    }

    function worldToBd(lat, lng) {
        var g = gcjOffset(lat, lng);
        var z = Math.sqrt(g[1] * g[1] + g[0] * g[0]) + 0.00002 * Math.sin(g[0] * PI);
        var t = Math.atan2(g[0], g[1]) + 0.000003 * Math.cos(g[1] * PI);
        return [z * Math.sin(t) + 0.006, z * Math.cos(t) + 0.0065];
    }

    function bdToWorld(lat, lng) {
        var w = [lat, lng];
        for (var i = 0; i < 30; i++) {
            var f = worldToBd(w[0], w[1]);
            var dLat = lat - f[0], dLng = lng - f[1];
            w[0] += dLat;
            w[1] += dLng;
            if (Math.abs(dLat) < 1e-12 && Math.abs(dLng) < 1e-12) break;
        }
        return isFinite(w[0]) && isFinite(w[1]) ? w : [lat, lng];
    }

    // Program positions to the map's and back.
    function fromProgram(lat, lng) {
        if (page === 1 && !tilesBd09) { var w = bdToWorld(lat, lng); return L.latLng(w[0], w[1]); }
        return L.latLng(lat, lng);
    }
    function toProgram(latlng) {
        if (page === 1 && !tilesBd09) return worldToBd(latlng.lat, latlng.lng);
        return [latlng.lat, latlng.lng];
    }
    // The viewport and double-click corners go out in world coordinates on both pages.
    function toWorld(latlng) {
        if (tilesBd09) return bdToWorld(latlng.lat, latlng.lng);
        return [latlng.lat, latlng.lng];
    }

    // --- the map ----------------------------------------------------------------------------
    var map = L.map('map', {
        zoomControl: true,
        doubleClickZoom: false,
        worldCopyJump: true,
        minZoom: 1,
        maxZoom: Number(config.maxZoom) || 19
    }).setView([39.176081, -98.985275], 3);
    map.attributionControl.setPrefix(false);

    var tiles = L.tileLayer(String(config.tiles || ''), {
        maxZoom: Number(config.maxZoom) || 19,
        attribution: ''
    });
    tiles.addTo(map);
    if (config.attribution) {
        // Attribution is plain text; Leaflet would take it as markup.
        var credit = L.control({position: 'bottomright'});
        credit.onAdd = function () {
            var div = L.DomUtil.create('div', 'leaflet-control-attribution');
            div.textContent = String(config.attribution);
            return div;
        };
        credit.addTo(map);
    }

    var clusters = L.markerClusterGroup({
        zoomToBoundsOnClick: false,
        showCoverageOnHover: false,
        spiderfyOnMaxZoom: false,
        maxClusterRadius: 40,
        iconCreateFunction: function (cluster) {
            var div = document.createElement('div');
            div.className = 'cluster';
            div.textContent = String(cluster.getChildCount());
            return L.divIcon({html: div, className: '', iconSize: [38, 38]});
        }
    });
    map.addLayer(clusters);
    var trackLayer = L.layerGroup().addTo(map);

    var pins = [];          // index -> {marker, name, label, state, lat, lng} (program values)
    var track = null;       // the polyline of a recording's route
    var trackPoints = 0;

    function pinIcon(pin) {
        var root = document.createElement('div');
        root.className = 'pin pin-s' + pin.state;
        var dot = document.createElement('div');
        dot.className = 'pin-dot';
        var text = document.createElement('div');
        text.className = 'pin-text';
        var name = document.createElement('span');
        name.className = 'pin-name';
        name.textContent = pin.name;
        var label = document.createElement('span');
        label.className = 'pin-label';
        label.textContent = pin.label;
        text.appendChild(name);
        text.appendChild(label);
        root.appendChild(dot);
        root.appendChild(text);
        return L.divIcon({html: root, className: '', iconSize: [0, 0]});
    }

    var external = null;    // the program's object, once the channel is up

    function send(name, args) {
        if (external && typeof external[name] === 'function')
            external[name].apply(external, args || []);
    }

    // The area meant by a double click: the marker's dot or the cluster's extent, padded by a
    // few pixels, in world coordinates.
    function reportDoubleClick(event, bounds) {
        var pad = 10;
        var sw = map.latLngToContainerPoint(bounds.getSouthWest());
        var ne = map.latLngToContainerPoint(bounds.getNorthEast());
        var a = toWorld(map.containerPointToLatLng(L.point(sw.x - pad, sw.y + pad)));
        var b = toWorld(map.containerPointToLatLng(L.point(ne.x + pad, ne.y - pad)));
        var p = event.containerPoint || map.latLngToContainerPoint(event.latlng);
        send('MarkDBClick', [Math.round(p.x), Math.round(p.y),
                             Math.min(a[0], b[0]), Math.min(a[1], b[1]),
                             Math.max(a[0], b[0]), Math.max(a[1], b[1])]);
    }

    clusters.on('clusterdblclick', function (e) {
        L.DomEvent.stop(e);
        reportDoubleClick(e, e.layer.getBounds());
    });

    function finite(v) { return typeof v === 'number' && isFinite(v); }

    // --- the functions the program calls ------------------------------------------------------
    window.getZoom = function () { return map.getZoom(); };

    window.getCenter = function () {
        var c = toProgram(map.getCenter().wrap());
        return [c[0], c[1]];
    };

    window.getBounds = function () {
        var b = map.getBounds();
        var sw = toWorld(L.latLng(b.getSouth(), Math.max(b.getWest(), -180)));
        var ne = toWorld(L.latLng(b.getNorth(), Math.min(b.getEast(), 180)));
        return [sw[0], sw[1], ne[0], ne[1]];
    };

    window.clearOvr = function () {
        clusters.clearLayers();
        pins = [];
        trackLayer.clearLayers();
        track = null;
        trackPoints = 0;
    };

    window.setBounds = function (json) {
        var points = JSON.parse(String(json));
        if (!Array.isArray(points) || points.length === 0) return;
        var latlngs = [];
        points.forEach(function (p) {
            if (p && finite(p.latitude) && finite(p.longitude))
                latlngs.push(fromProgram(p.latitude, p.longitude));
        });
        if (latlngs.length === 0) return;
        map.fitBounds(L.latLngBounds(latlngs), {padding: [40, 40], maxZoom: 15});
    };

    window.setZoom = function (zoom) {
        if (finite(zoom)) map.setZoom(zoom);
    };

    window.setCenter = function (lat, lng, zoom) {
        if (!finite(lat) || !finite(lng)) return 0;
        var at = fromProgram(lat, lng);
        if (finite(zoom) && zoom >= 0) map.setView(at, zoom);
        else map.panTo(at, {animate: false});
        return 1;
    };

    window.setpin = function (index, lat, lng, name, state, label, flags) {
        if (!finite(index) || index < 0 || index >= 30 || !finite(lat) || !finite(lng)) return;
        var pin = pins[index];
        var fresh = !pin;
        if (fresh) pin = pins[index] = {marker: null};
        pin.name = String(name);
        pin.label = String(label);
        pin.state = finite(state) ? state : 3;
        pin.lat = lat;
        pin.lng = lng;
        var at = fromProgram(lat, lng);
        if (fresh) {
            pin.marker = L.marker(at, {icon: pinIcon(pin), keyboard: false});
            pin.marker.on('dblclick', function (e) {
                L.DomEvent.stop(e);
                reportDoubleClick(e, L.latLngBounds(e.target.getLatLng(), e.target.getLatLng()));
            });
            clusters.addLayer(pin.marker);
            return;
        }
        if (flags & 1) {
            // A marker moves inside its cluster group only by leaving and rejoining it.
            clusters.removeLayer(pin.marker);
            pin.marker.setLatLng(at);
            clusters.addLayer(pin.marker);
        }
        if (flags & (2 | 4 | 8)) pin.marker.setIcon(pinIcon(pin));
    };

    // Beyond the pane's original set: a recording's whole route, then pin 0 moves along it.
    window.setTrack = function (points) {
        trackLayer.clearLayers();
        track = null;
        trackPoints = 0;
        if (!Array.isArray(points)) return 0;
        var latlngs = [];
        for (var i = 0; i + 1 < points.length; i += 2) {
            if (finite(points[i]) && finite(points[i + 1]))
                latlngs.push(fromProgram(points[i], points[i + 1]));
        }
        if (latlngs.length === 0) return 0;
        track = L.polyline(latlngs, {className: 'track', weight: 4, opacity: 0.85,
                                     interactive: false});
        trackLayer.addLayer(track);
        trackPoints = latlngs.length;
        map.fitBounds(track.getBounds(), {padding: [30, 30], maxZoom: 16, animate: false});
        return trackPoints;
    };

    // The page's own state, for checks: the pins as placed and the route's size.
    window.mapState = function () {
        var out = {page: page, zoom: map.getZoom(), pins: [], trackPoints: trackPoints};
        pins.forEach(function (pin, index) {
            if (!pin) return;
            var shown = pin.marker.getLatLng();
            var el = pin.marker.getElement ? pin.marker.getElement() : null;
            out.pins.push({index: index, lat: pin.lat, lng: pin.lng, shownLat: shown.lat,
                           shownLng: shown.lng, name: pin.name, label: pin.label,
                           state: pin.state,
                           nameText: el ? (el.querySelector('.pin-name') || {}).textContent : null});
        });
        return out;
    };

    // --- events to the program ----------------------------------------------------------------
    map.on('moveend', function () { send('Changed'); });

    function connect() {
        if (typeof QWebChannel === 'undefined' || !window.qt || !qt.webChannelTransport) {
            // Shown outside the program (a browser): nothing to talk to.
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            external = channel.objects.external;
            map.whenReady(function () { send('LoadComplete'); });
        });
    }
    connect();
})();
