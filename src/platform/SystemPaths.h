#pragma once

#include <QString>

namespace corvane::platform {

// Per-user folder for the program's data (the database). Qt's generic data
// location joined with "Corvane": ~/.local/share/Corvane on Linux
// (XDG_DATA_HOME respected), %LOCALAPPDATA%\Corvane on Windows.
QString applicationSupportDir();

// The user's documents folder as the platform reports it.
QString documentsDir();

// USERPROFILE on Windows, HOME elsewhere; empty when unset.
QString userProfileDir();

// The user-profile folder followed by the platform separator and "Desktop";
// empty when the user-profile folder is unset.
QString desktopDir();

// The folder of last resort when the user-profile folder is unset: "C:\" on
// Windows, "/" elsewhere.
QString fallbackRoot();

// Joins two path pieces with the platform separator.
QString joinPath(const QString& base, const QString& name);

// The platform separator: '\\' on Windows, '/' elsewhere.
QChar separator();

}  // namespace corvane::platform
