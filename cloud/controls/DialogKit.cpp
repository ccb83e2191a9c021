#include "DialogKit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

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

}  // namespace dialogkit
