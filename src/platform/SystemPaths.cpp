#include "platform/SystemPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace corvane::platform {

QChar separator()
{
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

QString joinPath(const QString& base, const QString& name)
{
    if (base.isEmpty())
        return name;
    const bool separated = base.endsWith(separator()) || base.endsWith(QLatin1Char('/'));
    // One allocation: the analysis joins two paths for every file of a tree.
    QString joined;
    joined.reserve(base.size() + (separated ? 0 : 1) + name.size());
    joined.append(base);
    if (!separated)
        joined.append(separator());
    joined.append(name);
    return joined;
}

QString applicationSupportDir()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#ifndef Q_OS_WIN
    // The desktop standards hold a relative XDG_DATA_HOME invalid and say to
    // ignore it; taken as it is, it would put the store under whatever folder
    // the program was started from.
    if (!data.isEmpty() && !QDir::isAbsolutePath(data)) {
        const QString home = userProfileDir();
        data = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.local/share") : QString();
    }
#endif
    if (data.isEmpty())
        return {};
    return joinPath(data, QStringLiteral("Corvane"));
}

QString documentsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString picturesDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString userProfileDir()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERPROFILE");
#else
    return qEnvironmentVariable("HOME");
#endif
}

QString desktopDir()
{
    if (userProfileDir().isEmpty())
        return {};
    // The folder the system names: on Linux the user's XDG desktop folder
    // (user-dirs.dirs, e.g. "Escritorio"), on Windows the profile's Desktop.
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString fallbackRoot()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\");
#else
    return QStringLiteral("/");
#endif
}

}  // namespace corvane::platform
