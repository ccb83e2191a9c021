#pragma once

#include <QJsonArray>
#include <QPointer>
#include <QWebEngineView>
#include <array>
#include <functional>
#include <vector>

#include "map/MapCoords.h"
#include "map/MapConfig.h"

class QWebChannel;
class CMapView;

// WM_MAPEVENT wParam 2: the markers meant by a double click (x, y in the pane's view).
struct MapClick {
    int x = 0;
    int y = 0;
    double lat1 = 0, lng1 = 0, lat2 = 0, lng2 = 0;
};
// WM_MAPEVENT wParam beyond the page's three events: the page itself could not be shown.
constexpr int kMapPageFailed = 3;

// The page's "external" object, reached through the web channel. Only these three calls exist.
class MapExternal : public QObject {
    Q_OBJECT
public:
    explicit MapExternal(CMapView* view);

public slots:
    void LoadComplete();
    void Changed();
    void MarkDBClick(int x, int y, double lat1, double lng1, double lat2, double lng2);

private:
    CMapView* view_;
};

// A map page in an embedded browser: loads the page, calls its script functions by name and
// passes its events to the owner as WM_MAPEVENT. Script calls never wait: a call with an answer
// takes a callback, and the answers come back in the order of the calls.
class CMapView : public QWebEngineView {
    Q_OBJECT
public:
    CMapView(QWidget* pane, int id);

    void Navigate(const QString& pagePath, const MapTileSource& tiles);
    void Bind(QObject* owner) { owner_ = owner; }
    QObject* owner() const { return owner_; }

    void GetZoom(std::function<void(bool ok, int zoom)> done);
    void GetCenter(std::function<void(bool ok, double latitude, double longitude)> done);
    void GetBounds(std::function<void(bool ok, const std::array<double, 4>& bounds)> done);
    void ClearOvr();
    void SetBounds(const QByteArray& json);
    void SetZoom(int zoom);
    void SetCenter(double latitude, double longitude, int zoom,
                   std::function<void(int result)> done = {});
    void SetPin(int index, double latitude, double longitude, const QString& name, int state,
                const QString& label, int flags);
    // The route of a recording, as latitude/longitude pairs in the page's coordinates.
    void SetTrack(const std::vector<LatLng>& points);

    // Any other script, for checks: the result as the page returns it.
    void Evaluate(const QString& script, std::function<void(const QVariant&)> done);

    int callsInFlight() const { return inFlight_; }

private:
    using Reply = std::function<void(bool ok, const QVariant& value)>;
    // Calls window[function](args...) if it is a function; ok is false when the name is not a
    // function or the call threw, and that is traced with failTrace.
    void Call(const char* function, const QJsonArray& args, Reply done,
              const char* failTrace = "Failed to call javascript redraw\n");

    QObject* owner_ = nullptr;
    QWebChannel* channel_;
    MapExternal* external_;
    int inFlight_ = 0;
    bool loaded_ = false;
};
