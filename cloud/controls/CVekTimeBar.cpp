/*
 * Shows a playback position as a coloured bar with a text beside it and lets the user drag it.
 * SetPos and the mouse handlers both end in moveTo, which stores milliseconds, repaints what
 * changed and rebuilds the label. While dragging_ is set the owner's SetPos calls are ignored, and
 * the owner hears of the new position only on release.
 */
#include "CVekTimeBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/WinMessage.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

CVekTimeBar::CVekTimeBar(int id, QWidget* parent) : QWidget(parent), id_(id), owner_(parent) {
    setObjectName(QString::number(id));
    setFont(Skin::Get().normalFont());
}

void CVekTimeBar::SetTotal(int seconds) {
    totalSec_ = std::max(0, seconds);
    updateLabel();
}

void CVekTimeBar::SetScale(int msPerPixel) {
    msPerPixel_ = std::max(1, msPerPixel);
    update();
}

void CVekTimeBar::SetAvailable(int steps) {
    available_ = std::max(0, steps);
    update(QRect(0, 0, barWidth(), height()));
}

void CVekTimeBar::SetPos(int ms) {
    if (dragging_)
        return;
    // With 100 steps available at 400 ms each, the position stops at 40000 ms.
    moveTo(std::clamp(ms, 0, available_ * msPerPixel_));
}

void CVekTimeBar::SetLabel(const QString& text) {
    label_ = text;
    update(QRect(barWidth(), 0, TextWidth, height()));
}

void CVekTimeBar::Reset() {
    dragging_ = false;
    totalSec_ = 0;
    available_ = 0;
    posMs_ = 0;
    msPerPixel_ = MsPerPixel;
    label_ = QStringLiteral("00 / 00");
    update();
}

void CVekTimeBar::moveTo(int ms) {
    const int oldPx = posPixel();
    posMs_ = ms;
    const int newPx = posPixel();
    // At 400 ms per pixel, going from 4000 to 6000 ms repaints x 10 to 15; a move within one pixel
    // changes only the label.
    if (newPx != oldPx) {
        // Only the span between the old and the new end of the played part changes.
        update(QRect(std::min(oldPx, newPx), 0, std::abs(newPx - oldPx) + 1, height()));
    }
    updateLabel();
}

void CVekTimeBar::updateLabel() {
    SetLabel(QString::asprintf("%d / %d", posMs_ / 1000, totalSec_));
}

void CVekTimeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int bar = barWidth();
    const int played = std::min(posPixel(), bar);
    // played is already limited to bar, as std::clamp needs a lower bound no greater than the
    // upper one; the three fills then meet without gaps or negative widths.
    const int avail = std::clamp(available_, played, bar);
    p.fillRect(0, 0, played, height(), Palette::accent);
    p.fillRect(played, 0, avail - played, height(), Palette::buffer);
    p.fillRect(avail, 0, bar - avail, height(), Palette::grey);
    const QRect text(bar, 0, width() - bar, height());
    p.fillRect(text, Palette::black);
    p.setFont(Skin::Get().normalFont());
    p.setPen(Palette::light);
    p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, label_);
}

void CVekTimeBar::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() != Qt::LeftButton || !isEnabled() || pos.x() >= barWidth()) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;  // the widget keeps the mouse until the release
    // Limited by the bar, not by available_, unlike SetPos.
    moveTo(std::clamp(pos.x(), 0, barWidth()) * msPerPixel_);
}

void CVekTimeBar::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_)
        return;
    moveTo(std::clamp(e->position().toPoint().x(), 0, barWidth()) * msPerPixel_);
}

void CVekTimeBar::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    PostMessage(owner_, WM_TIMEBARPOS, 0, posMs_);
}
