#pragma once

#include <QColor>
#include <QIcon>

namespace corvane {

// The dialogs' icons, drawn with QPainter so they scale and take any colour.
enum class DialogIcon { folderOpen, clock, close, receipt, deleteBin, help, bug };

QIcon dialogIcon(DialogIcon kind, QColor color, int size = 20);
QPixmap dialogIconPixmap(DialogIcon kind, QColor color, int size = 20);

}  // namespace corvane
