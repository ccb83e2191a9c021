/*
 * Paints a two-state button and, on a left press, flips the 0/1 state and posts WM_FULLSCREEN to
 * the main view. The state picks both image and tooltip, so a change has to refresh both.
 */
#include "map/CMapBut.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/Dialogs.h"
#include "platform/WinMessage.h"
#include "settings/Settings.h"
#include "skin/Skin.h"

CMapBut::CMapBut(QWidget* pane, QObject* mainView) : QWidget(pane), mainView_(mainView) {
    setObjectName(QString::number(kTemplateId));
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    ReloadTexts();
}

void CMapBut::Reset() {
    fullScreen_ = 0;
    ReloadTexts();
    update();
}

void CMapBut::ReloadTexts() {
    setToolTip(GetText(fullScreen_ ? QStringLiteral("res_screen") : QStringLiteral("full_screen"),
                       kTooltip));
}

void CMapBut::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Translucent over the map, as the page's own controls are.
    p.setOpacity(160.0 / 255.0);
    // State 0 draws image 1 and state 1 draws image 2.
    Skin::Get().list(SkinList::Img23).draw(p, fullScreen_ + 1, QPoint(0, 0));
}

void CMapBut::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && mainView_) {
        BeginWait(this);
        fullScreen_ = fullScreen_ ? 0 : 1;
        update();
        // wParam is 1 in both directions, so the message does not carry the new state;
        // fullScreen() does.
        PostMessage(mainView_, WM_FULLSCREEN, 1, 0);
        ReloadTexts();
        EndWait(this);
    }
    QWidget::mousePressEvent(e);
}
