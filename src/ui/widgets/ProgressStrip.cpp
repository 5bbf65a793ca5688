/*
 * Paints a background and, over it, a fill covering `fraction` of the width; the setters ask for a
 * repaint only on a change.
 */
#include "ui/widgets/ProgressStrip.h"

#include "ui/shell/Theme.h"

#include <QPainter>

namespace corvane {

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent), m_fill(QColor::fromRgba(theme::primary))
{
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressStrip::setFraction(double fraction)
{
    fraction = qBound(0.0, fraction, 1.0);
    // qFuzzyCompare is relative and does not work against zero, so both values are shifted by 1.
    if (qFuzzyCompare(fraction + 1.0, m_fraction + 1.0))
        return;
    m_fraction = fraction;
    update();
}

void ProgressStrip::setFillColour(const QColor& colour)
{
    if (colour == m_fill)
        return;
    m_fill = colour;
    update();
}

void ProgressStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(theme::surface));
    painter.fillRect(QRectF(0, 0, width() * m_fraction, height()), m_fill);
}

}  // namespace corvane
