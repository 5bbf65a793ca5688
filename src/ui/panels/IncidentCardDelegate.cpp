/*
 * Lays out and paints one incident row as a fixed-height card. The constructor fixes three fonts
 * and a warning pixmap, and the size, eliding and painting code all measure with those same
 * members. For each row, paint takes the texts already cut to width from shownTexts and places
 * them inside cardRect. The row height and the painted layout are computed separately from the
 * same constants, so a change to one must be made in the other.
 */
#include "ui/panels/IncidentCardDelegate.h"

#include "ui/panels/IncidentListModel.h"
#include "ui/shell/FontLoader.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/Icons.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {
constexpr int gap = 8;          // between two cards
constexpr int rightRoom = 4;    // between a card and the scroll bar
constexpr int paddingX = 12;
constexpr int paddingY = 10;
constexpr int rowSpacing = 6;
constexpr int iconSize = 16;
constexpr int iconSpacing = 8;
constexpr QRgb cardBackground = 0xFF151826;

// The icon and the file name share a row, so the taller of the two sets its height and neither is
// clipped.
int nameRowHeight(const QFont& font)
{
    return std::max(iconSize, QFontMetrics(font).height());
}
}  // namespace

IncidentCardDelegate::IncidentCardDelegate(const QFont& baseFont, QObject* parent)
    : QStyledItemDelegate(parent),
      m_nameFont(baseFont),
      m_pathFont(fonts::font(theme::consoleFamily)),
      m_reasonFont(baseFont),
      m_warning(icons::pixmap(QStringLiteral("warning"), QColor::fromRgba(theme::error), iconSize))
{
    m_nameFont.setPixelSize(13);
    m_nameFont.setBold(true);
    m_pathFont.setPixelSize(11);
    m_reasonFont.setPixelSize(12);
}

// The view lays rows edge to edge, so the space between cards is carved out of the bottom of each
// row.
QRect IncidentCardDelegate::cardRect(const QRect& row) const
{
    return row.adjusted(0, 0, -rightRoom, -gap);
}

QSize IncidentCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // No index is consulted, which keeps the height equal for every row; the final gap is what
    // cardRect takes off again.
    const int height = paddingY + nameRowHeight(m_nameFont) + rowSpacing + QFontMetrics(m_pathFont).height()
        + rowSpacing + QFontMetrics(m_reasonFont).height() + paddingY + gap;
    return {option.rect.width(), height};
}

IncidentCardDelegate::Shown IncidentCardDelegate::shownTexts(const QModelIndex& index, int width) const
{
    // Must match the inner width in paint: a row 400 wide leaves 400 - 4 - 24 = 372 for path and
    // reason, and 372 - 16 - 8 = 348 for the name.
    const int inner = width - rightRoom - 2 * paddingX;
    return {QFontMetrics(m_nameFont).elidedText(index.data(IncidentListModel::FileNameRole).toString(), Qt::ElideRight,
                                                inner - iconSize - iconSpacing),
            QFontMetrics(m_pathFont).elidedText(index.data(IncidentListModel::SourcePathRole).toString(),
                                                Qt::ElideRight, inner),
            QFontMetrics(m_reasonFont).elidedText(index.data(IncidentListModel::ReasonRole).toString(), Qt::ElideRight,
                                                  inner)};
}

void IncidentCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide straddles its path, so the half-pixel inset puts the outline on whole
    // pixels and inside the card.
    const QRectF card = QRectF(cardRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(card, 10, 10);
    painter->fillPath(outline, QColor::fromRgba(cardBackground));
    // The tint is translucent and goes over the background but under the outline, so a selected
    // card keeps its red edge.
    if (option.state & QStyle::State_Selected) {
        QColor selection = QColor::fromRgba(theme::primary);
        selection.setAlpha(40);
        painter->fillPath(outline, selection);
    }
    painter->setPen(QPen(QColor::fromRgba(theme::error), 1));
    painter->drawPath(outline);

    const Shown shown = shownTexts(index, option.rect.width());
    const QRect inner = cardRect(option.rect).adjusted(paddingX, paddingY, -paddingX, -paddingY);
    const int nameHeight = nameRowHeight(m_nameFont);
    // Centres the icon in the name row: a row 20 high puts it 2 pixels down.
    painter->drawPixmap(inner.left(), inner.top() + (nameHeight - iconSize) / 2, m_warning);
    QRect line(inner.left() + iconSize + iconSpacing, inner.top(), inner.width() - iconSize - iconSpacing, nameHeight);
    painter->setFont(m_nameFont);
    painter->setPen(QColor(Qt::white));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.fileName);

    // QRect::bottom() is top + height - 1, hence the + 1 before the spacing.
    line = QRect(inner.left(), line.bottom() + 1 + rowSpacing, inner.width(), QFontMetrics(m_pathFont).height());
    painter->setFont(m_pathFont);
    painter->setPen(QColor::fromRgba(theme::neutral));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.path);

    line = QRect(inner.left(), line.bottom() + 1 + rowSpacing, inner.width(), QFontMetrics(m_reasonFont).height());
    painter->setFont(m_reasonFont);
    painter->setPen(QColor::fromRgba(theme::error));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown.reason);
    painter->restore();
}

}  // namespace corvane
