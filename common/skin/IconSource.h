#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <map>
#include <optional>

class QPainter;

// An icon of the skin's icon set (SVG files under <program folder>/skin/icons) with its
// "currentColor" replaced, rendered at any size. Shared by the skin and the launcher's artwork.
class IconSource {
public:
    explicit IconSource(QString iconFolder) : folder_(std::move(iconFolder)) {}

    // "outline/camera" -> the file's text, or nullopt (and error set) when it can't be read.
    std::optional<QByteArray> load(const QString& name);

    // Renders into rect of p, rotated by degrees about the rect's centre.
    bool render(QPainter& p, const QString& name, const QColor& colour, const QRectF& rect,
                qreal degrees = 0);

    QString error;

private:
    QString folder_;
    std::map<QString, QByteArray> cache_;
};
