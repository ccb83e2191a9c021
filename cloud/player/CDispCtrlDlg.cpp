#include "CDispCtrlDlg.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include "CDispWnd.h"
#include "controls/CVekBut.h"
#include "engine/PlayerEngine.h"
#include "http/WHttpRequest.h"
#include "livesource/LiveSource.h"
#include "platform/Dialogs.h"
#include "service/CloudSession.h"
#include "service/ReplyMessage.h"
#include "service/ServiceRequest.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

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
    setAttribute(Qt::WA_OpaquePaintEvent);

    player_ = new CDispWnd(this);
    player_->hide();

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
    SetLiveControls(false);
    UpdateButtonImages();
}

CDispCtrlDlg::~CDispCtrlDlg() {
    // The read thread posts to this panel and to the map: it ends before either goes.
    if (player_)
        player_->StopPlay();
}

void CDispCtrlDlg::SetMapPane(QObject* map) {
    map_ = map;
    player_->SetGpsReceiver(map);
}

CVekImgBut* CDispCtrlDlg::button(int id) const {
    for (CVekImgBut* b :
         {fullBut_, flipUdBut_, flipLrBut_, stretchBut_, closeBut_, micBut_, rearBut_}) {
        if (b && b->id() == id)
            return b;
    }
    return nullptr;
}

QString CDispCtrlDlg::LiveAddress(const CloudSession& session, const CameraRecord& camera) {
    // One arg() call: encoded values hold "%xx", which a later arg() would take for markers.
    return QStringLiteral("rtmps://%1:%2/live?email=%3&user_token=%4&psn=%5&direction=1/tamsorin")
        .arg(camera.lb_server_name, QString::number(camera.lb_rtmp_port), Enc(session.email),
             Enc(session.user_token), Enc(camera.psn));
}

// Recorded playback is not built yet; the panel keeps what it was asked to play so the main
// view's routing can be followed.
void CDispCtrlDlg::PlayRecordedFile(const QString& gpsSource, const QString& videoSource) {
    gps_ = gpsSource;
    video_ = videoSource;
}

void CDispCtrlDlg::ResetRecordedFile() {
    gps_.clear();
    video_.clear();
}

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

    camera_ = *record;
    livePsn_ = record->psn;
    liveShared_ = shared;
    liveShowName_ = showName;
    title_ = QStringLiteral("%1 [ %2 ]")
                 .arg(showName == 1 ? record->dev_name : QString(), record->model);
    micAllowed_ = rearAllowed_ = 1;
    if (shared == 1) {
        micAllowed_ = rearAllowed_ = 0;
    } else if (record->model.contains(QLatin1String("1ZC"))) {
        rearAllowed_ = 0;  // a single-lens camera
    }
    update();
    StartPlaying(LiveAddress(*session_, *record));
}

void CDispCtrlDlg::StartPlaying(const QString& address) {
    if (!player_->StartPlay(address, liveMode_, livePsn_, 0)) {
        ShowMessage(this, GetText(QStringLiteral("live_fail"), kMessage));
        if (liveMode_)
            PostMessage(mainView_, WM_DEVSEL, 1, 0);
        return;
    }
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

void CDispCtrlDlg::Reset(int flag) {
    StopPlayer();
    if (flag) {
        if (liveMode_)
            StopVoice();
        else
            ClearGpsList();
    } else {
        StopLoading();
        if (liveMode_) {
            rear_ = 0;
            StopVoice();
        } else {
            ClearGpsList();
        }
    }
    ResetFullScreenButton();
}

void CDispCtrlDlg::StopPlayer() {
    if (directionPending_) {
        // A lens change still under way belongs to the stream that is going.
        EndWait(this);
    }
    player_->StopPlay();
    player_->hide();
}

void CDispCtrlDlg::StopVoice() {}
void CDispCtrlDlg::ClearGpsList() {}
void CDispCtrlDlg::ReleasePlayMutex() {}

void CDispCtrlDlg::RecenterWaitOverlay() {
    player_->Recenter();
}

void CDispCtrlDlg::ResetFullScreenButton() {
    fullScreen_ = false;
    UpdateButtonImages();
}

void CDispCtrlDlg::SetLiveControls(bool visible) {
    micBut_->setVisible(visible);
    rearBut_->setVisible(visible);
    if (!visible) {
        micBut_->setEnabled(false);
        rearBut_->setEnabled(false);
    }
}

void CDispCtrlDlg::EnableLiveControls() {
    micBut_->setEnabled(micAllowed_ != 0);
    rearBut_->setEnabled(rearAllowed_ != 0);
}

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
        default:
            return {};
    }
    return GetText(QString::fromLatin1(key), kTooltip);
}

void CDispCtrlDlg::UpdateButtonImages() {
    fullBut_->setImage(fullScreen_ ? kImgRestoreScreen : kImgFullScreen);
    flipUdBut_->setToggled(flipUpDown_);
    flipLrBut_->setToggled(flipLeftRight_);
    stretchBut_->setToggled(fitToWindow_);
    rearBut_->setToggled(rear_ != 0);
    for (CVekImgBut* b : {fullBut_, flipUdBut_, flipLrBut_, stretchBut_, micBut_, rearBut_})
        b->setToolTip(ToolTipFor(b->id()));
}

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
        case WM_HTTP_RESULT:
            OnDirectionReply(m);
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
        case kIdMic:
            // Two-way voice comes with the voice control; the button keeps its rules meanwhile.
            Trace("CDispCtrlDlg::OnMic", __LINE__, "two-way voice is not available\n");
            break;
        default:
            break;
    }
}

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
    if (error != 0) {
        player_->SetWait(0);
        rear_ = rear_ ? 0 : 1;
        UpdateButtonImages();
        ShowReplyMessage(this, JudgeReply(error, 0, kDirectionRows, kDirectionOptions));
        return;
    }
    directionPending_ = true;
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
    const auto tag = m.take<PlayRunTag>();
    if (!tag || tag->run != player_->run() || !player_->IsPlaying())
        return;  // from a stream that was already stopped
    const int code = static_cast<int>(m.wParam);
    const int value = static_cast<int>(m.lParam);
    const char* key = nullptr;
    switch (code) {
        case 0:
            StopLoading();
            if (liveMode_)
                EnableLiveControls();
            player_->show();
            PlacePlayer();
            return;
        case 1:
            if (liveMode_)
                key = "live_fail";
            break;
        case 4:
            if (value == kLiveErrUsageLimit) {
                if (liveMode_)
                    key = "live_limit_error_msg";
                else
                    Trace("CDispCtrlDlg::OnPlayMsg", __LINE__, "AVERROR_LIMIT_ERR %d : %d\n", code,
                          value);
            } else if (value == kLiveErrServerError) {
                key = "error_server_error";
            } else {
                key = "live_play_error_msg";
            }
            break;
        default:
            Trace("CDispCtrlDlg::OnPlayMsg", __LINE__, "PlayErr %d : %d\n", code, value);
            return;
    }
    if (!key)
        return;
    ShowMessage(this, GetText(QString::fromLatin1(key), kMessage));
    if (liveMode_)
        PostMessage(mainView_, WM_DEVSEL, 1, 0);
}

QRect CDispCtrlDlg::LoadingRect() const {
    return QRect(width() / 2 - 40, height() / 2 - 40, 80, 80);
}

void CDispCtrlDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::black);
    const QRect titleRect(0, 3, width(), 24);
    p.fillRect(titleRect, Palette::mid);
    if (!title_.isEmpty()) {
        p.setFont(Skin::Get().normalFont());
        p.setPen(Palette::light);
        const QRect textRect = titleRect.adjusted(0, 0, -26, 0);
        const QString shown = p.fontMetrics().elidedText(title_, Qt::ElideRight, textRect.width());
        p.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    if (loadingFrame_ > 0) {
        Skin::Get().list(SkinList::Wait80).draw(p, loadingFrame_ - 1, LoadingRect().topLeft());
    }
}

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
    micBut_->move(w - 3 - micBut_->width(), row);
    rearBut_->move(micBut_->x() - 10 - rearBut_->width(), row);
}

void CDispCtrlDlg::resizeEvent(QResizeEvent*) {
    LayoutControls();
    PlacePlayer();
}

void CDispCtrlDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() == loadingTimer_.timerId()) {
        loadingFrame_ = loadingFrame_ % kLoadingFrames + 1;
        update(LoadingRect());
    } else if (e->timerId() == placeTimer_.timerId()) {
        placeTimer_.stop();
        player_->Recenter();
    }
}

void CDispCtrlDlg::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && e->position().y() < height() - kControlBar)
        ToggleFullScreen();
}
