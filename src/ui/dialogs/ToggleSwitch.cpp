/*
 * Paints a checkable button as a switch. QAbstractButton keeps the checked state and handles
 * clicks and keys; paintEvent derives the picture from that state, the on colour, the focus and
 * the widget's size.
 */
#include "ui/dialogs/ToggleSwitch.h"

#include "ui/dialogs/DialogStyle.h"
#include "ui/shell/Theme.h"

#include <QPainter>

namespace corvane {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent), m_onColor(theme::primary)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::setOnColor(QColor color)
{
    m_onColor = color;
    update();
}

QSize ToggleSwitch::sizeHint() const
{
    return {46, 26};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the hinted 46 by 26 the track is 44 by 18 with radius 9. The knob is 22 across, at x = 2
    // when off and 46 - 22 - 2 = 22 when on.
    const QRectF track = QRectF(rect()).adjusted(1, 4, -1, -4);
    const qreal radius = track.height() / 2;
    QColor trackColor = isChecked() ? m_onColor : QColor(dialogStyle::outline);
    if (isChecked())
        trackColor.setAlpha(110);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = height() - 4;
    const qreal x = isChecked() ? width() - knob - 2 : 2;
    p.setBrush(isChecked() ? m_onColor : QColor(dialogStyle::grey));
    p.drawEllipse(QRectF(x, 2, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(theme::primary), 1));
        // The half-pixel inset keeps the one-pixel outline inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

}  // namespace corvane
