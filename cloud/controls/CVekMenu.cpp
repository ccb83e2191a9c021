/*
 * Draws a popup list of text items, with icons when an image list is given, and reports to the
 * owner how it ended. setCount, setItemText and setItemImage fill the items, and showAt opens the
 * menu at a size measured from the texts. Mouse moves track hover_, which paintEvent turns into a
 * highlight. A click sets chosen_, posts the item's id and hides the menu; hideEvent posts 0
 * unless chosen_ is set, so a showing that ends in a hide gives the owner one message.
 */
#include "CVekMenu.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "platform/WinMessage.h"
#include "skin/Palette.h"

CVekMenu::CVekMenu(QWidget* owner, int count, int firstId, std::optional<SkinList> list)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint),
      owner_(owner),
      list_(list),
      firstId_(firstId),
      items_(std::max(0, count)) {
    setObjectName(QStringLiteral("CVekTextMenu"));
    setWindowTitle(QStringLiteral("CVekTextMenu"));
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setFont(Skin::Get().normalFont());
    resize(menuSize());
}

// current_ and hover_ are dropped when they point past the new end, so both stay -1 or a valid
// index.
void CVekMenu::setCount(int count) {
    items_.resize(std::max(0, count));
    if (current_ >= count)
        current_ = -1;
    if (hover_ >= count)
        hover_ = -1;
    resize(menuSize());
    update();
}

void CVekMenu::setItemText(int index, const QString& text) {
    if (index < 0 || index >= count())
        return;
    items_[index].text = text;
    resize(menuSize());
    update();
}

QString CVekMenu::itemText(int index) const {
    return index >= 0 && index < count() ? items_[index].text : QString();
}

void CVekMenu::setItemImage(int index, int image) {
    if (index < 0 || index >= count())
        return;
    items_[index].image = image;
    update();
}

void CVekMenu::setCurrent(int index) {
    current_ = index >= 0 && index < count() ? index : -1;
    update();
}

// With a widest text of 60 pixels, three items need 85 x 66, or 109 x 66 with an icon column. The
// additions belong to the text starts in paintEvent: 10 leaves 15 pixels at the right, 31 leaves
// 18.
QSize CVekMenu::menuSize() const {
    const QFontMetrics fm(Skin::Get().normalFont());
    int widest = 0;
    for (const auto& item : items_)
        widest = std::max(widest, fm.horizontalAdvance(item.text));
    return {widest + (list_ ? 49 : 25), ItemHeight * count()};
}

void CVekMenu::showAt(const QPoint& globalPos) {
    resize(menuSize());
    move(globalPos);
    show();
    raise();
}

int CVekMenu::itemAt(const QPoint& pos) const {
    // Tested before the division, which rounds towards zero: a y of -5 would otherwise give item
    // 0. Inside, y 43 is item 1 and y 44 item 2.
    if (!rect().contains(pos))
        return -1;
    const int index = pos.y() / ItemHeight;
    return index < count() ? index : -1;
}

void CVekMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(Skin::Get().normalFont());
    const int textX = list_ ? 31 : 10;
    for (int i = 0; i < count(); ++i) {
        const QRect r = itemRect(i);
        const bool hot = i == hover_ && i != current_;
        p.fillRect(r, hot ? Palette::dark : Palette::menu);
        if (list_ && items_[i].image >= 0) {
            const ImageList& images = Skin::Get().list(*list_);
            images.draw(p, items_[i].image,
                        QPoint(3, r.top() + (ItemHeight - images.size().height()) / 2));
        }
        p.setPen(i == current_ ? Palette::grey : hot ? Palette::accent : Palette::light);
        const QRect textRect(textX, r.top(), width() - textX, ItemHeight);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, items_[i].text);
    }
    if (list_) {
        // Frame between the icon column and the texts.
        p.setPen(Palette::mid);
        p.drawLine(24, 0, 24, height() - 1);
        p.setPen(Palette::light);
        p.drawLine(25, 0, 25, height() - 1);
    }
}

void CVekMenu::mouseMoveEvent(QMouseEvent* e) {
    const int index = itemAt(e->position().toPoint());
    if (index != hover_) {
        if (hover_ >= 0)
            update(itemRect(hover_));
        hover_ = index;
        if (hover_ >= 0)
            update(itemRect(hover_));
    }
}

void CVekMenu::leaveEvent(QEvent*) {
    if (hover_ >= 0) {
        // Needs the old index, so the repaint is requested before hover_ is cleared.
        update(itemRect(hover_));
        hover_ = -1;
    }
}

void CVekMenu::mousePressEvent(QMouseEvent* e) {
    if (!rect().contains(e->position().toPoint())) {
        // A press outside a popup closes it; that counts as losing the focus.
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    const int index = itemAt(e->position().toPoint());
    if (index < 0 || index == current_)
        return;  // the current item stays, and so does the menu
    // Set before hide(), because hideEvent runs inside that call and would post a second message
    // with 0.
    chosen_ = true;
    PostMessage(owner_, WM_MENUSEL, 0, firstId_ + index);
    hide();
}

void CVekMenu::showEvent(QShowEvent*) {
    chosen_ = false;
    hover_ = -1;
}

void CVekMenu::hideEvent(QHideEvent*) {
    if (!chosen_)
        PostMessage(owner_, WM_MENUSEL, 0, 0);
    chosen_ = false;
    hover_ = -1;
}
