#pragma once

#include <QColor>

class QAbstractButton;

namespace corvane::buttons {

// Filled: the colour as background, `text` for text. Outlined: the colour
// for outline and text on a transparent background. Restyling only happens
// when the look changes, so callers may set it on every state.
void setFilled(QAbstractButton* button, QRgb fill, QRgb text);
void setOutlined(QAbstractButton* button, QRgb colour);

}  // namespace corvane::buttons
