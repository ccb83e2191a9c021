/*
 * Shows a local map page in a web view and carries traffic both ways between it and an owner
 * object. Inward, the getters and setters go through Call, which runs one page function and hands
 * the answer to a callback. Outward, the page calls MapExternal over the web channel, which
 * forwards to the owner as WM_MAPEVENT; load and renderer failures take the same route. Bind
 * belongs before Navigate, since owner_ is null until then and an event goes to whatever owner is
 * set when it fires.
 */
#include "map/CMapView.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <cmath>

#include "account/PageCertificate.h"
#include "platform/WinMessage.h"
#include "settings/Settings.h"

namespace {

bool Finite(double v) {
    return std::isfinite(v);
}

// A number the page returned: doubles, and integers that came over as such.
bool Number(const QVariant& v, double& out) {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    const int type = v.typeId();
    if (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::Int &&
        type != QMetaType::LongLong && type != QMetaType::UInt && type != QMetaType::ULongLong)
        return false;
    out = d;
    return true;
}

// A JS array of exactly n numbers.
bool Numbers(const QVariant& value, int n, double* out) {
    const QVariantList list = value.toList();
    if (value.typeId() != QMetaType::QVariantList || list.size() != n)
        return false;
    // Elements are written as they are checked, so after a false return out may be partly filled
    // and must not be used.
    for (int i = 0; i < n; ++i) {
        if (!Number(list[i], out[i]))
            return false;
    }
    return true;
}

// The web channel's client script, built into Qt: injected before the page's own scripts.
QString ChannelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        Trace("CMapView::Navigate", __LINE__, "web channel script missing\n");
        // With an empty string Navigate still injects the tile settings, just without the channel
        // client.
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The map pages' own profile, in memory: nothing of the map is kept on disk, it names the
// program to the tile servers, and both pages share one renderer.
QWebEngineProfile* MapProfile() {
    // The application object owns the profile. The QPointer turns null when that object deletes
    // it, so a later call builds a new profile instead of using a dangling pointer.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpUserAgent(profile->httpUserAgent() + QStringLiteral(" TamsorinCloud/") +
                                  App().versionText);
    }
    return profile;
}

}  // namespace

MapExternal::MapExternal(CMapView* view) : QObject(view), view_(view) {}

void MapExternal::LoadComplete() {
    SendMessage(view_->owner(), WM_MAPEVENT, 0, 0);
}

void MapExternal::Changed() {
    SendMessage(view_->owner(), WM_MAPEVENT, 1, 0);
}

void MapExternal::MarkDBClick(int x, int y, double lat1, double lng1, double lat2, double lng2) {
    // NaN compares false with everything, so the order tests alone would let it through. An
    // inverted area is dropped because a lookup between its corners, as PinTable::FindOpenable
    // does, could match nothing.
    if (!Finite(lat1) || !Finite(lng1) || !Finite(lat2) || !Finite(lng2) || lat1 > lat2 ||
        lng1 > lng2) {
        Trace("CMapView::MarkDBClick", __LINE__, "double click with a bad area ignored\n");
        return;
    }
    // The page speaks in its own pixels; the pane in the view's.
    const QPoint at = view_->mapTo(view_->parentWidget(), QPoint(x, y));
    SendMessage(view_->owner(), WM_MAPEVENT, 2, 0,
                std::make_unique<PayloadOf<MapClick>>(
                    MapClick{at.x(), at.y(), lat1, lng1, lat2, lng2}));
}

CMapView::CMapView(QWidget* pane, int id) : QWebEngineView(pane) {
    setObjectName(QStringLiteral("MapView"));
    setProperty("controlId", id);
    setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new QWebEnginePage(MapProfile(), this);
    setPage(page);
    TrustCaFileOn(page);
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // The page's own scripts and styles lie beside it; the page's policy allows nothing else.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    channel_ = new QWebChannel(this);
    external_ = new MapExternal(this);
    // This name is how the page's script finds the object, so it has to match what the page asks
    // for.
    channel_->registerObject(QStringLiteral("external"), external_);
    page->setWebChannel(channel_);

    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        loaded_ = ok;
        if (!ok) {
            Trace("CMapView::OnLoad", __LINE__, "map page %s failed to load\n",
                  this->page()->url().toString().toUtf8().constData());
            // Shares its code with the renderer failure below, so the owner handles both in one
            // place.
            SendMessage(owner_, WM_MAPEVENT, kMapPageFailed, 0);
        }
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                // A normal exit of the renderer is not a failure and is not reported to the owner.
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                Trace("CMapView::OnRenderer", __LINE__, "map page ended (%d)\n", code);
                SendMessage(owner_, WM_MAPEVENT, kMapPageFailed, 0);
            });
    hide();
}

// Puts the channel client and the tile settings into one script that runs when the document is
// created, then loads the page. It runs in the main world so that the page's own code can read
// window.tamsorinMap; an isolated world would hide it.
void CMapView::Navigate(const QString& pagePath, const MapTileSource& tiles) {
    QJsonObject config;
    config.insert(QStringLiteral("tiles"), tiles.urlTemplate);
    config.insert(QStringLiteral("attribution"), tiles.attribution);
    config.insert(QStringLiteral("maxZoom"), tiles.maxZoom);
    config.insert(QStringLiteral("bd09"), tiles.bd09);
    QWebEngineScript script;
    script.setName(QStringLiteral("tamsorin-map"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(ChannelScript() + QStringLiteral("\nwindow.tamsorinMap = ") +
                         QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)) +
                         QStringLiteral(";\n"));
    QWebEngineScriptCollection& scripts = page()->scripts();
    // Scripts stay in the collection across loads. Without this removal a second Navigate would
    // leave the earlier settings injected beside the new ones. find returns its own list, so
    // removing inside the loop does not disturb the iteration.
    for (const QWebEngineScript& old : scripts.find(script.name()))
        scripts.remove(old);
    // Inserted before load, because the script applies to documents created afterwards.
    scripts.insert(script);
    // A missing file is only traced here; the load still runs, and its failure reaches the owner
    // through loadFinished.
    if (!QFileInfo(pagePath).isFile()) {
        Trace("CMapView::Navigate", __LINE__, "map page %s missing\n",
              pagePath.toUtf8().constData());
    }
    load(QUrl::fromLocalFile(pagePath));
}

// SetZoom(12), for example, sends ["setZoom",[12]]: c[0] is looked up on window and c[1] becomes
// its argument list. A function that returns undefined yields ok without v, so the callback gets
// an invalid QVariant. The literal is placed by a single arg(), so a percent sequence inside it is
// not expanded again.
void CMapView::Call(const char* function, const QJsonArray& args, Reply done,
                    const char* failTrace) {
    // The name and every argument go in as one JSON literal: no text of ours or of the
    // service's becomes script.
    const QString call =
        QStringLiteral(
            "(function(c){var f=window[c[0]];if(typeof f!=='function')return{ok:false};"
            "try{var v=f.apply(null,c[1]);return v===undefined?{ok:true}:{ok:true,v:v};}"
            "catch(e){return{ok:false};}})(%1)")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromLatin1(function), args})
                                       .toJson(QJsonDocument::Compact)));
    ++inFlight_;
    QPointer<CMapView> self(this);
    page()->runJavaScript(call, [self, done = std::move(done), failTrace](const QVariant& r) {
        // The answer can arrive after the view is gone; then neither the counter nor the callback
        // may be touched.
        if (!self)
            return;
        // Lowered before done runs, so a callback that reads callsInFlight() no longer counts its
        // own call.
        --self->inFlight_;
        // A result that is not a map becomes an empty one, so ok reads false and done still hears
        // of the failure.
        const QVariantMap result = r.toMap();
        const bool ok = result.value(QStringLiteral("ok")).toBool();
        if (!ok)
            Trace("CMapView::Call", __LINE__, "%s", failTrace);
        if (done)
            done(ok, result.value(QStringLiteral("v")));
    });
}

// done must be set here and in GetCenter and GetBounds, which call it without a test; SetCenter
// alone accepts an empty one.
void CMapView::GetZoom(std::function<void(bool, int)> done) {
    Call("getZoom", {}, [done = std::move(done)](bool ok, const QVariant& v) {
        double zoom = 0;
        // 12.0 passes as 12, while 12.5 fails and is reported as -1. The limit of 100 keeps the
        // conversion to int in range.
        ok = ok && Number(v, zoom) && zoom == std::floor(zoom) && std::fabs(zoom) < 100;
        done(ok, ok ? int(zoom) : -1);
    });
}

void CMapView::GetCenter(std::function<void(bool, double, double)> done) {
    Call("getCenter", {}, [done = std::move(done)](bool ok, const QVariant& v) {
        double c[2] = {0, 0};
        if (ok && !Numbers(v, 2, c)) {
            Trace("CMapView::GetCenter", __LINE__, "getBounds failed\n");
            ok = false;
        }
        done(ok, c[0], c[1]);
    });
}

// Checks that the answer is four finite numbers but not their order, which stays as the page gave
// it.
void CMapView::GetBounds(std::function<void(bool, const std::array<double, 4>&)> done) {
    Call("getBounds", {}, [done = std::move(done)](bool ok, const QVariant& v) {
        std::array<double, 4> b{};
        if (ok && !Numbers(v, 4, b.data())) {
            Trace("CMapView::GetBounds", __LINE__, "getBounds failed\n");
            ok = false;
        }
        done(ok, b);
    });
}

void CMapView::ClearOvr() {
    Call("clearOvr", {}, {});
}

// The JSON travels as one string argument and is not parsed here, so the page function receives
// text, not an object.
void CMapView::SetBounds(const QByteArray& json) {
    Call("setBounds", {QString::fromUtf8(json)}, {});
}

void CMapView::SetZoom(int zoom) {
    Call("setZoom", {zoom}, {});
}

void CMapView::SetCenter(double latitude, double longitude, int zoom,
                         std::function<void(int)> done) {
    Call("setCenter", {latitude, longitude, zoom},
         [done = std::move(done)](bool ok, const QVariant& v) {
             if (!done)
                 return;
             // Only an integer answer counts; a boolean or nothing is 0.
             const int type = v.typeId();
             // 3 and 3.0 both give 3, and 3.5 gives 0. Without the type test, true would convert
             // to 1 and pass for a real answer.
             const bool integer = ok && (type == QMetaType::Int || type == QMetaType::LongLong ||
                                         (type == QMetaType::Double &&
                                          v.toDouble() == std::floor(v.toDouble())));
             done(integer ? int(v.toLongLong()) : 0);
         },
         "Failed to call javascript SetCenter\n");
}

void CMapView::SetPin(int index, double latitude, double longitude, const QString& name,
                      int state, const QString& label, int flags) {
    Call("setpin", {index, latitude, longitude, name, state, label, flags}, {});
}

// Two points (1, 2) and (3, 4) go out as [[1,2,3,4]]. An empty vector still makes the call, with
// an empty array as its argument.
void CMapView::SetTrack(const std::vector<LatLng>& points) {
    QJsonArray flat;
    for (const LatLng& p : points) {
        flat.append(p.latitude);
        flat.append(p.longitude);
    }
    // One argument, the array (a braced {flat} would copy it and spread its numbers).
    QJsonArray args;
    args.append(flat);
    Call("setTrack", args, {});
}

// Runs the text as script directly, outside Call: it is not counted in callsInFlight(), and errors
// are not caught or traced. done may be empty.
void CMapView::Evaluate(const QString& script, std::function<void(const QVariant&)> done) {
    QPointer<CMapView> self(this);
    page()->runJavaScript(script, [self, done = std::move(done)](const QVariant& v) {
        if (self && done)
            done(v);
    });
}
