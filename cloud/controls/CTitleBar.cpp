/*
 * Turns button clicks and mouse drags on the bar into actions on the frame. The buttons report to
 * the bar, and OnMessage posts the matching command on to the frame. Dragging runs from press
 * through move to release and shares pressed_, moving_ and the two start positions.
 */
#include "CTitleBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "CVekBut.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {
constexpr int kMaximizeImage = 6;
constexpr int kRestoreImage = 12;
constexpr int kButtonGap = 10;  // from the right edge and between buttons
}  // namespace

CTitleBar::CTitleBar(QWidget* parent, QWidget* frame, int titleBitmap)
    : MessageWindow<QWidget>(parent), frame_(frame), titleBitmap_(titleBitmap) {
    setObjectName(QStringLiteral("CTitleBar"));
    for (int i = 0; i < 4; ++i) {
        // Each button takes three state pictures, so the four start at 0, 3, 6 and 9. Id 1203 is
        // button 2 and starts at 6, which is kMaximizeImage.
        buttons_[i] = new CVekImgBut(AboutId + i, this, i * 3, SkinList::Title12);
        buttons_[i]->setOwner(this);
    }
}

CVekImgBut* CTitleBar::button(int id) const {
    return id >= AboutId && id <= CloseId ? buttons_[id - AboutId] : nullptr;
}

void CTitleBar::setMaximized(bool maximized) {
    maximized_ = maximized;
    buttons_[MaximizeId - AboutId]->setImage(maximized ? kRestoreImage : kMaximizeImage);
}

void CTitleBar::toggleMaximize() {
    // The command depends on the old state, so it must be chosen before setMaximized flips it.
    PostMessage(frame_, WM_SYSCOMMAND, maximized_ ? SC_RESTORE : SC_MAXIMIZE, 0);
    setMaximized(!maximized_);
}

LRESULT CTitleBar::OnMessage(Message& m) {
    if (m.msg != WM_COMMAND)
        return 0;
    switch (m.wParam) {
        case AboutId:
            PostMessage(frame_, WM_COMMAND, AboutId, 0);
            break;
        case MinimizeId:
            PostMessage(frame_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            break;
        case MaximizeId:
            toggleMaximize();
            break;
        case CloseId:
            PostMessage(frame_, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        default:
            break;
    }
    return 0;
}

void CTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::black);
    p.drawPixmap(0, 0, Skin::Get().bitmap(titleBitmap_));
}

void CTitleBar::resizeEvent(QResizeEvent*) {
    layoutButtons();
}

void CTitleBar::layoutButtons() {
    // From the right edge inward: close, maximise, minimise, about.
    int right = width() - kButtonGap;
    // With a width of 800 and 12-pixel buttons, close lands at 790 - 12 = 778 and maximise at 768
    // - 12 = 756.
    for (int i = 3; i >= 0; --i) {
        CVekImgBut* b = buttons_[i];
        b->move(right - b->width(), (height() - b->height()) / 2);
        right -= b->width() + kButtonGap;
    }
}

void CTitleBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !frame_)
        return;
    pressed_ = true;
    moving_ = false;
    pressGlobal_ = e->globalPosition().toPoint();
    frameStart_ = frame_->pos();
}

void CTitleBar::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || !frame_)
        return;
    const QPoint delta = e->globalPosition().toPoint() - pressGlobal_;
    // Once moving_ is set the distance no longer matters, so the frame also follows the pointer
    // back to its start.
    if (!moving_ && (std::abs(delta.x()) > DragThreshold || std::abs(delta.y()) > DragThreshold)) {
        moving_ = true;
    }
    if (moving_)
        frame_->move(frameStart_ + delta);
}

void CTitleBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    moving_ = false;
}

void CTitleBar::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    // The second press arrives here and not in mousePressEvent; pressed_ stays off so that holding
    // it cannot drag the frame.
    pressed_ = false;
    toggleMaximize();
}
