#pragma once

#include <QRect>

#include "Picture.h"

class QWidget;

// Flip flags handed to every draw.
constexpr int kFlipUpDown = 1;
constexpr int kFlipLeftRight = 2;

// Format codes a presenter reports: what the player hands to Draw is always a Picture (planar
// 4:2:0); the code says who converts colours.
constexpr int kFormatRgb32 = 4;  // raster: converted to RGB on the drawing thread, scaled by Qt
constexpr int kFormatI420 = 32;  // OpenGL: planes uploaded as textures, the GPU converts

// The part of a width x height picture a crop asks for: the crop kept inside the picture; the
// whole picture when the crop is empty or lies outside it.
inline QRect ShownPart(const QRect& crop, int width, int height) {
    const QRect all(0, 0, width, height);
    const QRect part = crop.intersected(all);
    return part.isEmpty() ? all : part;
}

// A presenter puts pictures into a widget that is a child of the player window.
// Thread rule: Create, Widget, UpdateTarget and Present run on the UI thread. Draw and Clear may
// run on any thread: they only fill a one-slot mailbox and schedule a repaint; the widget is
// painted on the UI thread.
class CDraw {
public:
    virtual ~CDraw() = default;

    // Makes the presenter's widget as a child of window, filling it. Format code, 0 = failed.
    virtual int Create(QWidget* window, int width, int height) = 0;
    virtual QWidget* Widget() = 0;
    // The stream's picture size changed.
    virtual int Resize(int width, int height) { return 1; }
    // Shows picture; crop is the part of the picture to show (the zoom window, in picture
    // pixels; an empty rect = all of it), stretched over the whole widget. 0 when the picture is
    // unusable or there is no widget to show it on (not created, or its window is gone).
    virtual int Draw(PicturePtr picture, const QRect& crop, int flipFlags) = 0;
    // Black until the next Draw.
    virtual int Clear() = 0;
    // The window moved or was resized: refresh the target and show the last picture again.
    virtual int UpdateTarget() { return 1; }
    virtual int Present() { return 1; }
};
