/*
 * Runs the player panel: one CDispWnd shows either a live camera or a recording, and liveMode_
 * decides which controls, messages and keys apply. PlayRecordedFile and StartLive both begin with
 * Reset, set up their mode's state and hand an address to StartPlaying. The player answers later
 * through WM_PLAYMSG; its code 0 brings up the picture and enables the controls. Track and lens
 * replies also come in through OnMessage, where pending flags and the player's run number sort out
 * late ones. A recording also feeds its track to the map and can be cut into clips.
 */
#include "CDispCtrlDlg.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTimerEvent>
#include <QUrl>

#include "CClipExportDlg.h"
#include "CDispWnd.h"
#include "CMicCtrl.h"
#include "controls/CVekBut.h"
#include "controls/CVekMenu.h"
#include "controls/CVekTimeBar.h"
#include "engine/PlayerEngine.h"
#include "http/WHttpRequest.h"
#include "livesource/LiveSource.h"
#include "map/track/TrackExportPrompt.h"
#include "mp4/Mp4Hash.h"
#include "platform/Dialogs.h"
#include "player/clip/ClipExport.h"
#include "service/CloudSession.h"
#include "service/GpsInfo.h"
#include "service/RecordingName.h"
#include "service/ReplyMessage.h"
#include "service/ServiceRequest.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"
#include "snapshot/Snapshot.h"

namespace {

// Pictures of the 18 x 18 button list; each is a disabled / normal / pressed triple.
constexpr int kImgFullScreen = 0;
constexpr int kImgFlipLeftRight = 3;
constexpr int kImgFlipUpDown = 9;
constexpr int kImgStretch = 12;
constexpr int kImgMic = 27;
constexpr int kImgFrontRear = 30;
constexpr int kImgClose = 33;
constexpr int kImgRestoreScreen = 42;
constexpr int kImgPlay = 6;
constexpr int kImgPause = 15;
constexpr int kImgStop = 18;
constexpr int kImgNext = 21;
constexpr int kImgPrev = 24;
constexpr int kImgCapture = 36;
constexpr int kImgPrint = 39;

// The speed menu, index 0..3.
const char* const kSpeedTexts[] = {"0.5X", " 1 X", " 2 X", " 4 X"};
constexpr int kSpeedCount = 4;
// Page Up / Page Down jump this far.
constexpr int64_t kKeySeekMs = 10000;
// A track download's first reply buffer, as the main channel's; it grows with a longer track.
constexpr int32_t kGpsReplyCapacity = 65536;

constexpr int kTitleHeight = 27;    // the title bar above the player
constexpr int kControlBar = 29;     // the button row below it
constexpr int kLoadingFrames = 12;  // frames of the waiting list

// Replies to a lens change that differ from the shared rules.
constexpr ReplyRow kDirectionRows[] = {
    {409, "live_direction_change_fail_msg"},
    {420, "camera_not_connect"},
    {421, "select_camera_not_connect"},
    {422, "camera_busy"},
};
constexpr ReplyOptions kDirectionOptions{"live_direction_change_fail_msg",
                                         "live_direction_change_fail_msg"};

// Text is turned into UTF-8 bytes before it is encoded; the overload below takes bytes as they
// are. The type of the field picks the one that runs.
QString Enc(const QString& value) {
    return QString::fromLatin1(UrlEncodeA(value.toUtf8()));
}
QString Enc(const QByteArray& value) {
    return QString::fromLatin1(UrlEncodeA(value));
}

}  // namespace

CDispCtrlDlg::CDispCtrlDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    SetBackground(this, Palette::black);
    // Qt then leaves out clearing the background, so paintEvent has to fill the whole panel
    // itself, which it does first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    player_ = new CDispWnd(this);
    player_->hide();
    mic_ = new CMicCtrl(this);

    auto make = [this](int id, int image) {
        auto* b = new CVekImgBut(id, this, image, SkinList::Btn18);
        b->setObjectName(QString::number(id));
        return b;
    };
    fullBut_ = make(kIdFullScreen, kImgFullScreen);
    flipUdBut_ = make(kIdFlipUpDown, kImgFlipUpDown);
    flipLrBut_ = make(kIdFlipLeftRight, kImgFlipLeftRight);
    stretchBut_ = make(kIdStretch, kImgStretch);
    closeBut_ = make(kIdClose, kImgClose);
    micBut_ = make(kIdMic, kImgMic);
    rearBut_ = make(kIdFrontRear, kImgFrontRear);
    captureBut_ = make(kIdCapture, kImgCapture);
    printBut_ = make(kIdPrint, kImgPrint);
    stopBut_ = make(kIdStop, kImgStop);
    playBut_ = make(kIdPlayPause, kImgPlay);
    nextBut_ = make(kIdNextFrame, kImgNext);
    prevBut_ = make(kIdPrevFrame, kImgPrev);
    speedBut_ = new CVekTextBut(kIdSpeed, this, QString::fromLatin1(kSpeedTexts[1]));
    speedBut_->setObjectName(QString::number(kIdSpeed));
    speedBut_->resize(50, 23);
    speedMenu_ = new CVekMenu(this, kSpeedCount, kFirstSpeedItem);
    for (int i = 0; i < kSpeedCount; ++i)
        speedMenu_->setItemText(i, QString::fromLatin1(kSpeedTexts[i]));
    timeBar_ = new CVekTimeBar(kIdTimeBar, this);
    timeBar_->resize(200, 18);
    // Keys belong to the panel (Space would otherwise press the focused button).
    for (QWidget* w : std::initializer_list<QWidget*>{
             fullBut_, flipUdBut_, flipLrBut_, stretchBut_, closeBut_, micBut_, rearBut_,
             captureBut_, printBut_, stopBut_, playBut_, nextBut_, prevBut_, speedBut_, timeBar_})
        w->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    SetLiveControls(false);
    SetRecordedControls(false);
    speedBut_->hide();
    // Needs every button to exist: it sets pictures and tooltips through their pointers, and
    // ToolTipFor asks the mic button for its state.
    UpdateButtonImages();
    // Set up once and freed in the destructor; RequestGps closes and reopens this one channel for
    // every track request.
    WHttpInitChannel(gpsChannel_, 2048, kGpsReplyCapacity);
}

CDispCtrlDlg::~CDispCtrlDlg() {
    // The read thread posts to this panel and to the map: it ends before either goes.
    if (player_)
        player_->StopPlay();
    // Abort instead of StopMic: StopMic lets a stop chime go out first, and the panel will not be
    // there to take the closing message.
    if (mic_)
        mic_->Abort();
    WHttpFree(gpsChannel_);
}

// The map hears from two sides: this panel posts the track that belongs to a recording, and the
// player is handed the same receiver. The pointer may be null, which TrackLoaded and PostGpsFor
// test before they post.
void CDispCtrlDlg::SetMapPane(QObject* map) {
    map_ = map;
    player_->SetGpsReceiver(map);
}

// Covers the picture buttons. The ids of the speed button and the time bar are not in the list and
// give nullptr, as does an unknown id.
CVekImgBut* CDispCtrlDlg::button(int id) const {
    for (CVekImgBut* b :
         {fullBut_, flipUdBut_, flipLrBut_, stretchBut_, closeBut_, micBut_, rearBut_, captureBut_,
          printBut_, stopBut_, playBut_, nextBut_, prevBut_}) {
        if (b && b->id() == id)
            return b;
    }
    return nullptr;
}

QString CDispCtrlDlg::VoiceAddress(const CloudSession& session, const CameraRecord& camera) {
    return QStringLiteral("rtmps://%1:%2/live?email=%3&user_token=%4&psn=%5&mode=audio/tamsorin")
        .arg(camera.lb_server_name, QString::number(camera.lb_rtmp_port), Enc(session.email),
             Enc(session.user_token), Enc(camera.psn));
}

// Asks for direction=1, the value ChangeDirection sends while rear_ is 0. Reset puts rear_ back to
// 0 when a live view ends, so a new stream and the lens button agree from the start.
QString CDispCtrlDlg::LiveAddress(const CloudSession& session, const CameraRecord& camera) {
    // One arg() call: encoded values hold "%xx", which a later arg() would take for markers.
    return QStringLiteral("rtmps://%1:%2/live?email=%3&user_token=%4&psn=%5&direction=1/tamsorin")
        .arg(camera.lb_server_name, QString::number(camera.lb_rtmp_port), Enc(session.email),
             Enc(session.user_token), Enc(camera.psn));
}

// A service address carries the recording's name percent-encoded; a path carries it as it is.
static QString Decoded(const QString& source) {
    return source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
               ? QUrl::fromPercentEncoding(source.toUtf8())
               : source;
}

// Takes the text between the last "/" or "=" and the last ".mp4":
// "...?name=20240102_101112_N.mp4&x=1" gives 20240102_101112_N. An address without ".mp4" gives an
// empty name, and a longer name is cut to 31 characters.
QString CDispCtrlDlg::RecordingNameOf(const QString& address) {
    const QString media = Decoded(address);
    const int end = media.lastIndexOf(QLatin1String(".mp4"), -1, Qt::CaseInsensitive);
    if (end < 0)
        return {};
    // Both searches run backwards from the ".mp4", so an "=" later in the query, as in "&x=1", is
    // not taken for the start of the name. When neither sign is found both are -1 and the name
    // begins at 0.
    const int slash = media.lastIndexOf(QLatin1Char('/'), end);
    const int equals = media.lastIndexOf(QLatin1Char('='), end);
    const int begin = std::max(slash, equals) + 1;
    return media.mid(begin, end - begin).left(31);
}

// Turns the time in a recording's name into milliseconds since midnight: 20240102_101112 gives 10,
// 11 and 12, so 36672 s or 36672000 ms. The result is -1 when the name holds no valid time, and
// PostGpsFor then sends no positions. The date digits are not checked.
int64_t CDispCtrlDlg::StartOffsetMs(const QString& name) {
    // YYYYMMDD_HHMMSS...
    if (name.size() < 15 || name[8] != QLatin1Char('_'))
        return -1;
    bool ok = false;
    const int hhmmss = name.mid(9, 6).toInt(&ok);
    // toInt accepts a sign, so six characters such as "-10111" parse without an error and have to
    // be turned away by the test for a negative number.
    if (!ok || hhmmss < 0)
        return -1;
    const int hh = hhmmss / 10000, mm = hhmmss / 100 % 100, ss = hhmmss % 100;
    if (hh > 23 || mm > 59 || ss > 59)
        return -1;
    return (int64_t(hh) * 3600 + mm * 60 + ss) * 1000;
}

// Reset comes first, while liveMode_ and source_ still describe what was playing, because it
// cleans up according to them. An empty video address ends here with everything stopped. Otherwise
// the panel leaves live mode, works out where the recording comes from, starts fetching its track
// and starts the player; track and picture then arrive independently of each other.
void CDispCtrlDlg::PlayRecordedFile(const QString& gpsSource, const QString& videoSource) {
    Reset(0);
    // Reset(0) clears the track only outside live mode, so this call covers the change from a live
    // view to a recording.
    ClearGpsList();
    title_.clear();
    gps_ = gpsSource;
    video_ = videoSource;
    if (videoSource.isEmpty()) {
        if (!liveMode_) {
            SetRecordedControls(false);
            playing_ = 0;
        }
        update();
        return;
    }
    if (liveMode_) {
        SetLiveControls(false);
        livePsn_.clear();
        liveMode_ = 0;
        liveShared_ = liveShowName_ = 0;
        camera_.reset();
    }
    SetRecordedControls(true);
    // Set before EnableTransport, which reads it to keep snapshot and print off. The button keeps
    // the play picture until the player's code 0 arrives and SetPlaying switches it to pause.
    playing_ = 1;
    playBut_->setImage(kImgPlay);
    EnableTransport(false);

    recName_ = RecordingNameOf(videoSource);
    // The type letter in front of ".gps": parking recordings have no track.
    const QString plainGps = Decoded(gpsSource);
    // The letter is the fifth character from the end: "..._N.gps" gives N. P sets mode 1 and N
    // sets mode 0; any other letter, or an address under five characters, sets 2, which
    // TrackLoaded settles once the samples are there.
    const QChar type = plainGps.size() >= 5 ? plainGps[plainGps.size() - 5].toUpper() : QChar();
    gpsMode_ = type == QLatin1Char('P') ? 1 : type == QLatin1Char('N') ? 0 : 2;
    // The prefix "FILE" in front of a path marks a recording on disk, "vod_file" in the address
    // marks one on a camera, and the rest count as cloud. A cloud track takes two requests, the
    // first of which returns the address for the second; cloudGpsPending_ remembers that the first
    // is still open.
    if (!gpsSource.startsWith(QLatin1String("FILE"))) {
        const bool camera = gpsSource.contains(QLatin1String("vod_file"));
        cloudGpsPending_ = !camera;
        source_ = camera ? kSourceCamera : kSourceCloud;
        if (gpsMode_ != 1)
            RequestGps(gpsSource);
    } else {
        // The speed button is offered for files on disk alone, starting at index 1, normal speed.
        // The track is read right here, after the four characters of "FILE" have been cut off, so
        // no reply has to be awaited.
        source_ = kSourceLocal;
        SetSpeedIndex(1);
        speedBut_->show();
        if (gpsMode_ != 1) {
            ReadGpsTrackFile(gpsSource.mid(4), gpsTrack_);
            TrackLoaded();
        }
    }
    const char* titleKey = source_ == kSourceCamera  ? "camera_files"
                           : source_ == kSourceCloud ? "Cloud"
                                                     : "disk_files";
    title_ =
        QStringLiteral("%1 - %2").arg(GetText(QString::fromLatin1(titleKey), kTooltip), recName_);
    startOffsetMs_ = StartOffsetMs(recName_);
    LayoutControls();
    update();
    // Comes after the state above because StartPlaying reads liveMode_, livePsn_ and source_ to
    // open the stream and to pick the error text.
    StartPlaying(videoSource);
    player_->setFocus(Qt::OtherFocusReason);
}

void CDispCtrlDlg::ResetRecordedFile() {
    PlayRecordedFile(QString(), QString());
}

void CDispCtrlDlg::RequestGps(const QString& url) {
    // Only the service's own https addresses are fetched.
    if (!url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        Trace("CDispCtrlDlg::SetGPS", __LINE__, "GPS address refused: not https\n");
        return;
    }
    // One channel serves both steps of a cloud lookup, so what was open on it is closed before it
    // is used again. gpsPending_ is set only when the open succeeds; without it OnGpsReply takes
    // no reply.
    WHttpClose(&gpsChannel_);
    gpsChannel_.notifyWindow = this;
    gpsChannel_.formLength = 0;
    if (WHttpOpen(&gpsChannel_, url) == 0)
        gpsPending_ = true;
}

void CDispCtrlDlg::OnGpsReply(Message& m) {
    // ClearGpsList drops the flag when it closes the channel, so a result still in the message
    // queue finds nothing pending and is ignored.
    if (!gpsPending_)
        return;
    // Cleared before the reply is handled, because the cloud's first answer calls RequestGps,
    // which sets it again. Cleared afterwards, it would make the guard above drop the second
    // reply.
    gpsPending_ = false;
    const ServiceReply reply = TakeServiceReply(m, gpsChannel_);
    // Failures of the track are silent: the recording plays without it.
    if (reply.error != 0 || reply.status != 200)
        return;
    if (cloudGpsPending_) {
        // The cloud first answers with the track's own address.
        cloudGpsPending_ = false;
        // The body is the address itself, so white space around it is trimmed. It passes the same
        // https test as the first one.
        RequestGps(QString::fromUtf8(reply.body).trimmed());
        return;
    }
    // The text is kept as received beside the parsed track: ExportClip passes it on as the clip's
    // track when the recording is not a file on disk.
    gpsText_ = reply.body;
    ParseGpsTrack(std::string_view(reply.body.constData(), size_t(reply.body.size())), gpsTrack_);
    TrackLoaded();
}

// Settles the mode now that the content is known. A parked track becomes mode 1 whatever its name
// said, and an undecided 2 becomes 0 if there are samples. In mode 1, or without samples, the map
// is sent nothing.
void CDispCtrlDlg::TrackLoaded() {
    if (gpsTrack_.parked)
        gpsMode_ = 1;
    else if (gpsMode_ == 2 && !gpsTrack_.samples.empty())
        gpsMode_ = 0;
    // The map draws the whole route once; the per-picture positions then move its pin along it.
    if (map_ && gpsMode_ != 1 && !gpsTrack_.samples.empty())
        PostMessageWith(map_, WM_GPSDATA, kGpsWholeTrack, 0, gpsTrack_);
}

// Called for each position the player reports. The track is searched by time of day, so the
// position is added to the start taken from the name: 36672000 plus 5000 looks for the fix at
// 10:11:17. Positions that come before the track has loaded are dropped.
void CDispCtrlDlg::PostGpsFor(int64_t positionMs) {
    if (!map_ || startOffsetMs_ < 0 || gpsTrack_.samples.empty())
        return;
    // Built on first use, after the test for samples above, so it is not made over a track that
    // has yet to arrive. ClearGpsList drops it together with its track.
    if (!gpsCursor_)
        gpsCursor_ = std::make_unique<GpsTrackCursor>(gpsTrack_);
    const GpsTrackSample* fix = gpsCursor_->Find(startOffsetMs_ + positionMs);
    if (!fix)
        return;
    GPSINFO info;
    info.active = 1;
    info.mode = gpsMode_;
    info.latitude = fix->latitude;
    info.longitude = fix->longitude;
    info.speed = fix->speedKnots;
    PostMessageWith(map_, WM_GPSDATA, 2, 0, info);
}

// A null record means "stop and leave live mode". With a record the panel takes over its data,
// works out which of the two live buttons may be used and starts the stream. Both buttons show at
// once but stay disabled until the player reports code 0.
void CDispCtrlDlg::StartLive(const CameraRecord* record, int shared, int showName) {
    Reset(0);
    title_.clear();
    if (!record) {
        if (liveMode_) {
            SetLiveControls(false);
            livePsn_.clear();
        }
        liveMode_ = 0;
        liveShared_ = liveShowName_ = 0;
        camera_.reset();
        update();
        return;
    }
    if (!liveMode_)
        liveMode_ = 1;
    SetLiveControls(true);
    micBut_->setEnabled(false);
    rearBut_->setEnabled(false);

    // A copy, so that OnMic and ChangeDirection can build addresses later without the caller's
    // record having to live on. An empty camera_ makes both of them return at once.
    camera_ = *record;
    livePsn_ = record->psn;
    liveShared_ = shared;
    liveShowName_ = showName;
    title_ = QStringLiteral("%1 [ %2 ]")
                 .arg(showName == 1 ? record->dev_name : QString(), record->model);
    // These only record what is permitted; EnableLiveControls applies them with the first picture.
    // Sharing is tested first: a shared camera loses both talk and lens change, whatever its
    // model.
    micAllowed_ = rearAllowed_ = 1;
    if (shared == 1) {
        micAllowed_ = rearAllowed_ = 0;
    } else if (record->model.contains(QLatin1String("1ZC"))) {
        rearAllowed_ = 0;  // a single-lens camera
    }
    update();
    StartPlaying(LiveAddress(*session_, *record));
}

// A successful start means only that the stream is under way; the picture is shown when code 0
// comes back. A failed start shows its message here and, for a live view, posts the same WM_DEVSEL
// that OnPlayMsg posts for later failures.
void CDispCtrlDlg::StartPlaying(const QString& address) {
    if (!player_->StartPlay(address, liveMode_, livePsn_, source_ == kSourceLocal ? 1 : 0)) {
        ShowMessage(this, GetText(QString::fromLatin1(liveMode_ ? "live_fail" : "can_not_fileplay"),
                                  kMessage));
        if (liveMode_)
            PostMessage(mainView_, WM_DEVSEL, 1, 0);
        return;
    }
    // The waiting picture is painted by the panel itself, so the player window has to be out of
    // the way until there is something to show.
    player_->hide();
    loadingFrame_ = 1;
    loadingTimer_.start(100, this);
    update(LoadingRect());
}

void CDispCtrlDlg::StopLoading() {
    loadingTimer_.stop();
    if (loadingFrame_) {
        loadingFrame_ = 0;
        update(LoadingRect());
    }
}

// With flag 0 the panel goes back to idle: waiting picture, transport, time bar, track and source
// are cleared, and an open talk may end with its chime. A nonzero flag stops the stream, the clip
// marks and the voice or track at once and leaves the rest of the state alone. Callers change
// liveMode_ after this call, since the branches depend on the old value.
void CDispCtrlDlg::Reset(int flag) {
    StopPlayer();
    ResetClipMarks();
    if (flag) {
        if (liveMode_)
            StopVoice(true);
        else
            ClearGpsList();
    } else {
        StopLoading();
        if (liveMode_) {
            rear_ = 0;
            StopVoice(false);
        } else {
            EnableTransport(false);
            timeBar_->Reset();
            // Tests source_ before it goes back to 0 a few lines down; in the other order the
            // speed button of a local file would stay on screen.
            if (source_ == kSourceLocal)
                speedBut_->hide();
            speedMenu_->hide();
            ClearGpsList();
            gpsMode_ = 0;
            cloudGpsPending_ = false;
            source_ = 0;
            durationMs_ = 0;
            readableMs_ = 0;
        }
    }
    // Also refreshes the other pictures and tooltips, which is how the lens button follows the
    // rear_ value cleared above.
    ResetFullScreenButton();
}

void CDispCtrlDlg::StopPlayer() {
    // directionPending_ is not cleared here: the request is still out, and ChangeDirection takes
    // no second one while the flag is set. OnDirectionReply then sees from the run number that the
    // stream has changed.
    if (directionPending_) {
        // A lens change still under way belongs to the stream that is going.
        EndWait(this);
    }
    player_->StopPlay();
    player_->hide();
}

bool CDispCtrlDlg::IsVoiceRunning() const {
    return mic_ && !mic_->IsOff();
}

void CDispCtrlDlg::StopVoice(bool atOnce) {
    // Read before MicButtonOff clears the toggle; afterwards a running talk could not be told from
    // one that is still connecting.
    const bool on = micBut_->isToggled();
    MicButtonOff();
    // A talk says goodbye with its stop chime; one still connecting has nothing to say.
    if (!atOnce && on && mic_->deviceOpen())
        mic_->StopMic();
    else if (!mic_->IsOff())
        mic_->Abort();
    EndMicWait();
}

void CDispCtrlDlg::EndMicWait() {
    // Several paths end a voice wait: the start result, the closed message and StopVoice. The flag
    // pairs one BeginWait with one EndWait, so whichever comes second does nothing.
    if (micWaiting_) {
        micWaiting_ = false;
        EndWait(this);
    }
}

// One button for both directions. While toggled it ends the talk, otherwise it connects a new one.
// The toggle is not set here but in OnMicMsg, once the start result reports success.
void CDispCtrlDlg::OnMic() {
    if (!liveMode_ || !micAllowed_ || !camera_)
        return;
    if (micBut_->isToggled()) {
        MicOff(true);
        return;
    }
    if (!mic_->IsOff()) {
        // The last talk's stop chime is still going out; it is over within a second.
        Trace("CDispCtrlDlg::OnMic", __LINE__, "the last talk is still closing\n");
        return;
    }
    const QString url = VoiceAddress(*session_, *camera_);
    // An address of more than 259 characters is refused before any connect and reported just like
    // a connect that failed.
    if (url.size() > 259 || !mic_->Connect(url)) {
        Trace("CDispCtrlDlg::OnMic", __LINE__, "no talk started (address of %d characters)\n",
              int(url.size()));
        ShowMessage(this, GetText(QStringLiteral("mic_error"), kTooltip));
        return;
    }
    // Until the relay has answered; the connect runs on the voice's own thread.
    BeginWait(this);
    micWaiting_ = true;
}

void CDispCtrlDlg::MicButtonOff() {
    micTimer_.stop();
    if (micBut_->isToggled()) {
        micBut_->setToggled(false);
        UpdateButtonImages();
    }
}

// Ends an open talk through StopMic. With wait set, the panel shows the wait until kMicClosed
// arrives, as after a button press; the time limit passes false, so an expiring talk does not hold
// up the user. Without an open device there is nothing to close and no wait is begun.
void CDispCtrlDlg::MicOff(bool wait) {
    MicButtonOff();
    if (!mic_->deviceOpen())
        return;
    if (wait) {
        BeginWait(this);
        micWaiting_ = true;
    }
    mic_->StopMic();
}

void CDispCtrlDlg::OnMicMsg(const Message& m) {
    switch (m.wParam) {
        case 0:  // the talk failed or ended by itself
            MicButtonOff();
            break;
        case kMicStartResult:
            EndMicWait();
            // The mode is tested as well as the result, since the answer comes from another thread
            // and the live view may have ended meanwhile.
            if (m.lParam == 1 && liveMode_) {
                micBut_->setToggled(true);
                // Limits the length of a talk: when the timer fires, timerEvent calls
                // MicOff(false). MicButtonOff stops the timer if the talk ends sooner.
                micTimer_.start(kMicLimitMs, this);
                UpdateButtonImages();
            } else {
                ShowMessage(this, GetText(QStringLiteral("mic_error"), kTooltip));
            }
            break;
        case kMicClosed:
            EndMicWait();
            break;
        default:
            break;
    }
}

void CDispCtrlDlg::ClearGpsList() {
    if (gpsPending_) {
        WHttpClose(&gpsChannel_);
        gpsPending_ = false;
    }
    // The cursor was made from gpsTrack_, so it goes first; PostGpsFor builds a new one when the
    // next track has samples.
    gpsCursor_.reset();
    gpsTrack_ = GpsTrack();
    gpsText_.clear();
}
void CDispCtrlDlg::ReleasePlayMutex() {}

void CDispCtrlDlg::RecenterWaitOverlay() {
    player_->Recenter();
}

void CDispCtrlDlg::ResetFullScreenButton() {
    fullScreen_ = false;
    UpdateButtonImages();
}

// Hiding also disables, but showing does not enable: that is left to EnableLiveControls, which
// knows what the camera permits and runs with the first picture.
void CDispCtrlDlg::SetLiveControls(bool visible) {
    micBut_->setVisible(visible);
    rearBut_->setVisible(visible);
    if (!visible) {
        micBut_->setEnabled(false);
        rearBut_->setEnabled(false);
    }
}

// Showing leaves the speed button out, because PlayRecordedFile offers it for local files only.
// Hiding takes it and its menu away in any case.
void CDispCtrlDlg::SetRecordedControls(bool visible) {
    for (QWidget* w : std::initializer_list<QWidget*>{captureBut_, printBut_, stopBut_, playBut_,
                                                      nextBut_, prevBut_, timeBar_})
        w->setVisible(visible);
    if (!visible) {
        EnableTransport(false);
        speedBut_->hide();
        speedMenu_->hide();
    }
}

// Besides switching the controls, this sets the panel's "transport is ready" state: Transport,
// SeekBy, SetPlaying, keyPressEvent and CanExportClip all ask whether the stop button is enabled.
// Disabling that button for another reason would block seeking, keys and clips too.
void CDispCtrlDlg::EnableTransport(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{stopBut_, playBut_, nextBut_, prevBut_, timeBar_})
        w->setEnabled(on);
    // A snapshot or print is of a still picture.
    captureBut_->setEnabled(on && !playing_);
    printBut_->setEnabled(on && !playing_);
}

// Changes the panel's state and buttons but not the player, so a caller that wants to pause calls
// player_->Pause as well. Code 1 with value 0 needs no such call, as the player has paused
// already.
void CDispCtrlDlg::SetPlaying(int playing) {
    playing_ = playing;
    playBut_->setImage(playing_ ? kImgPause : kImgPlay);
    playBut_->setToolTip(ToolTipFor(kIdPlayPause));
    const bool on = stopBut_->isEnabled();
    captureBut_->setEnabled(on && !playing_);
    printBut_->setEnabled(on && !playing_);
}

void CDispCtrlDlg::SetSpeedIndex(int index) {
    // The plus and minus keys pass the next index unchecked, so the ends are held here: plus at
    // index 3 asks for 4 and stays at 3.
    speedIndex_ = std::clamp(index, 0, kSpeedCount - 1);
    speedBut_->setText(QString::fromLatin1(kSpeedTexts[speedIndex_]));
    speedMenu_->setCurrent(speedIndex_);
    player_->SetSpeed(speedIndex_);
    // Sound only at normal speed.
    if (speedIndex_ == 1) {
        if (playing_)
            player_->AudStart();
    } else {
        player_->AudStop();
    }
}

void CDispCtrlDlg::ShowSpeedMenu() {
    speedMenu_->setCurrent(speedIndex_);
    speedMenu_->showAt(speedBut_->mapToGlobal(QPoint(0, speedBut_->height())));
}

void CDispCtrlDlg::Transport(int id) {
    if (liveMode_ || !player_->IsPlaying() || !stopBut_->isEnabled())
        return;
    BeginWait(this);
    switch (id) {
        case kIdPlayPause:
            SetPlaying(playing_ ? 0 : 1);
            // playing_ was flipped in the line above, so its new value is negated: from 1 it
            // becomes 0 and the call is Pause(true).
            player_->Pause(!playing_);
            break;
        case kIdStop:
            // Stop is a pause followed by a jump to the beginning. The stream stays open, so play
            // can go on from there.
            if (playing_) {
                SetPlaying(0);
                player_->Pause(true);
            }
            player_->SeekTo(0);
            break;
        case kIdNextFrame:
        case kIdPrevFrame:
            // A step is taken from a still picture, so a running recording is paused first.
            if (playing_) {
                SetPlaying(0);
                player_->Pause(true);
            }
            player_->StepFrame(id == kIdPrevFrame);
            break;
        default:
            break;
    }
    EndWait(this);
}

// Jumps relative to the current position and keeps the result within the recording: at 4000 ms,
// Page Up asks for -6000 and lands on 0. The upper end is applied only when durationMs_ is known,
// that is, above 0.
void CDispCtrlDlg::SeekBy(int64_t deltaMs) {
    if (liveMode_ || !player_->IsPlaying() || !stopBut_->isEnabled())
        return;
    const int64_t from = std::max<int64_t>(0, player_->positionMs());
    int64_t to = std::max<int64_t>(0, from + deltaMs);
    if (durationMs_ > 0)
        to = std::min(to, durationMs_);
    player_->SeekTo(to);
}

// Converts the readable time to units of the bar, rounding up so that a last partial unit counts:
// 10050 ms at a scale of 100 gives 101. Called both when more has been read and when the scale
// changes, because the result depends on both.
void CDispCtrlDlg::ShowReadable() {
    const int scale = timeBar_->Scale();
    timeBar_->SetAvailable(static_cast<int>((readableMs_ + scale - 1) / scale));
}

// Moves the bar and its label to the played position, except while the user is dragging it, when
// an update would pull it out of his hand. The position is held within the part marked as
// readable. The label cuts the position but rounds the length: 4999 of 9960 ms reads "4 / 10".
void CDispCtrlDlg::ShowPosition(int64_t positionMs) {
    if (durationMs_ <= 0 || timeBar_->IsDragging())
        return;
    const int64_t readable = int64_t(timeBar_->Available()) * timeBar_->Scale();
    const int64_t shown = std::clamp<int64_t>(positionMs, 0, readable);
    timeBar_->SetPos(static_cast<int>(shown));
    timeBar_->SetLabel(
        QString::asprintf("%d / %d", int(shown / 1000), int((durationMs_ + 500) / 1000)));
}

void CDispCtrlDlg::Capture() {
    // Taken before the file dialog opens, so the saved picture is the one shown when the button
    // was pressed. If there was none, this is noticed after the dialog and only traced.
    const PicturePtr picture = player_->CurrentPicture();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QString path = PickSaveFile(this, GetText(QStringLiteral("capture"), kTooltip),
                                folder + QLatin1Char('/') + recName_,
                                QStringLiteral("JPEG (*.jpg);;BMP (*.bmp)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".jpg");  // the dialog's default extension
    if (!picture) {
        Trace("CDispCtrlDlg::OnBnClickedCapture", __LINE__, "GetImage Failed.\n");
        return;
    }
    SaveSnapshot(path, *picture);
}

void CDispCtrlDlg::Print() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    // The job is a single picture, so choosing pages or a selection would have no meaning.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (ExecDialog(&dialog) != QDialog::Accepted)
        return;
    const PicturePtr picture = player_->CurrentPicture();
    if (!picture) {
        Trace("CDispCtrlDlg::OnBnClickedPrint", __LINE__, "GetImage Failed.\n");
        return;
    }
    // The caption's time comes from the time bar, so it is the position the user sees there.
    PrintSnapshot(printer, *picture, CaptionText(recName_, timeBar_->Pos()));
}

void CDispCtrlDlg::EnableLiveControls() {
    micBut_->setEnabled(micAllowed_ != 0);
    rearBut_->setEnabled(rearAllowed_ != 0);
}

// For buttons with two states the text names what a press will do, not the present state: "pause"
// while playing, "front" while rear_ is set. Ids without a text give an empty string.
QString CDispCtrlDlg::ToolTipFor(int id) const {
    const char* key = nullptr;
    switch (id) {
        case kIdMic:
            key = micBut_->isToggled() ? "mic_off" : "mic_on";
            break;
        case kIdFrontRear:
            key = rear_ ? "front" : "rear";
            break;
        case kIdFullScreen:
            key = fullScreen_ ? "res_screen" : "full_screen";
            break;
        case kIdFlipUpDown:
            key = "flip_up_down";
            break;
        case kIdFlipLeftRight:
            key = "flip_hori";
            break;
        case kIdStretch:
            if (fitToWindow_)
                return QStringLiteral("16 : 9");
            key = "fit_play_screen";
            break;
        case kIdCapture:
            key = "capture";
            break;
        case kIdPrint:
            key = "print";
            break;
        case kIdStop:
            key = "stop";
            break;
        case kIdPlayPause:
            key = playing_ ? "pause" : "play";
            break;
        case kIdNextFrame:
            key = "next_frame";
            break;
        case kIdPrevFrame:
            key = "prev_frame";
            break;
        default:
            return {};
    }
    return GetText(QString::fromLatin1(key), kTooltip);
}

// Brings pictures and tooltips in line with the state flags and has to be called after any of them
// changes. The play picture belongs to SetPlaying and the mic's toggle to the voice code; only
// their tooltips are refreshed here.
void CDispCtrlDlg::UpdateButtonImages() {
    fullBut_->setImage(fullScreen_ ? kImgRestoreScreen : kImgFullScreen);
    flipUdBut_->setToggled(flipUpDown_);
    flipLrBut_->setToggled(flipLeftRight_);
    stretchBut_->setToggled(fitToWindow_);
    rearBut_->setToggled(rear_ != 0);
    for (CVekImgBut* b : {fullBut_, flipUdBut_, flipLrBut_, stretchBut_, micBut_, rearBut_,
                          captureBut_, printBut_, stopBut_, playBut_, nextBut_, prevBut_})
        b->setToolTip(ToolTipFor(b->id()));
}

// Flips the flag and the button at once and leaves the change of the window to the main view,
// which gets a posted message. ResetFullScreenButton clears the same flag without posting
// anything.
void CDispCtrlDlg::ToggleFullScreen() {
    fullScreen_ = !fullScreen_;
    UpdateButtonImages();
    PostMessage(mainView_, WM_FULLSCREEN, 0, 0);
}

LRESULT CDispCtrlDlg::OnMessage(Message& m) {
    switch (m.msg) {
        case WM_COMMAND:
            OnCommand(static_cast<int>(m.wParam));
            return 0;
        case WM_PLAYMSG:
            OnPlayMsg(m);
            return 0;
        case WM_MICMSG:
            OnMicMsg(m);
            return 0;
        case WM_HTTP_RESULT:
            // Track and lens requests answer with the same message. The track uses this panel's
            // own channel, so its address identifies it; any other reply goes to OnDirectionReply,
            // which checks whether it is its own.
            if (reinterpret_cast<WHttpRequest*>(m.lParam) == &gpsChannel_)
                OnGpsReply(m);
            else
                OnDirectionReply(m);
            return 0;
        case WM_MENUSEL:
            // The speed menu and the right-click menu share this message and are told apart by
            // their item numbers. An item of the right-click menu is an index into
            // pictureMenuActions_, not a fixed action: when only a clip can be exported, its first
            // item is the clip.
            if (m.lParam >= kFirstSpeedItem && m.lParam < kFirstSpeedItem + kSpeedCount) {
                SetSpeedIndex(static_cast<int>(m.lParam - kFirstSpeedItem));
            } else if (m.lParam >= kFirstTrackItem &&
                       m.lParam < kFirstTrackItem + LPARAM(pictureMenuActions_.size())) {
                if (pictureMenuActions_[size_t(m.lParam - kFirstTrackItem)] == kActionExportTrack)
                    ExportGpsTrack();
                else
                    ExportClip();
            }
            return 0;
        case WM_TIMEBARPOS:
            if (!liveMode_ && player_->IsPlaying())
                player_->SeekTo(static_cast<int64_t>(m.lParam));
            return 0;
        default:
            return 0;
    }
}

void CDispCtrlDlg::OnCommand(int id) {
    switch (id) {
        case kIdFullScreen:
            ToggleFullScreen();
            break;
        case kIdFlipUpDown:
        case kIdFlipLeftRight:
            (id == kIdFlipUpDown ? flipUpDown_ : flipLeftRight_) ^= true;
            // The two flips are independent bits, 1 for up-down and 2 for left-right, so both
            // together send 3.
            player_->SetFlipFlags((flipUpDown_ ? 1 : 0) | (flipLeftRight_ ? 2 : 0));
            UpdateButtonImages();
            break;
        case kIdStretch:
            fitToWindow_ = !fitToWindow_;
            UpdateButtonImages();
            PlacePlayer();
            break;
        case kIdClose:
            PostMessage(mainView_, WM_PLAYPANEL, 0, -1);
            break;
        case kIdFrontRear:
            if (liveMode_ && rearAllowed_)
                ChangeDirection();
            break;
        case kIdPlayPause:
        case kIdStop:
        case kIdNextFrame:
        case kIdPrevFrame:
            Transport(id);
            break;
        case kIdSpeed:
            ShowSpeedMenu();
            break;
        case kIdCapture:
            if (!liveMode_ && !playing_)
                Capture();
            break;
        case kIdPrint:
            if (!liveMode_ && !playing_)
                Print();
            break;
        case kIdMic:
            OnMic();
            break;
        default:
            break;
    }
}

// Switches the button first and asks the camera's server afterwards. If the request can't start,
// or the reply is no success, the switch is undone, here or in OnDirectionReply. The new rear_
// value is what gets sent: 2 when set, 1 when not.
void CDispCtrlDlg::ChangeDirection() {
    if (!camera_ || directionPending_)
        return;
    rear_ = rear_ ? 0 : 1;
    UpdateButtonImages();
    BeginWait(this);
    player_->SetWait(1);
    const QString url = QStringLiteral(
                            "https://%1:%2/proc/live_direction?email=%3&user_token=%4&psn=%5"
                            "&direction=%6")
                            .arg(camera_->lb_server_name, QString::number(camera_->lb_http_port),
                                 Enc(session_->email), Enc(session_->user_token), Enc(camera_->psn),
                                 QString::number(rear_ ? 2 : 1));
    const uint32_t error = StartServiceRequest(HttpMain, this, url);
    // No request is under way, so no reply will come to undo the switch; it has to be done here.
    // ShowReplyMessage ends the wait begun above before it shows its text.
    if (error != 0) {
        player_->SetWait(0);
        rear_ = rear_ ? 0 : 1;
        UpdateButtonImages();
        ShowReplyMessage(this, JudgeReply(error, 0, kDirectionRows, kDirectionOptions));
        return;
    }
    directionPending_ = true;
    // Remembers which stream the request was for. If another one has begun by the time the reply
    // comes, the button must not be turned back on its account.
    directionRun_ = player_->run();
}

void CDispCtrlDlg::OnDirectionReply(Message& m) {
    const auto own = TakeOwnReply(m, directionPending_);
    if (!own)
        return;
    if (directionRun_ != player_->run()) {
        EndWait(this);  // the live view it was for is gone; its lens state was reset with it
        return;
    }
    player_->SetWait(0);
    const ReplyDecision d = JudgeReply(own->error, own->status, kDirectionRows, kDirectionOptions);
    if (d.action != kReplySuccess) {
        // The lens on screen did not change: the button says so again.
        rear_ = rear_ ? 0 : 1;
        UpdateButtonImages();
    }
    ShowReplyMessage(this, d);  // ends the wait first
    if (d.signsOut)
        PostMessage(mainView_, WM_CAMERA_LIST, 0, 1);
}

void CDispCtrlDlg::OnPlayMsg(Message& m) {
    // The player's messages wait in the queue and can outlive their stream, so they carry the run
    // number they were posted under. One with an old number is dropped before its code is looked
    // at.
    const auto tag = m.take<PlayRunTag>();
    if (!tag || tag->run != player_->run() || !player_->IsPlaying())
        return;  // from a stream that was already stopped
    const int code = static_cast<int>(m.wParam);
    const int value = static_cast<int>(m.lParam);
    if (!liveMode_) {
        OnRecordedPlayMsg(code, value);
        return;
    }
    const char* key = nullptr;
    // Code 0 brings up the live picture. Codes 1 and 4 end the view: the user gets a message and
    // the main view a WM_DEVSEL. Other codes are traced and the stream goes on.
    switch (code) {
        case 0:
            StopLoading();
            EnableLiveControls();
            player_->show();
            PlacePlayer();
            return;
        case 1:
            key = "live_fail";
            break;
        case 4:
            if (value == kLiveErrUsageLimit)
                key = "live_limit_error_msg";
            else if (value == kLiveErrServerError)
                key = "error_server_error";
            else
                key = "live_play_error_msg";
            break;
        default:
            Trace("CDispCtrlDlg::OnPlayMsg", __LINE__, "PlayErr %d : %d\n", code, value);
            return;
    }
    ShowMessage(this, GetText(QString::fromLatin1(key), kMessage));
    PostMessage(mainView_, WM_DEVSEL, 1, 0);
}

// Cases that return keep the recording open: 0 ready with its length, 1 with value 0 at the end, 2
// the position, 3 how much can be read. Cases that break give it up: a message is shown where
// there is a text, and the main view is sent WM_PLAYPANEL with the source.
void CDispCtrlDlg::OnRecordedPlayMsg(int code, int value) {
    const char* fn = "CDispCtrlDlg::OnPlayMsg";
    const char* key = nullptr;
    switch (code) {
        case 0:
            if (value > 0) {
                // The bar spans the whole recording: long ones get a coarser scale.
                durationMs_ = value;
                timeBar_->SetTotal((value + 500) / 1000);  // 9.96 s reads as 10
                const int bar = std::max(1, timeBar_->barWidth());
                // Milliseconds per pixel, rounded up so that the whole recording fits: 600000 ms
                // on a bar of 190 pixels gives 3158, which covers 600020. Rounded down to 3157,
                // the bar would end at 599830. The minimum of 1 above keeps a bar without width
                // from dividing by zero.
                timeBar_->SetScale(int((int64_t(value) + bar - 1) / bar));
                ShowReadable();  // what was read before the scale was known
            }
            StopLoading();
            EnableTransport(true);
            // Must follow EnableTransport, since it reads the stop button's state. It also
            // replaces the play picture set by PlayRecordedFile with the one that fits playing_.
            SetPlaying(playing_);
            player_->show();
            PlacePlayer();
            player_->setFocus(Qt::OtherFocusReason);
            return;
        case 1:
            if (value != 0) {
                key = "can_not_fileplay";
                Trace(fn, __LINE__, "File PlayErr %d\n", value);
                break;
            }
            SetPlaying(0);  // the player paused itself on the last picture
            return;
        case 2:
            ShowPosition(value);
            PostGpsFor(value);
            return;
        case 3:
            // Kept even when the length is not known yet; code 0 calls ShowReadable again once the
            // scale is set.
            readableMs_ = std::max(0, value);
            ShowReadable();
            return;
        case 4:
            if (value == kLiveErrUsageLimit) {
                if (source_ == kSourceCamera)
                    key = "vod_limit_error_msg";
                else if (source_ == kSourceCloud)
                    key = "cloud_limit_error_msg";
                else
                    Trace(fn, __LINE__, "AVERROR_LIMIT_ERR %d : %d\n", code, value);
            } else if (value == kLiveErrServerError) {
                key = "error_server_error";
            } else if (source_ == kSourceLocal) {
                key = "can_not_fileplay";
            } else {
                key = "live_play_error_msg";
            }
            break;
        default:
            Trace(fn, __LINE__, "PlayErr %d : %d\n", code, value);
            return;
    }
    // key stays null when the usage limit is reported for a source that is neither camera nor
    // cloud; then there is a trace but no message box.
    if (key)
        ShowMessage(this, GetText(QString::fromLatin1(key), kMessage));
    PostMessage(mainView_, WM_PLAYPANEL, 0, source_);
}

// Keys work under the same conditions as Transport: a recording that is open and ready. Otherwise,
// and for keys without a meaning here, the event goes to the base class.
void CDispCtrlDlg::keyPressEvent(QKeyEvent* e) {
    if (liveMode_ || !player_->IsPlaying() || !stopBut_->isEnabled()) {
        MessageWindow<QWidget>::keyPressEvent(e);
        return;
    }
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier && e->key() == Qt::Key_E) {
        e->accept();
        ExportClip();
        return;
    }
    if (mods == Qt::NoModifier && (e->key() == Qt::Key_I || e->key() == Qt::Key_O)) {
        e->accept();
        if (e->key() == Qt::Key_I)
            MarkClipStart();
        else
            MarkClipEnd();
        return;
    }
    switch (e->key()) {
        case Qt::Key_Space:
            Transport(kIdPlayPause);
            break;
        case Qt::Key_Left:
            Transport(kIdPrevFrame);
            break;
        case Qt::Key_Right:
            Transport(kIdNextFrame);
            break;
        case Qt::Key_PageUp:
            SeekBy(-kKeySeekMs);
            break;
        case Qt::Key_PageDown:
            SeekBy(kKeySeekMs);
            break;
        case Qt::Key_Home:
            player_->SeekTo(0);
            break;
        case Qt::Key_End:
            if (durationMs_ > 0)
                player_->SeekTo(durationMs_);
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
        case Qt::Key_Minus:
            // Speeds are offered where the speed button is.
            if (speedBut_->isVisible())
                SetSpeedIndex(speedIndex_ + (e->key() == Qt::Key_Minus ? -1 : 1));
            break;
        default:
            MessageWindow<QWidget>::keyPressEvent(e);
            return;
    }
    // Keys handled in the switch are accepted, which keeps Qt from passing them on to the parent
    // widget.
    e->accept();
}

QRect CDispCtrlDlg::LoadingRect() const {
    return QRect(width() / 2 - 40, height() / 2 - 40, 80, 80);
}

void CDispCtrlDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::black);
    const QRect titleRect(0, 3, width(), 24);
    p.fillRect(titleRect, Palette::mid);
    p.setFont(Skin::Get().normalFont());
    p.setPen(Palette::light);
    int titleLeft = 0;
    if (!clipStatus_.isEmpty()) {
        // The clip marks at the left, the title right-aligned beside them.
        const QRect statusRect = titleRect.adjusted(6, 0, -26, 0);
        p.drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, clipStatus_);
        // The title begins after the 6 pixel margin, the status text and a gap of 16, and is
        // shortened to what remains, so the two never overlap. The 26 pixels at the right keep
        // both clear of the close button.
        titleLeft = 6 + p.fontMetrics().horizontalAdvance(clipStatus_) + 16;
    }
    if (!title_.isEmpty()) {
        const QRect textRect = titleRect.adjusted(titleLeft, 0, -26, 0);
        const QString shown = p.fontMetrics().elidedText(title_, Qt::ElideRight, textRect.width());
        p.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    if (loadingFrame_ > 0) {
        // Frames are counted from 1 so that 0 can mean "not waiting"; the picture list starts at
        // 0.
        Skin::Get().list(SkinList::Wait80).draw(p, loadingFrame_ - 1, LoadingRect().topLeft());
    }
}

// Gives the player the space between title and buttons, or the largest 16:9 part of it. A panel of
// 1000 x 600 leaves 544 in height: 967 x 544 fits and goes to x 16. At a width of 800 the width
// decides: 800 x 450, at y 74.
void CDispCtrlDlg::PlacePlayer() {
    const int w = width();
    const int h = height() - kTitleHeight - kControlBar;
    QRect r(0, kTitleHeight, w, qMax(0, h));
    if (!fitToWindow_ && w > 0 && h > 0) {
        // The largest 16:9 rectangle, centred.
        int pw = h * 16 / 9, ph = h;
        if (pw > w) {
            pw = w;
            ph = w * 9 / 16;
        }
        r = QRect((w - pw) / 2, kTitleHeight + (h - ph) / 2, pw, ph);
    }
    player_->setGeometry(r);
    // Starting it again restarts the 100 ms, so during a drag of the window Recenter runs once,
    // after the last change of size.
    placeTimer_.start(100, this);
}

void CDispCtrlDlg::LayoutControls() {
    const int w = width(), h = height();
    closeBut_->move(w - 3 - closeBut_->width(), 5);
    const int row = h - 26;
    int x = 3;
    for (CVekImgBut* b : {fullBut_, flipUdBut_, flipLrBut_, stretchBut_}) {
        b->move(x, row);
        x += b->width() + 10;
    }
    captureBut_->move(stretchBut_->x() + stretchBut_->width() + 15, row);
    printBut_->move(captureBut_->x() + captureBut_->width() + 10, row);
    // The live buttons sit at the right end, over the place where a recording has its time bar.
    micBut_->move(w - 3 - micBut_->width(), row);
    rearBut_->move(micBut_->x() - 10 - rearBut_->width(), row);
    // The time row: the bar at the right, the transport buttons leftwards from it.
    timeBar_->move(w - 206, h - 24);
    // The bar is 200 wide and 6 from the edge, so starting at 216 leaves a gap of 10. The buttons
    // are placed from right to left: stop ends up next to the bar and the previous-frame button
    // farthest from it.
    int right = w - 216;
    for (CVekImgBut* b : {stopBut_, nextBut_, playBut_, prevBut_}) {
        b->move(right - b->width(), row);
        right = b->x() - 10;
    }
    // The button is 50 wide, so 60 leaves the same gap of 10.
    speedBut_->move(prevBut_->x() - 60, row);
}

void CDispCtrlDlg::resizeEvent(QResizeEvent*) {
    LayoutControls();
    PlacePlayer();
}

// Three timers share this handler. The waiting picture repeats and wraps from frame 12 to 1; the
// other two stop themselves, so they fire once per start. The talk limit checks the toggle again
// before it ends a talk.
void CDispCtrlDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() == loadingTimer_.timerId()) {
        loadingFrame_ = loadingFrame_ % kLoadingFrames + 1;
        update(LoadingRect());
    } else if (e->timerId() == placeTimer_.timerId()) {
        placeTimer_.stop();
        player_->Recenter();
    } else if (e->timerId() == micTimer_.timerId()) {
        micTimer_.stop();
        if (micBut_->isToggled())
            MicOff(false);
    }
}

void CDispCtrlDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    // The button row is left out, so two quick clicks there don't switch the screen mode.
    if (e->button() == Qt::LeftButton && e->position().y() < height() - kControlBar)
        ToggleFullScreen();
}

// ---- "Export GPS track..." on the panel's right-click menu --------------------------------

bool CDispCtrlDlg::CanExportTrack() const {
    // The track is loaded separately from the picture, so this can turn true some time after
    // playing has begun.
    return !liveMode_ && !video_.isEmpty() && !gpsTrack_.samples.empty();
}

// On the panel around the picture (its title and control bar): a right click on the picture
// itself toggles the zoom.
void CDispCtrlDlg::contextMenuEvent(QContextMenuEvent* e) {
    const bool track = CanExportTrack();
    const bool clip = CanExportClip();
    // Ignoring the event lets Qt offer it to the parent widget instead.
    if ((!track && !clip) || !player_->isVisible() ||
        player_->geometry().contains(mapFromGlobal(e->globalPos()))) {
        e->ignore();
        return;
    }
    // Rebuilt for each menu, because what can be exported changes as track and stream come and go.
    // OnMessage translates the chosen item back through this list, so it has to match the items
    // shown.
    pictureMenuActions_.clear();
    if (track)
        pictureMenuActions_.push_back(kActionExportTrack);
    if (clip)
        pictureMenuActions_.push_back(kActionExportClip);
    const int count = int(pictureMenuActions_.size());
    // Made on first use and kept; the count is set every time, since it may be one entry or two.
    if (!trackMenu_)
        trackMenu_ = new CVekMenu(this, count, kFirstTrackItem);
    trackMenu_->setCount(count);
    for (int i = 0; i < count; ++i) {
        trackMenu_->setItemText(i, GetText(pictureMenuActions_[size_t(i)] == kActionExportTrack
                                               ? QStringLiteral("export_gps_track")
                                               : QStringLiteral("export_clip"),
                                           kLable));
    }
    trackMenu_->showAt(e->globalPos());
}

void CDispCtrlDlg::ExportGpsTrack() {
    // Checked again, since the recording may have been closed while the menu was open.
    if (CanExportTrack())
        ExportTrackWithPrompt(this, gpsTrack_, recName_);
}

// ---- Clips: I and O mark a stretch, Ctrl+E (or the menu) saves it ---------------------------

bool CDispCtrlDlg::CanExportClip() const {
    return !liveMode_ && !video_.isEmpty() && player_->IsPlaying() && stopBut_->isEnabled();
}

void CDispCtrlDlg::ResetClipMarks() {
    // -1 means "not set" and is distinct from 0, a valid mark at the very beginning.
    markInMs_ = markOutMs_ = -1;
    SetClipStatus(QString());
}

void CDispCtrlDlg::SetClipStatus(const QString& text) {
    if (clipStatus_ == text)
        return;
    clipStatus_ = text;
    // Only the title strip is repainted, as that is where paintEvent draws the status.
    update(QRect(0, 0, width(), kTitleHeight));
}

// Shows the marks that are set, for example "I 0:05.0  O 0:12.3", and clears the status when there
// are none.
void CDispCtrlDlg::ShowClipMarks() {
    QStringList parts;
    if (markInMs_ >= 0)
        parts << QStringLiteral("I %1").arg(CClipExportDlg::TimeText(markInMs_));
    if (markOutMs_ >= 0)
        parts << QStringLiteral("O %1").arg(CClipExportDlg::TimeText(markOutMs_));
    SetClipStatus(parts.join(QStringLiteral("  ")));
}

void CDispCtrlDlg::MarkClipStart() {
    if (!CanExportClip())
        return;
    const int64_t at = std::max<int64_t>(0, player_->positionMs());
    // Keeps the start from lying after the end; the same moment for both is accepted. A refused
    // start leaves the old marks untouched, and the reason takes their place in the title until a
    // mark is accepted or the marks are reset.
    if (markOutMs_ >= 0 && at > markOutMs_) {
        Trace("CDispCtrlDlg::MarkClipStart", __LINE__, "start %lld after the end %lld refused\n",
              (long long)at, (long long)markOutMs_);
        SetClipStatus(GetText(QStringLiteral("clip_start_after_end"), kMessage));
        return;
    }
    markInMs_ = at;
    ShowClipMarks();
}

void CDispCtrlDlg::MarkClipEnd() {
    if (!CanExportClip())
        return;
    const int64_t at = std::max<int64_t>(0, player_->positionMs());
    // The mirror of the rule in MarkClipStart. Without a start mark any end is accepted, since the
    // clip then begins at 0.
    if (markInMs_ >= 0 && at < markInMs_) {
        Trace("CDispCtrlDlg::MarkClipEnd", __LINE__, "end %lld before the start %lld refused\n",
              (long long)at, (long long)markInMs_);
        SetClipStatus(GetText(QStringLiteral("clip_end_before_start"), kMessage));
        return;
    }
    markOutMs_ = at;
    ShowClipMarks();
}

namespace {

// A companion file's content; nullopt when there is none to read.
std::optional<std::string> ReadCompanion(const QString& path) {
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An existing but empty file gives an empty string, which stays distinct from nullopt for "no
    // such file".
    return f.readAll().toStdString();
}

}  // namespace

// Works in two passes over the same source and marks: PlanClip finds out where the cut really
// falls, so the box can show it, and ClipExport writes the file after the user agrees. Cancelling
// in between leaves no clip behind. Both passes and the check of the original run between
// BeginWait and EndWait, which must be closed before a box opens.
void CDispCtrlDlg::ExportClip() {
    if (!CanExportClip())
        return;
    const char* fn = "CDispCtrlDlg::ExportClip";
    // A camera's or the cloud's recording is cut from its temporary copy, so it must be whole.
    const std::string source = player_->recorded().completeFile();
    if (source.empty()) {
        ShowMessage(this, GetText(QStringLiteral("clip_not_ready"), kMessage));
        return;
    }
    // Stopped before the box opens, so the recording doesn't run on behind it. It stays paused
    // afterwards.
    if (playing_) {
        SetPlaying(0);
        player_->Pause(true);
    }
    // Without a start mark the clip begins at 0. A missing end is passed on as -1.
    const int64_t markIn = std::max<int64_t>(0, markInMs_);
    auto fail = [&](const QString& target, const std::string& error) {
        Trace(fn, __LINE__, "clip not saved: %s\n", error.c_str());
        ShowMessage(this, GetText(QStringLiteral("clip_export_fail"), kMessage)
                                  .replace(QStringLiteral("%s"), QDir::toNativeSeparators(target)) +
                              QStringLiteral("\r\n") + QString::fromStdString(error));
    };

    BeginWait(this);
    const ClipResult plan = PlanClip(source, markIn, markOutMs_);
    // The original is checked only when there is a plan. The other value merely fills the
    // variable, as the failed plan returns below before the box could show it.
    const int verdict =
        plan.ok ? VerifyRecording(source, {}, {}, LoadCameraKeys(App().settingsPath)).mp4
                : kFailure;
    EndWait(this);
    if (!plan.ok) {
        fail(App().movePath, plan.error);
        return;
    }
    // Under a recording's name in the copy-to-local folder, so the list shows the clip and the
    // player finds its track by the name's time.
    QDir().mkpath(App().movePath);
    // A camera's or the cloud's name only becomes part of a path when it is a plain one.
    const QString base = IsPlainRecordingName(recName_) ? recName_ : QStringLiteral("clip");
    // The name is built from plan.startMs, the real beginning, and not from the mark: when the
    // clip is opened here, StartOffsetMs reads its start time from the name, and a wrong time
    // would shift the track against the picture.
    const QString suggested = FreeClipPath(App().movePath, ClipRecordingName(base, plan.startMs));
    CClipExportDlg dlg(this, plan.startMs, plan.durationMs, markIn, suggested, verdict);
    if (ExecDialog(&dlg) != QDialog::Accepted)
        return;

    ClipRequest request;
    request.source = source;
    request.recordingName = recName_.toStdString();
    // The user's marks again, not the planned start, so ClipExport gets the same input that
    // PlanClip had.
    request.startMs = markIn;
    request.endMs = markOutMs_;
    request.target = dlg.target().toStdString();
    // A local recording has its companions on disk: the track behind the "FILE" prefix and the
    // ".3gf" beside the video. For other sources only the downloaded track text is at hand, so
    // gsensor stays unset.
    if (source_ == kSourceLocal) {
        if (gps_.startsWith(QLatin1String("FILE")))
            request.gps = ReadCompanion(gps_.mid(4));
        request.gsensor = ReadCompanion(
            QString::fromStdString(CompanionPath(video_.toStdString(), ".3gf").string()));
    } else if (!gpsText_.isEmpty()) {
        request.gps = gpsText_.toStdString();
    }
    BeginWait(this);
    const ClipResult result = ClipExport(request);
    EndWait(this);
    if (!result.ok) {
        fail(dlg.target(), result.error);
        return;
    }
    // Success is reported in the title strip and not in a box; the text stays until the marks are
    // next shown or reset.
    SetClipStatus(GetText(QStringLiteral("clip_saved"), kLable)
                      .replace(QStringLiteral("%s"), QFileInfo(dlg.target()).fileName()));
    PostMessage(mainView_, WM_LOCALFILES, 0, 0);
}
