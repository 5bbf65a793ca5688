#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace corvane::dialogStyle {

// The dialogs' share of the dark theme: one style sheet and a few builders so
// the four dialogs look alike.
inline constexpr QRgb amber = 0xFFFFC107;
inline constexpr QRgb grey = 0xFF8A8FA3;
inline constexpr QRgb muted = 0xFFB0B4C4;
inline constexpr QRgb fieldBackground = 0xFF141726;
inline constexpr QRgb outline = 0xFF2E3350;
inline constexpr QRgb terminalGreen = 0xFF00E676;

// Applies the dialogs' style sheet and fonts to `dialog` (and so its children).
void applyTo(QWidget* dialog);

QFont titleFont(int pixelSize, bool bold = true);
QFont bodyFont(int pixelSize, bool bold = false);

// A flat text button ("Cancelar").
QPushButton* textButton(const QString& text, QWidget* parent = nullptr);
// A filled cyan button ("Crear Trabajo", "Guardar", "Cerrar").
QPushButton* filledButton(const QString& text, QWidget* parent = nullptr);
// A small grey triangle for style sheets' arrows, as a file path.
QString arrowImage(bool up);
// A thin horizontal line.
QFrame* separator(QWidget* parent = nullptr);
// A small muted caption above a field.
QLabel* caption(const QString& text, QWidget* parent = nullptr);

}  // namespace corvane::dialogStyle
