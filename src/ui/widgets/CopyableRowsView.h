#pragma once

#include <QTreeView>

class QMenu;

namespace corvane {

// A flat list of rows of one height whose texts a person can select and copy:
// click, Shift and Ctrl clicks and Ctrl+A select rows, Ctrl+C copies the
// selected rows' texts, and the context menu copies the row under the pointer
// (`copyOneLabel`) or every row ("Copiar todo"). Copies keep the view's
// order, one row per line of text; a row's text is its model data in
// `copyRole`.
//
// A flat tree view with uniform row heights rather than a list view: a list
// view lays out every row again after each insertion, this one finds the rows
// to paint by division and takes new rows with one array move, so a row added
// to a list of 200,000 costs about what it costs to a short one.
class CopyableRowsView : public QTreeView {
    Q_OBJECT
public:
    CopyableRowsView(int copyRole, QString copyOneLabel, QWidget* parent = nullptr);

    // The texts a copy puts on the clipboard.
    QString selectedRowsText() const;
    QString allRowsText() const;

    // The context menu for a point of the viewport; the caller owns it.
    QMenu* makeContextMenu(const QPoint& viewportPos);
    void copySelectedRows();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString rowText(int row) const;

    int m_copyRole;
    QString m_copyOneLabel;
};

}  // namespace corvane
