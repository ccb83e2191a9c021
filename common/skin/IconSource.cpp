/*
 * Paints a named SVG icon: render() takes the text from load(), edits colour and stroke width in a
 * copy, and parses the result on each call. The cache keeps the unedited text, so one entry serves
 * every colour and size. A failure leaves its reason in error, which a later success doesn't
 * clear.
 */
#include "skin/IconSource.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

std::optional<QByteArray> IconSource::load(const QString& name) {
    auto it = cache_.find(name);
    if (it != cache_.end())
        return it->second;
    QFile f(folder_ + QLatin1Char('/') + name + QLatin1String(".svg"));
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("missing skin icon %1").arg(f.fileName());
        return std::nullopt;
    }
    QByteArray svg = f.readAll();
    // Only successful reads are cached, so a missing file is tried again next time.
    cache_.emplace(name, svg);
    return svg;
}

bool IconSource::render(QPainter& p, const QString& name, const QColor& colour, const QRectF& rect,
                        qreal degrees) {
    auto svg = load(name);
    if (!svg)
        return false;
    QByteArray tinted = *svg;
    tinted.replace("currentColor", colour.name().toLatin1());
    // Strokes drawn for 24 pixels get too thin to read below 18; keep them 1.5 pixels.
    if (rect.width() < 18) {
        // At width 12 this gives 3.00, drawn at 12/24 scale as 1.5 pixels.
        const QByteArray width = QByteArray::number(2.0 * 18 / rect.width(), 'f', 2);
        tinted.replace("stroke-width=\"2\"", "stroke-width=\"" + width + "\"");
    }
    QSvgRenderer r(tinted);
    if (!r.isValid()) {
        error = QStringLiteral("unreadable skin icon %1").arg(name);
        return false;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (degrees != 0) {
        p.translate(rect.center());
        p.rotate(degrees);
        p.translate(-rect.center());
    }
    r.render(&p, rect);
    p.restore();
    return true;
}
