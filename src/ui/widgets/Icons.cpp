/*
 * Renders an SVG resource in a chosen colour and size, and keeps each result in a cache that lives
 * as long as the program. icon() builds on pixmap(), so both share it. A resource that cannot be
 * opened is not cached.
 */
#include "ui/widgets/Icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace corvane::icons {

QPixmap pixmap(const QString& name, const QColor& colour, int size)
{
    static QHash<QString, QPixmap> cache;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name, colour.name(QColor::HexArgb)).arg(size).arg(ratio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // The colour goes in without its alpha; the painter's opacity below applies that.
    svg.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    // Size 18 at ratio 2 gives 36 by 36 device pixels, still drawn in coordinates of 18 by 18.
    QPixmap picture(QSize(size, size) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(colour.alphaF());
    renderer.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    cache.insert(key, picture);
    return picture;
}

QIcon icon(const QString& name, const QColor& colour, int size)
{
    QIcon result;
    const QPixmap picture = pixmap(name, colour, size);
    result.addPixmap(picture, QIcon::Normal);
    // Given explicitly, so Qt does not derive a greyed picture for the disabled state.
    result.addPixmap(picture, QIcon::Disabled);
    return result;
}

}  // namespace corvane::icons
