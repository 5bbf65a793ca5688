#pragma once

#include "engine/SyncTask.h"
#include "store/FileSnapshot.h"
#include "store/SnapshotTable.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace corvane {

// What a finished run teaches the snapshot of its job. The snapshot is the
// record of files known to be in sync on both sides: completed copies and
// updates (with the source's size and time), and the files the analysis found
// identical, are written; completed deletions and the paths the analysis found
// on neither side are dropped (a row kept for a vanished path would delete a
// later file of that name that only the target has). Conflicts, failed and
// skipped files are in neither list, so their rows stay as they were.
struct SnapshotUpdate {
    // A row to write, its time in whole seconds as the store keeps it.
    struct Row {
        QString relativePath;
        qint64 fileSize = 0;
        qint64 modifiedSeconds = 0;
    };
    QList<Row> rowsToWrite;
    QStringList removedPaths;

    static SnapshotUpdate fromRun(const SyncPlan& plan, const QList<InSyncFile>& inSyncFiles,
                                  const QStringList& vanishedPaths, const QDateTime& now);

    // The rows to write as the store's row values.
    QList<FileSnapshotsCompanion> companions(qint64 jobId) const;
    // The whole snapshot after a full run: `previous` with this update applied,
    // previous rows first in their order, new paths after them.
    SnapshotTable appliedTo(const SnapshotTable& previous) const;
};

}  // namespace corvane
