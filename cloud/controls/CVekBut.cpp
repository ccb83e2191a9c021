/*
 * Draws the skinned buttons and reports their clicks. The base class keeps the hover, toggled and
 * picture state and repaints when it changes; its paintEvent hands the painter to the subclass's
 * paintFace. There the state selects a picture from the image list, a slice row or a fill. A click
 * goes from Qt's clicked signal straight to the owner as a message.
 */
#include "CVekBut.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "platform/WinMessage.h"
#include "skin/Palette.h"

CVekBut::CVekBut(int id, QWidget* parent) : QAbstractButton(parent), id_(id), owner_(parent) {
    setObjectName(QString::number(id));
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(Skin::Get().normalFont());
    // The lambda reads owner_ at the time of the click, so a later setOwner takes effect without
    // connecting again.
    connect(this, &QAbstractButton::clicked, this,
            [this] { SendMessage(owner_, WM_COMMAND, id_, 0); });
}

void CVekBut::setToggled(bool toggled) {
    if (toggled_ == toggled)
        return;
    toggled_ = toggled;
    update();
}

void CVekBut::setImage(int index) {
    if (image_ == index)
        return;
    image_ = index;
    update();
}

void CVekBut::setImageList(SkinList list) {
    list_ = list;
    update();
}

// Pictures come in threes. For image 6 a disabled button gives 6, a normal one 7 and a pressed or
// toggled one 8; -1 stays -1, so no offset can turn "no picture" into picture 0 or 1.
int CVekBut::stateImage() const {
    if (image_ < 0)
        return -1;
    if (!isEnabled())
        return image_;
    return pressedLook() ? image_ + 2 : image_ + 1;
}

void CVekBut::setHoverTracking(bool on) {
    hoverTracking_ = on;
    setMouseTracking(on);
    // Without tracking, mouseMoveEvent no longer sets hover_, so a leftover true is cleared here.
    if (!on)
        hover_ = false;
}

void CVekBut::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFace(p);
}

void CVekBut::mouseMoveEvent(QMouseEvent* e) {
    // Hover starts with the first move, not on entry, which is why mouse tracking has to be on
    // while no button is held. Testing hover_ first saves a repaint on each further move.
    if (hoverTracking_ && !hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(e);
}

void CVekBut::leaveEvent(QEvent* e) {
    if (hover_) {
        hover_ = false;
        update();
    }
    QAbstractButton::leaveEvent(e);
}

CVekImgBut::CVekImgBut(int id, QWidget* parent, int image, SkinList list) : CVekBut(id, parent) {
    setImageList(list);
    setImage(image);
    resize(Skin::Get().list(list).size());
}

void CVekImgBut::paintFace(QPainter& p) {
    Skin::Get().list(imageList()).draw(p, stateImage(), QPoint(0, 0));
}

CVekTextBut::CVekTextBut(int id, QWidget* parent, const QString& caption, int icon)
    : CVekBut(id, parent) {
    setImageList(SkinList::Icon18);
    setImage(icon);
    setText(caption);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fitToText();
}

QSize CVekTextBut::sizeHint() const {
    return {WidthFor(text(), image() >= 0), 23};
}

int CVekTextBut::WidthFor(const QString& caption, bool hasIcon) {
    const int text = QFontMetrics(Skin::Get().normalFont()).horizontalAdvance(caption);
    // The 31 is the 26 pixels before the caption plus 5 spare. A 40-pixel caption gives 71 with an
    // icon; without one, 50 is raised to 60.
    return std::max(60, text + (hasIcon ? 31 : 10));
}

void CVekTextBut::fitToText() {
    resize(WidthFor(text(), image() >= 0), 23);
}

void CVekTextBut::paintFace(QPainter& p) {
    // The order of the tests sets the priority: disabled wins over pressed, and pressed over
    // hover.
    const int row = !isEnabled()    ? SliceRow::Disabled
                    : pressedLook() ? SliceRow::Pressed
                    : isHover()     ? SliceRow::Hover
                                    : SliceRow::Normal;
    DrawSlices(p, 0, 0, width(), row);
    int left = 0;
    if (image() >= 0) {
        Skin::Get().list(imageList()).draw(p, stateImage(), QPoint(5, 3));
        left = 26;
    }
    p.setFont(Skin::Get().normalFont());
    p.setPen(pressedLook() ? Palette::accent : Palette::light);
    const QRect r(left, 0, width() - left, height());
    // Eliding matters when a layout or owner makes the button narrower than WidthFor.
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

CVekTabBut::CVekTabBut(int id, QWidget* parent, const QString& caption) : CVekBut(id, parent) {
    setText(caption);
    fitToText();
}

int CVekTabBut::WidthFor(const QString& caption) {
    return QFontMetrics(Skin::Get().normalFont()).horizontalAdvance(caption) + 10;
}

void CVekTabBut::fitToText() {
    resize(WidthFor(text()), 23);
}

void CVekTabBut::paintFace(QPainter& p) {
    // This tests isToggled and not pressedLook, so holding the mouse on a tab does not draw it as
    // the current one before the owner toggles it.
    const int row = !isEnabled()  ? SliceRow::Disabled
                    : isToggled() ? SliceRow::Pressed
                    : isHover()   ? SliceRow::TabHover
                                  : SliceRow::Tab;
    DrawSlices(p, 0, 0, width(), row);
    p.setFont(Skin::Get().normalFont());
    p.setPen(!isEnabled() ? Palette::black : isToggled() ? Palette::accent : Palette::light);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

CVekToolBut::CVekToolBut(int id, QWidget* parent, const QString& caption, int icon)
    : CVekBut(id, parent) {
    setImageList(SkinList::Tool18);
    setImage(icon);
    setText(caption);
    // Just the height is set; the width is left as it was for the owner to choose.
    resize(width(), Height);
}

void CVekToolBut::paintFace(QPainter& p) {
    const QRect r = rect();
    if (pressedLook() && isEnabled()) {
        p.fillRect(r, Palette::dark);
    } else {
        p.fillRect(r, Skin::Get().patternBrush());
    }
    if (isHover() && isEnabled()) {
        // Two nested 3D frames: light edge top-left, shade bottom-right.
        auto frame3d = [&p](QRect f, const QColor& topLeft, const QColor& bottomRight) {
            // The shade lines come second and so own the two corners they share with the light
            // lines, bottom-left and top-right.
            p.setPen(topLeft);
            p.drawLine(f.topLeft(), f.topRight());
            p.drawLine(f.topLeft(), f.bottomLeft());
            p.setPen(bottomRight);
            p.drawLine(f.bottomLeft(), f.bottomRight());
            p.drawLine(f.topRight(), f.bottomRight());
        };
        frame3d(r, Palette::mid, Palette::accent);
        frame3d(r.adjusted(1, 1, -1, -1), Palette::dark, Palette::mid);
    }
    // At height 35 the icon's top is (35 - 18) / 2 = 8. It ends at x = 28, ten pixels before the
    // caption.
    Skin::Get().list(imageList()).draw(p, stateImage(), QPoint(10, (height() - 18) / 2));
    p.setFont(Skin::Get().normalFont());
    p.setPen(!isEnabled() ? Palette::mid : pressedLook() ? Palette::accent : Palette::light);
    p.drawText(QRect(38, 0, width() - 38, height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

CVekChkBut::CVekChkBut(int id, QWidget* parent, int image, SkinList list) : CVekBut(id, parent) {
    setHoverTracking(false);
    setImageList(list);
    setImage(image);
    resize(Skin::Get().list(list).size());
}

void CVekChkBut::setTicked(bool ticked) {
    if (ticked_ == ticked)
        return;
    ticked_ = ticked;
    update();
}

void CVekChkBut::paintFace(QPainter& p) {
    if (image() < 0)
        return;
    // Pictures come in pairs here: image 4 is drawn as 4 unticked and 5 ticked. stateImage is not
    // used, so disabling or pressing the button does not change the picture.
    Skin::Get().list(imageList()).draw(p, image() + (ticked_ ? 1 : 0), QPoint(0, 0));
}
