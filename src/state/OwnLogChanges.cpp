#include "state/OwnLogChanges.h"

#include "engine/DiagnosticLog.h"
#include "engine/SyncLogger.h"

#include <QDir>

namespace corvane::OwnLogChanges {

QStringList ownLogFiles(const QStringList& watchedRoots)
{
    QStringList files{QDir::cleanPath(SyncLogger::reportLogPath())};
    // Without a user profile the diagnostic log falls back to a folder of the
    // job's: each root stands for that fallback.
    for (const QString& root : watchedRoots)
        files.append(QDir::cleanPath(DiagnosticLog::path(root)));
    files.removeDuplicates();
    return files;
}

std::optional<RunRequest> withoutOwnLogs(RunRequest request, const QStringList& watchedRoots,
                                         const QStringList& ownFiles)
{
    if (request.isFull())
        return request;
    // The folder that holds a log appears with the first report: a path
    // naming it would have the run copy the report all the same.
    request.paths.removeIf([&](const QString& path) {
        for (const QString& root : watchedRoots) {
            const QString full = QDir::cleanPath(root + QLatin1Char('/') + path);
            for (const QString& own : ownFiles) {
                if (own == full || own.startsWith(full + QLatin1Char('/')))
                    return true;
            }
        }
        return false;
    });
    if (request.paths.isEmpty())
        return std::nullopt;
    return request;
}

}  // namespace corvane::OwnLogChanges
