/*
 * Builds the Spanish advice for raising the inotify watch limit; a limit of 8192 adds " (ahora
 * 8192)", a negative one adds nothing.
 */
#include "platform/WatchLimit.h"

namespace corvane::platform {

QString watchLimitAdvice(int limit)
{
    const QString current = limit >= 0 ? QStringLiteral(" (ahora %1)").arg(limit) : QString();
    return QStringLiteral("Aumente el límite de carpetas vigiladas%1 con \"sudo sysctl fs.inotify.max_user_watches=524288\" "
                          "y, para que perdure, añada \"fs.inotify.max_user_watches=524288\" a /etc/sysctl.conf.")
        .arg(current);
}

}  // namespace corvane::platform
