/*
 * Fills an antialiased circle as wide as the widget, without an outline; a new colour schedules a
 * repaint, setting the same one again does not.
 */
#include "ui/widgets/StatusDot.h"

#include <QPainter>

namespace corvane {

StatusDot::StatusDot(int diameter, QWidget* parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
}

void StatusDot::setColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    painter.drawEllipse(rect());
}

}  // namespace corvane
