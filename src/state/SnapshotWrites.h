#pragma once

#include "engine/SyncTask.h"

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
QCoro::Task<> writeFullRunSnapshot(AppDatabase& database, qint64 jobId, SyncPlan plan, QList<InSyncFile> inSyncFiles,
                                   QStringList vanishedPaths, QDateTime now);

// The end of a partial run changes only the paths it analysed: completed
// copies and updates and paths found identical on both sides get rows,
// completed deletions and paths found on neither side lose theirs; every
// other row stays.
QCoro::Task<> writePartialRunSnapshot(AppDatabase& database, qint64 jobId, SyncPlan plan,
                                      QList<InSyncFile> inSyncFiles, QStringList vanishedPaths, QDateTime now);

}  // namespace corvane
