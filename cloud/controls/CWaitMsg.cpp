/*
 * Plays a looping animation in a small see-through window that takes neither focus nor mouse
 * input. Showing it resets the frame and starts the timer, each tick advances frame_ and asks for
 * a repaint, and hiding it stops the timer.
 */
#include "CWaitMsg.h"

#include <QPainter>
#include <QTimerEvent>

#include "skin/Palette.h"
#include "skin/Skin.h"

CWaitMsg::CWaitMsg(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("CWaitMsg"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowOpacity(Alpha / 255.0);
    resize(80, 80);
}

void CWaitMsg::showCentredAt(const QPoint& globalCentre) {
    move(globalCentre - QPoint(width() / 2, height() / 2));
    show();
}

void CWaitMsg::paintEvent(QPaintEvent*) {
    // Black is the see-through colour of the frames.
    const QImage& img = Skin::Get().list(SkinList::Wait80).image(frame_);
    if (img.isNull())
        return;
    QImage keyed = img.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = Palette::black.rgb();
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            // The alpha bits are forced on so that only the colour is compared; a match becomes
            // fully transparent.
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
        }
    }
    QPainter p(this);
    // Source mode writes the cleared pixels as they are instead of blending them over what is
    // there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, keyed);
}

void CWaitMsg::showEvent(QShowEvent*) {
    frame_ = 0;
    timer_.start(IntervalMs, this);
}

void CWaitMsg::hideEvent(QHideEvent*) {
    timer_.stop();
}

void CWaitMsg::timerEvent(QTimerEvent* e) {
    if (e->timerId() != timer_.timerId()) {
        QWidget::timerEvent(e);
        return;
    }
    // Frame 11 is followed by 0.
    frame_ = (frame_ + 1) % Frames;
    update();
}
