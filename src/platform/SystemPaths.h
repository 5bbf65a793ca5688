#pragma once

#include <QString>
#include <QtGlobal>

namespace corvane::platform {

// Per-user folder for the program's data (the database). Qt's generic data
// location joined with "Corvane": ~/.local/share/Corvane on Linux
// (XDG_DATA_HOME respected when it is absolute), %LOCALAPPDATA%\Corvane on
// Windows. Empty when no absolute folder can be found.
QString applicationSupportDir();

// The user's documents folder as the platform reports it.
QString documentsDir();

// The user's pictures folder as the platform reports it (on Linux the XDG
// pictures folder, e.g. "Imágenes").
QString picturesDir();

// Whether paths of this platform begin with a drive letter ("D:\\..."), so
// that the stored paths of the sample jobs can exist here.
constexpr bool usesDriveLetters()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

// USERPROFILE on Windows, HOME elsewhere; empty when unset.
QString userProfileDir();

// The user's desktop folder as the system names it (on Linux the XDG desktop
// folder, which may be called "Escritorio"); empty when the user-profile
// folder is unset. It may not exist yet.
QString desktopDir();

// The folder of last resort when the user-profile folder is unset: "C:\" on
// Windows, "/" elsewhere.
QString fallbackRoot();

// Joins two path pieces with the platform separator.
QString joinPath(const QString& base, const QString& name);

// The platform separator: '\\' on Windows, '/' elsewhere.
QChar separator();

}  // namespace corvane::platform
