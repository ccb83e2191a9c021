// Writes the programs' icons for the desktop's hicolor theme with the skin's drawing of the
// application icon, so the icon a menu or dock shows is the one the programs' windows carry.
//
//   tamsorin-iconmaker <program folder> <output folder> <size,size,...> <name>...
//
// For each name: <output>/hicolor/<N>x<N>/apps/<name>.png for every size, and
// <output>/hicolor/scalable/apps/<name>.svg.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "skin/Skin.h"

namespace {

int Fail(const QString& why) {
    std::fprintf(stderr, "tamsorin-iconmaker: %s\n", qUtf8Printable(why));
    return 1;
}

// Each size drawn on its own, as the skin draws the window icon's, rather than scaled.
bool WritePng(int size, const QString& path) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (!Skin::Get().paintAppIcon(p, size))
        return false;
    p.end();
    return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG");
}

// The same drawing recorded as vector paths.
bool WriteSvg(const QString& name, const QString& path) {
    const int size = 256;
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setTitle(name);
    svg.setSize(QSize(size, size));
    svg.setViewBox(QRect(0, 0, size, size));
    QPainter p;
    if (!p.begin(&svg))
        return false;
    const bool drawn = Skin::Get().paintAppIcon(p, size);
    return p.end() && drawn;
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
            if (!WritePng(size, path))
                return Fail(QStringLiteral("can't write %1").arg(path));
        }
        const QString svg = QStringLiteral("%1/scalable/apps/%2.svg").arg(out, name);
        if (!WriteSvg(name, svg))
            return Fail(QStringLiteral("can't write %1").arg(svg));
    }
    return 0;
}
