#include "LauncherArt.h"

#include <QLinearGradient>
#include <QPainter>

#include "skin/IconSource.h"
#include "skin/Palette.h"

namespace {

// Icons of the skin's set (copied beside the program at build time).
constexpr char kCloudIcon[] = "outline/cloud";
constexpr char kSdIcon[] = "outline/device-sd-card";
constexpr char kMinimiseIcon[] = "outline/minus";
constexpr char kCloseIcon[] = "outline/x";

constexpr QSize kLargeSize(185, 205);
constexpr QSize kSmallSize(14, 12);
// Top-left corners of the four hot areas, where their images go.
constexpr QPoint kCloudAt(200, 245);
constexpr QPoint kSdAt(625, 245);
constexpr QPoint kMinimiseAt(939, 28);
constexpr QPoint kCloseAt(974, 28);

QImage blank(QSize size, const QColor& colour) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// One viewer button: a framed face with the icon and the caption under it.
bool drawButton(QPainter& p, IconSource& icons, QPoint at, const char* icon, const QString& caption,
                bool hover) {
    const QRect face(at, kLargeSize);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hover ? Palette::accent : Palette::mid, 3));
    p.setBrush(hover ? Palette::dark : Palette::black);
    p.drawRoundedRect(QRectF(face).adjusted(2, 2, -2, -2), 14, 14);
    p.restore();
    const bool ok = icons.render(p, icon, hover ? Palette::accent : Palette::light,
                                 QRectF(at.x() + 42, at.y() + 30, 100, 100));
    QFont f = Skin::Get().boldFont();
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(hover ? Palette::accent : Palette::light);
    p.drawText(QRect(at.x(), at.y() + 145, kLargeSize.width(), 40), Qt::AlignCenter, caption);
    return ok;
}

}  // namespace

bool LauncherArt::Load(const QString& programFolder) {
    IconSource icons(programFolder + QStringLiteral("/skin/icons"));
    bool ok = true;
    const QString cloudCaption = QStringLiteral("Cloud");
    const QString sdCaption = QStringLiteral("SD Card");

    QImage bg = blank(QSize(kWidth, kHeight), Palette::black);
    {
        QPainter p(&bg);
        QLinearGradient g(0, 0, 0, kHeight);
        g.setColorAt(0, Palette::black);
        g.setColorAt(1, Palette::dark);
        p.fillRect(bg.rect(), g);
        // The band the window is dragged by, with the product's title picture.
        p.fillRect(QRect(0, 0, kWidth, 63), Palette::black);
        p.drawPixmap(0, 0, Skin::Get().bitmap(SkinRes::TitleBitmap));
        p.setPen(Palette::mid);
        p.drawLine(0, 63, kWidth, 63);
        p.drawRect(bg.rect().adjusted(0, 0, -1, -1));
        ok = drawButton(p, icons, kCloudAt, kCloudIcon, cloudCaption, false) && ok;
        ok = drawButton(p, icons, kSdAt, kSdIcon, sdCaption, false) && ok;
        ok = icons.render(p, kMinimiseIcon, Palette::grey, QRectF(kMinimiseAt, kSmallSize)) && ok;
        ok = icons.render(p, kCloseIcon, Palette::grey, QRectF(kCloseAt, kSmallSize)) && ok;
    }
    background_ = QPixmap::fromImage(bg);

    // Hover images are cut from a background drawn in the hover colours, so they fit exactly.
    QImage hover = bg.copy();
    {
        QPainter p(&hover);
        ok = drawButton(p, icons, kCloudAt, kCloudIcon, cloudCaption, true) && ok;
        ok = drawButton(p, icons, kSdAt, kSdIcon, sdCaption, true) && ok;
        for (QPoint at : {kMinimiseAt, kCloseAt})
            p.fillRect(QRect(at, kSmallSize), Palette::black);
        ok = icons.render(p, kMinimiseIcon, Palette::light, QRectF(kMinimiseAt, kSmallSize)) && ok;
        ok = icons.render(p, kCloseIcon, Palette::accent, QRectF(kCloseAt, kSmallSize)) && ok;
    }
    large_.set(0, hover.copy(QRect(kCloudAt, kLargeSize)));
    large_.set(1, hover.copy(QRect(kSdAt, kLargeSize)));
    small_.set(0, hover.copy(QRect(kMinimiseAt, kSmallSize)));
    small_.set(1, hover.copy(QRect(kCloseAt, kSmallSize)));
    error_ = icons.error;
    return ok;
}
