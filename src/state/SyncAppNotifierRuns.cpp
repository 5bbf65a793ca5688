// The manual analysis and sync runs of the state holder.

#include "engine/DiagnosticLog.h"
#include "engine/EnvironmentProfile.h"
#include "engine/SyncEngine.h"
#include "engine/SyncLogger.h"
#include "state/ErrorText.h"
#include "state/ManualSyncRun.h"
#include "state/SnapshotWrites.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"

#include <QHash>
#include <QSet>

namespace corvane {


namespace {

void appendDiagnostic(const std::optional<QString>& file, const QString& text)
{
    if (file)
        DiagnosticLog::appendLine(*file, QLatin1Char('[') + DiagnosticLog::timestamp() + QStringLiteral("] ") + text);
}

}  // namespace

QCoro::Task<SyncPlan> SyncAppNotifier::runAnalysis(qint64 jobId)
{
    const SyncJob job = _jobById(jobId);
    _log(QStringLiteral("[ANALYZE] Iniciando descubrimiento profundo para: ") + job.name());
    m_analyzingJobId = jobId;
    _update({.isAnalyzing = true,
             .lastAnalysisStartTime = QDateTime::currentDateTime(),
             .lastAnalysisEndTime = OptionalField<std::optional<QDateTime>>(std::nullopt)});

    std::exception_ptr failure;
    try {
        const QList<FileSnapshot> snapshots = co_await m_database.getSnapshotsForJob(jobId);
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
            snapshots, job.ignoreOneHourDiff(), crashLogger, job.propagateDeletions(), job.propagateModifications(),
            job.sourcePath(), job.targetPath());

        int changes = 0;
        for (const SyncTaskPtr& task : analysis.plan)
            changes += task->action != SyncAction::identical ? 1 : 0;
        _log(QStringLiteral("[ANALYZE - OK] Análisis consultivo completado."));
        _log(QStringLiteral("[ANALYZE - OK] Archivos analizados: %1. Cambios mapeados: %2.")
                 .arg(analysis.plan.size())
                 .arg(changes));
        _showAnalysis(analysis);
        _update({.isAnalyzing = false,
                 .lastAnalysisEndTime = OptionalField<std::optional<QDateTime>>(QDateTime::currentDateTime())});
        co_return analysis.plan;
    } catch (...) {
        failure = std::current_exception();
    }
    _log(QStringLiteral("[ANALYZE - ERROR] Fallo al mapear directorios: ") + errorText(failure));
    _update({.isAnalyzing = false});
    co_return SyncPlan();
}

void SyncAppNotifier::_showAnalysis(const ChangeAnalysis& analysis)
{
    QList<SyncTaskPtr> conflicts;
    for (const SyncTaskPtr& task : analysis.plan) {
        if (task->action == SyncAction::conflict)
            conflicts.append(task);
    }
    if (!conflicts.isEmpty())
        _log(QStringLiteral("[WARNING] ¡Atención! Se detectaron %1 conflictos de edición paralela.").arg(conflicts.size()));
    _update({.discoveredTasks = analysis.plan, .incidents = conflicts});
    m_analyzedPlan = analysis.plan;
    m_analyzedInSync = analysis.inSyncFiles;
    m_analyzedVanished = analysis.vanishedPaths;
}

QCoro::Task<> SyncAppNotifier::runSync(qint64 jobId, SyncPlan plan)
{
    const SyncJob job = _jobById(jobId);
    if (m_state.isSyncing)
        co_return;
    m_syncingJobId = jobId;
    _log(QStringLiteral("[SYNC] Iniciando fase física de sincronización en disco..."));
    _update({.isSyncing = true,
             .isPaused = false,
             .globalProgress = 0.0,
             .lastSyncStartTime = QDateTime::currentDateTime(),
             .lastSyncEndTime = OptionalField<std::optional<QDateTime>>(std::nullopt),
             .lastAffectedFiles = 0});
    co_await m_database.updateJob(job.copyWith({.status = JobStatus::syncing}));
    co_await _loadJobs();

    auto run = std::make_unique<ManualSyncRun>();
    run->jobId = jobId;
    run->job = job;
    run->plan = plan;
    for (const SyncTaskPtr& task : plan) {
        if (task->action != SyncAction::identical)
            run->actionable.append(task);
    }
    run->incidents = m_state.incidents;
    for (const SyncTaskPtr& task : run->incidents)
        run->incidentIds.insert(task->taskId);
    // The files the analysis found in sync (and the vanished paths) belong
    // to the plan it returned.
    if (!plan.isEmpty() && m_analyzedPlan.size() == plan.size() && m_analyzedPlan.first() == plan.first()) {
        run->inSyncFiles = m_analyzedInSync;
        run->vanishedPaths = m_analyzedVanished;
    }

    std::exception_ptr failure;
    try {
        _cancelSubscription();
        const EnvironmentProfile profile = EnvironmentProfile::detect(job.targetPath());
        _log(QStringLiteral("[SYNC] [%1] Iniciando sincronización adaptativa...").arg(profile.perfil));
        if (diagnosticMode()) {
            run->diagnosticFile = DiagnosticLog::path(job.sourcePath());
            appendDiagnostic(run->diagnosticFile, QStringLiteral("[SYNC] INICIO RUN SYNC. Tareas: %1. Perfil: %2")
                                                      .arg(plan.size())
                                                      .arg(profile.perfil));
        }
        const SyncPlan actionable = run->actionable;
        m_run = std::move(run);
        QSharedPointer<SyncRun> stream = SyncEngine::instance().executeSync(actionable, profile);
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
    if (failure)
        co_await _failSync(jobId, QStringLiteral("[SYNC - FATAL] Error de inicialización física: ") + errorText(failure));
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
    ManualSyncRun& run = *m_run;
    if (!event.logMessage.isEmpty()) {
        appendDiagnostic(run.diagnosticFile, QStringLiteral("[SYNC] ") + event.logMessage);
        _log(event.logMessage);
    }
    if (event.status == SyncStatus::skippedLocked && !run.incidentIds.contains(event.currentFile)) {
        if (run.actionableById.isEmpty()) {
            run.actionableById.reserve(run.actionable.size());
            for (const SyncTaskPtr& task : std::as_const(run.actionable))
                run.actionableById.insert(task->taskId, task);
        }
        if (const SyncTaskPtr task = run.actionableById.value(event.currentFile)) {
            run.incidents.append(task);
            run.incidentIds.insert(task->taskId);
        }
    }
    _update({.globalProgress = event.fractionDone * 100.0,
             .currentSpeed = event.speedBytesPerSecond,
             .activeFile = event.currentFile,
             .incidents = run.incidents});
    if (event.isFinished())
        _finishSync(event);
}

QCoro::Task<> SyncAppNotifier::_finishSync(SyncProgress finalEvent)
{
    _cancelSubscription();
    const std::unique_ptr<ManualSyncRun> run = std::move(m_run);
    int succeeded = 0;
    int failed = 0;
    for (const SyncTaskPtr& task : std::as_const(run->plan)) {
        if (task->status == SyncStatus::completed)
            ++succeeded;
        else if (task->status == SyncStatus::failed || task->status == SyncStatus::skippedLocked)
            ++failed;
    }

    std::exception_ptr failure;
    try {
        const QDateTime now = QDateTime::currentDateTime();
        // Named: GCC 12 destroys a braced aggregate temporary passed to a
        // coroutine inside a co_await expression twice.
        const SyncResult result{run->job.name(), m_state.lastSyncStartTime.value_or(now), now,
                                succeeded, failed, finalEvent.totalBytesCopied};
        co_await SyncLogger::writeSyncResult(result);
        _log(QStringLiteral("[SYNC] Guardando nuevo Snapshot histórico en SQLite..."));
        co_await writeFullRunSnapshot(m_database, run->jobId, run->plan, run->inSyncFiles, run->vanishedPaths, now);
        const qint64 jobId = run->jobId;

        const QDateTime end = QDateTime::currentDateTime();
        co_await m_database.updateJob(
            _jobById(jobId).copyWith({.status = JobStatus::synced,
                                      .lastSyncTime = OptionalField<std::optional<QDateTime>>(end)}));
        co_await _loadJobs();
        _update({.activeJob = _jobById(jobId),
                 .isSyncing = false,
                 .lastSyncEndTime = OptionalField<std::optional<QDateTime>>(end),
                 .lastAffectedFiles = int(run->actionable.size())});
        _log(QStringLiteral("[SYNC - OK] Respaldo finalizado y base de datos auditada."));
        Q_EMIT syncEnded(jobId, SyncOutcome::finished);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A finishing step failed: the screen must not stay in the syncing state.
    co_await _failSync(run->jobId, QStringLiteral("[SYNC - FATAL] ") + errorText(failure));
}

void SyncAppNotifier::_onSyncError(const QString& error)
{
    _cancelSubscription();
    _failSync(m_run ? m_run->jobId : 0, QStringLiteral("[SYNC - FATAL] Error crítico en el stream: ") + error);
}

QCoro::Task<> SyncAppNotifier::_failSync(qint64 jobId, QString consoleLine)
{
    m_run.reset();
    _log(consoleLine);
    try {
        co_await m_database.updateJob(_jobById(jobId).copyWith({.status = JobStatus::error}));
        co_await _loadJobs();
    } catch (...) {
        _log(QStringLiteral("[SYNC - FATAL] ") + errorText(std::current_exception()));
    }
    _update({.isSyncing = false, .isPaused = false});
    Q_EMIT syncEnded(jobId, SyncOutcome::failed);
}

QCoro::Task<> SyncAppNotifier::cancelSync()
{
    if (!m_state.isSyncing)
        co_return;
    _log(QStringLiteral("[SYNC] Cancelando respaldo por solicitud del usuario..."));
    // Only this holder's run: a background run the engine may be serving is not ours to stop.
    SyncEngine::instance().cancel(m_subscribedRun);
    _cancelSubscription();
    const std::unique_ptr<ManualSyncRun> run = std::move(m_run);
    // The job that was syncing goes back to idle, whichever tab is selected now.
    const std::optional<qint64> jobId = run ? std::optional<qint64>(run->jobId)
                                            : (m_state.activeJob ? std::optional<qint64>(m_state.activeJob->id())
                                                                 : std::nullopt);
    if (jobId) {
        co_await m_database.updateJob(_jobById(*jobId).copyWith({.status = JobStatus::idle}));
        co_await _loadJobs();
    }
    _update({.isSyncing = false,
             .isPaused = false,
             .globalProgress = 0.0,
             .currentSpeed = 0.0,
             .activeFile = SyncProgress::cancelledMarker()});
    if (jobId)
        Q_EMIT syncEnded(*jobId, SyncOutcome::cancelled);
}

void SyncAppNotifier::pauseSync()
{
    if (!m_state.isSyncing || m_state.isPaused)
        return;
    _log(QStringLiteral("[SYNC] Respaldo pausado por el usuario."));
    SyncEngine::instance().pause(m_subscribedRun);
    _update({.isPaused = true});
}

void SyncAppNotifier::resumeSync()
{
    if (!m_state.isSyncing || !m_state.isPaused)
        return;
    _log(QStringLiteral("[SYNC] Respaldo reanudado."));
    SyncEngine::instance().resume(m_subscribedRun);
    _update({.isPaused = false});
}

}  // namespace corvane
