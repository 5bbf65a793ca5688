#include "ui/panels/ConsoleLineDelegate.h"

#include <QBrush>
#include <QPainter>

namespace corvane {

namespace {
constexpr int lineSpacing = 4;
constexpr int leftPadding = 2;
}

void ConsoleLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect area = option.rect.adjusted(leftPadding, 0, 0, 0);
    painter->setFont(option.font);
    painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
}

QSize ConsoleLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), option.fontMetrics.height() + lineSpacing};
}

}  // namespace corvane
