#pragma once

#include <QStyledItemDelegate>

namespace corvane {

// Paints one console line: its text in its colour, one line, cut at the
// right. No style calls per row, so a screenful costs a few text draws.
class ConsoleLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace corvane
