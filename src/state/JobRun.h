#pragma once

#include "engine/EnvironmentProfile.h"
#include "engine/SyncProgress.h"
#include "engine/SyncRun.h"
#include "engine/SyncTask.h"
#include "platform/JobLock.h"
#include "state/RunContext.h"
#include "state/RunOutcome.h"
#include "state/RunPolicy.h"
#include "store/JobFolders.h"
#include "store/SnapshotTable.h"
#include "store/SyncJob.h"
#include "triggers/RunRequest.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <optional>

namespace corvane {

// One run of one job, whoever asked for it (the run button, corvane-cli,
// every trigger), through the same phases:
//
//   waiting -> preparing -> analysing -> locking -> executing -> finishing -> ended
//      |           |            |           |           |
//      +-----------+------------+-----------+-----------+--> ended (refused, failed, cancelled, nothing to do)
//
// - waiting: held by the RunScheduler while another run of the job is under way.
// - preparing: the job as stored now (its folders still those it was asked
//   for), where its folders are (a folder on a volume the job recorded is
//   run where that volume is mounted now, and never when it is not: an
//   empty mount point is another disk), a drive-started run's folders on
//   that drive, the snapshot, and a missing target refused when the job has
//   one (an unplugged disk, not a first run).
// - analysing: the one analysis; the empty-source and unreadable-folder
//   guards live there. A partial run hands what its paths cannot settle to
//   a full run.
// - locking: the job's run lock (one run per job, across processes), the
//   folders checked once more under it, the job stored as `syncing` (a run
//   that never ends then shows as interrupted).
// - executing: the engine carries out the analysis' changes.
// - finishing: RunFinish writes the report, the snapshot and the status.
//
// finished() is emitted exactly once, with the outcome, and the object is
// deleted later by its scheduler.
class JobRun : public QObject {
    Q_OBJECT
public:
    enum class Phase { waiting, preparing, analysing, locking, executing, finishing, ended };

    JobRun(RunContext context, SyncJob job, RunRequest request, QObject* parent = nullptr);
    ~JobRun() override;

    qint64 jobId() const { return m_job.id(); }
    const SyncJob& job() const { return m_job; }
    const RunRequest& request() const { return m_request; }
    const RunPolicy& policy() const { return m_policy; }
    Phase phase() const { return m_phase; }
    bool hasEnded() const { return m_phase == Phase::ended; }
    // Valid once ended.
    const RunOutcome& outcome() const { return m_outcome; }
    bool isPaused() const { return m_pauseRequested; }

    // While waiting: the scheduler gives it the request it keeps for the job
    // (merged with later ones) and the newest record it was given.
    void replaceRequest(SyncJob job, RunRequest request);
    // The dashboard shows the run's file lines: its end need not tell the
    // conflicts its rule settled once more.
    void setShownOnDashboard(bool shown) { m_shownOnDashboard = shown; }
    // A run that never started ends at once as refused, after `line`.
    void refuse(const QString& line);
    // Begins preparing; returns at once.
    void start();
    // Any time before finishing: the run stops at its next step (the engine's
    // run is withdrawn or stopped), stores the job as `idle` if it had stored
    // it as syncing, and ends cancelled. A waiting run ends at once.
    void cancel();
    void pause();
    void resume();

Q_SIGNALS:
    void phaseChanged(corvane::JobRun::Phase phase);
    // The analysis is done; `folders`: the job's stored folders it read.
    void analysed(const corvane::ChangeAnalysis& analysis);
    // Every event of the engine's run.
    void progress(const corvane::SyncProgress& event);
    void finished(const corvane::RunOutcome& outcome);

private:
    QCoro::Task<> _run();
    // Each phase; false when the run has ended in it.
    QCoro::Task<bool> _prepare();
    // The job as stored now; nullopt after the run ended (gone, unreadable, cancelled).
    QCoro::Task<std::optional<SyncJob>> _storedRecord();
    QCoro::Task<bool> _analyse();
    QCoro::Task<bool> _lock();
    void _execute();
    QCoro::Task<> _finish(SyncProgress finalEvent);

    void _setPhase(Phase phase);
    void _log(const QString& line) const;
    // Ends the run (once): the outcome, the lock let go, finished().
    void _end(RunOutcome::Ending ending, QString reason = QString());
    // Ends the run as refused by a guard, after its console line.
    void _refuse(const QString& line);
    // Ends a run that failed or was refused after the given line; the job is
    // stored as `error` when it had been stored as syncing or the policy
    // marks a failed analysis.
    QCoro::Task<> _fail(RunOutcome::Ending ending, QString line, bool markError);
    QCoro::Task<> _endCancelled();
    void _onEngineEvent(const SyncProgress& event);
    void _onEngineFailure(const QString& error);
    void _disconnectEngine();
    // A cancel seen after a wait: the run ends here.
    bool _cancelledAfterWait();

    RunContext m_context;
    SyncJob m_job;
    RunRequest m_request;
    RunPolicy m_policy;
    Phase m_phase = Phase::waiting;
    RunOutcome m_outcome;

    JobFolders m_storedFolders;  // the job's folders as stored, which the snapshot belongs to
    JobFolders m_runFolders;     // where they are now (a drive's volume may be mounted elsewhere)
    SnapshotTable m_snapshot;
    EnvironmentProfile m_profile;  // of the target, taken when the analysis begins
    ChangeAnalysis m_analysis;
    QDateTime m_started;
    std::optional<QString> m_diagnosticFile;
    std::optional<platform::JobLock> m_lock;
    bool m_markedSyncing = false;
    bool m_workersAhead = false;
    bool m_cancelRequested = false;
    bool m_endingCancelled = false;
    bool m_pauseRequested = false;
    bool m_shownOnDashboard = false;
    QSharedPointer<SyncRun> m_stream;
    QList<QMetaObject::Connection> m_engineConnections;
};

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::JobRun::Phase)
