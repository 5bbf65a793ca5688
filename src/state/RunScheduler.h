#pragma once

#include "state/JobRun.h"
#include "state/RunContext.h"
#include "state/RunOutcome.h"
#include "store/SyncJob.h"
#include "triggers/RunRequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// The one place where runs start: the run button, corvane-cli and every
// trigger source (cron, interval, network, idle, start-up, the watch of each
// job, drives, the catch-up of an interrupted run) hand a RunRequest here,
// and each becomes a JobRun. The sources know nothing of runs.
//
// One run per job: a request for a job whose run is under way is held back
// and started when that run has ended, to be analysed afresh: a plan
// computed before the earlier run changed the target is never carried out.
// At most one request is held per job:
// - a full request covers a partial one (the full one replaces it, with its
//   origin and drive); a partial one that follows a held full one adds nothing;
// - partial requests merge their paths (each once, in arrival order) and keep
//   the origin of the first;
// - of two full requests the first is kept, unless the later one names a
//   drive (it decides where the run goes: drive letters and mount points).
// The held request keeps the newest job record it was given. A request to
// analyse only is never held: while the job runs, it is refused at once.
// A partial run that hands over to a full run has that run requested here
// as it ends.
class RunScheduler : public QObject {
    Q_OBJECT
public:
    struct Seams {
        // The job as the program knows it now; nullopt when there is none.
        std::function<std::optional<SyncJob>(qint64 jobId)> findJob;
        // A console line.
        std::function<void(const QString& line)> log;
        // Begins a run; unset: JobRun::start. Tests take the runs here and
        // end them when they want.
        std::function<void(JobRun* run)> start{};
    };

    RunScheduler(RunContext context, Seams seams, QObject* parent = nullptr);

    // The entry of every trigger source. Returns at once.
    void request(RunRequest request);
    // The same with the record the caller holds; returns the run that will
    // carry the request out (started, held, or already ended when refused).
    // The caller may await its finished() unless hasEnded().
    QPointer<JobRun> submit(SyncJob job, RunRequest request);
    // Cancels every run under way and every held request (quitting).
    void cancelAll();

    bool isBusy(qint64 jobId) const { return m_running.contains(jobId); }
    QSet<qint64> busyJobs() const;
    bool hasHeld() const { return !m_held.isEmpty(); }
    // Some run is between its start and its end, or a request is held back
    // to start one when its job is free.
    bool hasRunsUnderWay() const { return !m_running.isEmpty() || !m_held.isEmpty(); }
    // What is held back for the job (for tests and diagnostics).
    std::optional<RunRequest> held(qint64 jobId) const;
    // The run of the job under way here; nullptr when none.
    JobRun* runningFor(qint64 jobId) const { return m_running.value(jobId); }

Q_SIGNALS:
    // A run is about to begin preparing (its followers connect here).
    void runStarted(corvane::JobRun* run);
    void runEnded(qint64 jobId, const corvane::RunOutcome& outcome);
    void busyJobsChanged(const QSet<qint64>& jobIds);
    // A run of the job has ended and the job has nothing held: whatever was
    // asked of it is done. Also after a request for a job that does not exist
    // (which is dropped).
    void jobSettled(qint64 jobId);

private:
    JobRun* _newRun(SyncJob job, RunRequest request);
    void _start(JobRun* run);
    void _hold(JobRun* held, SyncJob job, RunRequest request);
    void _onRunEnded(JobRun* run, const RunOutcome& outcome);
    void _scheduleDispatch();
    void _dispatchHeld();

    RunContext m_context;
    Seams m_seams;
    QHash<qint64, JobRun*> m_running;
    QHash<qint64, JobRun*> m_held;
    QList<qint64> m_heldOrder;  // held jobs in the order they were first held
    bool m_dispatchScheduled = false;
};

}  // namespace corvane
