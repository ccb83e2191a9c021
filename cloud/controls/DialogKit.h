#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QWidget;
class CVekEdit;
class CVekTextBut;

// Small helpers for the program's modal dialogs: the dark skin, controls that carry their
// dialog ids as object names (so tests find them by id), light texts in the skin's fonts.
namespace dialogkit {

// Dark background, light texts, the skin's normal font.
void Skin(QDialog* dialog);

QLabel* Static(QWidget* parent, int id, const QString& text, const QRect& r);
QCheckBox* Check(QWidget* parent, int id, const QString& text, const QRect& r);
QRadioButton* Radio(QWidget* parent, int id, const QString& text, const QRect& r);
QGroupBox* Group(QWidget* parent, int id, const QString& text, const QRect& r);
// A text button whose clicks go to owner as WM_COMMAND.
CVekTextBut* Button(QWidget* parent, QObject* owner, int id, const QString& text, const QRect& r);

// Widens controls laid out at fixed places to their texts' needs (labels and check boxes: their
// size hints; text buttons: WidthFor). What stands right of the column moves right with it, what
// frames it from its left widens; a dialog of fixed size grows by as much. Returns the growth.
// Where the texts fit (English), nothing moves.
int FitColumn(QWidget* parent, const QList<QWidget*>& column);

// The control with this id, or null.
template <class T>
T* Find(const QWidget* root, int id) {
    return root->findChild<T*>(QString::number(id));
}

}  // namespace dialogkit
