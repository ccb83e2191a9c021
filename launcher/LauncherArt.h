#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

#include "skin/Skin.h"

// The launcher's pictures, composed at start from the skin's icons: the background with both
// viewer buttons and the two window buttons at rest, and the hover images drawn over them.
class LauncherArt {
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 734;

    // Draws at the device pixel ratio dpr, or at the skin's when dpr is 0. False (and error()
    // says why) when an icon can't be read; the pictures are then plain colour, so the window
    // still works.
    bool Load(const QString& programFolder, qreal dpr = 0);
    const QString& error() const { return error_; }

    const QPixmap& background() const { return background_; }
    // Two images of 185 x 205: the cloud and the SD-card viewer button under the pointer.
    const ImageList& largeStrip() const { return large_; }
    // Two images of 14 x 12: minimise and close under the pointer.
    const ImageList& smallStrip() const { return small_; }

private:
    QPixmap background_;
    ImageList large_{QSize(185, 205)};
    ImageList small_{QSize(14, 12)};
    QString error_;
};
