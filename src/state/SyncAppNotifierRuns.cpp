// The runs of the state holder: every run is asked of its RunScheduler, and
// the dashboard's part of the state follows the selected job's full run.

#include "engine/SyncEngine.h"
#include "state/JobRun.h"
#include "state/RunScheduler.h"
#include "state/SyncAppNotifier.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvane {

QCoro::Task<RunOutcome> SyncAppNotifier::run(RunRequest request)
{
    const SyncJob job = _jobById(request.jobId);
    QPointer<JobRun> run = m_scheduler->submit(job, std::move(request));
    if (!run)
        co_return RunOutcome{};
    if (run->hasEnded())
        co_return run->outcome();
    // finished() fires once per run: awaited once, never in a loop.
    const RunOutcome outcome = co_await qCoro(run.data(), &JobRun::finished);
    co_return outcome;
}

QCoro::Task<SyncPlan> SyncAppNotifier::runAnalysis(qint64 jobId)
{
    RunRequest request;
    request.jobId = jobId;
    request.origin = RunOrigin::manual;
    request.mode = RunMode::analyseOnly;
    const RunOutcome outcome = co_await run(std::move(request));
    co_return outcome.ending == RunOutcome::Ending::analysed ? outcome.analysis.plan : SyncPlan();
}

bool SyncAppNotifier::hasRunFor(qint64 jobId) const
{
    return m_scheduler->isBusy(jobId);
}

void SyncAppNotifier::_onRunStarted(JobRun* run)
{
    const bool selected = m_state.activeJob && m_state.activeJob->id() == run->jobId();
    const RunPolicy& policy = run->policy();
    const bool followed = !m_followed.run && (policy.followedAlways || (selected && policy.followedWhenSelected));
    if (!followed && !selected)
        return;
    if (!followed) {
        // A partial run of the selected job: its plan is shown, nothing else.
        connect(run, &JobRun::analysed, this, [this, jobId = run->jobId()](const ChangeAnalysis& analysis) {
            if (!analysis.changes.isEmpty() && m_state.activeJob && m_state.activeJob->id() == jobId)
                _update({.discoveredTasks = analysis.plan});
        });
        return;
    }
    run->setShownOnDashboard(true);
    m_followed = Followed{};
    m_followed.run = run;
    m_followed.estimate = TransferEstimate(m_options.clock ? *m_options.clock : systemClock());
    m_followed.connections = {
        connect(run, &JobRun::phaseChanged, this, [this](JobRun::Phase phase) { _onFollowedPhase(int(phase)); }),
        connect(run, &JobRun::analysed, this, &SyncAppNotifier::_showAnalysis),
        connect(run, &JobRun::progress, this, &SyncAppNotifier::_onSyncEvent),
        connect(run, &JobRun::finished, this, &SyncAppNotifier::_onFollowedEnded),
    };
    _update({.isAnalyzing = true,
             .lastAnalysisStartTime = QDateTime::currentDateTime(),
             .lastAnalysisEndTime = OptionalField<std::optional<QDateTime>>(std::nullopt)});
}

void SyncAppNotifier::_onFollowedPhase(int phase)
{
    if (JobRun::Phase(phase) == JobRun::Phase::finishing && m_followed.syncing) {
        // The copy is over; what is left (report, snapshot, status) cannot
        // be paused or cancelled, and the lines that tell its end follow.
        m_followed.syncing = false;
        m_progressThrottle->stop();
        _update({.isSyncing = false,
                 .isPaused = false,
                 .lastSyncEndTime = OptionalField<std::optional<QDateTime>>(QDateTime::currentDateTime())});
        return;
    }
    if (JobRun::Phase(phase) != JobRun::Phase::locking)
        return;
    // From here the run can be paused and cancelled from the screen.
    m_followed.syncing = true;
    _update({.isSyncing = true,
             .isPaused = m_followed.run && m_followed.run->isPaused(),
             .globalProgress = 0.0,
             .byteProgress = ByteProgress{},
             .lastSyncStartTime = QDateTime::currentDateTime(),
             .lastSyncEndTime = OptionalField<std::optional<QDateTime>>(std::nullopt),
             .lastAffectedFiles = 0});
}

void SyncAppNotifier::_showAnalysis(const ChangeAnalysis& analysis)
{
    const QList<SyncTaskPtr>& conflicts = analysis.conflicts;
    if (!conflicts.isEmpty())
        _log(QStringLiteral("[WARNING] ¡Atención! Se detectaron %1 conflictos de edición paralela.").arg(conflicts.size()));
    const auto attributeOnly = std::count_if(analysis.changes.cbegin(), analysis.changes.cend(), [](const SyncTaskPtr& task) {
        return task->action == SyncAction::updateAttributes;
    });
    if (attributeOnly > 0)
        _log(QStringLiteral("[ANALYZE] Archivos con el mismo contenido y otros atributos (permisos, propietario, ACL): "
                            "%1. Se ajustarán sin copiarlos.")
                 .arg(attributeOnly));
    m_followed.incidents = conflicts;
    for (const SyncTaskPtr& task : conflicts)
        m_followed.incidentIds.insert(task->taskId);
    m_followed.changes = analysis.changes;
    m_followed.tasksToRun = int(std::count_if(analysis.changes.cbegin(), analysis.changes.cend(), [](const SyncTaskPtr& task) {
        return task->action != SyncAction::identical;
    }));
    _update({.isAnalyzing = false,
             .discoveredTasks = analysis.plan,
             .incidents = conflicts,
             .lastAnalysisEndTime = OptionalField<std::optional<QDateTime>>(QDateTime::currentDateTime())});
}

void SyncAppNotifier::_stopFollowing()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_followed.connections))
        disconnect(connection);
    m_followed = Followed{};
    m_progressThrottle->stop();
}

void SyncAppNotifier::_onFollowedEnded(const RunOutcome& outcome)
{
    const bool wasSyncing = m_followed.syncing;
    const qint64 jobId = m_followed.run ? m_followed.run->jobId() : 0;
    const int affected = int(m_followed.changes.size());
    _stopFollowing();
    const QDateTime now = QDateTime::currentDateTime();
    SyncAppState::Changes changes{.isAnalyzing = false, .isSyncing = false, .isPaused = false};
    if (!wasSyncing && m_state.isAnalyzing) {
        // The phase ended at the failure: its duration stops counting here.
        changes.lastAnalysisEndTime = OptionalField<std::optional<QDateTime>>(now);
    }
    if (wasSyncing)
        changes.lastSyncEndTime = OptionalField<std::optional<QDateTime>>(now);
    if (outcome.ending == RunOutcome::Ending::done || outcome.ending == RunOutcome::Ending::doneWithFailures)
        changes.lastAffectedFiles = affected;
    if (outcome.ending == RunOutcome::Ending::cancelled && wasSyncing) {
        changes.globalProgress = 0.0;
        changes.currentSpeed = 0.0;
        changes.activeFile = SyncProgress::cancelledMarker();
    }
    // The selection follows the person, not the run: only the record of the
    // job that ran is refreshed, and only when it is the selected one.
    if (m_state.activeJob && m_state.activeJob->id() == jobId)
        changes.activeJob = _findJob(jobId);
    _update(changes);
}

void SyncAppNotifier::_applyPendingProgress()
{
    if (!m_followed.run || !m_followed.pendingProgress)
        return;
    const SyncProgress event = *std::exchange(m_followed.pendingProgress, std::nullopt);
    // More may follow within the next frame.
    m_progressThrottle->start();
    m_followed.estimate->record(event.totalBytesCopied, event.totalBytesToCopy);
    _update(_progressFigures(event));
}

SyncAppState::Changes SyncAppNotifier::_progressFigures(const SyncProgress& event) const
{
    const double filesDone = qBound(0.0, event.fractionDone, 1.0);
    // The files' share runs ahead of the bytes (a large file counts as
    // handled when its copy starts), so it is no end mark; the run's last
    // event is, whatever bytes its files had when they were copied.
    double done = filesDone;
    if (event.totalBytesToCopy > 0)
        done = event.isFinished() ? 1.0 : m_followed.estimate->handledFraction();
    return {.globalProgress = done * 100.0,
            .currentSpeed = event.speedBytesPerSecond,
            .activeFile = event.currentFile,
            .byteProgress = m_followed.estimate->progress(),
            .incidents = m_followed.incidents,
            .lastAffectedFiles = int(std::lround(filesDone * m_followed.tasksToRun))};
}

void SyncAppNotifier::_onSyncEvent(const SyncProgress& event)
{
    if (!m_followed.run)
        return;
    // The end of the run is told by its outcome; its final figures come
    // with the finishing steps' lines.
    // A run of small files gives a progress event per file, thousands a
    // second; each would make a new state and redraw the screen. Those carry
    // nothing but figures, so the state takes them at most once a frame (the
    // latest one held back is applied when the frame has passed). Every other
    // event goes through at once and supersedes the held one.
    const bool progressOnly = event.logMessage.isEmpty() && !event.isFinished() && !event.isCancelled()
        && event.status != SyncStatus::skippedLocked && event.status != SyncStatus::failed;
    if (progressOnly && m_progressThrottle->isActive()) {
        m_followed.pendingProgress = event;
        return;
    }
    m_followed.pendingProgress.reset();
    if (progressOnly)
        m_progressThrottle->start();
    const QPointer<JobRun> run = m_followed.run;
    if (!event.logMessage.isEmpty()) {
        _log(event.logMessage);
        // A listener of the line may have cancelled the run.
        if (m_followed.run != run || !run)
            return;
    }
    Followed& followed = m_followed;
    if (event.status == SyncStatus::skippedLocked || event.status == SyncStatus::failed) {
        if (followed.changesById.isEmpty()) {
            followed.changesById.reserve(followed.changes.size());
            for (const SyncTaskPtr& task : std::as_const(followed.changes))
                followed.changesById.insert(task->taskId, task);
        }
        const SyncTaskPtr task = followed.changesById.value(event.currentFile);
        // A copy given up is no longer part of what is left to copy.
        if (task && (task->action == SyncAction::copyToTarget || task->action == SyncAction::updateInTarget)
            && !followed.droppedIds.contains(task->taskId)) {
            followed.droppedIds.insert(task->taskId);
            followed.estimate->drop(task->fileSize);
        }
        if (task && event.status == SyncStatus::skippedLocked && !followed.incidentIds.contains(task->taskId)) {
            followed.incidents.append(task);
            followed.incidentIds.insert(task->taskId);
        }
    }
    followed.estimate->record(event.totalBytesCopied, event.totalBytesToCopy);
    _update(_progressFigures(event));
}

QCoro::Task<> SyncAppNotifier::cancelSync()
{
    // Not syncing, or the run is in its finishing steps: nothing to cancel.
    const QPointer<JobRun> run = m_followed.run;
    if (!m_state.isSyncing || !run || run->phase() == JobRun::Phase::finishing || run->hasEnded())
        co_return;
    _log(QStringLiteral("[SYNC] Cancelando respaldo por solicitud del usuario..."));
    run->cancel();
    if (run && !run->hasEnded())
        co_await qCoro(run.data(), &JobRun::finished);
}

void SyncAppNotifier::pauseSync()
{
    if (!m_state.isSyncing || m_state.isPaused || !m_followed.run)
        return;
    _log(QStringLiteral("[SYNC] Respaldo pausado por el usuario."));
    m_followed.run->pause();
    m_followed.estimate->pause();
    _update({.isPaused = true});
}

void SyncAppNotifier::resumeSync()
{
    if (!m_state.isSyncing || !m_state.isPaused || !m_followed.run)
        return;
    _log(QStringLiteral("[SYNC] Respaldo reanudado."));
    m_followed.run->resume();
    m_followed.estimate->resume();
    _update({.isPaused = false});
}

}  // namespace corvane
