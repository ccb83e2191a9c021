#pragma once

#include <QColor>
#include <QString>

// The one palette every skinned control and pane paints with.
namespace Palette {
inline const QColor light{250, 250, 250};  // normal text, list background
inline const QColor accent{28, 133, 198};  // pressed or selected text, played time
inline const QColor dark{7, 28, 41};       // hover and selection backgrounds, splitter
inline const QColor menu{15, 67, 91};      // menu item background
inline const QColor grey{128, 133, 137};   // grid lines, unchosen menu text, rest of the time bar
inline const QColor mid{19, 100, 134};     // frames, disabled tool-button text
inline const QColor black{5, 10, 16};      // pane and window backgrounds, list text
inline const QColor buffer{60, 63, 64};    // available part of the time bar

// Looks a colour up by its name above; "none" and unknown names give an invalid colour.
QColor byName(const QString& name);
}  // namespace Palette
