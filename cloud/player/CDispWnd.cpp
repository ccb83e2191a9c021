/*
 * Shows one video stream at a time in a window, from either the live engine or the recorded
 * player, with sound, zoom, pan and mirroring. StartPlay stops whatever ran before and gives the
 * new stream its own run number. The players hand pictures to OnPicture, which draws them at once,
 * while waiting states and audio formats are posted as messages carrying the run number, so that
 * OnMessage can drop those of an earlier run. The last picture, zoom, pan and flip flags are
 * shared under displayMutex_.
 */
#include "CDispWnd.h"

#include <QDir>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "controls/CWaitMsg.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace {

// Live sound is kept short: about 0.7 s of 44.1 kHz stereo at most.
constexpr size_t kSoundQueueBytes = 128 * 1024;
// The pointer must leave the anchor by this much before a drag pans.
constexpr double kDragSlop = 8.0;

}  // namespace

CDispWnd::CDispWnd(QWidget* owner)
    : MessageWindow<QWidget>(owner),
      owner_(owner),
      sound_(kSoundQueueBytes),
      audio_(sound_),
      engine_(*this, sound_),
      recorded_(*this, sound_) {
    setObjectName(QStringLiteral("CDispWnd"));
    setWindowTitle(QStringLiteral("CDispWnd"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    drawDisp_.Create(this, 1920, 1080);
    if (QWidget* w = drawDisp_.draw() ? drawDisp_.draw()->Widget() : nullptr)
        w->setGeometry(rect());
    wait_ = new CWaitMsg(this);
    wait_->hide();
}

CDispWnd::~CDispWnd() {
    StopPlay();
}

// Returns 1 when the chosen player started, else 0. cameraTag matters only for live streams and
// verify only for recordings. The run number goes up after the old stream has stopped, so messages
// it left in the queue no longer match.
int CDispWnd::StartPlay(const QString& source, int live, const QString& cameraTag, int verify) {
    StopPlay();
    ++run_;
    if (!live) {
        RecordedStart start;
        start.address = source.toStdString();
        start.verify = verify != 0;
        start.run = run_;
        start.owner = owner_;
        start.caFile = ReadProfileString(QStringLiteral("service"), QStringLiteral("ca_file"),
                                         QString(), App().settingsPath)
                           .toStdString();
        start.tempDir = QDir::tempPath().toStdString();
        return recorded_.Start(std::move(start)) ? 1 : 0;
    }
    PlayerStart start;
    start.address = source.toStdString();
    start.live = live != 0;
    start.cameraTag = cameraTag;
    start.run = run_;
    start.owner = owner_;
    start.gpsReceiver = gpsReceiver_;
    if (!engine_.Start(std::move(start)))
        return 0;
    return 1;
}

// Stops both players without asking which one ran, so it may be called when nothing plays. Zoom,
// pan and speed go back to their defaults, but the flip flags carry over to the next stream.
void CDispWnd::StopPlay() {
    if (waitKeys_ > 0)
        SetWait(0);
    engine_.Stop();
    recorded_.Stop();
    AudStop();
    // With the rate at zero AudStart does nothing until the next stream has reported its format.
    audioRate_ = audioChannels_ = 0;
    speed_ = 1;
    {
        std::lock_guard lock(displayMutex_);
        last_.reset();
        zoomLevel_ = 0;
        panX_ = panY_ = 0;
        if (CDraw* d = drawDisp_.draw())
            d->Clear();
    }
    dragging_ = false;
}

// Only whether count is positive matters for the overlay; a negative count is stored as 0.
void CDispWnd::SetWait(int count) {
    if (!wait_)
        return;
    waitKeys_ = count > 0 ? count : 0;
    if (waitKeys_ > 0) {
        wait_->showCentredAt(mapToGlobal(rect().center()));
    } else {
        wait_->hide();
    }
}

// The overlay is placed in global coordinates, so it has to be placed again when the window moves.
void CDispWnd::Recenter() {
    if (wait_ && wait_->isVisible())
        wait_->showCentredAt(mapToGlobal(rect().center()));
    std::lock_guard lock(displayMutex_);
    if (CDraw* d = drawDisp_.draw()) {
        d->UpdateTarget();
        d->Present();
    }
}

void CDispWnd::AudStart() {
    if (audioRate_ <= 0 || audio_.IsOpen())
        return;
    audio_.Open(audioRate_, audioChannels_);
}

void CDispWnd::AudStop() {
    if (audio_.IsOpen())
        audio_.Close();
}

// Applies to recordings only. Resuming opens the sound only at speed 1, using the format OnMessage
// stored, even if that arrived during the pause.
void CDispWnd::Pause(bool on) {
    if (!recorded_.IsRunning())
        return;
    if (on) {
        AudStop();
        if (waitKeys_ > 0)
            SetWait(0);
        recorded_.Pause(true);
    } else {
        recorded_.Pause(false);
        if (speed_ == 1)
            AudStart();
    }
}

void CDispWnd::StepFrame(bool backward) {
    if (!recorded_.IsRunning())
        return;
    AudStop();
    recorded_.StepFrame(backward);
}

void CDispWnd::SeekTo(int64_t ms) {
    if (!recorded_.IsRunning())
        return;
    recorded_.SeekTo(ms);
}

// Call it after StartPlay, which resets the speed to 1 through StopPlay.
void CDispWnd::SetSpeed(int speed) {
    speed_ = speed;
    if (recorded_.IsRunning())
        recorded_.SetSpeed(speed);
}

void CDispWnd::SetFlipFlags(int flags) {
    {
        std::lock_guard lock(displayMutex_);
        flipFlags_ = flags & (kFlipUpDown | kFlipLeftRight);
    }
    // Redraw locks displayMutex_ itself, so the block above releases it first.
    Redraw();
}

int CDispWnd::flipFlags() const {
    std::lock_guard lock(displayMutex_);
    return flipFlags_;
}

int CDispWnd::zoomLevel() const {
    std::lock_guard lock(displayMutex_);
    return zoomLevel_;
}

QPoint CDispWnd::panOffset() const {
    std::lock_guard lock(displayMutex_);
    return {panX_, panY_};
}

QRect CDispWnd::CropFor(int width, int height) const {
    std::lock_guard lock(displayMutex_);
    return CropLocked(width, height);
}

QPoint CDispWnd::CropMargins(int width, int height) const {
    // Each level cuts a sixteenth of the picture off every side.
    return {zoomLevel_ * (width / 16), zoomLevel_ * (height / 16)};
}

// The caller holds displayMutex_. An empty rectangle means no crop. For 1920x1080 at level 2 the
// margins are 240 and 134; a panX_ of 300 is cut to 240, giving x 480 and width 1440, which ends
// exactly at the right edge.
QRect CDispWnd::CropLocked(int width, int height) const {
    if (zoomLevel_ <= 0 || width <= 0 || height <= 0)
        return {};
    // The pan moves the window but never past the picture's edge.
    const QPoint margins = CropMargins(width, height);
    const int cropX = margins.x(), cropY = margins.y();
    // Clamped again here because SetZoom keeps the pan when the level drops: 240 is allowed at
    // level 2 for a width of 1920, but only 120 at level 1.
    const int px = std::clamp(panX_, -cropX, cropX);
    const int py = std::clamp(panY_, -cropY, cropY);
    return QRect(cropX + px, cropY + py, width - 2 * cropX, height - 2 * cropY);
}

PicturePtr CDispWnd::CurrentPicture() const {
    std::lock_guard lock(displayMutex_);
    return last_;
}

void CDispWnd::OnPicture(PicturePtr picture) {
    std::lock_guard lock(displayMutex_);
    if (CDraw* d = drawDisp_.draw()) {
        if (!last_ || last_->width != picture->width || last_->height != picture->height)
            d->Resize(picture->width, picture->height);
        d->Draw(picture, CropLocked(picture->width, picture->height), flipFlags_);
    }
    // Moved only after the size comparison and the draw, which both still need the old last_ or
    // picture. It is kept for Redraw and CurrentPicture.
    last_ = std::move(picture);
    ++shown_;
}

void CDispWnd::OnWaiting(int run, bool waiting) {
    PostMessage(this, WM_PLAYER_WAIT, static_cast<WPARAM>(run), waiting ? 1 : 0);
}

// Packs both values into one parameter, channels in the low 8 bits: 44100 Hz stereo becomes 44100
// * 256 + 2 = 11289602, which OnMessage splits again.
void CDispWnd::OnAudioFormat(int run, int sampleRate, int channels) {
    PostMessage(this, WM_PLAYER_AUDIO, static_cast<WPARAM>(run),
                static_cast<LPARAM>((int64_t(sampleRate) << 8) | (channels & 0xFF)));
}

LRESULT CDispWnd::OnMessage(Message& m) {
    if (m.msg == WM_PLAYER_WAIT) {
        if (static_cast<int>(m.wParam) == run_ && recorded_.IsRunning())
            SetWait(m.lParam ? 3 : 0);
        return 0;
    }
    if (m.msg == WM_PLAYER_AUDIO) {
        if (static_cast<int>(m.wParam) != run_ || !IsPlaying())
            return 0;  // a stream that was stopped meanwhile
        audioRate_ = static_cast<int>(int64_t(m.lParam) >> 8);
        audioChannels_ = static_cast<int>(m.lParam & 0xFF);
        if (speed_ == 1 && !recorded_.IsPaused())
            AudStart();
    }
    return 0;
}

// Draws the last picture again, so a zoom, pan or flip change shows without waiting for a new one.
void CDispWnd::Redraw() {
    std::lock_guard lock(displayMutex_);
    if (last_) {
        if (CDraw* d = drawDisp_.draw())
            d->Draw(last_, CropLocked(last_->width, last_->height), flipFlags_);
    }
}

void CDispWnd::SetZoom(int level) {
    {
        std::lock_guard lock(displayMutex_);
        zoomLevel_ = std::clamp(level, 0, kMaxZoom);
        if (zoomLevel_ == 0)
            panX_ = panY_ = 0;
    }
    Redraw();
}

void CDispWnd::resizeEvent(QResizeEvent*) {
    if (CDraw* d = drawDisp_.draw()) {
        if (QWidget* w = d->Widget())
            w->setGeometry(rect());
        d->UpdateTarget();
    }
}

void CDispWnd::mouseDoubleClickEvent(QMouseEvent* e) {
    // 1229 is the owner panel's kIdFullScreen.
    if (e->button() == Qt::LeftButton)
        PostMessage(owner_, WM_COMMAND, 1229, reinterpret_cast<LPARAM>(this));
}

void CDispWnd::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton && zoomLevel() > 0) {
        dragging_ = true;
        anchor_ = e->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
        // The grab brings the release here even when the button goes up outside the window.
        grabMouse();
    } else if (e->button() == Qt::RightButton && IsPlaying()) {
        // Right click toggles between no zoom and the closest zoom.
        SetZoom(zoomLevel() > 0 ? 0 : kMaxZoom);
    }
}

void CDispWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        releaseMouse();
        unsetCursor();
    }
}

void CDispWnd::mouseMoveEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    const QPoint p = e->position().toPoint();
    const QPoint d = anchor_ - p;
    if (std::hypot(double(d.x()), double(d.y())) <= kDragSlop)
        return;
    {
        std::lock_guard lock(displayMutex_);
        // The wheel can bring the zoom to 0 during a drag; the divisions below would then divide
        // by zero.
        if (zoomLevel_ <= 0)
            return;
        const QPoint limit = CropMargins(last_ ? last_->width : 1920, last_ ? last_->height : 1080);
        // The anchor stays put: holding the pointer away from it keeps the window moving.
        panX_ = std::clamp(panX_ + d.x() / (2 * zoomLevel_), -limit.x(), limit.x());
        panY_ = std::clamp(panY_ + d.y() / (2 * zoomLevel_), -limit.y(), limit.y());
    }
    Redraw();
}

void CDispWnd::wheelEvent(QWheelEvent* e) {
    if (!IsPlaying())
        return;
    const int delta = e->angleDelta().y();
    if (delta == 0)
        return;
    // One level per event, however large the delta; SetZoom keeps the result in range.
    SetZoom(zoomLevel() + (delta > 0 ? 1 : -1));
}
