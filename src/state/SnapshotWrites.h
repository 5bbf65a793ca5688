#pragma once

#include "engine/SyncTask.h"
#include "store/JobFolders.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>

namespace corvane {

class AppDatabase;

// The end of a full run (manual, automatic, background): the job's snapshot
// becomes the rows it had, less completed deletions, plus completed copies
// and updates and the files the analysis found identical, less the rows of
// paths it found on neither side (SnapshotUpdate). The rows are built off the
// caller's thread.
//
// Both take the folders the run analysed and write only while the job still
// has them: nothing is written when its folders changed during the run (or
// it is gone). The old pair's rows must not come back after a folder change
// has emptied the snapshot.
QCoro::Task<SnapshotWriteOutcome> writeFullRunSnapshot(AppDatabase& database, qint64 jobId,
                                                       JobFolders analysedFolders, SyncPlan plan,
                                                       QList<InSyncFile> inSyncFiles, QStringList vanishedPaths,
                                                       QDateTime now);

// The end of a partial run changes only the paths it analysed: completed
// copies and updates and paths found identical on both sides get rows,
// completed deletions and paths found on neither side lose theirs; every
// other row stays.
QCoro::Task<SnapshotWriteOutcome> writePartialRunSnapshot(AppDatabase& database, qint64 jobId,
                                                          JobFolders analysedFolders, SyncPlan plan,
                                                          QList<InSyncFile> inSyncFiles, QStringList vanishedPaths,
                                                          QDateTime now);

// What a run says (after its tag) when its snapshot write was refused.
QString snapshotRefusedLine(const QString& jobName, SnapshotWriteOutcome outcome);

}  // namespace corvane
