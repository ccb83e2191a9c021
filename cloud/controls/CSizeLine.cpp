/*
 * Shows click-through overlay windows that mark a screen rectangle during a drag: the base class
 * sets up transparency once, showAt places the window, and each subclass supplies just its
 * painting.
 */
#include "CSizeLine.h"

#include <QPainter>

#include "skin/Palette.h"

CDragFeedback::CDragFeedback(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowOpacity(Alpha / 255.0);
}

void CDragFeedback::showAt(const QRect& globalRect) {
    setGeometry(globalRect);
    if (!isVisible())
        show();
    raise();
    update();
}

CSizeLine::CSizeLine(QWidget* parent) : CDragFeedback(parent) {
    setObjectName(QStringLiteral("CSizeLine"));
}

void CSizeLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode overwrites pixels instead of blending them. Under the default mode the
    // transparent fill below would leave the dark fill as it is and no hole would appear.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Palette::dark);
    // The inner rectangle is the window's see-through part.
    p.fillRect(rect().adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth), Qt::transparent);
}

CSplitLine::CSplitLine(QWidget* parent) : CDragFeedback(parent) {
    setObjectName(QStringLiteral("CSplitLine"));
}

void CSplitLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Palette::dark);
}
