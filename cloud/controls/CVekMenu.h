#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "skin/Skin.h"

// Popup text menu. A chosen item posts WM_MENUSEL (wParam 0, lParam first id + index) to the
// owner and hides the menu; a menu that closes any other way (focus lost, outside click,
// Escape) posts WM_MENUSEL with lParam 0. The current item is drawn grey and can't be chosen.
class CVekMenu : public QWidget {
    Q_OBJECT
public:
    // list: the image list of the item icons, or none for a text-only menu.
    CVekMenu(QWidget* owner, int count, int firstId, std::optional<SkinList> list = std::nullopt);

    static constexpr int ItemHeight = 22;

    int count() const { return static_cast<int>(items_.size()); }
    int firstId() const { return firstId_; }
    void setOwner(QObject* owner) { owner_ = owner; }

    // Changes the number of items (texts and icons of the kept items stay).
    void setCount(int count);
    void setItemText(int index, const QString& text);
    QString itemText(int index) const;
    // -1 = no icon.
    void setItemImage(int index, int image);
    // -1 = none.
    void setCurrent(int index);
    int current() const { return current_; }
    int hovered() const { return hover_; }

    // Sizes the menu to its items and shows it with its top-left corner at a screen point.
    void showAt(const QPoint& globalPos);
    // Width: widest text + 25 (+ 49 with icons); height: 22 per item.
    QSize menuSize() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent*) override;
    void hideEvent(QHideEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    struct Item {
        QString text;
        int image = -1;
    };
    int itemAt(const QPoint& pos) const;
    QRect itemRect(int index) const { return {0, index * ItemHeight, width(), ItemHeight}; }

    QPointer<QObject> owner_;
    std::optional<SkinList> list_;
    int firstId_;
    std::vector<Item> items_;
    int current_ = -1;
    int hover_ = -1;
    bool chosen_ = false;
};
