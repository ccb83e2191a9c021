/*
 * Shows cameras, or the route of a recording, on one of two embedded map pages. Both pages load at
 * start; until both are ready spinner_ is non-zero, and a mode or route that arrives is just
 * remembered. Afterwards a timer tick asks the page for its bounds, the answer starts a service
 * request, the reply returns as WM_GPSDATA, and the pin table yields the changes to send to the
 * page. Positions from the player enter by the same message and move pin 0. lock_ is not
 * recursive, so helpers called under it, such as SendPin and CentreOn, must not take it.
 */
#include "CCldMapDlg.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QResizeEvent>

#include "controls/CVekMenu.h"
#include "http/WHttpRequest.h"
#include "map/CMapBut.h"
#include "map/CMapView.h"
#include "map/MapConfig.h"
#include "map/track/GpsTrack.h"
#include "platform/Dialogs.h"
#include "service/CameraList.h"
#include "service/CloudSession.h"
#include "service/ServiceRequest.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {

constexpr int kSpinnerFrames = 12;
constexpr int kLoadTimeoutMs = 20000;
// Signed out, the public map opens over the middle of North America.
constexpr double kHomeLatitude = 39.176081;
constexpr double kHomeLongitude = -98.985275;

QString Decimal(double value) {
    // "%f" in the C locale, whatever the user's: a comma would break the query.
    return QString::number(value, 'f', 6);
}

QString Encoded(const QByteArray& text) {
    return QString::fromLatin1(UrlEncodeA(text));
}

}  // namespace

// Loads both pages at once, so a later switch needs no new load. The values that spinner_ and
// failed_ take here decide whether later calls may reach a page.
CCldMapDlg::CCldMapDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    SetBackground(this, Palette::black);

    button_ = new CMapBut(this, mainView);
    button_->show();
    menu_ = new CVekMenu(this, 0, kFirstMenuId, SkinList::Icon18);
    menu_->setOwner(this);

    // Ticks are sent as WM_TIMER, so they pass through OnMessage like the other events.
    connect(&timer_, &QTimer::timeout, this, [this] { SendMessage(this, WM_TIMER, kTimerId, 0); });
    loadWatchdog_.setSingleShot(true);
    connect(&loadWatchdog_, &QTimer::timeout, this, [this] {
        if (spinner_ != 0) {
            Trace("CCldMapDlg::OnLoad", __LINE__, "map page never became ready\n");
            OnPageFailed();
        }
    });

    page_ = ChosenPage();
    // Set before the early return below, so SetMode still records the mode when no page will load.
    initialised_ = true;
    // Builds whose checks Chromium itself trips (the sanitizers) run without the pages.
    if (qEnvironmentVariableIsSet("TAMSORIN_NO_MAP_PAGES")) {
        Trace("CCldMapDlg::Init", __LINE__, "map pages turned off\n");
        // views_ stays null on this path; failed_ is what keeps later page calls from using it.
        failed_ = true;
        button_->hide();
        return;
    }
    views_[0] = new CMapView(this, 1000);
    views_[1] = new CMapView(this, 1001);
    button_->raise();
    const QString folder = App().programFolder + QStringLiteral("/map/");
    views_[0]->Bind(this);
    views_[1]->Bind(this);
    views_[0]->Navigate(folder + QStringLiteral("gmap.html"), ReadMapTileSource(0));
    views_[1]->Navigate(folder + QStringLiteral("bmap.html"), ReadMapTileSource(1));
    loadWatchdog_.start(kLoadTimeoutMs);

    // Runs from 1 to kSpinnerFrames while loading, and 0 means loading is over. At 100 ms a tick,
    // the 12 frames take 1.2 seconds a turn.
    spinner_ = 1;
    StartTimer(100);
}

CCldMapDlg::~CCldMapDlg() {
    StopWork();
}

// Also run by the destructor, so it may run twice; the second time CancelRequest finds nothing
// pending.
void CCldMapDlg::StopWork() {
    CancelRequest();
    timer_.stop();
    std::lock_guard<std::mutex> guard(lock_);
    pins_.Clear();
}

void CCldMapDlg::StartTimer(int ms) {
    timer_.start(ms);
}

void CCldMapDlg::CancelRequest() {
    if (requestPending_) {
        WHttpClose(&HttpMap);
        // With the flag down, OnReply drops a result that was already queued, until another
        // request starts.
        requestPending_ = false;
    }
}

// The caller holds lock_. Taking it here would deadlock ClearMap and OnViewChanged.
void CCldMapDlg::ClearAll() {
    if (spinner_ == 0 && !failed_)
        currentView()->ClearOvr();  // a page still loading has nothing to clear
    pins_.Clear();
}

// Takes lock_ itself, so it must be called with the lock free, as SetMode does before its own
// guard.
void CCldMapDlg::ClearMap() {
    CancelRequest();
    std::lock_guard<std::mutex> guard(lock_);
    ClearAll();
    track_.clear();
}

int CCldMapDlg::ChosenPage() {
    return App().mapChoice == 1 ? 1 : 0;
}

void CCldMapDlg::CentreOn(LatLng world, int zoom) {
    const LatLng p = ToPage(world.latitude, world.longitude);
    currentView()->SetCenter(p.latitude, p.longitude, zoom);
}

LatLng CCldMapDlg::ToPage(double latitude, double longitude) const {
    // Pins and route are stored in world coordinates and converted on sending, so after a page
    // switch they can be drawn again from the same values.
    const LatLng world{latitude, longitude};
    return page_ == 1 ? WorldToPage1(world) : world;
}

QString CCldMapDlg::Label(const GPSINFO& info) const {
    return PinLabel(info.speed, info.mode, App().speedUnit,
                    GetText(QStringLiteral("parked"), kTooltip));
}

const CameraRecord* CCldMapDlg::OwnCamera(const QString& psn) const {
    // An empty psn matches no camera, even if a record had an empty one. The pointer returned
    // points into the main view's list and is good only while that list is unchanged.
    if (!signedIn_ || !cameraList_ || psn.isEmpty())
        return nullptr;
    for (const CameraRecord& record : cameraList_->records) {
        if (record.psn == psn)
            return &record;
    }
    return nullptr;
}

bool CCldMapDlg::IsOwn(const QString& psn) const {
    return OwnCamera(psn) != nullptr;
}

// --- modes ----------------------------------------------------------------------------------

void CCldMapDlg::SetMode(int mode, int playbackPinState) {
    // Stored before the early return: a call with the same mode still changes the state that the
    // next followed pin gets.
    playbackPinState_ = playbackPinState;
    if (!initialised_ || mode == mode_)
        return;
    ClearMap();
    {
        std::lock_guard<std::mutex> guard(lock_);
        mode_ = mode;
    }
    // The next non-empty list may then move the map once. Signed out, fitted_ is left alone, so
    // the home view set by StartMode is not replaced.
    if ((mode == kMapPublic || mode == kMapAccount) && signedIn_)
        fitted_ = false;
    if (spinner_ != 0 || failed_)
        return;  // the pages are still loading; they start in the mode set last
    if (mode == kMapPublic)
        currentView()->SetZoom(3);
    StartMode();
}

// The page takes up the mode: the followed camera close up without the full-screen button, or
// the cameras of the area (the public map opens over its home when signed out).
void CCldMapDlg::StartMode() {
    if (mode_ == kMapSingle) {
        // Ends the viewport polling of the previous mode. SendTrack below then draws a route that
        // arrived while the pages were loading.
        timer_.stop();
        currentView()->SetZoom(16);
        button_->hide();
        SendTrack();
        return;
    }
    if (mode_ == kMapPublic && !signedIn_)
        CentreOn({kHomeLatitude, kHomeLongitude}, -1);
    if (mode_ == kMapPublic || mode_ == kMapAccount)
        StartTimer(300);
    button_->show();
}

void CCldMapDlg::ShowCameras(bool ownView) {
    fileMode_ = false;
    // Asking for the account's cameras while signed out falls back to the public map.
    SetMode(signedIn_ && ownView ? kMapAccount : kMapPublic, 0);
}

void CCldMapDlg::FollowLive(bool shared) {
    Follow(false, shared ? kPinSharedOnline : kPinOwnOnline);
}

void CCldMapDlg::Follow(bool file, int pinState) {
    fileMode_ = file;
    // Another camera or recording while one is followed: its pin and route go (the mode stays).
    if (mode_ == kMapSingle)
        ClearMap();
    // When the mode is already kMapSingle this only stores pinState; the new pin appears with the
    // first usable position.
    SetMode(kMapSingle, pinState);
}

// Mode, pins and route stay as they are; only the request, a pending tick and the pin menu go.
void CCldMapDlg::StopCameraTracking() {
    CancelRequest();
    std::lock_guard<std::mutex> guard(lock_);
    timer_.stop();
    menu_->hide();
}

void CCldMapDlg::SetFileMode() {
    Follow(true, kPinOwnOnline);
}

void CCldMapDlg::SetSignedIn(bool signedIn) {
    signedIn_ = signedIn;
    // The main view owns the list, so the pointer is dropped at sign-out. Signing in does not
    // bring it back: SetCameraList has to be called again.
    if (!signedIn)
        cameraList_ = nullptr;
}

void CCldMapDlg::ReloadTexts() {
    button_->ReloadTexts();
    update();
    if (spinner_ != 0 || failed_)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    const QString parked = GetText(QStringLiteral("parked"), kTooltip);
    // Each pin keeps its speed and parked state, so the label can be rebuilt in the new language
    // or unit without asking the service.
    const auto changes = pins_.Relabel([&parked](const MapPin& pin) {
        return PinLabel(pin.speed, pin.parked, App().speedUnit, parked);
    });
    for (const PinChange& change : changes)
        SendPin(change.index, change.flags);
}

void CCldMapDlg::ReloadMapPage() {
    const int next = ChosenPage();
    if (!initialised_ || spinner_ != 0 || failed_ || next == page_)
        return;
    // Stays in force until the centre arrives; EndWait is called at the end of that callback.
    BeginWait(this);
    CancelRequest();
    CMapView* old = currentView();
    {
        std::lock_guard<std::mutex> guard(lock_);
        old->hide();
        old->ClearOvr();
        // The followed pin survives the switch because it is placed again below. The other pins
        // are fetched anew for the new page.
        if (mode_ != kMapSingle)
            pins_.Clear();
    }
    // The answers come in the order asked: the zoom, then the centre.
    auto zoom = std::make_shared<int>(-1);
    old->GetZoom([zoom](bool ok, int value) { *zoom = ok ? value : -1; });
    const int from = page_;
    old->GetCenter([this, zoom, from, next](bool ok, double latitude, double longitude) {
        LatLng centre{latitude, longitude};
        // Each page reads its own coordinates: leaving page 1 converts to world, leaving page 0
        // converts to those of page 1.
        if (ok)
            centre = from == 1 ? Page1ToWorld(centre) : WorldToPage1(centre);
        {
            std::lock_guard<std::mutex> guard(lock_);
            // currentView and ToPage follow page_, so it has to change before the centre, route or
            // pin is sent. queryPending_ holds back view events and pin updates until the next
            // tick has done its work.
            page_ = next;
            queryPending_ = true;
        }
        CMapView* view = currentView();
        if (ok) {
            // A non-zero result starts the tick that clears queryPending_ and, in the list modes,
            // asks for the cameras of the new view.
            view->SetCenter(centre.latitude, centre.longitude, *zoom, [this](int result) {
                if (result != 0)
                    StartTimer(300);
            });
        }
        if (mode_ == kMapSingle) {
            SendTrack();
            if (pins_.pin(0).state != kPinEmpty)
                StartTimer(100);  // place pin 0 on the new page
        }
        view->show();
        AlignFloatingButton();
        EndWait(this);
    });
}

void CCldMapDlg::AlignFloatingButton() {
    // Keeps to the right edge; the top is 0 on page 0 and 33 pixels down on page 1.
    button_->move(width() - CMapBut::kSize, 33 * page_);
    button_->raise();
}

void CCldMapDlg::ResetFullScreenButton() {
    button_->Reset();
}

// --- messages -------------------------------------------------------------------------------

LRESULT CCldMapDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_TIMER:
            if (m.wParam == kTimerId)
                OnTimer();
            return 0;
        case WM_MAPEVENT:
            OnMapEvent(m);
            return 0;
        case WM_GPSDATA:
            OnGpsData(m);
            return 0;
        case WM_HTTP_RESULT:
            OnReply(m);
            return 0;
        case WM_MENUSEL:
            OnMenu(static_cast<int>(m.lParam));
            return 0;
        default:
            return 0;
    }
}

// One timer serves three jobs, chosen by state: spinner frames while loading, a single redraw of
// pin 0 in kMapSingle, and otherwise the question for the viewport.
void CCldMapDlg::OnTimer() {
    if (failed_) {
        timer_.stop();
        return;
    }
    if (spinner_ != 0) {
        // Frame 12 wraps to 1 and not to 0, because 0 would read as loading finished.
        spinner_ = spinner_ >= kSpinnerFrames ? 1 : spinner_ + 1;
        update(QRect(width() / 2 - 40, height() / 2 - 40, 80, 80));
        return;
    }
    if (mode_ == kMapSingle) {
        timer_.stop();
        std::lock_guard<std::mutex> guard(lock_);
        if (pins_.pin(0).state != kPinEmpty)
            SendPin(0, kPinNew);
        // From here on FollowPosition sends its changes to the page again.
        queryPending_ = false;
        return;
    }
    // One viewport question at a time; a failed one is asked again on the next tick.
    if (boundsAsked_)
        return;
    boundsAsked_ = true;
    // The answer comes later, and the mode may have changed by then. An answer to a question from
    // another mode is dropped, and the timer, still running, asks again if needed.
    const int askedMode = mode_;
    currentView()->GetBounds([this, askedMode](bool ok, const std::array<double, 4>& bounds) {
        boundsAsked_ = false;
        if (ok && askedMode == mode_ && mode_ != kMapSingle && spinner_ == 0) {
            timer_.stop();
            std::lock_guard<std::mutex> guard(lock_);
            if (mode_ == kMapPublic) {
                // Bounds of 10, 20, 30 and 40 become
                // "&sw=10.000000_20.000000&ne=30.000000_40.000000". The account's list is asked
                // for without an area.
                const QString box = QStringLiteral("&sw=%1_%2&ne=%3_%4")
                                        .arg(Decimal(bounds[0]), Decimal(bounds[1]),
                                             Decimal(bounds[2]), Decimal(bounds[3]));
                SendPositionRequest(box);
            } else {
                SendPositionRequest();
            }
        }
        queryPending_ = false;
    });
}

// extra: the viewport query in mode 0, "&psn=..." in mode 2.
void CCldMapDlg::SendPositionRequest(const QString& extra) {
    QString url;
    if (mode_ == kMapPublic && !signedIn_) {
        const MapServer server = PublicMapServer();
        url = QStringLiteral("https://%1:%2/app/free_gps_list.php?%3")
                  .arg(server.host)
                  .arg(server.port)
                  .arg(extra);
    } else {
        if (!signedIn_ || !session_)
            return;
        // Email and token go into one arg call and extra is appended, because encoded text holds
        // percent signs: "%2B" in the email would be taken for place marker 2 by a following arg
        // call.
        url = QStringLiteral("https://%1:%2/app/gps_list.php?&email=%3&user_token=%4")
                  .arg(session_->gps_server)
                  .arg(session_->gps_port)
                  .arg(Encoded(session_->email), Encoded(session_->user_token)) +
              extra;
    }
    // HttpMap carries one request at a time, so a newer question replaces the older one.
    CancelRequest();
    const uint32_t error = StartServiceRequest(HttpMap, this, url);
    if (error != 0) {
        Trace("CCldMapDlg::SendRequest", __LINE__, "gps failed message[%u]\n", error);
        return;
    }
    requestPending_ = true;
}

void CCldMapDlg::OnReply(Message& m) {
    if (!requestPending_)
        return;
    // Lowered before the checks, so a failed reply does not leave the pane believing that a
    // request is still running. Failures are traced and the pins stay.
    requestPending_ = false;
    const ServiceReply reply = TakeServiceReply(m, HttpMap);
    if (reply.error != 0) {
        Trace("CCldMapDlg::OnReply", __LINE__, "gps failed message[%u]\n", reply.error);
        return;
    }
    if (reply.status != 200) {
        Trace("CCldMapDlg::OnReply", __LINE__, "gps failed Status[%u]\n", reply.status);
        return;
    }
    GpsListResult result = ParseGpsList(reply.body);
    if (!result.ok) {
        Trace("CCldMapDlg::OnReply", __LINE__, "%s", result.trace);
        return;
    }
    if (result.skipped > 0)
        Trace("CCldMapDlg::OnReply", __LINE__, "%d GPS entries without a usable position\n",
              result.skipped);
    // Posted to this same window, so a list from the service takes the same path through OnGpsData
    // as the player's data.
    PostMessageWith(this, WM_GPSDATA, 0, 0, std::move(result.list));
}

void CCldMapDlg::OnGpsData(Message& m) {
    if (m.wParam == kGpsWholeTrack) {
        // Kept even while the pages load, so the route shows once they are ready.
        const auto track = m.take<GpsTrack>();
        // A route that arrives after the pane has left file mode belongs to a recording no longer
        // followed and is dropped.
        if (!track || mode_ != kMapSingle || !fileMode_)
            return;
        track_.clear();
        track_.reserve(track->samples.size());
        for (const GpsTrackSample& s : track->samples)
            track_.push_back({s.latitude, s.longitude});
        if (spinner_ == 0)
            SendTrack();
        return;
    }
    if (m.wParam == 2) {
        // peek leaves the payload in the message, so the switch below can still take it. The
        // counting comes first so that it also works while no page is up.
        if (const auto* info = m.peek<GPSINFO>()) {
            ++livePositions_;
            lastPosition_ = *info;
        }
    } else if (m.wParam == 3) {
        if (const auto* psn = m.peek<QString>())
            noGpsCameras_ << *psn;
    }
    if (spinner_ != 0 || failed_)
        return;  // no page (yet): the payload is freed with the message
    switch (m.wParam) {
        case 0:
            if (auto list = m.take<std::vector<GPSINFO>>())
                ApplyList(std::move(*list));
            return;
        case 2:
            if (const auto info = m.take<GPSINFO>())
                FollowPosition(*info);
            return;
        case 3:
            // Signed out, SendPositionRequest returns without asking in kMapSingle, since a single
            // camera is looked up only through the account.
            if (const auto psn = m.take<QString>()) {
                Trace("CCldMapDlg::OnGpsData", __LINE__, "no GPS in the live stream of %s\n",
                      psn->toUtf8().constData());
                // A live camera without GPS of its own: ask the service where it is.
                SendPositionRequest(mode_ == kMapSingle
                                        ? QStringLiteral("&psn=") + Encoded(psn->toUtf8())
                                        : QString());
            }
            return;
        default:
            return;
    }
}

void CCldMapDlg::ApplyList(std::vector<GPSINFO> list) {
    if (failed_)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    CMapView* view = currentView();
    if (mode_ == kMapSingle) {
        // A followed camera's answer holds exactly one entry. Any other size, such as a late list
        // from another mode, is ignored.
        if (list.size() != 1)
            return;
        CancelRequest();
        GPSINFO& entry = list.front();
        pins_.PlaceFollowed(entry, playbackPinState_, Label(entry));
        SendPin(0, kPinNew);
        return;
    }
    // Done for the first non-empty list only, so later lists do not undo the user's panning. The
    // account's map takes in all its cameras; the public one centres on the first entry.
    if (!fitted_ && !list.empty()) {
        if (mode_ == kMapAccount) {
            QJsonArray points;
            for (const GPSINFO& entry : list) {
                const LatLng p = ToPage(entry.latitude, entry.longitude);
                points.append(QJsonObject{{QStringLiteral("latitude"), p.latitude},
                                          {QStringLiteral("longitude"), p.longitude}});
            }
            view->SetBounds(QJsonDocument(points).toJson(QJsonDocument::Compact));
        } else {
            CentreOn({list.front().latitude, list.front().longitude}, -1);
            view->SetZoom(3);
        }
        fitted_ = true;
    }
    // The pin table reports which entries need drawing and with what flags, and just those are
    // sent to the page.
    const auto changes = pins_.Merge(
        list, [this](const QString& psn) { return IsOwn(psn); },
        [this](const GPSINFO& entry) { return Label(entry); });
    for (const PinChange& change : changes)
        SendPin(change.index, change.flags);
}

void CCldMapDlg::FollowPosition(const GPSINFO& info) {
    if (mode_ != kMapSingle)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    const QString label = Label(info);
    int flags = 0;
    if (pins_.pin(0).state == kPinEmpty) {
        // An inactive position does not create the pin; following begins with the first active
        // one.
        if (!info.active)
            return;
        flags = pins_.PlaceFollowed(info, playbackPinState_, label);
    } else {
        flags = pins_.FollowTo(info, label);
    }
    // The pin table already holds the new position, so the tick that clears queryPending_ draws
    // the latest place.
    if (queryPending_)
        return;
    if (flags != 0) {
        SendPin(0, flags);
    } else if (info.active) {
        // The pin needs no redraw, yet the map is brought back to the camera in case the view was
        // moved away.
        CentreOn({info.latitude, info.longitude}, -1);
    }
}

void CCldMapDlg::SendPin(int index, int flags) {
    const MapPin& pin = pins_.pin(index);
    if (pin.state == kPinEmpty || failed_)
        return;
    const LatLng p = ToPage(pin.latitude, pin.longitude);
    CMapView* view = currentView();
    // Only the followed camera pulls the map along; in the list modes a moving pin leaves the view
    // where it is.
    if (mode_ == kMapSingle && (flags & kPinMoved))
        view->SetCenter(p.latitude, p.longitude, -1);
    view->SetPin(index, p.latitude, p.longitude, pin.dev_name, pin.state, pin.label, flags);
}

void CCldMapDlg::SendTrack() {
    if (track_.empty() || failed_ || spinner_ != 0)
        return;
    // A converted copy is sent and track_ keeps its world coordinates, ready for the other page.
    std::vector<LatLng> onPage;
    onPage.reserve(track_.size());
    for (const LatLng& p : track_)
        onPage.push_back(ToPage(p.latitude, p.longitude));
    currentView()->SetTrack(onPage);
}

void CCldMapDlg::OnMapEvent(Message& m) {
    switch (m.wParam) {
        case 0:  // a page is ready
            // Counts down from 2, so the map appears after the second page is ready. A ready event
            // after a failure changes nothing.
            if (pendingLoads_ > 0 && --pendingLoads_ == 0 && !failed_) {
                // Has to come before StartMode: it stops the timer that StartMode may start, and
                // SendTrack sends nothing while spinner_ is non-zero.
                StopSpinner();
                currentView()->show();
                AlignFloatingButton();
                StartMode();
            }
            return;
        case 1:
            OnViewChanged();
            return;
        case 2:
            if (const auto click = m.take<MapClick>()) {
                if (mode_ != kMapPublic)
                    return;
                if (!signedIn_) {
                    ShowMessage(this,
                                GetText(QStringLiteral("login_to_access_more_features"), kMessage));
                    return;
                }
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    // Kept in a member because the menu answers later: OnMenu uses the position in
                    // this list to find the pin.
                    found_ = pins_.FindOpenable(click->lat1, click->lng1, click->lat2, click->lng2);
                }
                if (found_.empty())
                    return;
                if (found_.size() == 1) {
                    OpenPin(found_.front());
                    return;
                }
                menu_->setCount(int(found_.size()));
                for (size_t i = 0; i < found_.size(); ++i) {
                    const MapPin& pin = pins_.pin(found_[i]);
                    menu_->setItemText(int(i), pin.dev_name.isEmpty() ? QStringLiteral("TAMSORIN")
                                                                      : pin.dev_name);
                    menu_->setItemImage(int(i), IsOwn(pin.psn) ? 10 : 12);
                }
                menu_->showAt(mapToGlobal(QPoint(click->x, click->y)));
            }
            return;
        case kMapPageFailed:
            OnPageFailed();
            return;
        default:
            return;
    }
}

// The user panned or zoomed (or the pane changed size): the public map asks for the new area.
void CCldMapDlg::OnViewChanged() {
    if (spinner_ != 0)
        return;
    // Each event restarts the timer, so a drag leads to one tick 300 ms after its last event.
    if (queryPending_) {
        StartTimer(300);
        return;
    }
    // If the settings already choose the other page, nothing is asked for the page about to be
    // left.
    if (mode_ == kMapPublic && page_ == ChosenPage()) {
        CancelRequest();
        std::lock_guard<std::mutex> guard(lock_);
        ClearAll();
        StartTimer(300);
    }
}

void CCldMapDlg::OnPageFailed() {
    if (failed_)
        return;
    // Nothing sets this back, so the pane stays without a map from here on. spinner_ must also go
    // to 0, or paintEvent would draw the spinner in place of the failure text.
    failed_ = true;
    loadWatchdog_.stop();
    timer_.stop();
    CancelRequest();
    spinner_ = 0;
    for (CMapView* view : views_) {
        if (view)
            view->hide();
    }
    button_->hide();
    update();
}

void CCldMapDlg::StopSpinner() {
    spinner_ = 0;
    loadWatchdog_.stop();
    timer_.stop();
    update();
}

void CCldMapDlg::OnMenu(int commandId) {
    if (commandId < kFirstMenuId)
        return;
    // Command ids run on from kFirstMenuId in the order of found_: 32793 less 32791 gives 2, the
    // third pin found.
    const size_t at = size_t(commandId - kFirstMenuId);
    if (at < found_.size())
        OpenPin(found_[at]);
}

void CCldMapDlg::OpenPin(int index) {
    const MapPin& pin = pins_.pin(index);
    if (pin.state == kPinEmpty)
        return;
    // An own camera is sent as its whole record with wParam 1; for another's camera no record is
    // at hand, so just its psn goes, with wParam 2.
    if (const CameraRecord* record = OwnCamera(pin.psn)) {
        PostMessageWith(mainView_, WM_DEVSEL, 1, 0, *record);
    } else {
        PostMessageWith(mainView_, WM_DEVSEL, 2, 0, pin.psn);
    }
}

// --- painting -------------------------------------------------------------------------------

void CCldMapDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(5, 10, 16));
    if (spinner_ != 0) {
        // spinner_ starts at 1 and the image list at 0, hence the frame is one less.
        Skin::Get().list(SkinList::Wait80).draw(p, spinner_ - 1,
                                                QPoint(width() / 2 - 40, height() / 2 - 40));
    } else if (failed_) {
        p.setPen(QColor(220, 226, 232));
        p.setFont(Skin::Get().normalFont());
        p.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                   GetText(QStringLiteral("map_load_failed"), kMessage));
    }
}

void CCldMapDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The hidden view is resized as well, so it already fits when ReloadMapPage shows it.
    for (CMapView* view : views_) {
        if (view)
            view->setGeometry(rect());
    }
    if (spinner_ == 0 && !failed_) {
        // Pin 0 is placed again 100 ms after the last resize; the list modes treat the new size
        // like a pan.
        if (mode_ == kMapSingle) {
            if (pins_.pin(0).state != kPinEmpty)
                StartTimer(100);
        } else if (initialised_) {
            OnViewChanged();
        }
    }
    AlignFloatingButton();
}
