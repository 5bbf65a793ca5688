/*
 * Shows a model's top-level rows and turns them into clipboard text. Ctrl+C and the menu actions
 * end in longText::copyToClipboard, with rowText reading each row's text from the model. The
 * view's own members hold nothing about the rows, so a copy follows the model and its selection.
 */
#include "ui/widgets/CopyableRowsView.h"

#include "ui/widgets/LongText.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace corvane {

CopyableRowsView::CopyableRowsView(int copyRole, QString copyOneLabel, QWidget* parent)
    : QTreeView(parent), m_copyRole(copyRole), m_copyOneLabel(std::move(copyOneLabel))
{
    // Every row has the same height: the view then lays out only what it shows.
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setHeaderHidden(true);
    setIndentation(0);
    setAllColumnsShowFocus(false);
    header()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Focus by click only: the view takes Ctrl+C once a row is chosen,
    // without joining the Tab order of the screen's controls.
    setFocusPolicy(Qt::ClickFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Needs a model: callers check for one, or hold a valid index, first.
QString CopyableRowsView::rowText(int row) const
{
    return model()->index(row, 0).data(m_copyRole).toString();
}

QString CopyableRowsView::selectedRowsText() const
{
    if (!model() || !selectionModel())
        return {};
    // Ranges, not indexes: a selection of every row of a long list stays a
    // single range.
    QList<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (!range.parent().isValid())
            ranges.append({range.top(), range.bottom()});
    }
    // Ranges come in no promised row order and may overlap. Sorted by first row, with `next` as
    // the first row not yet copied, each row is taken once: (5,8) and (2,6) give rows 2 to 6, then
    // `next` is 7 and the other range adds 7 and 8.
    std::sort(ranges.begin(), ranges.end());
    QStringList rows;
    int next = 0;
    for (const auto& [top, bottom] : std::as_const(ranges)) {
        for (int row = std::max(top, next); row <= bottom; ++row)
            rows.append(rowText(row));
        next = std::max(next, bottom + 1);
    }
    return rows.join(QLatin1Char('\n'));
}

QString CopyableRowsView::allRowsText() const
{
    if (!model())
        return {};
    const int count = model()->rowCount();
    QStringList rows;
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.append(rowText(row));
    return rows.join(QLatin1Char('\n'));
}

void CopyableRowsView::copySelectedRows()
{
    const QString text = selectedRowsText();
    if (!text.isEmpty())
        longText::copyToClipboard(text);
}

QMenu* CopyableRowsView::makeContextMenu(const QPoint& viewportPos)
{
    auto* menu = new QMenu(this);
    const QModelIndex row = indexAt(viewportPos);
    QAction* copyOne = menu->addAction(m_copyOneLabel);
    copyOne->setEnabled(row.isValid());
    connect(copyOne, &QAction::triggered, this,
            [text = row.isValid() ? rowText(row.row()) : QString()] { longText::copyToClipboard(text); });
    QAction* copyAll = menu->addAction(QStringLiteral("Copiar todo"));
    copyAll->setEnabled(model() && model()->rowCount() > 0);
    connect(copyAll, &QAction::triggered, this, [this] { longText::copyToClipboard(allRowsText()); });
    return menu;
}

void CopyableRowsView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelectedRows();
        // Accepted even when nothing was copied, and not passed on: the base class would copy the
        // current cell's text itself.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CopyableRowsView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(event->pos());
    // popup() returns at once, so the menu deletes itself on closing; otherwise it would stay
    // until the view, its parent, is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace corvane
