#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace corvane::fonts {

// Registers the typefaces bundled into the program (":/fonts"). Returns the
// families that are available afterwards, bundled or installed. Call once,
// after the application object exists.
QStringList loadBundledFonts();

// A font of `family` with the families that stand in for it when it is not
// available: the title face falls back to the body face, the monospaced ones
// to each other and then to the system's fixed font.
QFont font(const QString& family, int pointSize = -1, int weight = -1);
QStringList familiesWithFallbacks(const QString& family);

}  // namespace corvane::fonts
