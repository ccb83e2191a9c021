#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QThread>
#include <QtTest/QTest>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "player/present/Picture.h"

struct Rgb {
    int r, g, b;
};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Top-left, top-right, bottom-left, bottom-right.
using Quadrants = std::array<Rgb, 4>;

// BT.601, limited range: Y 16..235, U and V 16..240.
inline std::array<uint8_t, 3> ToYuv(Rgb c) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double y = 16 + 65.481 * r + 128.553 * g + 24.966 * b;
    const double u = 128 - 37.797 * r - 74.203 * g + 112.0 * b;
    const double v = 128 + 112.0 * r - 93.786 * g - 18.214 * b;
    return {uint8_t(std::lround(y)), uint8_t(std::lround(u)), uint8_t(std::lround(v))};
}

// A 4:2:0 picture in four coloured quadrants split at width / 2 and height / 2.
inline PicturePtr MakeQuadrants(int width, int height, const Quadrants& colours) {
    auto picture = std::make_shared<Picture>();
    picture->width = width;
    picture->height = height;
    picture->data.resize(Picture::BytesFor(width, height));
    auto colourAt = [&](int x, int y) {
        return ToYuv(colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->y()[y * width + x] = colourAt(x, y)[0];
    const int cw = picture->chromaWidth();
    for (int y = 0; y < picture->chromaHeight(); ++y)
        for (int x = 0; x < cw; ++x) {
            picture->u()[y * cw + x] = colourAt(2 * x, 2 * y)[1];
            picture->v()[y * cw + x] = colourAt(2 * x, 2 * y)[2];
        }
    return picture;
}

// Counts the paints a widget gets and notes any that runs off the UI thread.
class PaintWatch : public QObject {
public:
    std::atomic<int> paints{0};
    std::atomic<int> offUiThread{0};

    // Processes events until a paint after `before` happened.
    bool WaitBeyond(int before) {
        return QTest::qWaitFor([&] { return paints.load() > before; }, 10000);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++offUiThread;
            ++paints;
        }
        return false;
    }
};

// The colour at (fx, fy), fractions of the image's width and height.
inline ::testing::AssertionResult ColourAt(const QImage& image, double fx, double fy, Rgb expected,
                                           int tolerance = 20) {
    const int x = int(fx * image.width());
    const int y = int(fy * image.height());
    const QColor got = image.pixelColor(x, y);
    if (std::abs(got.red() - expected.r) <= tolerance &&
        std::abs(got.green() - expected.g) <= tolerance &&
        std::abs(got.blue() - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "at (" << x << ", " << y << ") of " << image.width() << "x" << image.height()
           << ": got (" << got.red() << ", " << got.green() << ", " << got.blue() << "), expected ("
           << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

// Presenter kind this executable expects the display probe to choose ("raster" or "opengl").
const char* ExpectedKind();
