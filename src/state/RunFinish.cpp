/*
 * Closes a run by writing its report, then the snapshot, then the job's status, and turns the
 * result into the ending the caller receives. The snapshot comes before the status so that a job
 * whose snapshot was refused is not stored as synced. context.owner is tested after waits because
 * the holder behind the log and reload callbacks may be gone by then.
 */
#include "state/RunFinish.h"

#include "engine/ConflictOutcome.h"
#include "engine/SyncLogger.h"
#include "engine/SyncResult.h"
#include "state/ErrorText.h"
#include "state/SnapshotWrites.h"
#include "store/AppDatabase.h"

namespace corvane {

namespace {

struct Counts {
    int succeeded = 0;
    int failed = 0;
};

// A completed identical task counts as neither, and so does a task in a status not named here.
// Three completed copies, one completed identical task and one skippedLocked give succeeded 3 and
// failed 1.
Counts countOutcomes(const SyncPlan& changes)
{
    Counts counts;
    for (const SyncTaskPtr& task : changes) {
        if (task->status == SyncStatus::completed && task->action != SyncAction::identical)
            ++counts.succeeded;
        else if (task->status == SyncStatus::failed || task->status == SyncStatus::skippedLocked)
            ++counts.failed;
    }
    return counts;
}

}  // namespace

// The arguments are taken by value so that they live in the coroutine's frame across its waits; a
// reference could outlast the caller's object.
QCoro::Task<> RunFinish::storeStatus(RunContext context, qint64 jobId, QString jobName, JobStatus status,
                                     std::optional<QDateTime> lastSyncTime)
{
    // Only the run's own fields, onto the row as it is stored now: a setting
    // changed during the run (by the screen or by corvane-cli) stays.
    const bool stored = co_await context.database->updateJobStatus(jobId, status, lastSyncTime);
    if (!context.owner)
        co_return;
    // A missing row is only reported. The jobs are reloaded all the same, so the holder catches up
    // with the store.
    if (!stored)
        context.log(QStringLiteral("[SYNC] El trabajo %1 ya no existe; su estado no se guarda.").arg(jobName));
    co_await context.reloadJobs();
}

QCoro::Task<RunOutcome::Ending> RunFinish::recordRun(RunContext context, Ran ran, bool carriedOut)
{
    const QString tag = ran.policy.tag;
    const QString name = ran.job.name();
    const qint64 jobId = ran.job.id();
    const Counts counts = countOutcomes(ran.analysis.changes);
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // error status is stored after the try block.
    std::exception_ptr failure;
    try {
        const QDateTime end = QDateTime::currentDateTime();
        SyncResult result{name + ran.policy.reportTitleSuffix, ran.started, end, counts.succeeded, counts.failed,
                          ran.bytesCopied, {}};
        result.conflicts = ConflictOutcome::describeAll(ran.analysis.plan);
        result.warnings = SyncResult::warningsOf(ran.analysis.plan);
        const QString reportError = co_await SyncLogger::writeSyncResult(result);
        if (!context.owner)
            co_return RunOutcome::Ending::failed;
        // A report that could not be written costs only a console line: the snapshot and the
        // status still follow, and the ending does not depend on it.
        if (!reportError.isEmpty())
            context.log(QStringLiteral("[%1 - ERROR] ").arg(tag) + SyncLogger::failureLine(reportError));
        if (ran.tellSettledConflicts) {
            for (const SyncTaskPtr& task : std::as_const(ran.analysis.changes)) {
                if (task->keepTargetVersion && task->status == SyncStatus::completed)
                    context.log(QStringLiteral("[%1 - OK] Conflicto resuelto: ").arg(tag) + ConflictOutcome::describe(*task));
            }
        }
        // When nothing was carried out the snapshot stays untouched, yet the status and the sync
        // time below are still stored before the run ends as upToDate.
        if (carriedOut) {
            if (tag == QLatin1String("SYNC"))
                context.log(QStringLiteral("[SYNC] Guardando nuevo Snapshot histórico en SQLite..."));
            // A partial run's plan holds only the paths it was handed: the
            // other rows stay as they are.
            SnapshotWriteOutcome recorded = SnapshotWriteOutcome::written;
            if (ran.policy.mergesSnapshot) {
                recorded = co_await writePartialRunSnapshot(*context.database, jobId, ran.folders, ran.analysis.changes,
                                                            ran.analysis.inSyncFiles, ran.analysis.vanishedPaths, end);
            } else {
                recorded = co_await writeFullRunSnapshot(*context.database, jobId, ran.folders, ran.analysis.plan,
                                                         ran.analysis.inSyncFiles, ran.analysis.vanishedPaths, end);
            }
            if (!context.owner)
                co_return RunOutcome::Ending::failed;
            if (recorded != SnapshotWriteOutcome::written) {
                context.log(QStringLiteral("[%1 - ERROR] ").arg(tag) + snapshotRefusedLine(name, recorded));
                // No sync time is passed with this error, and the return below also skips
                // clearInterruptedRun().
                co_await storeStatus(context, jobId, name, JobStatus::error);
                co_return RunOutcome::Ending::failed;
            }
        }
        // A run with files it could not handle is not a success.
        const std::optional<QDateTime> syncedAt = QDateTime::currentDateTime();
        // The sync time is passed even when files failed: a carried-out run with 5 succeeded and 1
        // failed stores JobStatus::error with syncedAt and ends as doneWithFailures.
        co_await storeStatus(context, jobId, name, counts.failed == 0 ? JobStatus::synced : JobStatus::error, syncedAt);
        if (!context.owner)
            co_return RunOutcome::Ending::failed;
        // A full run has caught up whatever a run cut off earlier left.
        if (!ran.policy.mergesSnapshot) {
            // Comes after the status write, so an exception thrown there leaves the record of the
            // interrupted run in place.
            co_await context.database->clearInterruptedRun(jobId);
            if (!context.owner)
                co_return RunOutcome::Ending::failed;
        }
        if (!carriedOut)
            co_return RunOutcome::Ending::upToDate;
        if (counts.failed == 0) {
            context.log(ran.policy.doneLine(name));
            co_return RunOutcome::Ending::done;
        }
        context.log(ran.policy.doneWithFailuresLine(name, counts.failed));
        co_return RunOutcome::Ending::doneWithFailures;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!context.owner)
        co_return RunOutcome::Ending::failed;
    context.log(QStringLiteral("[%1 - FATAL] ").arg(tag) + errorText(failure));
    // Storing the error status can throw as well, for instance when the database caused the first
    // failure. Catching it here gives the caller a failed ending instead of an exception.
    try {
        co_await storeStatus(context, jobId, name, JobStatus::error);
    } catch (...) {
        context.log(QStringLiteral("[%1 - FATAL] ").arg(tag) + errorText(std::current_exception()));
    }
    co_return RunOutcome::Ending::failed;
}

}  // namespace corvane
