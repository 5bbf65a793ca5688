/*
 * Paints one line of text, cut to the current width at each paint, so a resize needs no extra
 * work. Two flags decide what else a new text touches: the tooltip and the size hint. By default
 * the horizontal policy is Ignored and layouts disregard the hint's width; setHintsTextWidth
 * switches to Preferred, where it counts.
 */
#include "ui/widgets/ElidedLabel.h"

#include "ui/widgets/LongText.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace corvane {

ElidedLabel::ElidedLabel(QWidget* parent) : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_tooltipFollowsText)
        setToolTip(longText::toolTip(text));
    if (m_hintsTextWidth)
        updateGeometry();
    update();
}

void ElidedLabel::setTooltipFollowsText(bool follows)
{
    // Turning this off leaves the present tooltip in place; later texts just no longer replace it.
    m_tooltipFollowsText = follows;
    if (follows)
        setToolTip(longText::toolTip(m_text));
}

void ElidedLabel::setHintsTextWidth(bool hints)
{
    m_hintsTextWidth = hints;
    setSizePolicy(hints ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Fixed);
    updateGeometry();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Both size hints come from font metrics, so a new font or style makes the layout's stored
    // values stale.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    if (m_hintsTextWidth) {
        // A name of ten thousand characters is measured only as far as the
        // label may grow (its maximum width, when it has one).
        const int room = maximumWidth() - margins.left() - margins.right();
        const int halfChar = std::max(1, fontMetrics().averageCharWidth() / 2);
        // With 200 pixels of room and an average character width of 8, half a character is 4 and
        // at most 50 characters are measured.
        const qsizetype measured = std::min<qsizetype>(m_text.size(), std::max(1, room / halfChar));
        const int width = fontMetrics().horizontalAdvance(m_text.left(measured)) + 1;
        return {std::min(room, width) + margins.left() + margins.right(),
                fontMetrics().height() + margins.top() + margins.bottom()};
    }
    return {fontMetrics().averageCharWidth() * 12, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 3, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

}  // namespace corvane
