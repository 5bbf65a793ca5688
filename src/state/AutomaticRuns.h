#pragma once

#include "engine/SyncRun.h"
#include "engine/SyncTask.h"
#include "platform/JobLock.h"
#include "state/RunQueue.h"
#include "triggers/RunRequest.h"
#include "store/SyncJob.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

class SyncAppNotifier;

// The runs the triggers start for the state holder: automatic full runs
// (scheduler, drive) and partial runs of the paths the folder watcher hands
// over. An automatic run of the selected job goes through the holder's
// runSync; every other run is carried out in the background and finished
// here: report, snapshot, status.
//
// Every run reaches here through the RunQueue (queue()), which holds one
// run per job: a request for a job with a run under way (automatic, partial,
// or the holder's own analysis or sync) is held back and analysed afresh
// once that run has ended.
//
// Every run stores its job as `syncing` before it touches a file (and only
// the status and the time of the last sync at its end), so one the process
// did not live to finish shows as interrupted at the next start. A partial
// run that would delete what looks like a source that emptied (no file left
// in it, or more than half of the snapshot and more than a hundred files:
// DeletionGuard) deletes nothing and hands over to a full run.
class AutomaticRuns : public QObject {
    Q_OBJECT
public:
    explicit AutomaticRuns(SyncAppNotifier& holder);
    ~AutomaticRuns() override;

    // The queue every trigger source hands its requests to.
    RunQueue& queue() { return *m_queue; }

    // A full or partial request carrying the record the caller holds, through
    // the queue. Complete when the analysis is done and the execution has
    // been started, or when the run ended early (nothing to do, refused,
    // failed, held back).
    QCoro::Task<> triggerAutoSync(SyncJob job, std::optional<QString> usbPath);
    QCoro::Task<> triggerPartialSync(SyncJob job, QStringList paths);

    bool hasRunFor(qint64 jobId) const { return m_queue->isBusy(jobId); }
    // Some run is between its start and the end of its finishing steps, or
    // a request is held back to start one when its job is free.
    bool hasRunsUnderWay() const { return m_queue->hasRunsUnderWay(); }

Q_SIGNALS:
    // A background or partial run has ended (after its finishing steps), or
    // an automatic run ended early. For tests and the screen.
    void runEnded(qint64 jobId);

private:
    struct BackgroundRun;

    // The queue's starter: a full or a partial run of the request.
    QCoro::Task<> _start(SyncJob job, RunRequest request);
    QCoro::Task<> _runFull(SyncJob job, RunRequest request);
    QCoro::Task<> _runPartial(SyncJob job, RunRequest request);
    // The job as stored now, when it still has the folders the trigger was
    // given; otherwise a console line (under `tag`), a refresh of the
    // program's jobs, and nullopt: the run is dropped and ended here.
    QCoro::Task<std::optional<SyncJob>> _currentRecord(SyncJob triggered, QString tag);
    void _endRun(qint64 jobId);
    // A partial run that cannot settle what it was handed (deletions the
    // guard refuses, a file against a folder) ends, and a full run of the
    // job is asked for in its place.
    void _handOverToFullRun(const SyncJob& job, RunOrigin origin);

    std::optional<platform::JobLock> _takeRunLock(const SyncJob& job, const QString& tag);
    void _startBackground(std::shared_ptr<BackgroundRun> run);
    void _onBackgroundEvent(qint64 jobId, const SyncProgress& event);
    void _onBackgroundError(qint64 jobId, const QString& error);
    void _tellSettledConflicts(const SyncPlan& plan, const QString& tag);
    QCoro::Task<> _finishAutomatic(std::shared_ptr<BackgroundRun> run, SyncProgress finalEvent);
    QCoro::Task<> _finishPartial(std::shared_ptr<BackgroundRun> run, SyncProgress finalEvent);
    QCoro::Task<> _failAutomatic(std::shared_ptr<BackgroundRun> run, QString error);
    // Stores the job as syncing at the start of a background or partial run;
    // false when this object did not outlive the wait.
    QCoro::Task<bool> _markSyncing(qint64 jobId);
    // Stores the final status of a run nobody watches (`error`, or `idle`
    // after a cancel), then ends it.
    QCoro::Task<> _endWithStatus(qint64 jobId, JobStatus status);
    QCoro::Task<> _storeStatus(qint64 jobId, JobStatus status, std::optional<QDateTime> lastSyncTime);

    SyncAppNotifier& m_holder;
    RunQueue* m_queue = nullptr;  // a child of this object
    QHash<qint64, std::shared_ptr<BackgroundRun>> m_background;  // by job id; one per job
};

}  // namespace corvane
