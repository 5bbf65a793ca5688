#include "platform/SystemPaths.h"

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
    if (base.endsWith(separator()) || base.endsWith(QLatin1Char('/')))
        return base + name;
    return base + separator() + name;
}

QString applicationSupportDir()
{
    return joinPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                    QStringLiteral("Corvane"));
}

QString documentsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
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
    const QString profile = userProfileDir();
    if (profile.isEmpty())
        return {};
    return profile + separator() + QStringLiteral("Desktop");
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
