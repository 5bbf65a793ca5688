#pragma once

#include <QFont>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace corvane {

// Draws one incident as a card outlined in red: a warning sign and the file
// name, the source path (monospaced) and the reason in red, each on one line
// cut with an ellipsis; tinted when selected. Every card has the same
// height, so the view finds the cards in view by division and a list of tens
// of thousands of incidents costs only the cards on screen; a cut path or
// reason shows whole as the card's tooltip.
class IncidentCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit IncidentCardDelegate(const QFont& baseFont, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The texts as painted in a card of `width` pixels (with the ellipsis when cut).
    struct Shown {
        QString fileName;
        QString path;
        QString reason;
    };
    Shown shownTexts(const QModelIndex& index, int width) const;

private:
    QRect cardRect(const QRect& row) const;

    QFont m_nameFont;
    QFont m_pathFont;
    QFont m_reasonFont;
    QPixmap m_warning;
};

}  // namespace corvane
