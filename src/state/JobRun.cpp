#include "state/JobRun.h"

#include "engine/DeletionGuard.h"
#include "engine/DiagnosticLog.h"
#include "engine/EnvironmentProfile.h"
#include "engine/SyncEngine.h"
#include "platform/FileSystem.h"
#include "platform/OwnThread.h"
#include "platform/RootStatus.h"
#include "state/DriveFolders.h"
#include "state/ErrorText.h"
#include "state/RunFinish.h"
#include "store/AppDatabase.h"

#include <QCoro/QCoroFuture>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

// A job with a snapshot has been synced into its target before: a missing
// target root then means an unplugged or unmounted disk, and creating the
// folder afresh would fill the disk beneath the mount point with a whole copy.
// The root is asked about on a thread of its own: on a share that stopped
// answering the question blocks, and the UI thread must not.
QCoro::Task<> refuseMissingTargetRoot(bool hasSnapshot, QString targetPath)
{
    if (!hasSnapshot)
        co_return;
    QFuture<EntryKind> asked =
        platform::runOnOwnThread([targetPath] { return platform::rootStatus().kindOf(targetPath); });
    const EntryKind kind = co_await asked;
    if (kind != EntryKind::Directory) {
        throw FileSystemError(
            QStringLiteral("Carpeta de destino no encontrada (¿unidad desconectada?); el trabajo ya tiene snapshot "
                           "y no se crea de nuevo"),
            targetPath);
    }
}

// Whether one of the folders lies on the drive mounted at `driveRoot`, asked
// off the UI thread like the target root above.
QCoro::Task<bool> eitherLiesOnDrive(QString sourcePath, QString targetPath, QString driveRoot)
{
    QFuture<bool> asked = platform::runOnOwnThread([sourcePath, targetPath, driveRoot] {
        const platform::RootStatus& roots = platform::rootStatus();
        return roots.liesOnVolume(sourcePath, driveRoot) || roots.liesOnVolume(targetPath, driveRoot);
    });
    try {
        co_return co_await asked;
    } catch (...) {
        // Not asked (no thread to be had): not known to be on the drive, so
        // the run does not go ahead.
        co_return false;
    }
}

QString lockRefusal(const platform::JobLock::Taken& taken)
{
    if (!taken.error.isEmpty())
        return QStringLiteral("no se pudo reservar (%1)").arg(taken.error);
    return taken.holderPid > 0 ? QStringLiteral("ya se está sincronizando en el proceso %1").arg(taken.holderPid)
                               : QStringLiteral("ya se está sincronizando en otro proceso");
}

}  // namespace

JobRun::JobRun(RunContext context, SyncJob job, RunRequest request, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_job(std::move(job)), m_request(std::move(request)),
      m_policy(RunPolicy::of(m_request))
{
    qRegisterMetaType<RunOutcome>();
    qRegisterMetaType<JobRun::Phase>();
}

JobRun::~JobRun()
{
    // Its owner is gone (the program quits, a test ends): nothing could
    // record what the engine's run did, and a paused run would hold the
    // engine for every run after it.
    if (m_stream && m_phase != Phase::ended)
        SyncEngine::instance().cancel(m_stream);
    _disconnectEngine();
    if (m_workersAhead)
        SyncEngine::instance().dropWorkersAhead();
}

void JobRun::replaceRequest(SyncJob job, RunRequest request)
{
    if (m_phase != Phase::waiting)
        return;
    m_job = std::move(job);
    m_request = std::move(request);
    m_policy = RunPolicy::of(m_request);
}

void JobRun::_refuse(const QString& line)
{
    _log(line);
    _end(RunOutcome::Ending::refused, line);
}

void JobRun::refuse(const QString& line)
{
    if (m_phase == Phase::waiting)
        _end(RunOutcome::Ending::refused, line);
}

void JobRun::start()
{
    if (m_phase != Phase::waiting)
        return;
    m_started = QDateTime::currentDateTime();
    QCoro::Task<> running = _run();
}

void JobRun::_setPhase(Phase phase)
{
    m_phase = phase;
    Q_EMIT phaseChanged(phase);
}

void JobRun::_log(const QString& line) const
{
    if (m_context.owner)
        m_context.log(line);
    if (m_diagnosticFile) {
        DiagnosticLog::appendLine(*m_diagnosticFile,
                                  QLatin1Char('[') + DiagnosticLog::timestamp() + QStringLiteral("] ") + line);
    }
}

void JobRun::_end(RunOutcome::Ending ending, QString reason)
{
    if (m_phase == Phase::ended)
        return;
    _disconnectEngine();
    if (m_workersAhead) {
        m_workersAhead = false;
        SyncEngine::instance().dropWorkersAhead();
    }
    m_lock.reset();
    m_outcome.ending = ending;
    m_outcome.analysis = m_analysis;
    m_outcome.reason = std::move(reason);
    m_phase = Phase::ended;
    Q_EMIT phaseChanged(Phase::ended);
    const RunOutcome outcome = m_outcome;
    Q_EMIT finished(outcome);
}

bool JobRun::_cancelledAfterWait()
{
    if (!m_cancelRequested)
        return false;
    _endCancelled();
    return true;
}

QCoro::Task<> JobRun::_endCancelled()
{
    if (m_endingCancelled || m_phase == Phase::ended)
        co_return;
    m_endingCancelled = true;
    const QPointer<JobRun> alive(this);
    if (m_markedSyncing) {
        try {
            co_await RunFinish::storeStatus(m_context, jobId(), m_job.name(), JobStatus::idle);
        } catch (...) {
            if (alive)
                _log(QStringLiteral("[%1 - FATAL] ").arg(m_policy.tag) + errorText(std::current_exception()));
        }
        if (!alive)
            co_return;
    }
    _end(RunOutcome::Ending::cancelled);
}

QCoro::Task<> JobRun::_fail(RunOutcome::Ending ending, QString line, bool markError)
{
    // A cancel has ended the run already: what failed after it is not its.
    if (m_phase == Phase::ended || m_endingCancelled)
        co_return;
    const QPointer<JobRun> alive(this);
    _log(line);
    if (markError || m_markedSyncing) {
        try {
            co_await RunFinish::storeStatus(m_context, jobId(), m_job.name(), JobStatus::error);
        } catch (...) {
            if (alive)
                _log(QStringLiteral("[%1 - FATAL] ").arg(m_policy.tag) + errorText(std::current_exception()));
        }
        if (!alive)
            co_return;
    }
    _end(ending, line);
}

void JobRun::cancel()
{
    if (m_phase == Phase::ended || m_phase == Phase::finishing || m_cancelRequested)
        return;
    m_cancelRequested = true;
    if (m_phase == Phase::waiting) {
        _end(RunOutcome::Ending::cancelled);
        return;
    }
    // The engine's run ends with its cancellation event. Before it exists
    // the run ends now; the step under way sees it when its wait is over and
    // goes no further.
    if (m_stream)
        SyncEngine::instance().cancel(m_stream);
    else
        _endCancelled();
}

void JobRun::pause()
{
    if (m_pauseRequested || m_phase == Phase::ended)
        return;
    m_pauseRequested = true;
    if (m_stream)
        SyncEngine::instance().pause(m_stream);
}

void JobRun::resume()
{
    if (!m_pauseRequested || m_phase == Phase::ended)
        return;
    m_pauseRequested = false;
    if (m_stream)
        SyncEngine::instance().resume(m_stream);
}

QCoro::Task<> JobRun::_run()
{
    const QPointer<JobRun> alive(this);
    if (!co_await _prepare() || !alive)
        co_return;
    if (!co_await _analyse() || !alive)
        co_return;
    if (!co_await _lock() || !alive)
        co_return;
    _execute();
}

QCoro::Task<std::optional<SyncJob>> JobRun::_storedRecord()
{
    const QPointer<JobRun> alive(this);
    const QString tag = m_policy.tag;
    const QString name = m_job.name();
    std::optional<SyncJob> stored;
    std::exception_ptr failure;
    try {
        stored = co_await m_context.database->getJob(jobId());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return std::nullopt;
    if (failure) {
        co_await _fail(RunOutcome::Ending::failed,
                       QStringLiteral("[%1 - ERROR] No se pudo leer \"%2\" del almacén: %3; esta ejecución se omite.")
                           .arg(tag, name, errorText(failure)),
                       false);
        co_return std::nullopt;
    }
    if (_cancelledAfterWait())
        co_return std::nullopt;
    if (!stored) {
        const QString line = QStringLiteral("[%1 - ERROR] \"%2\" ya no existe; esta ejecución se omite.").arg(tag, name);
        _refuse(line);
    }
    co_return stored;
}

QCoro::Task<bool> JobRun::_prepare()
{
    _setPhase(Phase::preparing);
    const QPointer<JobRun> alive(this);
    const QString tag = m_policy.tag;
    const QString name = m_job.name();
    const bool runs = m_request.mode == RunMode::analyseAndRun;
    if (m_policy.tellsEachPhase)
        _log(QStringLiteral("[ANALYZE] Iniciando descubrimiento profundo para: ") + name);
    else if (m_request.isFull()) {
        _log(QStringLiteral("[AUTOMATION] Iniciando análisis consultivo silencioso..."));
    }
    // First, so that the workers' start overlaps the store's reads and the
    // analysis. A job whose rules changed meanwhile gets workers of its own.
    if (runs && m_request.isFull()) {
        SyncEngine::instance().startWorkersAhead(EnvironmentProfile::detect(m_job.targetPath()), CopyRules::of(m_job));
        m_workersAhead = true;
    }

    // The job as stored now: another process may have changed it since the
    // request was made, and a run of the old folders would copy into a
    // folder that is no longer the job's and record it in the new pair's
    // snapshot.
    const std::optional<SyncJob> stored = co_await _storedRecord();
    if (!alive || !stored)
        co_return false;
    if (JobFolders::of(*stored) != JobFolders::of(m_job)) {
        const QString line = QStringLiteral("[%1 - ERROR] Las carpetas de \"%2\" cambiaron (Origen: %3, Destino: %4); "
                                            "esta ejecución de las carpetas anteriores se omite.")
                                 .arg(tag, name, stored->sourcePath(), stored->targetPath());
        if (m_context.owner)
            m_context.foldersChangedElsewhere();
        _refuse(line);
        co_return false;
    }
    m_job = *stored;
    m_storedFolders = JobFolders::of(m_job);

    // Where the job's folders are now. A folder on a volume the job recorded
    // runs where that volume is mounted, and not at all while it is away:
    // its mount point is then a folder of another disk.
    const std::optional<QString> drive = m_request.drivePath;
    const DriveFolders::Placement placed = co_await DriveFolders::placeForRun(*m_context.database, m_job, drive);
    if (!alive || _cancelledAfterWait())
        co_return false;
    if (!placed.folders) {
        const QString line = QStringLiteral("[%1 - ERROR] %2: no se sincroniza.").arg(tag, placed.refusal);
        _refuse(line);
        co_return false;
    }
    for (const auto& [was, now] : {std::pair(m_storedFolders.sourcePath, placed.folders->sourcePath),
                                   std::pair(m_storedFolders.targetPath, placed.folders->targetPath)}) {
        if (was != now)
            _log(QStringLiteral("[%1] La carpeta %2 de \"%3\" está ahora en %4.").arg(tag, was, name, now));
    }
    m_runFolders = *placed.folders;
    if (drive) {
        // A label is only a name: the run goes ahead only when one of the
        // job's folders really is on the drive that came in.
        const bool onTheDrive = co_await eitherLiesOnDrive(m_runFolders.sourcePath, m_runFolders.targetPath, *drive);
        if (!alive || _cancelledAfterWait())
            co_return false;
        if (!onTheDrive) {
            const QString line = QStringLiteral("[%1 - ERROR] Las carpetas de \"%2\" no están en la unidad %3: "
                                                "no se sincroniza.")
                                     .arg(tag, name, *drive);
            _refuse(line);
            co_return false;
        }
        // Not awaited: the run does not wait for the record.
        DriveFolders::recordFoldersFoundOnDrive(m_context.owner, *m_context.database, m_job, m_runFolders, *drive);
    }

    std::exception_ptr failure;
    try {
        m_snapshot = co_await m_context.database->getSnapshotTableForJob(jobId());
        if (!alive || _cancelledAfterWait())
            co_return false;
        co_await refuseMissingTargetRoot(!m_snapshot.isEmpty(), m_runFolders.targetPath);
        if (!alive || _cancelledAfterWait())
            co_return false;
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return false;
    co_await _fail(RunOutcome::Ending::refused, m_policy.analysisFailedLine(errorText(failure)), m_policy.marksFailedAnalysis);
    co_return false;
}

QCoro::Task<bool> JobRun::_analyse()
{
    _setPhase(Phase::analysing);
    const QPointer<JobRun> alive(this);
    const QString name = m_job.name();
    // Once per run: it looks at the mount table for a network target, and
    // the execution uses the same.
    m_profile = EnvironmentProfile::detect(m_runFolders.targetPath);
    const EnvironmentProfile& profile = m_profile;
    if (m_policy.tellsEachPhase) {
        _log(QStringLiteral("[PROFILE] Perfil detectado: %1 (%2 workers, %3KB chunks)")
                 .arg(profile.perfil)
                 .arg(profile.workers)
                 .arg(profile.chunkLarge / 1024));
    }
    if (diagnosticMode()) {
        m_diagnosticFile = DiagnosticLog::path(m_runFolders.sourcePath);
        // The person's run starts a new diagnostic log.
        if (m_policy.tellsEachPhase)
            DiagnosticLog::remove(*m_diagnosticFile);
        const QString stamp = QLatin1Char('[') + DiagnosticLog::timestamp() + QStringLiteral("] ");
        DiagnosticLog::appendLine(*m_diagnosticFile, stamp + QStringLiteral("INICIO ANALISIS DE JOB: ") + name);
        DiagnosticLog::appendLine(*m_diagnosticFile, stamp + QStringLiteral("PERFIL: ") + profile.toString());
    }
    const std::optional<QString> diagnosticFile = m_diagnosticFile;
    SyncEngine::Logger logger = [diagnosticFile](const QString& text) {
        if (diagnosticFile)
            DiagnosticLog::appendLine(*diagnosticFile, QLatin1Char('[') + DiagnosticLog::timestamp() + QStringLiteral("] ") + text);
    };

    const qsizetype recordedFiles = m_snapshot.size();
    std::exception_ptr failure;
    try {
        SnapshotTable snapshot = std::exchange(m_snapshot, SnapshotTable());
        const SyncJob& job = m_job;
        // Named: GCC 12 destroys temporaries built inside a co_await expression twice.
        const AnalysisScope scope =
            m_request.isFull() ? AnalysisScope::wholeTrees() : AnalysisScope::paths(m_request.paths);
        AnalysisOptions options{job.ignoreOneHourDiff(), job.propagateDeletions(), job.propagateModifications(),
                                job.conflictRule(), job.direction()};
        options.copySecurityAttributes = CopyRules::of(job).copySecurityAttributes;
        m_analysis = co_await SyncEngine::analyze(std::move(snapshot), m_runFolders.sourcePath, m_runFolders.targetPath,
                                                  scope, options, logger);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || _cancelledAfterWait())
        co_return false;
    if (failure) {
        co_await _fail(RunOutcome::Ending::failed, m_policy.analysisFailedLine(errorText(failure)),
                       m_policy.marksFailedAnalysis);
        co_return false;
    }
    const SyncPlan& changes = m_analysis.changes;
    if (changes.isEmpty() && m_workersAhead) {
        m_workersAhead = false;
        SyncEngine::instance().dropWorkersAhead();
    }
    if (m_policy.tellsEachPhase) {
        _log(QStringLiteral("[ANALYZE - OK] Análisis consultivo completado."));
        _log(QStringLiteral("[ANALYZE - OK] Archivos analizados: %1. Cambios mapeados: %2.")
                 .arg(m_analysis.examinedFiles)
                 .arg(changes.size()));
    }
    Q_EMIT analysed(m_analysis);
    if (!alive || _cancelledAfterWait())
        co_return false;
    if (m_request.mode == RunMode::analyseOnly) {
        _end(RunOutcome::Ending::analysed);
        co_return false;
    }

    if (m_policy.handsOverToFullRun) {
        // A path that is a file on one side and a folder on the other takes
        // both trees to settle: the full run does it.
        if (!m_analysis.kindClashes.isEmpty()) {
            _log(QStringLiteral("[REAL-TIME] En \"%1\", %2 está donde un lado tiene un archivo y el otro una "
                                "carpeta. Iniciando sincronización completa, que lo resolverá...")
                     .arg(name, m_analysis.kindClashes.first()));
            _end(RunOutcome::Ending::handedOver);
            co_return false;
        }
        // The paths handed over cannot tell a few files removed on purpose
        // from a source that emptied (an unmounted drive, `rm -rf A/*`): the
        // deletions wait for a full run, whose analysis has the full guard.
        // The guard speaks of files: a folder that holds none costs nothing.
        // A two-way job's deletions in either folder are judged by the other.
        if (!changes.isEmpty() && DeletionGuard::deletesFiles(changes)) {
            const std::optional<QString> refusal = co_await DeletionGuard::partialRunRefusalInBackground(
                changes, recordedFiles, m_runFolders.sourcePath, m_runFolders.targetPath);
            if (!alive || _cancelledAfterWait())
                co_return false;
            if (refusal) {
                _log(QStringLiteral("[REAL-TIME - ERROR] La sincronización parcial de \"%1\" se detiene sin "
                                    "eliminar nada: %2. Iniciando sincronización completa, que lo comprobará...")
                         .arg(name, *refusal));
                _end(RunOutcome::Ending::handedOver);
                co_return false;
            }
        }
    }

    if (changes.isEmpty()) {
        if (!m_policy.recordsUpToDate) {
            _end(RunOutcome::Ending::upToDate);
            co_return false;
        }
        _log(QStringLiteral("[AUTOMATION] Todos los archivos idénticos en \"%1\". Sin acciones necesarias.").arg(name));
        _setPhase(Phase::finishing);
        RunFinish::Ran ran{m_job, m_storedFolders, m_policy, m_analysis, m_started, 0, false};
        const RunOutcome::Ending ending = co_await RunFinish::recordRun(m_context, ran, false);
        if (alive)
            _end(ending);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> JobRun::_lock()
{
    _setPhase(Phase::locking);
    const QPointer<JobRun> alive(this);
    const QString tag = m_policy.tag;
    const QString name = m_job.name();
    const qsizetype count = m_analysis.changes.size();
    if (m_policy.tellsEachPhase)
        _log(QStringLiteral("[SYNC] Iniciando fase física de sincronización en disco..."));
    else if (m_request.isFull())
        _log(QStringLiteral("[AUTOMATION] Iniciando transferencia de %1 archivos para Job \"%2\"...").arg(count).arg(name));
    else
        _log(QStringLiteral("[REAL-TIME] Transfiriendo %1 archivos atómicamente...").arg(count));

    // One run per job, across processes: another program may be running it.
    platform::JobLock::Taken taken = platform::JobLock::tryAcquire(m_context.lockFolder, jobId());
    if (!taken.lock) {
        const QString line =
            QStringLiteral("[%1 - ERROR] \"%2\" %3; esta ejecución se omite.").arg(tag, name, lockRefusal(taken));
        _refuse(line);
        co_return false;
    }
    m_lock = std::move(taken.lock);

    // Held by the lock from here, the job's folders can no longer change
    // under the run; they must still be those the plan was made for.
    const std::optional<SyncJob> current = co_await _storedRecord();
    if (!alive || !current)
        co_return false;
    if (JobFolders::of(*current) != m_storedFolders) {
        const QString line = QStringLiteral("[%1 - ERROR] Las carpetas de \"%2\" cambiaron desde el análisis (Origen: %3, "
                                            "Destino: %4): no se sincroniza un plan de las carpetas anteriores.")
                                 .arg(tag, name, current->sourcePath(), current->targetPath());
        if (m_context.owner)
            m_context.foldersChangedElsewhere();
        _refuse(line);
        co_return false;
    }

    // Stored before the first file is touched, so a run that never reaches
    // its end (the process killed) shows at the next start as interrupted.
    std::exception_ptr failure;
    try {
        // Set before the write: a cancel meanwhile stores `idle` after it
        // (the store carries writes out in the order they were issued).
        m_markedSyncing = true;
        co_await RunFinish::storeStatus(m_context, jobId(), name, JobStatus::syncing);
        if (!alive)
            co_return false;
        if (_cancelledAfterWait())
            co_return false;
        if (m_context.beforeEngineStart) {
            co_await m_context.beforeEngineStart();
            if (!alive || _cancelledAfterWait())
                co_return false;
        }
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return false;
    co_await _fail(RunOutcome::Ending::failed,
                   QStringLiteral("[%1 - FATAL] Error de inicialización física: ").arg(tag) + errorText(failure), true);
    co_return false;
}

void JobRun::_execute()
{
    _setPhase(Phase::executing);
    const EnvironmentProfile& profile = m_profile;
    if (m_policy.tellsEachPhase)
        _log(QStringLiteral("[SYNC] [%1] Iniciando sincronización adaptativa...").arg(profile.perfil));
    if (m_diagnosticFile) {
        DiagnosticLog::appendLine(*m_diagnosticFile, QLatin1Char('[') + DiagnosticLog::timestamp()
                                                         + QStringLiteral("] [SYNC] INICIO RUN SYNC. Tareas: %1. Perfil: %2")
                                                               .arg(m_analysis.changes.size())
                                                               .arg(profile.perfil));
    }
    m_stream = SyncEngine::instance().executeSync(m_analysis.changes, profile, CopyRules::of(m_job));
    // The engine has taken the workers it started ahead over.
    m_workersAhead = false;
    // Before the run's first step: the engine starts it paused.
    if (m_pauseRequested)
        SyncEngine::instance().pause(m_stream);
    m_engineConnections = {
        connect(m_stream.data(), &SyncRun::progress, this, &JobRun::_onEngineEvent),
        connect(m_stream.data(), &SyncRun::failed, this, &JobRun::_onEngineFailure),
        connect(m_stream.data(), &SyncRun::waiting, this,
                [this](int runsAhead) {
                    _log(QStringLiteral("[%1] En espera: otra sincronización está en curso (%2 por delante). "
                                        "Comenzará en cuanto termine.")
                             .arg(m_policy.tag)
                             .arg(runsAhead));
                }),
    };
}

void JobRun::_disconnectEngine()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_engineConnections))
        disconnect(connection);
    m_engineConnections.clear();
}

void JobRun::_onEngineEvent(const SyncProgress& event)
{
    if (m_diagnosticFile && !event.logMessage.isEmpty()) {
        DiagnosticLog::appendLine(*m_diagnosticFile, QLatin1Char('[') + DiagnosticLog::timestamp()
                                                         + QStringLiteral("] [SYNC] ") + event.logMessage);
    }
    if (event.isCancelled()) {
        _disconnectEngine();
        Q_EMIT progress(event);
        // Nothing was finished that a report or the snapshot could record
        // as done; the job is no longer syncing.
        _endCancelled();
        return;
    }
    const QPointer<JobRun> alive(this);
    Q_EMIT progress(event);
    if (!alive || !event.isFinished())
        return;
    _disconnectEngine();
    _finish(event);
}

void JobRun::_onEngineFailure(const QString& error)
{
    _disconnectEngine();
    _fail(RunOutcome::Ending::failed, QStringLiteral("[%1 - FATAL] Error crítico en el stream: ").arg(m_policy.tag) + error,
          true);
}

QCoro::Task<> JobRun::_finish(SyncProgress finalEvent)
{
    _setPhase(Phase::finishing);
    const QPointer<JobRun> alive(this);
    // A background run shows no line per file: a conflict its rule settled
    // is still told.
    RunFinish::Ran ran{m_job, m_storedFolders, m_policy, m_analysis, m_started, finalEvent.totalBytesCopied,
                       !m_shownOnDashboard};
    const RunOutcome::Ending ending = co_await RunFinish::recordRun(m_context, ran, true);
    if (!alive)
        co_return;
    m_outcome.failedFiles = 0;
    for (const SyncTaskPtr& task : std::as_const(m_analysis.changes)) {
        if (task->status == SyncStatus::failed || task->status == SyncStatus::skippedLocked)
            ++m_outcome.failedFiles;
    }
    _end(ending);
}

}  // namespace corvane
