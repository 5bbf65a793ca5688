/*
 * Builds a style sheet from the given colours and hands it to applyStyle, which sets it only when
 * it differs from the last one. The last sheet is remembered on the button itself, in the dynamic
 * property corvaneLook, so no state is kept here. Both looks share that property, so switching
 * between them counts as a change.
 */
#include "ui/widgets/ButtonLook.h"

#include <QAbstractButton>

namespace corvane::buttons {

namespace {

void applyStyle(QAbstractButton* button, const QString& style)
{
    if (button->property("corvaneLook").toString() == style)
        return;
    button->setProperty("corvaneLook", style);
    button->setStyleSheet(style);
}

// The colour's own alpha is dropped in favour of `alpha`, on a scale of 0 to 255: 110 is about
// 43%.
QString rgba(QRgb colour, int alpha)
{
    const QColor c = QColor::fromRgba(colour);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

}  // namespace

void setFilled(QAbstractButton* button, QRgb fill, QRgb text)
{
    const QString f = QColor::fromRgba(fill).name();
    applyStyle(button, QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                                      " padding: 8px 16px; font-weight: 600; }"
                                      "QPushButton:hover { background: %3; }"
                                      "QPushButton:disabled { background: %4; color: %5; }")
                           .arg(f, QColor::fromRgba(text).name(), QColor::fromRgba(fill).lighter(115).name(),
                                rgba(fill, 110), rgba(text, 170)));
}

void setOutlined(QAbstractButton* button, QRgb colour)
{
    const QString c = QColor::fromRgba(colour).name();
    applyStyle(button, QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                      " border-radius: 8px; padding: 8px 14px; font-weight: 600; }"
                                      "QPushButton:hover { background: %2; }")
                           .arg(c, rgba(colour, 30)));
}

}  // namespace corvane::buttons
