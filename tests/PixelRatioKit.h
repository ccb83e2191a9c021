#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdlib>

// Tells a picture drawn for a device pixel ratio of 2 from a ratio-1 picture that Qt enlarged:
// Qt repeats each pixel of the small one into a 2 x 2 block, a picture drawn at ratio 2 has
// detail inside the blocks along its edges.

// A transparent canvas of a logical size at ratio dpr; premultiplied, so averages of its pixels
// mean what they show.
inline QImage RatioCanvas(QSize logical, qreal dpr) {
    QImage img(logical * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// Of the 2 x 2 blocks of a ratio-2 canvas, the share whose four pixels are not all the same.
inline double SplitBlockShare(const QImage& fine) {
    int blocks = 0, split = 0;
    for (int y = 0; y + 1 < fine.height(); y += 2) {
        for (int x = 0; x + 1 < fine.width(); x += 2) {
            const QRgb c = fine.pixel(x, y);
            ++blocks;
            if (fine.pixel(x + 1, y) != c || fine.pixel(x, y + 1) != c ||
                fine.pixel(x + 1, y + 1) != c)
                ++split;
        }
    }
    return blocks ? double(split) / blocks : 0;
}

// Mean difference per channel (0-255) between the average of each 2 x 2 block of a ratio-2
// canvas and the pixel of a ratio-1 canvas at the same place: whether the finer picture still
// shows the same thing in the same place.
inline double MeanBlockDifference(const QImage& fine, const QImage& coarse) {
    long sum = 0, n = 0;
    for (int y = 0; y < coarse.height() && 2 * y + 1 < fine.height(); ++y) {
        for (int x = 0; x < coarse.width() && 2 * x + 1 < fine.width(); ++x) {
            const QRgb c = coarse.pixel(x, y);
            const QRgb q[] = {fine.pixel(2 * x, 2 * y), fine.pixel(2 * x + 1, 2 * y),
                              fine.pixel(2 * x, 2 * y + 1), fine.pixel(2 * x + 1, 2 * y + 1)};
            for (int shift : {0, 8, 16, 24}) {
                auto channel = [shift](QRgb v) { return int(v >> shift) & 0xFF; };
                const int mean = (channel(q[0]) + channel(q[1]) + channel(q[2]) + channel(q[3])) / 4;
                sum += std::abs(mean - channel(c));
                ++n;
            }
        }
    }
    return n ? double(sum) / n : 0;
}
