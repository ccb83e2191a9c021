// Writes the programs' icons for the desktop's hicolor theme from the skin's application icon,
// so the icon a menu or dock shows is the one the programs' windows carry.
//
//   tamsorin-iconmaker <program folder> <output folder> <size,size,...> <name>...
//
// For each name: <output>/hicolor/<N>x<N>/apps/<name>.png for every size, and
// <output>/hicolor/scalable/apps/<name>.svg.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>
#include <algorithm>
#include <cstdio>

#include "skin/Skin.h"

namespace {

int Fail(const QString& why) {
    std::fprintf(stderr, "tamsorin-iconmaker: %s\n", qUtf8Printable(why));
    return 1;
}

bool WritePng(const QIcon& icon, int size, const QString& path) {
    QPixmap pixmap = icon.pixmap(QSize(size, size));
    // A size the skin doesn't draw comes scaled from the next larger one; never a smaller one
    // blown up, and never a picture of the wrong size.
    if (pixmap.size() != QSize(size, size))
        pixmap = pixmap.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QDir().mkpath(QFileInfo(path).path()) && pixmap.save(path, "PNG");
}

// The skin's largest picture in an SVG frame: icon themes look in the scalable folder first.
// (The skin draws pixels, so this is not sharper than that picture.)
bool WriteSvg(const QIcon& icon, const QString& name, const QString& path) {
    int size = 256;
    for (const QSize& available : icon.availableSizes())
        size = std::max(size, available.width());
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setTitle(name);
    svg.setSize(QSize(size, size));
    svg.setViewBox(QRect(0, 0, size, size));
    svg.setResolution(96);
    QPainter p;
    if (!p.begin(&svg))
        return false;
    p.drawPixmap(0, 0, icon.pixmap(QSize(size, size)));
    return p.end();
}

}  // namespace

int main(int argc, char** argv) {
    // A build step: no display is needed, nor wanted.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 5)
        return Fail(QStringLiteral(
            "usage: tamsorin-iconmaker <program folder> <output folder> <sizes> <name>..."));

    if (!Skin::Get().Init(args.at(1)))
        return Fail(Skin::Get().lastError());
    const QIcon icon = Skin::Get().appIcon();
    const QString out = QDir(args.at(2)).absolutePath() + QStringLiteral("/hicolor");

    QList<int> sizes;
    for (const QString& text : args.at(3).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size <= 0 || size > 1024)
            return Fail(QStringLiteral("bad icon size \"%1\"").arg(text));
        sizes.append(size);
    }

    for (const QString& name : args.mid(4)) {
        for (int size : sizes) {
            const QString path =
                QStringLiteral("%1/%2x%2/apps/%3.png").arg(out).arg(size).arg(name);
            if (!WritePng(icon, size, path))
                return Fail(QStringLiteral("can't write %1").arg(path));
        }
        const QString svg = QStringLiteral("%1/scalable/apps/%2.svg").arg(out, name);
        if (!WriteSvg(icon, name, svg))
            return Fail(QStringLiteral("can't write %1").arg(svg));
    }
    return 0;
}
