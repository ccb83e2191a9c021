/*
 * Gives dialogs a dark palette, creates controls at fixed places under their numeric ids, and
 * widens a column of them when its texts need more room. The factory functions go through Place,
 * which writes the id as the object name that Find looks up. FitColumn works on the geometry set
 * there, so it has to run after the controls exist and have their texts.
 */
#include "DialogKit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <algorithm>
#include <climits>

#include "CVekBut.h"
#include "skin/Palette.h"
#include "skin/Skin.h"

namespace dialogkit {

namespace {
template <class W>
W* Place(W* w, int id, const QRect& r) {
    w->setObjectName(QString::number(id));
    w->setGeometry(r);
    return w;
}
}  // namespace

void Skin(QDialog* dialog) {
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, Palette::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, Palette::light);
    pal.setColor(QPalette::Base, Palette::dark);
    pal.setColor(QPalette::Button, Palette::menu);
    pal.setColor(QPalette::Highlight, Palette::accent);
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);
    // The leading :: is needed, as this function's own name hides the class Skin here.
    dialog->setFont(::Skin::Get().normalFont());
}

QLabel* Static(QWidget* parent, int id, const QString& text, const QRect& r) {
    return Place(new QLabel(text, parent), id, r);
}

QCheckBox* Check(QWidget* parent, int id, const QString& text, const QRect& r) {
    return Place(new QCheckBox(text, parent), id, r);
}

QRadioButton* Radio(QWidget* parent, int id, const QString& text, const QRect& r) {
    return Place(new QRadioButton(text, parent), id, r);
}

QGroupBox* Group(QWidget* parent, int id, const QString& text, const QRect& r) {
    return Place(new QGroupBox(text, parent), id, r);
}

CVekTextBut* Button(QWidget* parent, QObject* owner, int id, const QString& text, const QRect& r) {
    auto* b = new CVekTextBut(id, parent, text);
    b->setOwner(owner);
    return Place(b, id, r);
}

int FitColumn(QWidget* parent, const QList<QWidget*>& column) {
    int left = INT_MAX;
    int edge = 0;
    int extra = 0;
    for (QWidget* w : column) {
        left = std::min(left, w->x());
        // QRect::right() is the last pixel inside, hence the + 1.
        edge = std::max(edge, w->geometry().right() + 1);
        auto* b = qobject_cast<CVekTextBut*>(w);
        const int needed =
            b ? CVekTextBut::WidthFor(b->text(), b->image() >= 0) : w->sizeHint().width();
        // The largest shortfall serves the whole column: widths of 100 with needs of 90 and 130
        // give 30, and both controls become 130 wide.
        extra = std::max(extra, needed - w->width());
    }
    if (extra <= 0)
        return 0;
    for (QWidget* w : column)
        w->resize(w->width() + extra, w->height());
    for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Child windows have screen positions of their own, and the column has been widened above.
        if (w->isWindow() || column.contains(w))
            continue;
        const QRect r = w->geometry();
        if (r.right() + 1 <= edge)
            continue;
        if (r.left() <= left)
            w->resize(r.width() + extra, r.height());  // a frame around the column
        else
            w->move(r.left() + extra, r.top());
    }
    // Equal limits mean a fixed width, which a plain resize could not exceed.
    if (parent->minimumWidth() == parent->maximumWidth())
        parent->setFixedWidth(parent->width() + extra);
    else
        parent->resize(parent->width() + extra, parent->height());
    return extra;
}

}  // namespace dialogkit
