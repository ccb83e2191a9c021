// The map pane through the real main window against the simulator, on a real X server: public
// and account pins read back from the page's own state, the speed unit, double clicks, the live
// camera's pin, the position asked from the service, a recording's route, names that hold
// markup, and replies and pages that are broken.
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <clocale>
#include <cmath>

#include "../integration/ViewerFixture.h"
#include "controls/CVekMenu.h"
#include "map/CCldMapDlg.h"
#include "map/CMapView.h"
#include "map/MapCoords.h"
#include "map/MapPins.h"
#include "player/CDispCtrlDlg.h"
#include "player/CDispWnd.h"
#include "service/CDevListDlg.h"

namespace {

constexpr const char* kFamilyCar = "TSDEMO000001";  // own, online, in Seoul
constexpr const char* kVan = "TSDEMO000002";        // own, online
constexpr double kSeoulLat = 37.5665, kSeoulLng = 126.978;

// True as soon as done() has held once: the page's state moves on while a test looks at it.
template <class Done>
bool Until(Done done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        PumpEvents();
    }
    return false;
}

class MapSim : public ViewerTest {
protected:
    void TearDown() override {
        if (HasFailure())
            fprintf(stderr, "--- trace ---\n%s\n", TraceText().toUtf8().constData());
        if (view_)
            view_->panel()->StopLive();
        sim->Control("/control/rtmp/live", QByteArray(R"({"psn":")") + kVan + R"(","gps":true})");
        App().speedUnit = 0;
        App().mapChoice = 0;
        ViewerTest::TearDown();
    }

    CCldMapDlg* map() const { return view_->mapPane(); }

    void WaitPagesReady() {
        ASSERT_TRUE(WaitFor([&] { return !map()->spinnerRunning(); }, 60000))
            << "the map pages never became ready";
        ASSERT_FALSE(map()->pageFailed()) << TraceText().toStdString();
    }

    QVariant Eval(const QString& script) {
        QVariant out;
        bool done = false;
        map()->currentView()->Evaluate(script, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done; }, 10000)) << script.toStdString();
        return out;
    }

    // The pins as the page placed them.
    QVariantList PagePins() { return Eval(QStringLiteral("mapState().pins")).toList(); }

    QVariantMap PagePin(int index) {
        for (const QVariant& v : PagePins()) {
            if (v.toMap().value("index").toInt() == index)
                return v.toMap();
        }
        return {};
    }

    QJsonArray AllRequests() {
        const SimReply r = SimCall(HttpTransfer, sim->ControlUrl() + "/control/requests");
        const QJsonDocument d = QJsonDocument::fromJson(r.body);
        return d.isArray() ? d.array() : d.object().value("requests").toArray();
    }
    // The requests to path since the last ClearRequests.
    QJsonArray Requests(const QString& path) {
        const QJsonArray all = AllRequests();
        QJsonArray out;
        for (int i = skip_; i < all.size(); ++i) {
            if (all[i].toObject().value("path").toString().endsWith(path))
                out.append(all[i]);
        }
        return out;
    }
    void ClearRequests() { skip_ = int(AllRequests().size()); }
    int skip_ = 0;

    // Double-clicks the first marker or cluster the page shows, through the page's own events.
    void DoubleClickFirstMarker() {
        Eval(QStringLiteral(
            "(function(){var e=document.querySelector('.leaflet-marker-icon');"
            "var r=e.getBoundingClientRect();"
            "e.dispatchEvent(new MouseEvent('dblclick',{bubbles:true,cancelable:true,"
            "clientX:r.left+r.width/2,clientY:r.top+r.height/2,view:window}));return 1;})()"));
    }

    // The service's own answer for the area the viewer last asked about.
    int ServiceCountFor(const QJsonObject& request, const QString& role, const QString& path) {
        QString query;
        const QJsonObject params = request.value("params").toObject();
        for (auto it = params.begin(); it != params.end(); ++it)
            query += "&" + it.key() + "=" + QUrl::toPercentEncoding(it.value().toString());
        const SimReply r = SimCall(HttpTransfer, sim->Url(role.toLatin1().constData()) + path + "?" + query);
        const GpsListResult list = ParseGpsList(r.body);
        return list.ok ? int(list.list.size()) : 0;
    }

    QString TraceText() {
        QFile f(App().tracePath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(MapSim, SignedOutShowsThePublicCamerasOfTheVisibleArea) {
    // A user whose numbers have a decimal comma: the addresses and script calls still use points.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Restore {
        ~Restore() {
            QLocale::setDefault(QLocale::c());
            std::setlocale(LC_NUMERIC, "C");
        }
    } restore;
    OpenFrame();
    WaitPagesReady();
    EXPECT_EQ(map()->mode(), kMapPublic);
    // The first request asks for the area on screen, with no account.
    ASSERT_TRUE(Until([&] { return !Requests("free_gps_list.php").isEmpty(); }));
    QJsonObject first = Requests("free_gps_list.php").first().toObject();
    const QStringList sw = first.value("params").toObject().value("sw").toString().split('_');
    const QStringList ne = first.value("params").toObject().value("ne").toString().split('_');
    ASSERT_EQ(sw.size(), 2);
    ASSERT_EQ(ne.size(), 2);
    for (const QString& n : sw + ne)
        EXPECT_FALSE(n.contains(QLatin1Char(','))) << n.toStdString();
    EXPECT_LT(sw[0].toDouble(), 39.176081);
    EXPECT_GT(ne[0].toDouble(), 39.176081);
    EXPECT_LT(sw[1].toDouble(), -98.985275);
    EXPECT_GT(ne[1].toDouble(), -98.985275);
    EXPECT_FALSE(first.value("params").toObject().contains("email"));

    // The user moves the map to Seoul: the pins of that area appear, as the service lists them.
    ClearRequests();
    Eval(QStringLiteral("setCenter(%1,%2,12)").arg(kSeoulLat).arg(kSeoulLng));
    ASSERT_TRUE(Until([&] { return !Requests("free_gps_list.php").isEmpty(); }));
    const QJsonObject seoul = Requests("free_gps_list.php").last().toObject();
    const int expected = ServiceCountFor(seoul, "map", "/app/free_gps_list.php");
    ASSERT_GE(expected, 2) << "the demo has public cameras in Seoul";
    ASSERT_TRUE(Until([&] { return PagePins().size() == expected; }, 15000))
        << PagePins().size() << " pins for " << expected;
    EXPECT_EQ(map()->pins().count(), expected);

    // Signed out, a double click asks the user to sign in.
    DoubleClickFirstMarker();
    ASSERT_TRUE(Until([&] { return !messages_.isEmpty(); }, 10000));
    EXPECT_EQ(messages_.last(), Msg("login_to_access_more_features"));
}

TEST_F(MapSim, AccountPinsCarryTheSpeedInTheChosenUnit) {
    OpenSignedIn();
    WaitPagesReady();
    ASSERT_TRUE(Until([&] { return map()->mode() == kMapAccount; }));
    ASSERT_TRUE(Until([&] { return PagePins().size() >= 2; }, 20000));
    const QJsonObject request = Requests("gps_list.php").last().toObject();
    EXPECT_EQ(request.value("params").toObject().value("email").toString(), kDemo);
    // The map was fitted to the cameras: well past the world view.
    EXPECT_GT(Eval(QStringLiteral("mapState().zoom")).toInt(), 8);

    auto labelOf = [&](const char* psn) {
        for (int i = 0; i < map()->pins().count(); ++i) {
            if (map()->pins().pin(i).psn == QLatin1String(psn))
                return PagePin(i).value("label").toString();
        }
        return QString();
    };
    // The family car drives at 18.5 knots in the demo: 34 km/h, then 21 mph.
    EXPECT_EQ(labelOf(kFamilyCar), QStringLiteral("34 km/h"));
    EXPECT_EQ(labelOf(kVan), GetText(QStringLiteral("parked"), kTooltip));
    // TAMSORIN_SCREENSHOT=file.png keeps what the screen shows, for the docs.
    if (const QString shot = qEnvironmentVariable("TAMSORIN_SCREENSHOT"); !shot.isEmpty()) {
        QTest::qWait(1500);  // tiles
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame_->x(), frame_->y(), frame_->width(), frame_->height())
            .save(shot);
    }
    App().speedUnit = 1;
    PostMessage(view_, WM_SETUPCHANGED, -1, 0);
    EXPECT_TRUE(Until([&] { return labelOf(kFamilyCar) == QStringLiteral("21 mph"); }, 10000))
        << labelOf(kFamilyCar).toStdString();
}

TEST_F(MapSim, SwitchingPagesKeepsTheCentreAndPutsPinsOnTheSameSpot) {
    OpenSignedIn();
    WaitPagesReady();
    ASSERT_TRUE(Until([&] { return PagePins().size() >= 2; }, 20000));
    QTest::qWait(500);
    const QVariantList before = Eval(QStringLiteral("getCenter()")).toList();
    ASSERT_EQ(before.size(), 2);

    // The second page takes BD-09 positions and shows them on its WGS-84 tiles.
    App().mapChoice = 1;
    map()->ReloadMapPage();
    ASSERT_TRUE(Until([&] { return map()->currentPage() == 1 && map()->view(1)->isVisible(); },
                      10000));
    EXPECT_FALSE(map()->view(0)->isVisible());
    ASSERT_TRUE(Until([&] {
        return PagePins().size() >= 2 && PagePins().size() == map()->pins().count();
    }, 20000));
    for (const QVariant& v : PagePins()) {
        const QVariantMap pin = v.toMap();
        const MapPin& world = map()->pins().pin(pin.value("index").toInt());
        SCOPED_TRACE(world.psn.toStdString());
        // The page was handed the converted position and shows it where the first page would.
        const LatLng sent = WorldToPage1({world.latitude, world.longitude});
        EXPECT_NEAR(pin.value("lat").toDouble(), sent.latitude, 1e-9);
        EXPECT_NEAR(pin.value("shownLat").toDouble(), world.latitude, 1e-7);
        EXPECT_NEAR(pin.value("shownLng").toDouble(), world.longitude, 1e-7);
    }
    const QVariantList after = Eval(QStringLiteral("getCenter()")).toList();
    ASSERT_EQ(after.size(), 2);
    const LatLng centre = Page1ToWorld({after[0].toDouble(), after[1].toDouble()});
    EXPECT_NEAR(centre.latitude, before[0].toDouble(), 1e-4);
    EXPECT_NEAR(centre.longitude, before[1].toDouble(), 1e-4);

    App().mapChoice = 0;
    map()->ReloadMapPage();
    EXPECT_TRUE(Until([&] { return map()->currentPage() == 0 && map()->view(0)->isVisible(); },
                      10000));
}

TEST_F(MapSim, DoubleClickingPinsOpensTheirLiveView) {
    OpenSignedIn();
    WaitPagesReady();
    // The public view of a signed-in user: own and shared cameras of the area.
    PostMessage(view_, WM_SETUPCHANGED, 0, 0);
    ASSERT_TRUE(Until([&] { return map()->mode() == kMapPublic; }));
    // The user moves to Seoul; the first list there moves the map to the first camera, at
    // country scale, and then it settles.
    Eval(QStringLiteral("setCenter(%1,%2,9)").arg(kSeoulLat).arg(kSeoulLng));
    auto settled = [&] {
        return PagePins().size() >= 3 && Eval(QStringLiteral("mapState().zoom")).toInt() == 3 &&
               map()->pins().count() == PagePins().size();
    };
    ASSERT_TRUE(Until(settled, 20000))
        << Eval(QStringLiteral("JSON.stringify(mapState())")).toString().toStdString() << " "
        << map()->pins().count() << " "
        << QJsonDocument(Requests("gps_list.php")).toJson().toStdString();
    QTest::qWait(1000);
    ASSERT_TRUE(Until(settled, 10000));
    // At that scale the cameras gather in one cluster: the double click offers them all.
    ASSERT_TRUE(Until([&] {
        return Eval(QStringLiteral("document.querySelectorAll('.cluster').length")).toInt() > 0;
    }, 10000));
    Eval(QStringLiteral(
        "(function(){var e=document.querySelector('.cluster').parentNode;"
        "var r=e.getBoundingClientRect();"
        "e.dispatchEvent(new MouseEvent('dblclick',{bubbles:true,cancelable:true,"
        "clientX:r.left+r.width/2,clientY:r.top+r.height/2,view:window}));return 1;})()"));
    ASSERT_TRUE(Until([&] { return map()->pinMenu()->isVisible(); }, 10000));
    const int items = map()->pinMenu()->count();
    EXPECT_GE(items, 2);
    int familyItem = -1;
    for (int i = 0; i < items; ++i) {
        if (map()->pinMenu()->itemText(i) == QStringLiteral("Family car"))
            familyItem = i;
    }
    ASSERT_GE(familyItem, 0);
    map()->pinMenu()->hide();
    // Choosing the own camera opens its live view.
    PostMessage(map(), WM_MENUSEL, 0, CCldMapDlg::kFirstMenuId + familyItem);
    ASSERT_TRUE(Until([&] { return view_->panel()->livePsn() == QLatin1String(kFamilyCar); }));
    EXPECT_EQ(map()->mode(), kMapSingle);
}

TEST_F(MapSim, TheLiveCameraIsFollowedAndACameraWithoutGpsIsAskedFor) {
    OpenSignedIn();
    WaitPagesReady();
    PostMessageWith(view_, WM_DEVSEL, 1, 0, view_->cameraList()->records.front());
    ASSERT_TRUE(Until([&] { return map()->mode() == kMapSingle; }));
    ASSERT_TRUE(Until([&] { return !PagePin(0).isEmpty(); }, 30000));
    const QVariantMap first = PagePin(0);
    EXPECT_NEAR(first.value("lat").toDouble(), 37.57, 0.1);
    EXPECT_EQ(first.value("state").toInt(), kPinOwnOnline);
    // The simulated car drives: its pin follows.
    EXPECT_TRUE(Until([&] {
        const QVariantMap now = PagePin(0);
        return !SamePlace(now.value("lat").toDouble(), first.value("lat").toDouble()) ||
               !SamePlace(now.value("lng").toDouble(), first.value("lng").toDouble());
    }, 20000));

    // The van sends no positions in its stream: after a while the map asks the service.
    sim->Control("/control/rtmp/live", QByteArray(R"({"psn":")") + kVan + R"(","gps":false})");
    ClearRequests();
    const CameraRecord* van = nullptr;
    for (const CameraRecord& r : view_->cameraList()->records) {
        if (r.psn == QLatin1String(kVan))
            van = &r;
    }
    ASSERT_TRUE(van);
    PostMessageWith(view_, WM_DEVSEL, 1, 0, *van);
    ASSERT_TRUE(Until([&] {
        for (const QJsonValue& v : Requests("gps_list.php")) {
            if (v.toObject().value("params").toObject().value("psn").toString() == kVan)
                return true;
        }
        return false;
    }, 20000));
    ASSERT_TRUE(Until([&] {
        return std::fabs(PagePin(0).value("lat").toDouble() - 37.5133) < 1e-6;
    }, 10000)) << PagePin(0).value("lat").toDouble();
    EXPECT_NEAR(PagePin(0).value("lng").toDouble(), 127.1001, 1e-6);
}

TEST_F(MapSim, ARecordingsRouteIsDrawnAndItsPinFollowsSeeking) {
    // A local recording with a track heading north at 0.001 degree a second.
    QTemporaryDir folder;
    const QString video = folder.filePath("20261215_093012_NF.mp4");
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           "testsrc=size=320x180:rate=10", "-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=16000", "-t", "12",
                                           "-c:v", "libx264", "-g", "10", "-c:a", "aac",
                                           "-shortest", video}),
              0);
    QFile track(folder.filePath("20261215_093012_N.gps"));
    ASSERT_TRUE(track.open(QIODevice::WriteOnly));
    const qint64 start = QDateTime(QDate(2026, 12, 15), QTime(9, 30, 12), Qt::UTC)
                             .toMSecsSinceEpoch();
    for (int i = 0; i < 12; ++i) {
        const double lat = 37.5 + 0.001 * i;  // degrees
        const double minutes = (lat - 37) * 60;
        const QString time = QTime(9, 30, 12).addSecs(i).toString("hhmmss");
        track.write(QStringLiteral("[%1]$GPRMC,%2.0,A,37%3,N,12658.6781,E,10.0,0.0,151226,,,A\n"
                                   "[%1]$GPGGA,%2.0,37%3,N,12658.6781,E,1,08,0.9,30.0,M,,M,,\n")
                        .arg(start + i * 1000)
                        .arg(time)
                        .arg(minutes, 7, 'f', 4, QLatin1Char('0'))
                        .toUtf8());
    }
    track.close();

    OpenFrame();
    WaitPagesReady();
    ASSERT_TRUE(view_->OpenRecordingFile(video));
    ASSERT_TRUE(Until([&] { return map()->mode() == kMapSingle && map()->InFileMode(); }));
    ASSERT_TRUE(Until([&] {
        return Eval(QStringLiteral("mapState().trackPoints")).toInt() == 12;
    }, 20000)) << Eval(QStringLiteral("JSON.stringify(mapState())")).toString().toStdString();
    CDispWnd* player = view_->panel()->player();
    ASSERT_TRUE(Until([&] { return player->IsPlaying(); }, 20000));
    player->Pause(true);
    player->SeekTo(8000);
    ASSERT_TRUE(Until([&] {
        return std::fabs(PagePin(0).value("lat").toDouble() - 37.508) < 1e-6;
    }, 10000)) << PagePin(0).value("lat").toDouble();
    player->SeekTo(2000);
    EXPECT_TRUE(Until([&] {
        return std::fabs(PagePin(0).value("lat").toDouble() - 37.502) < 1e-6;
    }, 10000)) << PagePin(0).value("lat").toDouble();
}

TEST_F(MapSim, ANameHoldingMarkupIsShownAsText) {
    const QString name = QStringLiteral("<img src=x onerror=\"window.pwned=1\">Bob's \"car\" </span>&amp;");
    ASSERT_EQ(sim->Control("/control/camera",
                           QJsonDocument(QJsonObject{{"psn", "TSNEIGH00001"}, {"dev_name", name}})
                               .toJson(QJsonDocument::Compact)),
              200u);
    OpenFrame();
    WaitPagesReady();
    Eval(QStringLiteral("setCenter(%1,%2,12)").arg(kSeoulLat).arg(kSeoulLng));
    ASSERT_TRUE(Until([&] {
        for (const QVariant& v : PagePins()) {
            if (v.toMap().value("name").toString() == name)
                return v.toMap().value("nameText").toString() == name;
        }
        return false;
    }, 20000)) << "the name is shown as it is";
    EXPECT_EQ(Eval(QStringLiteral("typeof window.pwned")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(Eval(QStringLiteral("document.querySelectorAll('.pin-text img').length")).toInt(), 0);
}

TEST_F(MapSim, BrokenRepliesKeepThePins) {
    OpenFrame();
    WaitPagesReady();
    Eval(QStringLiteral("setCenter(%1,%2,12)").arg(kSeoulLat).arg(kSeoulLng));
    ASSERT_TRUE(Until([&] { return PagePins().size() >= 2; }, 20000));
    const int shown = PagePins().size();
    struct Fault {
        const char* rule;
        const char* trace;
    };
    const Fault faults[] = {
        {R"({"endpoint":"free_gps_list.php","body":"{\"device list\":{\"info\":[]}}"})",
         "GPS List count zero failed."},
        {R"({"endpoint":"free_gps_list.php","body":"<html>oops"})", "GPS parse failed"},
        {R"({"endpoint":"free_gps_list.php","status":503})", "gps failed Status[503]"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.rule);
        ASSERT_EQ(sim->Control("/control/next", QByteArray(f.rule)), 200u);
        // A resize counts as a change of view in the public map: the area is asked again.
        view_->mapPane()->resize(view_->mapPane()->size() + QSize(0, 1));
        EXPECT_TRUE(Until([&] { return TraceText().contains(QLatin1String(f.trace)); }, 15000));
    }
    // A reply whose last entry is followed by a comma is mended and read.
    ASSERT_EQ(sim->Control("/control/next",
                           QByteArray(R"({"endpoint":"free_gps_list.php","gps_trailing_comma":true})")),
              200u);
    view_->mapPane()->resize(view_->mapPane()->size() + QSize(0, 1));
    EXPECT_TRUE(Until([&] { return PagePins().size() == shown; }, 15000));
}

TEST(MapPages, APageThatCannotLoadSaysSoInThePane) {
    QTemporaryDir empty;
    const QString saved = App().programFolder;
    App().programFolder = empty.path();  // no map pages here
    {
        QWidget host;
        host.resize(400, 300);
        CCldMapDlg pane(&host, nullptr);
        pane.resize(400, 300);
        host.show();
        EXPECT_TRUE(Until([&] { return pane.pageFailed(); }, 30000));
        EXPECT_FALSE(pane.spinnerRunning());
        // Positions arriving now are dropped, not a crash.
        GPSINFO info;
        info.active = 1;
        PostMessageWith(&pane, WM_GPSDATA, 2, 0, info);
        PostMessageWith(&pane, WM_MAPEVENT, 1, 0, 0);
        QTest::qWait(200);
        const QImage shot = pane.grab().toImage();
        EXPECT_FALSE(shot.isNull());
    }
    App().programFolder = saved;
}

}  // namespace
