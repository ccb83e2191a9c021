#include "CToolBarDlg.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "controls/CVekBut.h"
#include "service/CloudSession.h"
#include "settings/Settings.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace {
constexpr int kButtonGap = 3;
constexpr int kFirstButtonX = 6;
constexpr int kEmailRightMargin = 10;
}  // namespace

CToolBarDlg::CToolBarDlg(QWidget* mainView, CloudSession* session)
    : MessageWindow<QWidget>(mainView), mainView_(mainView), session_(session) {
    setObjectName(QString::number(kTemplateId));
    setup_ = new CVekToolBut(kIdSetup, this, QString(), 0);
    user_ = new CVekToolBut(kIdUser, this, QString(), 3);
    info_ = new CVekToolBut(kIdInfo, this, QString(), 6);
    for (CVekToolBut* b : {setup_, user_, info_})
        b->setImageList(SkinList::Tool18);
    ReloadTexts();
}

int CToolBarDlg::ButtonWidth(int textWidth) {
    return std::max(110, textWidth + 48);
}

void CToolBarDlg::ReloadTexts() {
    setup_->setText(GetText("setup", kLable));
    user_->setText(GetText("account", kTooltip));
    info_->setText(GetText("info", kTooltip));
    DoLayout();
}

void CToolBarDlg::DoLayout() {
    const QFontMetrics fm(Skin::Get().normalFont());
    int x = kFirstButtonX;
    for (CVekToolBut* b : {setup_, user_, info_}) {
        const int w = ButtonWidth(fm.horizontalAdvance(b->text()));
        b->setGeometry(x, 0, w, height());
        x += w + kButtonGap;
    }
    emailRect_ = QRect(QPoint(x, 0), QPoint(width() - kEmailRightMargin - 1, height() - 1));
    update();
}

void CToolBarDlg::resizeEvent(QResizeEvent*) {
    DoLayout();
}

void CToolBarDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Skin::Get().patternBrush());
    if (email_.isEmpty())
        return;
    p.setFont(Skin::Get().boldFont());
    p.setPen(Palette::grey);
    const QString shown = p.fontMetrics().elidedText(email_, Qt::ElideRight, emailRect_.width());
    p.drawText(emailRect_, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void CToolBarDlg::SetSignedIn() {
    signedIn_ = 1;
    email_ = session_ ? QString::fromUtf8(session_->email) : QString();
    update(emailRect_);
}

void CToolBarDlg::SignOut(int reason) {
    if (signedIn_) {
        signedIn_ = 0;
        email_.clear();
        update(emailRect_);
    }
    if (reason == 1)
        PostMessage(mainView_, WM_CAMERA_LIST, 0, 0);
}

LRESULT CToolBarDlg::OnMessage(Message&) {
    // The buttons' menus and dialogs come with the account features.
    return 0;
}
