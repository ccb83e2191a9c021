/*
 * Compares what paintAppIcon draws with the window icon pixel by pixel at three sizes, and checks
 * that without a skin it returns false and leaves the image clear. Both tests share the one Skin
 * singleton, so each calls Init itself before painting.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include "skin/Skin.h"

// The desktop's icon files are drawn with paintAppIcon (packaging/iconmaker): they must show what
// the programs' windows carry.
namespace {

QString programFolder() {
    const QByteArray env = qgetenv("TAMSORIN_PROGRAM_DIR");
    return env.isEmpty() ? QStringLiteral(TAMSORIN_PROGRAM_DIR) : QString::fromLocal8Bit(env);
}

QImage painted(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    EXPECT_TRUE(Skin::Get().paintAppIcon(p, size));
    return image;
}

TEST(AppIcon, PaintedAsTheWindowIconIs) {
    ASSERT_TRUE(Skin::Get().Init(programFolder(), 1)) << qPrintable(Skin::Get().lastError());
    for (int size : {16, 48, 256}) {
        const QImage window = Skin::Get()
                                  .appIcon()
                                  .pixmap(QSize(size, size))
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // QIcon may hand back a smaller pixmap than asked for, so the size is settled before the
        // pixels are compared.
        ASSERT_EQ(window.size(), QSize(size, size));
        EXPECT_TRUE(painted(size) == window) << size;
    }
}

TEST(AppIcon, NothingPaintedWithoutASkin) {
    QTemporaryDir empty;
    ASSERT_FALSE(Skin::Get().Init(empty.path()));
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    EXPECT_FALSE(Skin::Get().paintAppIcon(p, 16));
    p.end();
    EXPECT_EQ(image.pixel(8, 8), 0u);
    // Skin is a singleton, so the failed load would otherwise carry over to the next test.
    Skin::Get().Init(programFolder(), 1);
}

}  // namespace
