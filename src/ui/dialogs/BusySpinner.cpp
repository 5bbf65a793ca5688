/*
 * Draws a turning arc whose timer runs only while the widget is shown, so a hidden one asks for no
 * repaints.
 */
#include "ui/dialogs/BusySpinner.h"

#include "ui/shell/Theme.h"

#include <QPainter>

namespace corvane {

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    m_timer.setInterval(33);  // about 30 frames a second: smooth enough, light on the UI thread
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Thirty steps of 12 degrees make a turn, in about one second.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(theme::primary), 4, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree and positive is anticlockwise, so the minus turns the
    // arc clockwise.
    p.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent*)
{
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

}  // namespace corvane
