/*
 * Paints, sizes and explains single-line rows straight from the model's text and colour. paint and
 * isCut measure against the same text area, so a tooltip appears for just those rows whose text
 * paint had to shorten.
 */
#include "ui/panels/ConsoleLineDelegate.h"

#include "ui/shell/Theme.h"
#include "ui/widgets/LongText.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace corvane {

namespace {
constexpr int lineSpacing = 4;
constexpr int leftPadding = 2;

QRect textArea(const QStyleOptionViewItem& option)
{
    return option.rect.adjusted(leftPadding, 0, 0, 0);
}
}  // namespace

void ConsoleLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (option.state & QStyle::State_Selected) {
        QColor selection = QColor::fromRgba(theme::primary);
        selection.setAlpha(48);
        painter->fillRect(option.rect, selection);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect area = textArea(option);
    painter->setFont(option.font);
    // A model that gives no brush for this role yields a default one, whose colour is black.
    painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
}

QSize ConsoleLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height depends on the font alone and never on the row's text, which keeps rows equal.
    return {option.rect.width(), option.fontMetrics.height() + lineSpacing};
}

bool ConsoleLineDelegate::isCut(const QStyleOptionViewItem& option, const QString& text)
{
    // In a row 300 wide the text has 298: a text 298 wide fits, one of 299 is cut.
    return option.fontMetrics.horizontalAdvance(text) > textArea(option).width();
}

bool ConsoleLineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!isCut(option, text)) {
        // Takes away a tip still showing from another row.
        QToolTip::hideText();
        return true;
    }
    // Passing the row's rectangle makes the tip vanish once the mouse leaves that row.
    QToolTip::showText(event->globalPos(), longText::toolTip(text), view->viewport(), option.rect);
    return true;
}

}  // namespace corvane
