// The manual analysis and sync runs of the state holder.

#include "engine/ConflictOutcome.h"
#include "engine/DiagnosticLog.h"
#include "engine/EnvironmentProfile.h"
#include "engine/SyncEngine.h"
#include "engine/SyncLogger.h"
#include "state/ErrorText.h"
#include "state/ManualSyncRun.h"
#include "state/SnapshotWrites.h"
#include "state/SyncAppNotifier.h"
#include "platform/JobLock.h"
#include "store/AppDatabase.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

namespace corvane {


namespace {

void appendDiagnostic(const std::optional<QString>& file, const QString& text)
{
    if (file)
        DiagnosticLog::appendLine(*file, QLatin1Char('[') + DiagnosticLog::timestamp() + QStringLiteral("] ") + text);
}

}  // namespace

QCoro::Task<SyncPlan> SyncAppNotifier::runAnalysis(qint64 jobId, AnalysisUse use)
{
    SyncJob job = _jobById(jobId);
    // First, so that the workers' start overlaps the store's reads as well.
    // A job whose rules changed meanwhile gets workers of its own.
    if (use == AnalysisUse::beforeRun)
        SyncEngine::instance().startWorkersAhead(EnvironmentProfile::detect(job.targetPath()), CopyRules::of(job));
    _log(QStringLiteral("[ANALYZE] Iniciando descubrimiento profundo para: ") + job.name());
    m_analyzingJobId = jobId;
    _update({.isAnalyzing = true,
             .lastAnalysisStartTime = QDateTime::currentDateTime(),
             .lastAnalysisEndTime = OptionalField<std::optional<QDateTime>>(std::nullopt)});

    const QPointer<SyncAppNotifier> alive(this);
    std::exception_ptr failure;
    try {
        // The job as stored now: another process may have changed it since
        // the list was read. Its folders must be those the person sees.
        const std::optional<SyncJob> stored = co_await m_database.getJob(jobId);
        if (!alive)
            co_return SyncPlan();
        if (!stored)
            throw UnknownJobError(jobId);
        if (JobFolders::of(*stored) != JobFolders::of(job)) {
            _log(QStringLiteral("[ANALYZE - ERROR] Las carpetas de \"%1\" cambiaron en otro proceso (Origen: %2, "
                                "Destino: %3): no se analizan las anteriores.")
                     .arg(job.name(), stored->sourcePath(), stored->targetPath()));
            _update({.isAnalyzing = false});
            _refreshFromStore();
            co_return SyncPlan();
        }
        job = *stored;
        SnapshotTable snapshot = co_await m_database.getSnapshotTableForJob(jobId);
        if (!alive)
            co_return SyncPlan();
        const EnvironmentProfile profile = EnvironmentProfile::detect(job.targetPath());
        _log(QStringLiteral("[PROFILE] Perfil detectado: %1 (%2 workers, %3KB chunks)")
                 .arg(profile.perfil)
                 .arg(profile.workers)
                 .arg(profile.chunkLarge / 1024));

        std::optional<QString> diagnosticFile;
        if (diagnosticMode()) {
            // Each analysis starts a new diagnostic log.
            diagnosticFile = DiagnosticLog::path(job.sourcePath());
            DiagnosticLog::remove(*diagnosticFile);
            appendDiagnostic(diagnosticFile, QStringLiteral("INICIO ANALISIS DE JOB: ") + job.name());
            appendDiagnostic(diagnosticFile, QStringLiteral("PERFIL: ") + profile.toString());
        }
        SyncEngine::Logger crashLogger = [diagnosticFile](const QString& text) { appendDiagnostic(diagnosticFile, text); };

        ChangeAnalysis analysis = co_await SyncEngine::analyzeDirectories(
            std::move(snapshot), job.ignoreOneHourDiff(), crashLogger, job.propagateDeletions(), job.propagateModifications(),
            job.sourcePath(), job.targetPath(), job.conflictRule(), job.direction(), CopyRules::of(job));
        if (!alive)
            co_return SyncPlan();

        const qsizetype changes = analysis.changes.size();
        if (changes == 0 && use == AnalysisUse::beforeRun)
            SyncEngine::instance().dropWorkersAhead();
        _log(QStringLiteral("[ANALYZE - OK] Análisis consultivo completado."));
        _log(QStringLiteral("[ANALYZE - OK] Archivos analizados: %1. Cambios mapeados: %2.")
                 .arg(analysis.plan.size())
                 .arg(changes));
        _showAnalysis(analysis, JobFolders::of(job));
        _update({.isAnalyzing = false,
                 .lastAnalysisEndTime = OptionalField<std::optional<QDateTime>>(QDateTime::currentDateTime())});
        co_return analysis.plan;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return SyncPlan();
    if (use == AnalysisUse::beforeRun)
        SyncEngine::instance().dropWorkersAhead();
    _log(QStringLiteral("[ANALYZE - ERROR] Fallo al mapear directorios: ") + errorText(failure));
    // The phase ended at the failure: its duration stops counting here.
    _update({.isAnalyzing = false,
             .lastAnalysisEndTime = OptionalField<std::optional<QDateTime>>(QDateTime::currentDateTime())});
    co_return SyncPlan();
}

void SyncAppNotifier::_showAnalysis(const ChangeAnalysis& analysis, const JobFolders& folders)
{
    m_analyzedFolders = folders;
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
    _update({.discoveredTasks = analysis.plan, .incidents = conflicts});
    m_analyzedPlan = analysis.plan;
    m_analyzedChanges = analysis.changes;
    m_analyzedInSync = analysis.inSyncFiles;
    m_analyzedVanished = analysis.vanishedPaths;
}

QCoro::Task<> SyncAppNotifier::runSync(qint64 jobId, SyncPlan plan)
{
    // Workers the engine started for this run while it was analysed end
    // with a sync that does not reach the engine.
    bool reachedEngine = false;
    const auto unusedWorkers = qScopeGuard([&reachedEngine] {
        if (!reachedEngine)
            SyncEngine::instance().dropWorkersAhead();
    });
    const SyncJob job = _jobById(jobId);
    if (m_state.isSyncing)
        co_return;
    // One run per job, across processes: another program may be running it.
    platform::JobLock::Taken taken = platform::JobLock::tryAcquire(_lockFolder(), jobId);
    if (!taken.lock) {
        const QString holder = taken.holderPid > 0 ? QStringLiteral("el proceso %1").arg(taken.holderPid)
                                                   : QStringLiteral("otro proceso");
        _log(taken.error.isEmpty()
                 ? QStringLiteral("[SYNC - ERROR] %1 ya se está sincronizando en %2.").arg(job.name(), holder)
                 : QStringLiteral("[SYNC - ERROR] No se pudo reservar el trabajo %1: %2").arg(job.name(), taken.error));
        Q_EMIT syncEnded(jobId, SyncOutcome::failed);
        co_return;
    }

    m_syncingJobId = jobId;
    _log(QStringLiteral("[SYNC] Iniciando fase física de sincronización en disco..."));
    _update({.isSyncing = true,
             .isPaused = false,
             .globalProgress = 0.0,
             .byteProgress = ByteProgress{},
             .lastSyncStartTime = QDateTime::currentDateTime(),
             .lastSyncEndTime = OptionalField<std::optional<QDateTime>>(std::nullopt),
             .lastAffectedFiles = 0});

    // The run exists from here on, so a cancel or a pause given while the
    // store and the engine are still to answer is kept on it.
    auto run = std::make_shared<ManualSyncRun>();
    run->jobId = jobId;
    run->job = job;
    run->plan = plan;
    run->lock = std::move(taken.lock);
    run->estimate = TransferEstimate(m_options.clock ? *m_options.clock : systemClock());
    run->incidents = m_state.incidents;
    for (const SyncTaskPtr& task : run->incidents)
        run->incidentIds.insert(task->taskId);
    // The changes, the files the analysis found in sync and the vanished
    // paths belong to the plan it returned. Walking a plan of a hundred
    // thousand tasks here would stall the user interface.
    if (!plan.isEmpty() && m_analyzedPlan.size() == plan.size() && m_analyzedPlan.first() == plan.first()) {
        run->actionable = m_analyzedChanges;
        run->inSyncFiles = m_analyzedInSync;
        run->vanishedPaths = m_analyzedVanished;
        run->folders = m_analyzedFolders;
    } else {
        run->folders = JobFolders::of(job);
        for (const SyncTaskPtr& task : plan) {
            if (task->action != SyncAction::identical)
                run->actionable.append(task);
        }
    }
    m_run = run;

    const QPointer<SyncAppNotifier> alive(this);
    // cancelSync has ended this run (state, store, signal) while we waited.
    auto withdrawn = [&] { return !alive || run->cancelled || m_run != run; };
    std::exception_ptr failure;
    try {
        // The plan names the files of the folders it was made for. Held by
        // the lock from here, the job's folders can no longer change under
        // the run; they must still be those.
        const std::optional<SyncJob> current = co_await m_database.getJob(jobId);
        if (withdrawn())
            co_return;
        if (!current)
            throw UnknownJobError(jobId);
        if (JobFolders::of(*current) != run->folders) {
            m_run.reset();
            _log(QStringLiteral("[SYNC - ERROR] Las carpetas de \"%1\" cambiaron desde el análisis (Origen: %2, "
                                "Destino: %3): no se sincroniza un plan de las carpetas anteriores.")
                     .arg(job.name(), current->sourcePath(), current->targetPath()));
            _update({.isSyncing = false, .isPaused = false});
            Q_EMIT syncEnded(jobId, SyncOutcome::failed);
            _refreshFromStore();
            co_return;
        }
        const bool stored = co_await m_database.updateJobStatus(jobId, JobStatus::syncing);
        if (withdrawn())
            co_return;
        if (!stored)
            throw UnknownJobError(jobId);
        co_await _loadJobs();
        if (withdrawn())
            co_return;
        if (m_options.beforeEngineStart) {
            co_await m_options.beforeEngineStart();
            if (withdrawn())
                co_return;
        }

        _cancelSubscription();
        const EnvironmentProfile profile = EnvironmentProfile::detect(job.targetPath());
        _log(QStringLiteral("[SYNC] [%1] Iniciando sincronización adaptativa...").arg(profile.perfil));
        if (diagnosticMode()) {
            run->diagnosticFile = DiagnosticLog::path(job.sourcePath());
            appendDiagnostic(run->diagnosticFile, QStringLiteral("[SYNC] INICIO RUN SYNC. Tareas: %1. Perfil: %2")
                                                      .arg(plan.size())
                                                      .arg(profile.perfil));
        }
        QSharedPointer<SyncRun> stream = SyncEngine::instance().executeSync(run->actionable, profile, CopyRules::of(*current));
        reachedEngine = true;
        // Before the run's first step: the engine starts it paused.
        if (run->pauseRequested)
            SyncEngine::instance().pause(stream);
        m_subscribedRun = stream;
        m_subscription = {
            connect(stream.data(), &SyncRun::progress, this, &SyncAppNotifier::_onSyncEvent),
            connect(stream.data(), &SyncRun::failed, this, &SyncAppNotifier::_onSyncError),
            connect(stream.data(), &SyncRun::waiting, this,
                    [this](int runsAhead) {
                        _log(QStringLiteral("[SYNC] En espera: otra sincronización está en curso (%1 por delante). "
                                            "Comenzará en cuanto termine.")
                                 .arg(runsAhead));
                    }),
        };
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !withdrawn())
        co_await _failSync(jobId, QStringLiteral("[SYNC - FATAL] Error de inicialización física: ") + errorText(failure),
                           job.name());
}

void SyncAppNotifier::_applyPendingProgress()
{
    const std::shared_ptr<ManualSyncRun> current = m_run;
    if (!current || !current->pendingProgress)
        return;
    const SyncProgress event = *std::exchange(current->pendingProgress, std::nullopt);
    // More may follow within the next frame.
    m_progressThrottle->start();
    current->estimate.record(event.totalBytesCopied, event.totalBytesToCopy);
    _update({.globalProgress = event.fractionDone * 100.0,
             .currentSpeed = event.speedBytesPerSecond,
             .activeFile = event.currentFile,
             .byteProgress = current->estimate.progress(),
             .incidents = current->incidents});
}

void SyncAppNotifier::_cancelSubscription()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_subscription))
        disconnect(connection);
    m_subscription.clear();
    m_subscribedRun.reset();
}

void SyncAppNotifier::_onSyncEvent(const SyncProgress& event)
{
    // Held, not referenced: a listener called by _log may cancel the run.
    const std::shared_ptr<ManualSyncRun> current = m_run;
    if (!current)
        return;
    ManualSyncRun& run = *current;
    // A run of small files gives a progress event per file, thousands a
    // second; each would make a new state and redraw the screen. Those carry
    // nothing but figures, so the state takes them at most once a frame (the
    // latest one held back is applied when the frame has passed). Every other
    // event goes through at once and supersedes the held one.
    const bool progressOnly = event.logMessage.isEmpty() && !event.isFinished() && !event.isCancelled()
        && event.status != SyncStatus::skippedLocked && event.status != SyncStatus::failed;
    if (progressOnly && m_progressThrottle->isActive()) {
        run.pendingProgress = event;
        return;
    }
    run.pendingProgress.reset();
    if (progressOnly)
        m_progressThrottle->start();
    if (!event.logMessage.isEmpty()) {
        appendDiagnostic(run.diagnosticFile, QStringLiteral("[SYNC] ") + event.logMessage);
        _log(event.logMessage);
        if (m_run != current)
            return;
    }
    if (event.status == SyncStatus::skippedLocked || event.status == SyncStatus::failed) {
        if (run.actionableById.isEmpty()) {
            run.actionableById.reserve(run.actionable.size());
            for (const SyncTaskPtr& task : std::as_const(run.actionable))
                run.actionableById.insert(task->taskId, task);
        }
        const SyncTaskPtr task = run.actionableById.value(event.currentFile);
        // A copy given up is no longer part of what is left to copy.
        if (task && (task->action == SyncAction::copyToTarget || task->action == SyncAction::updateInTarget)
            && !run.droppedIds.contains(task->taskId)) {
            run.droppedIds.insert(task->taskId);
            run.estimate.drop(task->fileSize);
        }
        if (task && event.status == SyncStatus::skippedLocked && !run.incidentIds.contains(task->taskId)) {
            run.incidents.append(task);
            run.incidentIds.insert(task->taskId);
        }
    }
    run.estimate.record(event.totalBytesCopied, event.totalBytesToCopy);
    _update({.globalProgress = event.fractionDone * 100.0,
             .currentSpeed = event.speedBytesPerSecond,
             .activeFile = event.currentFile,
             .byteProgress = run.estimate.progress(),
             .incidents = run.incidents});
    if (event.isFinished())
        _finishSync(event);
}

QCoro::Task<> SyncAppNotifier::_storeRunStatus(qint64 jobId, QString jobName, JobStatus status,
                                               std::optional<QDateTime> lastSyncTime)
{
    const QPointer<SyncAppNotifier> alive(this);
    // Only the run's own fields, onto the row as it is stored now: a setting
    // changed during the run (by the screen or by corvane-cli) stays.
    const bool stored = co_await m_database.updateJobStatus(jobId, status, lastSyncTime);
    if (!alive)
        co_return;
    if (!stored)
        _log(QStringLiteral("[SYNC] El trabajo %1 ya no existe; su estado no se guarda.").arg(jobName));
    co_await _loadJobs();
}

QCoro::Task<> SyncAppNotifier::_finishSync(SyncProgress finalEvent)
{
    _cancelSubscription();
    // From here on the run is no longer cancellable: a cancel is ignored.
    const std::shared_ptr<ManualSyncRun> run = std::move(m_run);
    if (!run)
        co_return;
    int succeeded = 0;
    int failed = 0;
    for (const SyncTaskPtr& task : std::as_const(run->plan)) {
        if (task->status == SyncStatus::completed)
            ++succeeded;
        else if (task->status == SyncStatus::failed || task->status == SyncStatus::skippedLocked)
            ++failed;
    }

    const QPointer<SyncAppNotifier> alive(this);
    std::exception_ptr failure;
    try {
        const QDateTime now = QDateTime::currentDateTime();
        // Named: GCC 12 destroys a braced aggregate temporary passed to a
        // coroutine inside a co_await expression twice.
        SyncResult result{run->job.name(), m_state.lastSyncStartTime.value_or(now), now,
                          succeeded, failed, finalEvent.totalBytesCopied, {}};
        result.conflicts = ConflictOutcome::describeAll(run->plan);
        result.warnings = SyncResult::warningsOf(run->plan);
        const QString reportError = co_await SyncLogger::writeSyncResult(result);
        if (!alive)
            co_return;
        if (!reportError.isEmpty())
            _log(QStringLiteral("[SYNC - ERROR] ") + SyncLogger::failureLine(reportError));
        _log(QStringLiteral("[SYNC] Guardando nuevo Snapshot histórico en SQLite..."));
        const SnapshotWriteOutcome recorded = co_await writeFullRunSnapshot(
            m_database, run->jobId, run->folders, run->plan, run->inSyncFiles, run->vanishedPaths, now);
        const qint64 jobId = run->jobId;
        if (!alive)
            co_return;
        if (recorded != SnapshotWriteOutcome::written) {
            const QString line = QStringLiteral("[SYNC - ERROR] ") + snapshotRefusedLine(run->job.name(), recorded);
            co_await _failSync(jobId, line, run->job.name());
            co_return;
        }

        const QDateTime end = QDateTime::currentDateTime();
        // A run with files it could not handle is not a success: the job
        // shows it, as an automatic run's does.
        co_await _storeRunStatus(jobId, run->job.name(), failed == 0 ? JobStatus::synced : JobStatus::error, end);
        if (!alive)
            co_return;
        // The selection follows the user, not the run: only the record of the
        // job that ran is refreshed, and only when it is the selected one.
        SyncAppState::Changes changes{.isSyncing = false,
                                      .lastSyncEndTime = OptionalField<std::optional<QDateTime>>(end),
                                      .lastAffectedFiles = int(run->actionable.size())};
        if (m_state.activeJob && m_state.activeJob->id() == jobId)
            changes.activeJob = _findJob(jobId);
        _update(changes);
        if (failed == 0) {
            _log(QStringLiteral("[SYNC - OK] Respaldo finalizado y base de datos auditada."));
        } else {
            _log(QStringLiteral("[SYNC - ERROR] Respaldo finalizado con %1 archivos fallidos u omitidos; revise el "
                                "Registro de Alertas.")
                     .arg(failed));
        }
        Q_EMIT syncEnded(jobId, SyncOutcome::finished);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    // A finishing step failed: the screen must not stay in the syncing state.
    co_await _failSync(run->jobId, QStringLiteral("[SYNC - FATAL] ") + errorText(failure), run->job.name());
}

void SyncAppNotifier::_onSyncError(const QString& error)
{
    _cancelSubscription();
    if (!m_run)
        return;
    _failSync(m_run->jobId, QStringLiteral("[SYNC - FATAL] Error crítico en el stream: ") + error, m_run->job.name());
}

QCoro::Task<> SyncAppNotifier::_failSync(qint64 jobId, QString consoleLine, QString jobName)
{
    m_run.reset();
    _log(consoleLine);
    const QPointer<SyncAppNotifier> alive(this);
    try {
        co_await _storeRunStatus(jobId, jobName, JobStatus::error);
    } catch (...) {
        if (alive)
            _log(QStringLiteral("[SYNC - FATAL] ") + errorText(std::current_exception()));
    }
    if (!alive)
        co_return;
    // Like a failed analysis, a failed sync ends its phase's clock.
    _update({.isSyncing = false,
             .isPaused = false,
             .lastSyncEndTime = OptionalField<std::optional<QDateTime>>(QDateTime::currentDateTime())});
    Q_EMIT syncEnded(jobId, SyncOutcome::failed);
}

QCoro::Task<> SyncAppNotifier::cancelSync()
{
    // Not syncing, or the run is in its finishing steps: nothing to cancel.
    if (!m_state.isSyncing || !m_run)
        co_return;
    _log(QStringLiteral("[SYNC] Cancelando respaldo por solicitud del usuario..."));
    const std::shared_ptr<ManualSyncRun> run = std::move(m_run);
    // Before the engine's run exists, runSync sees this and starts nothing.
    run->cancelled = true;
    // Only this holder's run: a background run the engine may be serving is not ours to stop.
    SyncEngine::instance().cancel(m_subscribedRun);
    _cancelSubscription();

    const QPointer<SyncAppNotifier> alive(this);
    try {
        co_await _storeRunStatus(run->jobId, run->job.name(), JobStatus::idle);
    } catch (...) {
        if (alive)
            _log(QStringLiteral("[SYNC - FATAL] ") + errorText(std::current_exception()));
    }
    if (!alive)
        co_return;
    // The run state is reset whatever the store said.
    _update({.isSyncing = false,
             .isPaused = false,
             .globalProgress = 0.0,
             .currentSpeed = 0.0,
             .activeFile = SyncProgress::cancelledMarker(),
             .lastSyncEndTime = OptionalField<std::optional<QDateTime>>(QDateTime::currentDateTime())});
    Q_EMIT syncEnded(run->jobId, SyncOutcome::cancelled);
}

void SyncAppNotifier::pauseSync()
{
    if (!m_state.isSyncing || m_state.isPaused || !m_run)
        return;
    _log(QStringLiteral("[SYNC] Respaldo pausado por el usuario."));
    m_run->pauseRequested = true;
    m_run->estimate.pause();
    SyncEngine::instance().pause(m_subscribedRun);
    _update({.isPaused = true});
}

void SyncAppNotifier::resumeSync()
{
    if (!m_state.isSyncing || !m_state.isPaused || !m_run)
        return;
    _log(QStringLiteral("[SYNC] Respaldo reanudado."));
    m_run->pauseRequested = false;
    m_run->estimate.resume();
    SyncEngine::instance().resume(m_subscribedRun);
    _update({.isPaused = false});
}

}  // namespace corvane
