#pragma once

#include "store/FileSnapshot.h"
#include "store/FolderVolume.h"
#include "store/JobFolders.h"
#include "store/SnapshotTable.h"
#include "store/SyncJob.h"
#include "store/SyncJobsCompanion.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace corvane {

class JobStore;
class LazyConnection;

// The asynchronous face of the job store. Every operation is handed to the
// one store thread at the moment it is called, runs there one at a time in
// the order issued, and completes back on the calling thread. Errors arrive
// as StoreError (or a subclass) thrown from co_await; a SqliteError names the
// store file. After SQLite has once found the file damaged (not a database,
// malformed), every later operation fails with that error without touching
// the file.
class AppDatabase {
public:
    // Opens "corvane.sqlite" in `folder` lazily, at the first statement. The
    // default folder is resolved at that moment from the platform.
    explicit AppDatabase(std::function<QString()> folderResolver = {});
    // On a connection made elsewhere (the provider's); it opens at the first statement.
    explicit AppDatabase(std::unique_ptr<LazyConnection> connection);
    // Waits for the operations already issued, then closes the connection.
    ~AppDatabase();

    // The jobs the store starts with if the first statement creates its file
    // (JobStore::setJobsForNewStore); queued like an operation, so call it
    // before the first one.
    void setJobsForNewStore(QList<SyncJobsCompanion> jobs);

    QCoro::Task<QList<SyncJob>> getAllJobs();
    // The job as stored now; nullopt when it is gone.
    QCoro::Task<std::optional<SyncJob>> getJob(qint64 id);
    QCoro::Task<qint64> insertJob(SyncJobsCompanion companion);
    // Replaces the whole row; see JobStore::updateJob for the snapshot.
    QCoro::Task<bool> updateJob(SyncJob job);
    // Only the status, and lastSyncTime when given, of the row as stored now;
    // false when the job is gone. What the runs write.
    QCoro::Task<bool> updateJobStatus(qint64 id, JobStatus status, std::optional<QDateTime> lastSyncTime = {});
    // See JobStore::switchOffSpentSchedule: what the scheduler writes after
    // a "once" schedule has run.
    QCoro::Task<bool> switchOffSpentSchedule(qint64 id, QString cronExpression);
    QCoro::Task<> deleteJob(qint64 id);
    // See JobStore: the volumes of the job's folders, and keeping them.
    QCoro::Task<QList<FolderVolume>> getFolderVolumes(qint64 jobId);
    QCoro::Task<bool> recordFolderVolumes(qint64 jobId, QList<FolderVolume> volumes);

    // See JobStore: a run found cut off, kept across processes until the
    // job is caught up. markRunInterrupted also stores the status error;
    // false when the job is gone.
    QCoro::Task<bool> markRunInterrupted(qint64 jobId);
    QCoro::Task<QList<qint64>> interruptedRuns();
    QCoro::Task<> clearInterruptedRun(qint64 jobId);

    QCoro::Task<QList<FileSnapshot>> getSnapshotsForJob(qint64 jobId);
    QCoro::Task<SnapshotTable> getSnapshotTableForJob(qint64 jobId);
    QCoro::Task<> replaceSnapshotsForJob(qint64 jobId, QList<FileSnapshotsCompanion> rows);
    // With `analysedFolders`: written only while the job still has those
    // folders (JobStore).
    QCoro::Task<SnapshotWriteOutcome> replaceSnapshotTableForJob(qint64 jobId, SnapshotTable rows,
                                                          std::optional<JobFolders> analysedFolders = std::nullopt);
    QCoro::Task<SnapshotWriteOutcome> upsertSnapshotsForJob(qint64 jobId, QList<FileSnapshotsCompanion> rows,
                                                            QStringList removedPaths,
                                                            std::optional<JobFolders> analysedFolders = std::nullopt);

    // JobStore::dataVersion, on the store thread: changes when another
    // process has changed the file.
    QCoro::Task<qint64> dataVersion();

    // Closes the connection after every operation issued before it.
    QCoro::Task<> close();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace corvane
