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

// Colours that carry a meaning on the dashboard.
inline constexpr QRgb success = 0xFF00E676;   // synced, OK lines, no incidents
inline constexpr QRgb running = 0xFFFFD600;   // a job that is syncing (its tab)
inline constexpr QRgb warning = 0xFFFF9800;   // paused, deletions
inline constexpr QRgb neutral = 0xFF90A4AE;   // idle, plain console lines
inline constexpr QRgb consoleBackground = 0xFF07080D;

// Font families. Titles use the display family, all other text the body
// family, the console the monospaced one and the logs viewer the code one.
inline const QString titleFamily = QStringLiteral("Outfit");
inline const QString bodyFamily = QStringLiteral("Inter");
inline const QString consoleFamily = QStringLiteral("JetBrains Mono");
inline const QString codeFamily = QStringLiteral("Fira Code");

}  // namespace corvane::theme
