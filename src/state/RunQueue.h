#pragma once

#include "store/SyncJob.h"
#include "triggers/RunRequest.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// The one way in for every run nobody started by hand. Each trigger source
// (cron, interval, network, idle, start-up, the watch of each job, drives)
// only turns its event into a RunRequest and hands it to request(); the queue
// knows nothing of the sources, and the sources nothing of runs.
//
// One run per job: a request for a job whose run is under way (here, or the
// holder's own analysis or sync: `busyElsewhere`) is held back and started
// when that run has ended, to be analysed afresh: a plan computed before the
// earlier run changed the target is never carried out. At most one request
// is held per job:
// - a full request covers a partial one (the full one replaces it, with its
//   origin and drive); a partial one that follows a held full one adds nothing;
// - partial requests merge their paths (each once, in arrival order) and keep
//   the origin of the first;
// - of two full requests the first is kept, unless the later one names a
//   drive (it decides where the run goes: drive letters and mount points).
// The held request keeps the newest job record it was given.
//
// The runs themselves are the starter's work (AutomaticRuns: the selected
// job through the holder's runSync, others in the background, with the run
// lock, the deletion and missing-root guards and the status writes). A
// started run must call finished() exactly once, when it has ended (or ended
// early: nothing to do, refused, failed).
class RunQueue : public QObject {
    Q_OBJECT
public:
    struct Seams {
        // The job as the program knows it now; nullopt when there is none.
        std::function<std::optional<SyncJob>(qint64 jobId)> findJob;
        // Starts the run; completes when its analysis is done and its
        // execution started, or when it ended early.
        std::function<QCoro::Task<>(SyncJob job, RunRequest request)> start;
        // Whether something other than this queue's runs keeps the job busy.
        std::function<bool(qint64 jobId)> busyElsewhere;
        // A console line.
        std::function<void(const QString& line)> log;
    };

    explicit RunQueue(Seams seams, QObject* parent = nullptr);

    // The entry of every trigger source. Returns at once.
    void request(RunRequest request);
    // The same with the record the caller holds (a source that was given
    // one); completes like the starter's task, or at once when held back.
    QCoro::Task<> submit(SyncJob job, RunRequest request);

    // The run of the job started by this queue has ended.
    void finished(qint64 jobId);
    // Something that kept a job busy elsewhere may have ended: held requests
    // whose job is now free are started.
    void recheck();

    bool isBusy(qint64 jobId) const { return m_busy.contains(jobId); }
    const QSet<qint64>& busyJobs() const { return m_busy; }
    bool hasHeld() const { return !m_held.isEmpty(); }
    // Some run is between its start and its end, or a request is held back
    // to start one when its job is free.
    bool hasRunsUnderWay() const { return !m_busy.isEmpty() || !m_held.isEmpty(); }
    // What is held back for the job (for tests and diagnostics).
    std::optional<RunRequest> held(qint64 jobId) const;

Q_SIGNALS:
    void busyJobsChanged(const QSet<qint64>& jobIds);
    // A run of the job has ended and the job has no other run (here or
    // elsewhere) and nothing held: whatever was asked of it is done. Also
    // after a request for a job that does not exist (which is dropped).
    void jobSettled(qint64 jobId);

private:
    struct Held {
        SyncJob job;
        RunRequest request;
    };

    void _hold(const SyncJob& job, RunRequest request);
    void _scheduleDispatch();
    void _dispatchHeld();
    void _tellSettled();

    Seams m_seams;
    QSet<qint64> m_busy;
    QHash<qint64, Held> m_held;
    QList<qint64> m_heldOrder;  // held jobs in the order they were first held
    QSet<qint64> m_unsettled;  // ended here, maybe still busy elsewhere or held
    bool m_dispatchScheduled = false;
};

}  // namespace corvane
