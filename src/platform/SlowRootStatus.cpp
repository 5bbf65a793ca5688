/*
 * Delays a query by sleeping on the calling thread, then passes it unchanged to the inner status.
 */
#include "platform/SlowRootStatus.h"

#include <QDir>
#include <QThread>

namespace corvane::platform {

void SlowRootStatus::waitIfSlow(const QString& path) const
{
    const QString folder = QDir::cleanPath(m_slowFolder);
    const QString clean = QDir::cleanPath(path);
    if (clean == folder || clean.startsWith(folder + QLatin1Char('/')))
        QThread::msleep(m_delayMs);
}

EntryKind SlowRootStatus::kindOf(const QString& path) const
{
    waitIfSlow(path);
    return m_inner.kindOf(path);
}

bool SlowRootStatus::liesOnVolume(const QString& path, const QString& volumeRoot) const
{
    waitIfSlow(path);
    // Both paths are checked, so with a delay of 200 ms and both below the slow folder the call
    // takes 400 ms.
    waitIfSlow(volumeRoot);
    return m_inner.liesOnVolume(path, volumeRoot);
}

}  // namespace corvane::platform
