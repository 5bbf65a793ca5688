#pragma once

#include <QTreeView>

class QMenu;

namespace corvane {

// The console's lines: a flat tree view with uniform row heights. Unlike a
// list view, which lays out every row again after each insertion, it finds
// the rows to paint by division and takes new rows with one array move, so a
// line added to a console of 200,000 costs about what it costs to a short one.
//
// A line too long for the row is cut at the right and shows whole as a
// tooltip. Lines can be selected (click, Shift and Ctrl clicks, Ctrl+A) and
// copied: Ctrl+C copies the selected lines, the context menu the line under
// the pointer ("Copiar línea") or every line ("Copiar todo"). Copies keep the
// view's order (newest first, as shown), one line per line of text.
class ConsoleLineView : public QTreeView {
    Q_OBJECT
public:
    explicit ConsoleLineView(QWidget* parent = nullptr);

    // The texts a copy puts on the clipboard.
    QString selectedLinesText() const;
    QString allLinesText() const;

    // The context menu for a point of the viewport; the caller owns it.
    QMenu* makeContextMenu(const QPoint& viewportPos);
    void copySelectedLines();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace corvane
