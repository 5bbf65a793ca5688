#pragma once

#include <QStyledItemDelegate>

namespace corvane {

// Paints one console line: its text in its colour, one line, cut at the
// right, on the selection colour when selected. No style calls per row, so a
// screenful costs a few text draws. Every row has the same height (the view
// finds rows by division); a line cut at the right shows whole as a tooltip.
class ConsoleLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // True when the line does not fit in the row `option` describes.
    static bool isCut(const QStyleOptionViewItem& option, const QString& text);
};

}  // namespace corvane
