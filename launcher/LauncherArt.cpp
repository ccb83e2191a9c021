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

QImage blank(QSize size, const QColor& colour, qreal dpr) {
    QImage img = SkinImage(size, dpr, QImage::Format_RGB32);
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

bool LauncherArt::Load(const QString& programFolder, qreal dpr) {
    // The title picture comes from the skin, so both are drawn for the same screens.
    if (dpr <= 0)
        dpr = Skin::Get().devicePixelRatio();
    IconSource icons(programFolder + QStringLiteral("/skin/icons"));
    bool ok = true;
    const QString cloudCaption = QStringLiteral("Cloud");
    const QString sdCaption = QStringLiteral("SD Card");

    const QRect all(0, 0, kWidth, kHeight);
    QImage bg = blank(all.size(), Palette::black, dpr);
    {
        QPainter p(&bg);
        QLinearGradient g(0, 0, 0, kHeight);
        g.setColorAt(0, Palette::black);
        g.setColorAt(1, Palette::dark);
        p.fillRect(all, g);
        // The band the window is dragged by, with the product's title picture.
        p.fillRect(QRect(0, 0, kWidth, 63), Palette::black);
        p.drawPixmap(0, 0, Skin::Get().bitmap(SkinRes::TitleBitmap));
        // The band's edge and the window's frame, one logical pixel wide at any ratio (a pen's
        // line would be split across pixels at the window's edge).
        p.fillRect(QRect(0, 63, kWidth, 1), Palette::mid);
        p.fillRect(QRect(0, 0, kWidth, 1), Palette::mid);
        p.fillRect(QRect(0, kHeight - 1, kWidth, 1), Palette::mid);
        p.fillRect(QRect(0, 0, 1, kHeight), Palette::mid);
        p.fillRect(QRect(kWidth - 1, 0, 1, kHeight), Palette::mid);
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
    large_.set(0, CopyLogical(hover, QRect(kCloudAt, kLargeSize)));
    large_.set(1, CopyLogical(hover, QRect(kSdAt, kLargeSize)));
    small_.set(0, CopyLogical(hover, QRect(kMinimiseAt, kSmallSize)));
    small_.set(1, CopyLogical(hover, QRect(kCloseAt, kSmallSize)));
    error_ = icons.error;
    return ok;
}
