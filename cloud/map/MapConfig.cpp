/*
 * Reads the tile source of a map page and the public map server from the settings file. Both
 * readers start from built-in defaults and replace them only with values that pass a check, so a
 * bad entry is traced or ignored and the caller still gets a filled-in result. The tile source is
 * what CMapView::Navigate hands to the page.
 */
#include "map/MapConfig.h"

#include <QUrl>

#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

const QString kSection = QStringLiteral("map");

// A missing key and a blank one both come back empty, which the callers take as not configured.
QString Value(const QString& section, const QString& key) {
    return ReadProfileString(section, key, QString(), App().settingsPath).trimmed();
}

// A tile template as an address (its braces are not URL characters).
QUrl TemplateUrl(const QString& text) {
    return QUrl(QString(text).replace(QLatin1Char('{'), QLatin1Char('_'))
                    .replace(QLatin1Char('}'), QLatin1Char('_')));
}

// Only an https (or a loopback http) template with all three tile numbers is taken: anything
// else would show a blank map or send the user's area to an unencrypted host.
bool UsableTemplate(const QString& text) {
    if (!text.contains(QLatin1String("{z}")) || !text.contains(QLatin1String("{x}")) ||
        !text.contains(QLatin1String("{y}")))
        return false;
    const QUrl url = TemplateUrl(text);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // QUrl lowercases the scheme, so HTTPS in the settings matches too.
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost"));
}

}  // namespace

MapTileSource ReadMapTileSource(int page) {
    // Any number other than 1 is treated as page 0, so the key suffix below is 0 or 1.
    page = page == 1 ? 1 : 0;
    MapTileSource source;
    if (page == 0) {
        source.name = QStringLiteral("OpenStreetMap");
        source.urlTemplate = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
        source.attribution = QStringLiteral("\u00a9 OpenStreetMap contributors");
    } else {
        source.name = QStringLiteral("OpenStreetMap HOT");
        source.urlTemplate =
            QStringLiteral("https://{s}.tile.openstreetmap.fr/hot/{z}/{x}/{y}.png");
        source.attribution = QStringLiteral(
            "\u00a9 OpenStreetMap contributors, tiles style by Humanitarian OpenStreetMap Team "
            "hosted by OpenStreetMap France");
    }
    const QString n = QString::number(page);
    const QString tiles = Value(kSection, QStringLiteral("tiles") + n);
    if (!tiles.isEmpty()) {
        if (UsableTemplate(tiles)) {
            source.urlTemplate = tiles;
            // A configured source names itself; its attribution must not stay the default's.
            source.attribution = Value(kSection, QStringLiteral("attribution") + n);
            const QString name = Value(kSection, QStringLiteral("name") + n);
            source.name = name.isEmpty() ? TemplateUrl(tiles).host() : name;
        } else {
            Trace("ReadMapTileSource", __LINE__, "map tiles%d ignored: not an https tile address\n",
                  page);
        }
    }
    bool ok = false;
    // Read apart from the tiles key, so it also applies to the built-in source. An empty or
    // non-numeric value clears ok, and 0 or 23 falls outside the range; each leaves the default of
    // 19.
    const int maxZoom = Value(kSection, QStringLiteral("maxzoom") + n).toInt(&ok);
    if (ok && maxZoom >= 1 && maxZoom <= 22)
        source.maxZoom = maxZoom;
    // Page 0 keeps bd09 false whatever the settings say. For page 1 a missing or different value
    // also means false.
    if (page == 1)
        source.bd09 = Value(kSection, QStringLiteral("crs1")).compare(QLatin1String("bd09"),
                                                                        Qt::CaseInsensitive) == 0;
    return source;
}

MapServer PublicMapServer() {
    MapServer server{QStringLiteral("map.tamsorin.com"), 443};
    const QString text = Value(QStringLiteral("service"), QStringLiteral("public_map_server"));
    if (text.isEmpty())
        return server;
    // Without the added scheme, a bare host:8443 would have its host part read as the scheme
    // instead of as host and port.
    const QUrl url = text.contains(QLatin1String("://")) ? QUrl(text)
                                                          : QUrl(QStringLiteral("https://") + text);
    if (url.isValid() && !url.host().isEmpty() && url.scheme() == QLatin1String("https")) {
        server.host = url.host();
        // An address without a port gives 443. On a rejected address host and port both keep their
        // defaults, so the two are not mixed.
        server.port = url.port(443);
    } else {
        Trace("PublicMapServer", __LINE__, "public_map_server ignored: not an https host\n");
    }
    return server;
}
