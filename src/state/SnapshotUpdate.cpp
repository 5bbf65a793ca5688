#include "state/SnapshotUpdate.h"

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

QList<FileSnapshotsCompanion> SnapshotUpdate::appliedTo(qint64 jobId, const QList<FileSnapshot>& previous) const
{
    const QSet<QString> removed(removedPaths.cbegin(), removedPaths.cend());
    QList<FileSnapshotsCompanion> rows;
    rows.reserve(previous.size() + rowsToWrite.size());
    QHash<QString, qsizetype> rowOfPath;
    rowOfPath.reserve(previous.size() + rowsToWrite.size());
    // A later row for a path replaces an earlier one in place, as the analysis
    // reads the snapshot: a last-wins map.
    auto put = [&](const FileSnapshotsCompanion& row) {
        const QString& path = row.relativePath.value();
        const auto found = rowOfPath.constFind(path);
        if (found != rowOfPath.cend()) {
            rows[*found] = row;
            return;
        }
        rowOfPath.insert(path, rows.size());
        rows.append(row);
    };
    for (const FileSnapshot& old : previous) {
        if (!removed.contains(old.relativePath))
            put(FileSnapshotsCompanion::row(jobId, old.relativePath, old.fileSize, old.lastModified));
    }
    for (const FileSnapshotsCompanion& row : rowsToWrite)
        put(row);
    return rows;
}

}  // namespace corvane
