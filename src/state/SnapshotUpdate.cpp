#include "state/SnapshotUpdate.h"

#include "store/EpochSeconds.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>

namespace corvane {

SnapshotUpdate SnapshotUpdate::fromRun(const SyncPlan& plan, const QList<InSyncFile>& inSyncFiles,
                                       const QStringList& vanishedPaths, const QDateTime& now)
{
    SnapshotUpdate update;
    update.removedPaths = vanishedPaths;
    update.rowsToWrite.reserve(plan.size() + inSyncFiles.size());
    const qint64 nowSeconds = EpochSecondsConverter().seconds(now);
    // Plain integers: the instant is all the store keeps, and a date-time per
    // file costs a look at the local time zone (the C library checks the zone
    // file on each one).
    const auto seconds = [](qint64 msSinceEpoch) { return msSinceEpoch / 1000; };
    for (const SyncTaskPtr& task : plan) {
        // An attribute update's file is in sync already: the analysis lists
        // it with the in-sync files.
        if (task->status != SyncStatus::completed || task->action == SyncAction::identical
            || task->action == SyncAction::conflict || task->action == SyncAction::updateAttributes)
            continue;
        if (task->action == SyncAction::deleteInTarget) {
            update.removedPaths.append(task->taskId);
            continue;
        }
        const std::optional<qint64> modifiedMs = task->lastModifiedSourceMs();
        update.rowsToWrite.append(Row{task->taskId, task->fileSize, modifiedMs ? seconds(*modifiedMs) : nowSeconds});
    }
    for (const InSyncFile& file : inSyncFiles)
        update.rowsToWrite.append(Row{file.relativePath, file.size, seconds(file.modifiedUs / 1000)});
    return update;
}

QList<FileSnapshotsCompanion> SnapshotUpdate::companions(qint64 jobId) const
{
    QList<FileSnapshotsCompanion> rows;
    rows.reserve(rowsToWrite.size());
    for (const Row& row : rowsToWrite)
        rows.append(FileSnapshotsCompanion::row(jobId, row.relativePath, row.fileSize,
                                                QDateTime::fromSecsSinceEpoch(row.modifiedSeconds, QTimeZone::utc())));
    return rows;
}

SnapshotTable SnapshotUpdate::appliedTo(const SnapshotTable& previous) const
{
    QSet<QByteArray> removed;
    removed.reserve(removedPaths.size());
    for (const QString& path : removedPaths)
        removed.insert(path.toUtf8());
    SnapshotTable rows;
    rows.reserve(previous.size() + rowsToWrite.size(), 0);
    previous.forEachRow([&](QByteArrayView path, qint64 size, qint64 modifiedUs) {
        if (removed.isEmpty() || !removed.contains(path.toByteArray()))
            rows.append(path, size, modifiedUs);
    });
    for (const Row& row : rowsToWrite)
        rows.append(row.relativePath.toUtf8(), row.fileSize, row.modifiedSeconds * 1000000);
    return rows;
}

}  // namespace corvane
