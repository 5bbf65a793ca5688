#pragma once

#include "store/FileSnapshot.h"
#include "store/FolderVolume.h"
#include "store/JobFolders.h"
#include "store/SnapshotTable.h"
#include "store/SyncJob.h"
#include "store/SyncJobsCompanion.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <memory>

namespace corvane {

class LazyConnection;

// The store's operations, plain and synchronous, on one lazily opened
// connection. Not thread-safe: AppDatabase runs every call on its one store
// thread. Every failure is thrown as StoreError (InvalidDataError, SqliteError,
// or StoreError itself for a row that cannot be read); a failed write leaves
// the tables as they were.
class JobStore {
public:
    explicit JobStore(std::unique_ptr<LazyConnection> connection);
    // "corvane.sqlite" in the folder folderResolver gives at the first
    // statement; empty means the platform's application-support folder.
    explicit JobStore(std::function<QString()> folderResolver = {});
    ~JobStore();

    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    // The jobs a store starts with when this connection creates its file:
    // inserted in the transaction that creates the tables, so a store gets
    // them once in its life, never again after a person removed them. Call
    // before the first statement; refuses an invalid job at once.
    void setJobsForNewStore(QList<SyncJobsCompanion> jobs);

    QList<SyncJob> getAllJobs();
    // The job as stored now; nullopt when no row has that id.
    std::optional<SyncJob> getJob(qint64 id);
    qint64 insertJob(const SyncJobsCompanion& companion);
    // Replaces the whole row. When the folder pair changes other than by
    // exchanging the two folders, the job's snapshot is emptied in the same
    // transaction.
    bool updateJob(const SyncJob& job);
    // Writes only the status (and lastSyncTime when given) onto the row as it
    // is stored now, so a setting changed meanwhile by another part of the
    // program or another process is kept. False when no row has that id.
    bool updateJobStatus(qint64 id, JobStatus status, const std::optional<QDateTime>& lastSyncTime = std::nullopt);
    // A "once" schedule whose moment has come: switches the schedule off,
    // and nothing else, while the stored row still holds that schedule (type
    // once, the same expression). A schedule set again meanwhile is kept.
    // False when nothing was switched off.
    bool switchOffSpentSchedule(qint64 id, const QString& cronExpression);
    void deleteJob(qint64 id);

    // The volume records of the job's current folders (at most one per path).
    QList<FolderVolume> getFolderVolumes(qint64 jobId);
    // Keeps `volumes` for the job, each replacing the record of its path, and
    // drops the records of paths the job no longer has; a record for a path
    // that is not one of the job's folders is not kept. False (nothing
    // written) when the job is gone.
    bool recordFolderVolumes(qint64 jobId, const QList<FolderVolume>& volumes);

    // A run cut off by the end of its process leaves its job stored as
    // syncing, maybe files uncopied and a temporary file in the target.
    // Whichever program notices it first (the desktop program or
    // corvane-cli, at its start, holding the job's run lock) marks it here,
    // so the desktop program still catches the job up at its next start even
    // when corvane-cli noticed first. The mark lasts until a full run of the
    // job has recorded its snapshot (the run then clears it) or the job is
    // deleted.
    //
    // In one transaction: the job's status becomes error (lastSyncTime and
    // every other field as stored) and the job is listed as interrupted, with
    // the time it was noticed; marked again, it stays listed once. False, with
    // nothing written, when no row has that id.
    bool markRunInterrupted(qint64 jobId);
    // The jobs marked and not cleared since, in id order.
    QList<qint64> interruptedRuns();
    // Takes the job off the list; nothing happens when it is not on it.
    void clearInterruptedRun(qint64 jobId);

    QList<FileSnapshot> getSnapshotsForJob(qint64 jobId);
    // The same rows in the compact form the analysis reads.
    SnapshotTable getSnapshotTableForJob(qint64 jobId);
    void replaceSnapshotsForJob(qint64 jobId, const QList<FileSnapshotsCompanion>& rows);
    // The same from a compact table (times whole seconds, in microseconds):
    // the form a run writes, without a row object per file.
    //
    // The two writes of a run's end take the folders the run analysed: they
    // write only while the job's stored folders are still those (or their
    // exchange), checked in the write's own transaction, and write nothing
    // when the folders changed or the job is gone. A folder change empties the
    // snapshot; a run that ends after it must not bring the old pair's rows
    // back. Without `analysedFolders` they write as before (a gone job then
    // fails on the foreign key).
    SnapshotWriteOutcome replaceSnapshotTableForJob(qint64 jobId, const SnapshotTable& rows,
                                             const std::optional<JobFolders>& analysedFolders = std::nullopt);
    SnapshotWriteOutcome upsertSnapshotsForJob(qint64 jobId, const QList<FileSnapshotsCompanion>& rows,
                               const QStringList& removedPaths,
                               const std::optional<JobFolders>& analysedFolders = std::nullopt);

    // SQLite's data_version of this connection: it changes when another
    // connection (another process) has committed a change to the file since
    // the last call, never for this connection's own writes.
    qint64 dataVersion();

    void close();
    bool isOpen() const;
    // The store file; empty until the first opening.
    QString filePath() const;

private:
    std::unique_ptr<LazyConnection> m_connection;
};

}  // namespace corvane
