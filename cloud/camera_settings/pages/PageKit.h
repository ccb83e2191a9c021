#pragma once

#include <QProxyStyle>
#include <QString>
#include <cstdint>
#include <cstring>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QWidget;
class CVekEdit;

// What the five settings pages share: controls the dialog kit has no helper for (ids as object
// names, like the kit's), texts by key, and the checks that keep camera values in range.
namespace pagekit {

QString Lable(const char* key);
QString Tooltip(const char* key);
QString Message(const char* key);

QComboBox* Combo(QWidget* parent, int id, const QRect& r);
// Horizontal, range lo..hi, a tick mark every tick.
QSlider* Slider(QWidget* parent, int id, int lo, int hi, int tick, const QRect& r);
// A skinned edit with its limits: chars characters and bytes UTF-8 bytes (0 = none).
CVekEdit* Edit(QWidget* parent, int id, int chars, int bytes, const QRect& r);

// value, or the nearest end of lo..hi; a value out of range is traced under where
// ("CSetBasicDlg::Load") and line.
int Clamp(const char* where, int line, const char* key, int value, int lo, int hi);
// A check box field written as 0/1: anything but 0 reads as 1 (traced).
uint8_t Bool01(const char* where, int line, const char* key, uint8_t value);

// Text fields: the edit's text as UTF-8, cut at a code point so it fits the field.
template <size_t N>
void PutText(char (&field)[N], const QString& text);
QByteArray FitUtf8(const QString& text, int bytes);
template <size_t N>
QString FieldText(const char (&field)[N]) {
    return QString::fromUtf8(field, qsizetype(strnlen(field, N)));
}
template <size_t N>
bool SameText(const char (&field)[N], const QString& text) {
    return QByteArray(field, qsizetype(strnlen(field, N))) == FitUtf8(text, int(N - 1));
}

template <size_t N>
void PutText(char (&field)[N], const QString& text) {
    const QByteArray bytes = FitUtf8(text, int(N - 1));
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

// Password edits: masked with U+25CF whatever the desktop style would use, or shown in clear.
class MaskStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
};
// Gives the edit a mask style of its own (a child of the edit) and masks it.
void MaskPassword(QLineEdit* edit);
void ShowPassword(QLineEdit* edit, bool shown);

}  // namespace pagekit
