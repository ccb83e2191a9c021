/*
 * Runs one recording at a time through the engine and shows its pictures in a presenter that fills
 * this widget. Every start takes a new run number; the engine's messages carry it, and those of an
 * earlier run are dropped here before the rest go on to the owner. Pictures come in on another
 * thread, so the last picture and the flip switch are read and changed under displayMutex_.
 */
#include "CSenDisp.h"

#include <QPalette>

#include "settings/Settings.h"

CSenDisp::CSenDisp(QWidget* parent, QObject* owner)
    : MessageWindow<QWidget>(parent), owner_(owner), sound_(1), engine_(*this, sound_) {
    setObjectName(QStringLiteral("CSenDisp"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    drawDisp_.Create(this, 1920, 1080);
    if (QWidget* w = drawDisp_.draw() ? drawDisp_.draw()->Widget() : nullptr)
        w->setGeometry(rect());
}

CSenDisp::~CSenDisp() {
    // The pacing thread calls OnPicture on this object, so it has to end while the members are
    // still there.
    StopPlay();
}

int CSenDisp::StartPlay(const QString& file) {
    StopPlay();
    ++run_;
    RecordedStart start;
    start.address = file.toStdString();
    // A file from the folder may be anything: its boxes are checked before the demuxer sees it.
    start.verify = true;
    start.sound = false;
    start.run = run_;
    start.owner = this;
    if (!engine_.Start(std::move(start))) {
        Trace("CSenDisp::StartPlay", __LINE__, "StartPlay failed %s\n", qPrintable(file));
        return 0;
    }
    return 1;
}

void CSenDisp::StopPlay() {
    // Must come before the lock: Stop waits for the pacing thread, which may itself be waiting for
    // displayMutex_ in OnPicture. Holding the lock here would leave both waiting for ever.
    engine_.Stop();
    std::lock_guard lock(displayMutex_);
    last_.reset();
    if (CDraw* d = drawDisp_.draw())
        d->Clear();
}

void CSenDisp::Pause(bool on) {
    if (engine_.IsRunning())
        engine_.Pause(on);
}

void CSenDisp::SeekTo(int64_t ms) {
    if (engine_.IsRunning())
        engine_.SeekTo(ms);
}

void CSenDisp::SetFlip(bool on) {
    std::lock_guard lock(displayMutex_);
    flip_ = on;
    // While paused no new picture comes, so the kept one is drawn again.
    if (last_) {
        if (CDraw* d = drawDisp_.draw())
            d->Draw(last_, QRect(), flip_ ? kFlipUpDown : 0);
    }
}

bool CSenDisp::flip() const {
    std::lock_guard lock(displayMutex_);
    return flip_;
}

void CSenDisp::Recenter() {
    std::lock_guard lock(displayMutex_);
    if (CDraw* d = drawDisp_.draw()) {
        d->UpdateTarget();
        d->Present();
    }
}

PicturePtr CSenDisp::CurrentPicture() const {
    std::lock_guard lock(displayMutex_);
    return last_;
}

void CSenDisp::OnPicture(PicturePtr picture) {
    std::lock_guard lock(displayMutex_);
    if (CDraw* d = drawDisp_.draw()) {
        // StopPlay empties last_, so the first picture of each run sets the size even when it
        // equals that of the run before.
        if (!last_ || last_->width != picture->width || last_->height != picture->height)
            d->Resize(picture->width, picture->height);
        d->Draw(picture, QRect(), flip_ ? kFlipUpDown : 0);
    }
    last_ = std::move(picture);
}

LRESULT CSenDisp::OnMessage(Message& m) {
    if (m.msg != WM_PLAYMSG)
        return 0;
    const auto tag = m.take<PlayRunTag>();
    if (!tag || tag->run != run_ || !engine_.IsRunning())
        return 0;  // a run that was stopped meanwhile
    // Reading progress has no place in this window.
    if (m.wParam == 3)
        return 0;
    // Tagged again with the run, because the run may end before the owner gets to the message, and
    // the owner then makes the same check.
    PostMessageWith(owner_, WM_PLAYMSG, m.wParam, m.lParam, PlayRunTag{run_});
    return 0;
}

void CSenDisp::resizeEvent(QResizeEvent*) {
    if (CDraw* d = drawDisp_.draw()) {
        if (QWidget* w = d->Widget())
            w->setGeometry(rect());
        d->UpdateTarget();
    }
}
