#pragma once

#include <QColor>
#include <QIcon>

class QToolButton;

namespace corvane {

// The dialogs' icons, drawn with QPainter so they scale and take any colour.
enum class DialogIcon { folderOpen, clock, close, receipt, deleteBin, help, bug };

QIcon dialogIcon(DialogIcon kind, QColor color, int size = 20);
QPixmap dialogIconPixmap(DialogIcon kind, QColor color, int size = 20);

// A transparent pixmap of `size` × `size` at the screen's pixel ratio, to draw on.
QPixmap blankPixmap(int size);

// A flat button that shows only an icon.
QToolButton* iconButton(DialogIcon kind, QColor color, const QString& objectName, int size = 20);

}  // namespace corvane
