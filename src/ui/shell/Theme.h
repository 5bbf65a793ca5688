#pragma once

#include <QColor>
#include <QString>

namespace corvane::theme {

// The dark theme's colours (ARGB). Every widget and dialog takes its colours
// from here so that the screen and the dialogs cannot drift apart.
inline constexpr QRgb screenBackground = 0xFF0F111A;
inline constexpr QRgb primary = 0xFF00E5FF;
inline constexpr QRgb onPrimary = 0xFF000000;
inline constexpr QRgb secondary = 0xFF0066FF;
inline constexpr QRgb onSecondary = 0xFF000000;
inline constexpr QRgb error = 0xFFFF1744;
inline constexpr QRgb onError = 0xFF000000;
inline constexpr QRgb surface = 0xFF1E2235;
inline constexpr QRgb onSurface = 0xFFFFFFFF;
inline constexpr QRgb background = 0xFF121212;
inline constexpr QRgb onBackground = 0xFFFFFFFF;

// Font families. Titles use the display family, all other text the body
// family, the console the monospaced one and the logs viewer the code one.
inline const QString titleFamily = QStringLiteral("Outfit");
inline const QString bodyFamily = QStringLiteral("Inter");
inline const QString consoleFamily = QStringLiteral("JetBrains Mono");
inline const QString codeFamily = QStringLiteral("Fira Code");

}  // namespace corvane::theme
