#include "CTamsorinLauncherDlg.h"

#include <QPainter>

#include "skin/Skin.h"

CTamsorinLauncherDlg::CTamsorinLauncherDlg() {
    setWindowTitle(QStringLiteral("TamsorinLauncher"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    setWindowIcon(Skin::Get().appIcon());
}

void CTamsorinLauncherDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(rect(), Skin::Get().bitmap(SkinRes::BackgroundBitmap));
}
