/*
 * Builds plain controls, looks up texts and brings values into range for the settings pages. Each
 * control is a child of the given parent, which deletes it. Numbers pass through Clamp, and texts
 * bound for fixed-size fields pass through FitUtf8, so storing and comparing cut them alike.
 */
#include "PageKit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include "controls/CVekEdit.h"
#include "settings/Settings.h"

namespace pagekit {

QString Lable(const char* key) {
    return GetText(QString::fromLatin1(key), kLable);
}

QString Tooltip(const char* key) {
    return GetText(QString::fromLatin1(key), kTooltip);
}

QString Message(const char* key) {
    return GetText(QString::fromLatin1(key), kMessage);
}

QComboBox* Combo(QWidget* parent, int id, const QRect& r) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    combo->setGeometry(r);
    return combo;
}

QSlider* Slider(QWidget* parent, int id, int lo, int hi, int tick, const QRect& r) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QString::number(id));
    slider->setRange(lo, hi);
    slider->setTickInterval(tick);
    slider->setTickPosition(QSlider::TicksBelow);
    // Page Up and Page Down move by one tick mark.
    slider->setPageStep(tick);
    slider->setGeometry(r);
    return slider;
}

CVekEdit* Edit(QWidget* parent, int id, int chars, int bytes, const QRect& r) {
    auto* edit = new CVekEdit(id, parent, chars);
    edit->setByteLimit(bytes);
    edit->setGeometry(r);
    return edit;
}

int Clamp(const char* where, int line, const char* key, int value, int lo, int hi) {
    if (value >= lo && value <= hi)
        return value;
    // The value is known to be outside by now, so one test picks the end: for 0..1, -3 gives 0 and
    // 7 gives 1.
    const int used = value < lo ? lo : hi;
    Trace(where, line, "%s %d out of range %d..%d, %d used\n", key, value, lo, hi, used);
    return used;
}

uint8_t Bool01(const char* where, int line, const char* key, uint8_t value) {
    return uint8_t(Clamp(where, line, key, value, 0, 1));
}

QByteArray FitUtf8(const QString& text, int bytes) {
    QByteArray out = text.toUtf8();
    if (out.size() <= bytes)
        return out;
    // out[n] is the first byte to be dropped. Eleven three-byte characters make 33 bytes; with a
    // limit of 32, n steps from 32 to 30, where the last character starts, and ten whole
    // characters remain.
    qsizetype n = bytes;
    // Step back over continuation bytes so a character is never split.
    while (n > 0 && (uchar(out[n]) & 0xC0) == 0x80)
        --n;
    out.truncate(n);
    return out;
}

int MaskStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    if (hint == QStyle::SH_LineEdit_PasswordCharacter)
        return 0x25CF;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void MaskPassword(QLineEdit* edit) {
    auto* style = new MaskStyle;
    // setStyle does not take ownership, so the edit has to be the parent for the style to be
    // deleted with it.
    style->setParent(edit);
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
}

// The text and the mask style stay in place, so hiding again brings back the same mask character.
void ShowPassword(QLineEdit* edit, bool shown) {
    edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
}

}  // namespace pagekit
