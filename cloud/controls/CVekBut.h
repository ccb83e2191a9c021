#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "platform/Messages.h"
#include "skin/Skin.h"

// Base of the skinned buttons: owner-drawn, tracks hover, keeps its control id and tells its
// owner of a click with WM_COMMAND (wParam = id) sent at once.
class CVekBut : public QAbstractButton {
    Q_OBJECT
public:
    CVekBut(int id, QWidget* parent);

    int id() const { return id_; }
    // The window told of clicks; the parent widget unless set.
    void setOwner(QObject* owner) { owner_ = owner; }
    QObject* owner() const { return owner_; }

    // Set by the owner: a toggled button draws as pressed.
    void setToggled(bool toggled);
    bool isToggled() const { return toggled_; }
    bool isHover() const { return hover_; }

    // Picture index into the button's image list, -1 for none.
    void setImage(int index);
    int image() const { return image_; }
    void setImageList(SkinList list);
    SkinList imageList() const { return list_; }

protected:
    bool pressedLook() const { return isDown() || toggled_; }
    // The +0 / +1 / +2 rule: disabled, normal, pressed or toggled.
    int stateImage() const;
    void setHoverTracking(bool on);

    void paintEvent(QPaintEvent*) override;
    virtual void paintFace(QPainter& p) = 0;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int id_;
    QPointer<QObject> owner_;
    bool hover_ = false;
    bool hoverTracking_ = true;
    bool toggled_ = false;
    int image_ = -1;
    SkinList list_ = SkinList::Btn18;
};

// One picture of its list, sized to it.
class CVekImgBut : public CVekBut {
    Q_OBJECT
public:
    CVekImgBut(int id, QWidget* parent, int image = -1, SkinList list = SkinList::Btn18);

protected:
    void paintFace(QPainter& p) override;
};

// Three-slice background with an optional 18 x 18 icon and a one-line caption; height 23.
class CVekTextBut : public CVekBut {
    Q_OBJECT
public:
    CVekTextBut(int id, QWidget* parent, const QString& caption = {}, int icon = -1);

    // Width that fits a caption: its width + 10 (+ 31 with an icon), at least 60.
    static int WidthFor(const QString& caption, bool hasIcon);
    // Resizes to WidthFor(text(), has icon) x 23.
    void fitToText();
    // The same size, for layouts (they would otherwise give the button no room).
    QSize sizeHint() const override;

protected:
    void paintFace(QPainter& p) override;
};

// Tab of a tab row; toggled = the current tab. Width follows the caption (+ 10).
class CVekTabBut : public CVekBut {
    Q_OBJECT
public:
    CVekTabBut(int id, QWidget* parent, const QString& caption = {});

    static int WidthFor(const QString& caption);
    void fitToText();

protected:
    void paintFace(QPainter& p) override;
};

// Toolbar button: height 35, pattern background, icon at the left and caption after it.
class CVekToolBut : public CVekBut {
    Q_OBJECT
public:
    CVekToolBut(int id, QWidget* parent, const QString& caption = {}, int icon = -1);

    static constexpr int Height = 35;

protected:
    void paintFace(QPainter& p) override;
};

// One 23 x 23 picture: image index + the ticked state the owner sets. No hover.
class CVekChkBut : public CVekBut {
    Q_OBJECT
public:
    CVekChkBut(int id, QWidget* parent, int image = -1, SkinList list = SkinList::Img23b);

    void setTicked(bool ticked);
    bool isTicked() const { return ticked_; }

protected:
    void paintFace(QPainter& p) override;

private:
    bool ticked_ = false;
};
