#include "ui/panels/ConsoleLineView.h"

#include "ui/panels/ConsoleLineDelegate.h"
#include "ui/widgets/LongText.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <utility>

namespace corvane {

ConsoleLineView::ConsoleLineView(QWidget* parent) : QTreeView(parent)
{
    setObjectName(QStringLiteral("consoleLines"));
    setItemDelegate(new ConsoleLineDelegate(this));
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
    // Focus by click only: the console takes Ctrl+C once a line is chosen,
    // without joining the Tab order of the dashboard's controls.
    setFocusPolicy(Qt::ClickFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

QString ConsoleLineView::selectedLinesText() const
{
    if (!model() || !selectionModel())
        return {};
    // Ranges, not indexes: a selection of every line of a long log stays a
    // single range.
    QList<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (!range.parent().isValid())
            ranges.append({range.top(), range.bottom()});
    }
    std::sort(ranges.begin(), ranges.end());
    QStringList lines;
    int next = 0;
    for (const auto& [top, bottom] : std::as_const(ranges)) {
        for (int row = std::max(top, next); row <= bottom; ++row)
            lines.append(model()->index(row, 0).data().toString());
        next = std::max(next, bottom + 1);
    }
    return lines.join(QLatin1Char('\n'));
}

QString ConsoleLineView::allLinesText() const
{
    if (!model())
        return {};
    const int rows = model()->rowCount();
    QStringList lines;
    lines.reserve(rows);
    for (int row = 0; row < rows; ++row)
        lines.append(model()->index(row, 0).data().toString());
    return lines.join(QLatin1Char('\n'));
}

void ConsoleLineView::copySelectedLines()
{
    const QString text = selectedLinesText();
    if (!text.isEmpty())
        longText::copyToClipboard(text);
}

QMenu* ConsoleLineView::makeContextMenu(const QPoint& viewportPos)
{
    auto* menu = new QMenu(this);
    const QModelIndex line = indexAt(viewportPos);
    QAction* copyLine = menu->addAction(QStringLiteral("Copiar línea"));
    copyLine->setEnabled(line.isValid());
    connect(copyLine, &QAction::triggered, this,
            [text = line.data().toString()] { longText::copyToClipboard(text); });
    QAction* copyAll = menu->addAction(QStringLiteral("Copiar todo"));
    copyAll->setEnabled(model() && model()->rowCount() > 0);
    connect(copyAll, &QAction::triggered, this, [this] { longText::copyToClipboard(allLinesText()); });
    return menu;
}

void ConsoleLineView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelectedLines();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ConsoleLineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace corvane
