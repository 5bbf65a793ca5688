#include "state/SnapshotWrites.h"

#include "state/SnapshotUpdate.h"
#include "store/AppDatabase.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

QCoro::Task<SnapshotWriteOutcome> writeFullRunSnapshot(AppDatabase& database, qint64 jobId,
                                                       JobFolders analysedFolders, SyncPlan plan,
                                                       QList<InSyncFile> inSyncFiles, QStringList vanishedPaths,
                                                       QDateTime now)
{
    SnapshotTable previous = co_await database.getSnapshotTableForJob(jobId);
    // Building the rows of a large tree is real work, and so is freeing the
    // rows of the previous snapshot: keep both off the UI thread, which must
    // hold no copy of them. Both sides stay in the compact form: a million
    // rows as objects would take more memory than the whole analysis. A named
    // future: GCC 12 destroys lambda captures twice when the
    // QtConcurrent::run call sits inside the co_await expression.
    QFuture<SnapshotTable> building =
        QtConcurrent::run([plan, inSyncFiles, vanishedPaths, previous = std::move(previous), now]() mutable {
            SnapshotTable rows =
                SnapshotUpdate::fromRun(plan, inSyncFiles, vanishedPaths, now).appliedTo(previous);
            previous = {};
            return rows;
        });
    SnapshotTable rows = co_await building;
    const std::optional<JobFolders> expected = std::move(analysedFolders);
    co_return co_await database.replaceSnapshotTableForJob(jobId, std::move(rows), expected);
}

QCoro::Task<SnapshotWriteOutcome> writePartialRunSnapshot(AppDatabase& database, qint64 jobId,
                                                          JobFolders analysedFolders, SyncPlan plan,
                                                          QList<InSyncFile> inSyncFiles, QStringList vanishedPaths,
                                                          QDateTime now)
{
    SnapshotUpdate update = SnapshotUpdate::fromRun(plan, inSyncFiles, vanishedPaths, now);
    const std::optional<JobFolders> expected = std::move(analysedFolders);
    QList<FileSnapshotsCompanion> rows = update.companions(jobId);
    co_return co_await database.upsertSnapshotsForJob(jobId, std::move(rows), std::move(update.removedPaths),
                                                      expected);
}

QString snapshotRefusedLine(const QString& jobName, SnapshotWriteOutcome outcome)
{
    if (outcome == SnapshotWriteOutcome::jobGone)
        return QStringLiteral("El trabajo \"%1\" ya no existe: no se guarda su snapshot.").arg(jobName);
    return QStringLiteral("Las carpetas de \"%1\" cambiaron durante la sincronización: no se guarda el snapshot de "
                          "las carpetas anteriores.")
        .arg(jobName);
}

}  // namespace corvane
