/*
 * Draws a three-quarter arc whose start angle a timer advances; the timer runs between the show
 * and hide events, and the angle is kept across them.
 */
#include "ui/widgets/SpinnerRing.h"

#include <QPainter>

namespace corvane {

SpinnerRing::SpinnerRing(QColor colour, int size, QWidget* parent) : QWidget(parent), m_colour(colour)
{
    setFixedSize(size, size);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 50 ms make one turn in 600 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void SpinnerRing::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void SpinnerRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = qMax(2.0, width() / 8.0);
    painter.setPen(QPen(m_colour, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // Angles are in sixteenths of a degree, counter-clockwise; the minus sign makes the ring turn
    // clockwise.
    painter.drawArc(ring, -m_angle * 16, 270 * 16);
}

void SpinnerRing::showEvent(QShowEvent*)
{
    m_timer.start();
}

void SpinnerRing::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

}  // namespace corvane
