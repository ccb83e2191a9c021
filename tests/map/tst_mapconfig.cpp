/*
 * Writes a setup.ini into a temporary home, reads one map page's tile source back with
 * ReadMapTileSource and compares the result with a table of expected values. Each row also says
 * whether the trace file must report the page's tiles key as ignored. The settings path and the
 * trace path are held in the global App(), so SetUp has to fill in both before a test writes the
 * one or reads the other. The last test takes setup.ini away and expects the defaults of both
 * pages with nothing traced.
 */
#include <QByteArray>
#include <QString>

#include "map/MapConfig.h"
#include "settings/Settings.h"
#include "settings/TempHome.h"

// The map pages' tile sources as setup.ini [map] gives them, bad values included.
namespace {

class MapConfigTest : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        LoadSettings();  // the setup.ini path under the test's home
        // Stops the test before its body runs if the path lies outside the test's home. The tests
        // below overwrite and delete whatever file this path names, which must not be a user's own
        // setup.ini.
        ASSERT_TRUE(App().settingsPath.startsWith(home()));
        App().tracePath = home() + QStringLiteral("/trace.txt");
    }
    // The lines go in after the [map] header, so they all belong to that group and a row gives
    // bare key=value lines. With "" the group is there but empty.
    void writeSetup(const QByteArray& mapLines) {
        writeFile(App().settingsPath, "[setup]\nlanguage=english\n\n[map]\n" + mapLines);
    }
    QByteArray trace() const { return readFile(App().tracePath); }
};

// What page 0 and page 1 must give when their tiles key is missing or refused. The {z}, {x}, {y}
// and {s} marks come back unfilled.
const QString kOsm = QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png");
const QString kOsmHot = QStringLiteral("https://{s}.tile.openstreetmap.fr/hot/{z}/{x}/{y}.png");

TEST_F(MapConfigTest, SourcesFromSetupIni) {
    const struct {
        const char* what;
        QByteArray lines;
        // The page asked for, which need not be the page read: 7 ends up with the keys of page 0.
        int page;
        QString name, urlTemplate;
        // An empty text differs from nullptr: it demands that there is no credit. A page with its
        // own tiles0 but no attribution0 must not carry the default server's credit.
        const char* attribution;  // nullptr: the default's, whatever it says
        // Values from 1 to 22 are taken. Others are dropped and not clamped, so 23 gives 19 and
        // not 22.
        int maxZoom;
        bool bd09;
        // True for the rows whose tiles value is refused. The name is then dropped too, so
        // name0=Bad yields "OpenStreetMap". A bad maxzoom or crs1 falls back without a trace.
        bool traced;
    } cases[] = {
        {"nothing set, page 0", "", 0, QStringLiteral("OpenStreetMap"), kOsm, nullptr, 19, false,
         false},
        {"nothing set, page 1", "", 1, QStringLiteral("OpenStreetMap HOT"), kOsmHot, nullptr, 19,
         false, false},
        {"pages other than 0 and 1 read page 0", "name0=Zero\ntiles0=https://a.test/{z}/{x}/{y}\n",
         7, QStringLiteral("Zero"), QStringLiteral("https://a.test/{z}/{x}/{y}"), "", 19, false,
         false},
        {"all keys of page 0",
         "name0=Demo day map\ntiles0=https://localhost:4431/tiles/day/{z}/{x}/{y}.png\n"
         "attribution0=Sim tiles\nmaxzoom0=17\n",
         0, QStringLiteral("Demo day map"),
         QStringLiteral("https://localhost:4431/tiles/day/{z}/{x}/{y}.png"), "Sim tiles", 17, false,
         false},
        {"page 1 keys leave page 0 alone",
         "name1=Night\ntiles1=https://n.test/{z}/{x}/{y}.png\ncrs1=bd09\n", 0,
         QStringLiteral("OpenStreetMap"), kOsm, nullptr, 19, false, false},
        {"page 1 in BD-09, {s} allowed, spaces trimmed",
         "name1=  Night  \ntiles1=  https://{s}.n.test/{z}/{x}/{y}.png \ncrs1=BD09\n", 1,
         QStringLiteral("Night"), QStringLiteral("https://{s}.n.test/{z}/{x}/{y}.png"), "", 19,
         true, false},
        {"crs1 other than bd09 is WGS-84", "crs1=gcj02\n", 1, QStringLiteral("OpenStreetMap HOT"),
         kOsmHot, nullptr, 19, false, false},
        {"no name: the host names it", "tiles0=https://tiles.example.test:8443/{z}/{x}/{y}.png\n", 0,
         QStringLiteral("tiles.example.test"),
         QStringLiteral("https://tiles.example.test:8443/{z}/{x}/{y}.png"), "", 19, false, false},
        {"loopback http taken", "name0=Local\ntiles0=http://127.0.0.1:8080/{z}/{x}/{y}.png\n", 0,
         QStringLiteral("Local"), QStringLiteral("http://127.0.0.1:8080/{z}/{x}/{y}.png"), "", 19,
         false, false},
        {"no {z}: default", "name0=Bad\ntiles0=https://a.test/{x}/{y}.png\n", 0,
         QStringLiteral("OpenStreetMap"), kOsm, nullptr, 19, false, true},
        {"http elsewhere: default", "name1=Plain\ntiles1=http://tiles.example.test/{z}/{x}/{y}.png\n",
         1, QStringLiteral("OpenStreetMap HOT"), kOsmHot, nullptr, 19, false, true},
        {"other scheme: default", "tiles0=ftp://a.test/{z}/{x}/{y}.png\n", 0,
         QStringLiteral("OpenStreetMap"), kOsm, nullptr, 19, false, true},
        {"garbage: default", "name0=X\ntiles0=\x01\xff{z}{x}{y} not an address\n", 0,
         QStringLiteral("OpenStreetMap"), kOsm, nullptr, 19, false, true},
        {"no host: default", "tiles0=https:///{z}/{x}/{y}.png\n", 0, QStringLiteral("OpenStreetMap"),
         kOsm, nullptr, 19, false, true},
        {"maxzoom 1, the lowest", "maxzoom0=1\n", 0, QStringLiteral("OpenStreetMap"), kOsm, nullptr,
         1, false, false},
        {"maxzoom 22, the highest", "maxzoom1=22\n", 1, QStringLiteral("OpenStreetMap HOT"),
         kOsmHot, nullptr, 22, false, false},
        {"maxzoom 0 ignored", "maxzoom0=0\n", 0, QStringLiteral("OpenStreetMap"), kOsm, nullptr, 19,
         false, false},
        {"maxzoom 23 ignored", "maxzoom0=23\n", 0, QStringLiteral("OpenStreetMap"), kOsm, nullptr,
         19, false, false},
        {"maxzoom negative ignored", "maxzoom0=-5\n", 0, QStringLiteral("OpenStreetMap"), kOsm,
         nullptr, 19, false, false},
        {"maxzoom not a number ignored", "maxzoom0=eighteen\n", 0, QStringLiteral("OpenStreetMap"),
         kOsm, nullptr, 19, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A line left by the row before would spoil the next one: "no host" traces tiles0, and
        // "maxzoom 1" right after it expects no such line.
        QFile::remove(App().tracePath);
        writeSetup(c.lines);
        // LoadSettings is not run again between rows, so the [map] values have to be read from the
        // file at each call.
        const MapTileSource s = ReadMapTileSource(c.page);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.urlTemplate, c.urlTemplate);
        if (c.attribution)
            EXPECT_EQ(s.attribution, QString::fromUtf8(c.attribution));
        else
            EXPECT_FALSE(s.attribution.isEmpty());  // the default source's credit stays
        EXPECT_EQ(s.maxZoom, c.maxZoom);
        EXPECT_EQ(s.bd09, c.bd09);
        // The trace names the page whose key was read, so a request for page 7 would be looked for
        // as "map tiles0 ignored".
        const QByteArray line = "map tiles" + QByteArray::number(c.page == 1 ? 1 : 0) + " ignored";
        // Checked both ways: a row with traced false fails if the line does appear.
        EXPECT_EQ(trace().contains(line), c.traced) << trace().toStdString();
    }
}

TEST_F(MapConfigTest, NoSetupIniAtAllGivesTheDefaults) {
    // The result is not looked at, since a file that never existed serves the test just as well.
    QFile::remove(App().settingsPath);
    EXPECT_EQ(ReadMapTileSource(0).urlTemplate, kOsm);
    EXPECT_EQ(ReadMapTileSource(1).urlTemplate, kOsmHot);
    // A missing file is no bad value, so there is nothing to report and the trace file is not even
    // created.
    EXPECT_FALSE(QFile::exists(App().tracePath));
}

}  // namespace
