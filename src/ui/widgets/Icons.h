#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace corvane::icons {

// The screen's icons, drawn for this program as SVG files (assets/icons) in
// one colour. `name` is the file name without ".svg"; an unknown name gives
// an empty pixmap. Rendered pixmaps are cached.
QPixmap pixmap(const QString& name, const QColor& colour, int size);
QIcon icon(const QString& name, const QColor& colour, int size = 18);

}  // namespace corvane::icons
