#include "state/SnapshotUpdate.h"

#include "store/EpochSeconds.h"

#include <QHash>
#include <QSet>
#include <QTimeZone>

namespace corvane {

namespace {

// The rows only carry an instant to the store, which keeps seconds since the
// epoch: a time in UTC says the same without a look at the local time zone
// for every file (the C library checks the zone file on each such look).
QDateTime instantAt(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, QTimeZone::utc());
}

}  // namespace

SnapshotUpdate SnapshotUpdate::fromRun(qint64 jobId, const SyncPlan& plan, const QList<InSyncFile>& inSyncFiles,
                                       const QStringList& vanishedPaths, const QDateTime& now)
{
    SnapshotUpdate update;
    update.removedPaths = vanishedPaths;
    for (const SyncTaskPtr& task : plan) {
        if (task->status != SyncStatus::completed || task->action == SyncAction::identical
            || task->action == SyncAction::conflict)
            continue;
        if (task->action == SyncAction::deleteInTarget) {
            update.removedPaths.append(task->taskId);
            continue;
        }
        const std::optional<qint64> modifiedMs = task->lastModifiedSourceMs();
        update.rowsToWrite.append(FileSnapshotsCompanion::row(jobId, task->taskId, task->fileSize,
                                                              modifiedMs ? instantAt(*modifiedMs) : now));
    }
    for (const InSyncFile& file : inSyncFiles) {
        update.rowsToWrite.append(
            FileSnapshotsCompanion::row(jobId, file.relativePath, file.size, instantAt(file.modifiedUs / 1000)));
    }
    return update;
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
    // Whole seconds, as the store keeps them and converts the rows' times.
    EpochSecondsConverter epochSeconds;
    for (const FileSnapshotsCompanion& row : rowsToWrite)
        rows.append(row.relativePath.value().toUtf8(), row.fileSize.value(),
                    epochSeconds.seconds(row.lastModified.value()) * 1000000);
    return rows;
}

}  // namespace corvane
