#include "state/AutomaticRuns.h"

#include "engine/ConflictOutcome.h"

#include "engine/DeletionGuard.h"
#include "engine/DiagnosticLog.h"
#include "engine/EnvironmentProfile.h"
#include "engine/SyncEngine.h"
#include "engine/SyncLogger.h"
#include "platform/FileSystem.h"
#include "platform/JobLock.h"
#include "platform/OwnThread.h"
#include "platform/RootStatus.h"
#include "state/DriveFolders.h"
#include "state/ErrorText.h"
#include "state/SnapshotWrites.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"

#include <QCoro/QCoroFuture>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace corvane {

// What one background run (automatic run of a job that is not selected, or
// partial run) keeps until its end.
struct AutomaticRuns::BackgroundRun {
    enum class Kind { automatic, partial };
    Kind kind = Kind::automatic;
    SyncJob job;
    SyncPlan plan;        // the whole plan (automatic) or its actionable tasks (partial)
    QList<InSyncFile> inSyncFiles;
    QStringList vanishedPaths;  // snapshot paths the analysis found on neither side
    QDateTime started;
    QSharedPointer<SyncRun> stream;
    QList<QMetaObject::Connection> connections;
    // Held from the start of the execution to the end of the finishing steps:
    // another process (corvane-cli) must not run the same job meanwhile.
    std::optional<platform::JobLock> lock;
};

namespace {

struct Counts {
    int succeeded = 0;
    int failed = 0;
};

Counts countOutcomes(const SyncPlan& plan)
{
    Counts counts;
    for (const SyncTaskPtr& task : plan) {
        if (task->status == SyncStatus::completed && task->action != SyncAction::identical)
            ++counts.succeeded;
        else if (task->status == SyncStatus::failed || task->status == SyncStatus::skippedLocked)
            ++counts.failed;
    }
    return counts;
}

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

}  // namespace

AutomaticRuns::AutomaticRuns(SyncAppNotifier& holder) : QObject(&holder), m_holder(holder)
{
    RunQueue::Seams seams;
    seams.findJob = [this](qint64 jobId) { return m_holder._findJob(jobId); };
    seams.start = [this](SyncJob job, RunRequest request) { return _start(std::move(job), std::move(request)); };
    seams.busyElsewhere = [this](qint64 jobId) { return m_holder._hasManualRunFor(jobId); };
    seams.log = [this](const QString& line) { m_holder._log(line); };
    m_queue = new RunQueue(std::move(seams), this);
    connect(m_queue, &RunQueue::busyJobsChanged, this, [this](const QSet<qint64>& jobIds) {
        if (m_holder.m_state.automaticRunJobIds != jobIds)
            m_holder._update({.automaticRunJobIds = jobIds});
    });
    // A held request waits for the end of the holder's own analysis or sync
    // of its job, which shows as a change of the state.
    connect(&holder, &SyncAppNotifier::stateChanged, m_queue, &RunQueue::recheck);
}

AutomaticRuns::~AutomaticRuns()
{
    for (const std::shared_ptr<BackgroundRun>& run : std::as_const(m_background)) {
        for (const QMetaObject::Connection& connection : std::as_const(run->connections))
            disconnect(connection);
    }
}

QCoro::Task<> AutomaticRuns::triggerAutoSync(SyncJob job, std::optional<QString> usbPath)
{
    RunRequest request;
    request.jobId = job.id();
    request.origin = usbPath ? RunOrigin::drive : RunOrigin::schedule;
    request.drivePath = std::move(usbPath);
    co_await m_queue->submit(std::move(job), std::move(request));
}

QCoro::Task<> AutomaticRuns::triggerPartialSync(SyncJob job, QStringList paths)
{
    RunRequest request;
    request.jobId = job.id();
    request.origin = RunOrigin::realTime;
    request.paths = std::move(paths);
    co_await m_queue->submit(std::move(job), std::move(request));
}

QCoro::Task<> AutomaticRuns::_start(SyncJob job, RunRequest request)
{
    if (request.isFull())
        co_await _runFull(std::move(job), std::move(request));
    else
        co_await _runPartial(std::move(job), std::move(request));
}

QCoro::Task<std::optional<SyncJob>> AutomaticRuns::_currentRecord(SyncJob triggered, QString tag)
{
    const QString name = triggered.name();
    const QPointer<AutomaticRuns> alive(this);
    std::optional<SyncJob> stored;
    try {
        stored = co_await m_holder.m_database.getJob(triggered.id());
    } catch (...) {
        if (!alive)
            co_return std::nullopt;
        m_holder._log(QStringLiteral("[%1] No se pudo leer \"%2\" del almacén: %3; esta ejecución se omite.")
                          .arg(tag, name, errorText(std::current_exception())));
        _endRun(triggered.id());
        co_return std::nullopt;
    }
    if (!alive)
        co_return std::nullopt;
    if (!stored) {
        m_holder._log(QStringLiteral("[%1] \"%2\" ya no existe; esta ejecución se omite.").arg(tag, name));
        _endRun(triggered.id());
        co_return std::nullopt;
    }
    // A trigger carries the record it was registered with; another process
    // may have given the job other folders since. Running the old pair would
    // copy into a folder that is no longer the job's and record it in the new
    // pair's snapshot.
    if (JobFolders::of(*stored) != JobFolders::of(triggered)) {
        m_holder._log(QStringLiteral("[%1] Las carpetas de \"%2\" cambiaron (Origen: %3, Destino: %4); esta "
                                     "ejecución de las carpetas anteriores se omite.")
                          .arg(tag, name, stored->sourcePath(), stored->targetPath()));
        m_holder._refreshFromStore();
        _endRun(triggered.id());
        co_return std::nullopt;
    }
    co_return stored;
}

void AutomaticRuns::_handOverToFullRun(const SyncJob& job, RunOrigin origin)
{
    _endRun(job.id());
    RunRequest full;
    full.jobId = job.id();
    full.origin = origin;
    QCoro::Task<> handedOver = m_queue->submit(job, std::move(full));
}

void AutomaticRuns::_endRun(qint64 jobId)
{
    m_queue->finished(jobId);
    Q_EMIT runEnded(jobId);
}

QCoro::Task<> AutomaticRuns::_runFull(SyncJob job, RunRequest request)
{
    const qint64 jobId = job.id();
    const QString name = job.name();
    const std::optional<QString> usbPath = request.drivePath;
    const QDateTime started = QDateTime::currentDateTime();
    // Nobody awaits a trigger, and the waits below may outlast the holder (a
    // share that does not answer): it may be gone after any wait.
    const QPointer<AutomaticRuns> alive(this);
    {
        std::optional<SyncJob> current = co_await _currentRecord(job, QStringLiteral("AUTOMATION - ERROR"));
        if (!alive || !current)
            co_return;
        job = std::move(*current);
    }

    QString sourcePath = job.sourcePath();
    QString targetPath = job.targetPath();
    if (usbPath) {
        // The drive's volume may have come back at another mount point.
        const DriveFolders::Placement placed = co_await DriveFolders::placeForDriveRun(m_holder.m_database, job, *usbPath);
        if (!alive)
            co_return;
        if (!placed.folders) {
            m_holder._log(QStringLiteral("[AUTOMATION - ERROR] %1: no se sincroniza.").arg(placed.refusal));
            _endRun(jobId);
            co_return;
        }
        for (const auto& [stored, now] : {std::pair(sourcePath, placed.folders->sourcePath),
                                          std::pair(targetPath, placed.folders->targetPath)}) {
            if (stored != now)
                m_holder._log(QStringLiteral("[AUTOMATION] La carpeta %1 de \"%2\" está ahora en %3.").arg(stored, name, now));
        }
        sourcePath = placed.folders->sourcePath;
        targetPath = placed.folders->targetPath;
        // A label is only a name: the run goes ahead only when one of the
        // job's folders really is on the drive that came in.
        const bool onTheDrive = co_await eitherLiesOnDrive(sourcePath, targetPath, *usbPath);
        if (!alive)
            co_return;
        if (!onTheDrive) {
            m_holder._log(QStringLiteral("[AUTOMATION - ERROR] Las carpetas de \"%1\" no están en la unidad %2: "
                                         "no se sincroniza.")
                              .arg(name, *usbPath));
            _endRun(jobId);
            co_return;
        }
        // Not awaited: the run does not wait for the record.
        DriveFolders::recordFoldersFoundOnDrive(&m_holder, m_holder.m_database, job, *placed.folders, *usbPath);
    }
    m_holder._log(QStringLiteral("[AUTOMATION] Iniciando análisis consultivo silencioso..."));

    std::exception_ptr failure;
    try {
        // The workers start while the snapshot is read and the folders analysed.
        SyncEngine::instance().startWorkersAhead(EnvironmentProfile::detect(targetPath), CopyRules::of(job));
        SnapshotTable snapshot = co_await m_holder.m_database.getSnapshotTableForJob(jobId);
        if (!alive)
            co_return;
        co_await refuseMissingTargetRoot(!snapshot.isEmpty(), targetPath);
        if (!alive)
            co_return;
        const EnvironmentProfile profile = EnvironmentProfile::detect(targetPath);
        const QString diagnosticFile = DiagnosticLog::path(sourcePath);
        SyncEngine::Logger autoLogger = [diagnosticFile](const QString& text) {
            if (diagnosticMode()) {
                DiagnosticLog::appendLine(diagnosticFile, QLatin1Char('[') + DiagnosticLog::timestamp()
                                                              + QStringLiteral("] [AUTO] ") + text);
            }
        };
        ChangeAnalysis analysis =
            co_await SyncEngine::analyzeDirectories(std::move(snapshot), job.ignoreOneHourDiff(), autoLogger,
                                                    job.propagateDeletions(), job.propagateModifications(),
                                                    sourcePath, targetPath, job.conflictRule(), job.direction(), CopyRules::of(job));
        if (!alive)
            co_return;
        const int actionable = int(analysis.changes.size());

        if (actionable == 0) {
            SyncEngine::instance().dropWorkersAhead();
            m_holder._log(
                QStringLiteral("[AUTOMATION] Todos los archivos idénticos en \"%1\". Sin acciones necesarias.")
                    .arg(name));
            const SyncResult result{name, started, QDateTime::currentDateTime(), 0, 0, 0, {}};
            const QString reportError = co_await SyncLogger::writeSyncResult(result);
            if (!alive)
                co_return;
            if (!reportError.isEmpty())
                m_holder._log(QStringLiteral("[AUTOMATION - ERROR] ") + SyncLogger::failureLine(reportError));
            // Named: GCC 12 destroys a temporary built inside a co_await expression twice.
            const std::optional<QDateTime> syncedAt = QDateTime::currentDateTime();
            co_await _storeStatus(jobId, JobStatus::synced, syncedAt);
            if (!alive)
                co_return;
            co_await m_holder._loadJobs();
            if (!alive)
                co_return;
            _endRun(jobId);
            co_return;
        }

        const std::optional<SyncJob>& active = m_holder.m_state.activeJob;
        if (active && active->id() == jobId) {
            // The dashboard shows this run as it shows a manual one, conflicts included.
            m_holder._showAnalysis(analysis, JobFolders::of(job));
            const SyncPlan plan = analysis.plan;
            co_await m_holder.runSync(jobId, plan);
            if (!alive)
                co_return;
            _endRun(jobId);
            co_return;
        }

        m_holder._log(QStringLiteral("[AUTOMATION] Iniciando transferencia de %1 archivos para Job \"%2\"...")
                          .arg(actionable)
                          .arg(name));
        std::optional<platform::JobLock> lock = _takeRunLock(job, QStringLiteral("AUTOMATION - ERROR"));
        // Held by the lock from here, the folders can no longer change under
        // the run; they must still be those the plan was made for.
        if (!lock) {
            _endRun(jobId);
            co_return;
        }
        const std::optional<SyncJob> stillCurrent = co_await _currentRecord(job, QStringLiteral("AUTOMATION - ERROR"));
        if (!alive || !stillCurrent)
            co_return;
        if (!co_await _markSyncing(jobId))
            co_return;
        auto run = std::make_shared<BackgroundRun>();
        run->lock = std::move(lock);
        run->kind = BackgroundRun::Kind::automatic;
        run->job = job;
        run->plan = analysis.plan;
        run->inSyncFiles = std::move(analysis.inSyncFiles);
        run->vanishedPaths = std::move(analysis.vanishedPaths);
        run->started = started;
        run->stream = SyncEngine::instance().executeSync(analysis.changes, profile, CopyRules::of(job));
        _startBackground(run);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    SyncEngine::instance().dropWorkersAhead();
    if (!alive)
        co_return;
    m_holder._log(QStringLiteral("[AUTOMATION - FATAL] Error al ejecutar disparador: ") + errorText(failure));
    // Nobody watches an automatic run: a failure must show on the job's tab.
    co_await _endWithStatus(jobId, JobStatus::error);
}

QCoro::Task<> AutomaticRuns::_runPartial(SyncJob job, RunRequest request)
{
    const qint64 jobId = job.id();
    const QStringList paths = request.paths;
    const QDateTime started = QDateTime::currentDateTime();
    const QPointer<AutomaticRuns> alive(this);
    {
        std::optional<SyncJob> current = co_await _currentRecord(job, QStringLiteral("REAL-TIME - ERROR"));
        if (!alive || !current)
            co_return;
        job = std::move(*current);
    }

    std::exception_ptr failure;
    bool markedSyncing = false;
    try {
        SnapshotTable snapshot = co_await m_holder.m_database.getSnapshotTableForJob(jobId);
        if (!alive)
            co_return;
        const qsizetype recordedFiles = snapshot.size();
        co_await refuseMissingTargetRoot(!snapshot.isEmpty(), job.targetPath());
        if (!alive)
            co_return;
        ChangeAnalysis analysis =
            co_await SyncEngine::analyzeSpecificPaths(std::move(snapshot), job.ignoreOneHourDiff(), paths,
                                                      job.propagateDeletions(), job.propagateModifications(),
                                                      job.sourcePath(), job.targetPath(), job.conflictRule(),
                                                      job.direction(), CopyRules::of(job));
        if (!alive)
            co_return;
        // A path that is a file on one side and a folder on the other takes
        // both trees to settle: the full run does it.
        if (!analysis.kindClashes.isEmpty()) {
            m_holder._log(QStringLiteral("[REAL-TIME] En \"%1\", %2 está donde un lado tiene un archivo y el otro una "
                                         "carpeta. Iniciando sincronización completa, que lo resolverá...")
                              .arg(job.name(), analysis.kindClashes.first()));
            _handOverToFullRun(job, request.origin);
            co_return;
        }
        const SyncPlan actionable = analysis.changes;
        if (actionable.isEmpty()) {
            _endRun(jobId);
            co_return;
        }
        // The paths handed over cannot tell a few files removed on purpose
        // from a source that emptied (an unmounted drive, `rm -rf A/*`): the
        // deletions wait for a full run, whose analysis has the full guard.
        // The guard speaks of files: a folder that holds none costs nothing.
        // A two-way job's deletions in either folder are judged by the other.
        if (DeletionGuard::deletesFiles(actionable)) {
            const std::optional<QString> refusal = co_await DeletionGuard::partialRunRefusalInBackground(
                actionable, recordedFiles, job.sourcePath(), job.targetPath());
            if (!alive)
                co_return;
            if (refusal) {
                m_holder._log(QStringLiteral("[REAL-TIME - ERROR] La sincronización parcial de \"%1\" se detiene sin "
                                             "eliminar nada: %2. Iniciando sincronización completa, que lo comprobará...")
                                  .arg(job.name(), *refusal));
                _handOverToFullRun(job, request.origin);
                co_return;
            }
        }
        const std::optional<SyncJob>& active = m_holder.m_state.activeJob;
        if (active && active->id() == jobId)
            m_holder._update({.discoveredTasks = analysis.plan});
        m_holder._log(QStringLiteral("[REAL-TIME] Transfiriendo %1 archivos atómicamente...").arg(actionable.size()));

        std::optional<platform::JobLock> lock = _takeRunLock(job, QStringLiteral("REAL-TIME - ERROR"));
        // Held by the lock from here, the folders can no longer change under
        // the run; they must still be those the plan was made for.
        if (!lock) {
            _endRun(jobId);
            co_return;
        }
        const std::optional<SyncJob> stillCurrent = co_await _currentRecord(job, QStringLiteral("REAL-TIME - ERROR"));
        if (!alive || !stillCurrent)
            co_return;
        markedSyncing = true;
        if (!co_await _markSyncing(jobId))
            co_return;
        auto run = std::make_shared<BackgroundRun>();
        run->lock = std::move(lock);
        run->kind = BackgroundRun::Kind::partial;
        run->job = job;
        run->plan = actionable;
        run->inSyncFiles = std::move(analysis.inSyncFiles);
        run->vanishedPaths = std::move(analysis.vanishedPaths);
        run->started = started;
        const EnvironmentProfile profile = EnvironmentProfile::detect(job.targetPath());
        run->stream = SyncEngine::instance().executeSync(actionable, profile, CopyRules::of(job));
        _startBackground(run);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_holder._log(QStringLiteral("[REAL-TIME - FATAL] Error en Watcher: ") + errorText(failure));
    if (markedSyncing)
        co_await _endWithStatus(jobId, JobStatus::error);
    else
        _endRun(jobId);
}

QCoro::Task<bool> AutomaticRuns::_markSyncing(qint64 jobId)
{
    // Stored before the first file is touched, so a run that never reaches
    // its end (the process killed) shows at the next start as interrupted.
    const QPointer<AutomaticRuns> alive(this);
    const std::optional<QDateTime> unchanged;
    co_await _storeStatus(jobId, JobStatus::syncing, unchanged);
    if (!alive)
        co_return false;
    co_await m_holder._loadJobs();
    co_return bool(alive);
}

// The job's run lock, or a console line saying which process holds it. The
// run is then dropped: that process writes the job's status itself.
std::optional<platform::JobLock> AutomaticRuns::_takeRunLock(const SyncJob& job, const QString& tag)
{
    platform::JobLock::Taken taken = platform::JobLock::tryAcquire(m_holder._lockFolder(), job.id());
    if (taken.lock)
        return std::move(taken.lock);
    const QString reason = !taken.error.isEmpty() ? taken.error
        : taken.holderPid > 0 ? QStringLiteral("ya se está sincronizando en el proceso %1").arg(taken.holderPid)
                              : QStringLiteral("ya se está sincronizando en otro proceso");
    m_holder._log(QStringLiteral("[%1] \"%2\" %3; esta ejecución se omite.").arg(tag, job.name(), reason));
    return std::nullopt;
}

void AutomaticRuns::_startBackground(std::shared_ptr<BackgroundRun> run)
{
    const qint64 jobId = run->job.id();
    m_background.insert(jobId, run);
    run->connections = {
        connect(run->stream.data(), &SyncRun::progress, this,
                [this, jobId](const SyncProgress& event) { _onBackgroundEvent(jobId, event); }),
        connect(run->stream.data(), &SyncRun::failed, this,
                [this, jobId](const QString& error) { _onBackgroundError(jobId, error); }),
    };
}

void AutomaticRuns::_onBackgroundEvent(qint64 jobId, const SyncProgress& event)
{
    if (!event.isFinished() && !event.isCancelled())
        return;
    const std::shared_ptr<BackgroundRun> run = m_background.take(jobId);
    if (!run)
        return;
    for (const QMetaObject::Connection& connection : std::as_const(run->connections))
        disconnect(connection);
    if (event.isCancelled()) {
        // Only the engine-wide cancel reaches a background run; nothing was
        // finished that a report or the snapshot could record as done. The
        // job is no longer syncing.
        _endWithStatus(jobId, JobStatus::idle);
        return;
    }
    if (run->kind == BackgroundRun::Kind::automatic)
        _finishAutomatic(run, event);
    else
        _finishPartial(run, event);
}

void AutomaticRuns::_onBackgroundError(qint64 jobId, const QString& error)
{
    const std::shared_ptr<BackgroundRun> run = m_background.take(jobId);
    if (!run)
        return;
    for (const QMetaObject::Connection& connection : std::as_const(run->connections))
        disconnect(connection);
    if (run->kind == BackgroundRun::Kind::automatic) {
        _failAutomatic(run, error);
        return;
    }
    m_holder._log(QStringLiteral("[REAL-TIME - ERROR] Falló sincronización parcial: ") + error);
    _endWithStatus(jobId, JobStatus::error);
}

void AutomaticRuns::_tellSettledConflicts(const SyncPlan& plan, const QString& tag)
{
    // A background run shows no line per file; a conflict its rule settled is
    // still told, with where the other version was kept.
    for (const SyncTaskPtr& task : plan) {
        if (task->keepTargetVersion && task->status == SyncStatus::completed)
            m_holder._log(QStringLiteral("[%1 - OK] Conflicto resuelto: ").arg(tag) + ConflictOutcome::describe(*task));
    }
}

QCoro::Task<> AutomaticRuns::_finishAutomatic(std::shared_ptr<BackgroundRun> run, SyncProgress finalEvent)
{
    const qint64 jobId = run->job.id();
    const QString name = run->job.name();
    const Counts counts = countOutcomes(run->plan);
    // Taken before the first wait: nobody awaits this end, and the holder
    // may be gone when the report has been written.
    const QPointer<AutomaticRuns> alive(this);
    std::exception_ptr failure;
    try {
        const QDateTime end = QDateTime::currentDateTime();
        SyncResult result{name, run->started, end, counts.succeeded, counts.failed, finalEvent.totalBytesCopied, {}};
        result.conflicts = ConflictOutcome::describeAll(run->plan);
        result.warnings = SyncResult::warningsOf(run->plan);
        const QString reportError = co_await SyncLogger::writeSyncResult(result);
        if (!alive)
            co_return;
        if (!reportError.isEmpty())
            m_holder._log(QStringLiteral("[AUTOMATION - ERROR] ") + SyncLogger::failureLine(reportError));
        _tellSettledConflicts(run->plan, QStringLiteral("AUTOMATION"));
        const SnapshotWriteOutcome recorded = co_await writeFullRunSnapshot(
            m_holder.m_database, jobId, JobFolders::of(run->job), run->plan, run->inSyncFiles, run->vanishedPaths, end);
        if (!alive)
            co_return;
        if (recorded != SnapshotWriteOutcome::written) {
            m_holder._log(QStringLiteral("[AUTOMATION - ERROR] ") + snapshotRefusedLine(name, recorded));
            co_await _endWithStatus(jobId, JobStatus::error);
            co_return;
        }
        // A run with files it could not handle is not a success.
        const std::optional<QDateTime> syncedAt = end;
        co_await _storeStatus(jobId, counts.failed == 0 ? JobStatus::synced : JobStatus::error, syncedAt);
        if (!alive)
            co_return;
        co_await m_holder._loadJobs();
        if (!alive)
            co_return;
        if (counts.failed == 0) {
            m_holder._log(
                QStringLiteral("[AUTOMATION - SUCCESS] Sincronización automática de \"%1\" finalizada con éxito.")
                    .arg(name));
        } else {
            m_holder._log(QStringLiteral("[AUTOMATION - ERROR] Sincronización automática de \"%1\" finalizada con "
                                         "%2 archivos fallidos u omitidos.")
                              .arg(name)
                              .arg(counts.failed));
        }
        _endRun(jobId);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    co_await _failAutomatic(run, errorText(failure));
}

QCoro::Task<> AutomaticRuns::_failAutomatic(std::shared_ptr<BackgroundRun> run, QString error)
{
    const qint64 jobId = run->job.id();
    m_holder._log(QStringLiteral("[AUTOMATION - ERROR] Falló automatización en \"%1\": %2").arg(run->job.name(), error));
    co_await _endWithStatus(jobId, JobStatus::error);
}

QCoro::Task<> AutomaticRuns::_finishPartial(std::shared_ptr<BackgroundRun> run, SyncProgress finalEvent)
{
    const qint64 jobId = run->job.id();
    const Counts counts = countOutcomes(run->plan);
    // Taken before the first wait, as in _finishAutomatic.
    const QPointer<AutomaticRuns> alive(this);
    std::exception_ptr failure;
    try {
        const QDateTime end = QDateTime::currentDateTime();
        SyncResult result{run->job.name() + QStringLiteral(" (Parcial/Real-Time)"), run->started, end,
                          counts.succeeded, counts.failed, finalEvent.totalBytesCopied, {}};
        result.conflicts = ConflictOutcome::describeAll(run->plan);
        result.warnings = SyncResult::warningsOf(run->plan);
        const QString reportError = co_await SyncLogger::writeSyncResult(result);
        if (!alive)
            co_return;
        if (!reportError.isEmpty())
            m_holder._log(QStringLiteral("[REAL-TIME - ERROR] ") + SyncLogger::failureLine(reportError));
        _tellSettledConflicts(run->plan, QStringLiteral("REAL-TIME"));
        const SnapshotWriteOutcome recorded = co_await writePartialRunSnapshot(
            m_holder.m_database, jobId, JobFolders::of(run->job), run->plan, run->inSyncFiles, run->vanishedPaths, end);
        if (!alive)
            co_return;
        if (recorded != SnapshotWriteOutcome::written) {
            m_holder._log(QStringLiteral("[REAL-TIME - ERROR] ") + snapshotRefusedLine(run->job.name(), recorded));
            co_await _endWithStatus(jobId, JobStatus::error);
            co_return;
        }
        const std::optional<QDateTime> syncedAt = end;
        co_await _storeStatus(jobId, counts.failed == 0 ? JobStatus::synced : JobStatus::error, syncedAt);
        if (!alive)
            co_return;
        co_await m_holder._loadJobs();
        if (!alive)
            co_return;
        if (counts.failed == 0) {
            m_holder._log(QStringLiteral("[REAL-TIME - SUCCESS] Sincronización instantánea finalizada."));
        } else {
            m_holder._log(QStringLiteral("[REAL-TIME - ERROR] Sincronización instantánea finalizada con %1 archivos "
                                         "fallidos u omitidos.")
                              .arg(counts.failed));
        }
        _endRun(jobId);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    m_holder._log(QStringLiteral("[REAL-TIME - ERROR] Falló sincronización parcial: ") + errorText(failure));
    co_await _endWithStatus(jobId, JobStatus::error);
}

QCoro::Task<> AutomaticRuns::_endWithStatus(qint64 jobId, JobStatus status)
{
    // Nobody awaits the end of a background run: the holder may be gone by now.
    const QPointer<AutomaticRuns> alive(this);
    std::exception_ptr failure;
    try {
        const std::optional<QDateTime> unchanged;
        co_await _storeStatus(jobId, status, unchanged);
        if (!alive)
            co_return;
        co_await m_holder._loadJobs();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure)
        m_holder._log(QStringLiteral("[AUTOMATION - FATAL] ") + errorText(failure));
    _endRun(jobId);
}

QCoro::Task<> AutomaticRuns::_storeStatus(qint64 jobId, JobStatus status, std::optional<QDateTime> lastSyncTime)
{
    // Only the status and the time of the last sync are the run's to write:
    // a setting changed during the run is kept.
    const QPointer<AutomaticRuns> alive(this);
    const bool written = co_await m_holder.m_database.updateJobStatus(jobId, status, lastSyncTime);
    if (!written && alive)
        m_holder._log(QStringLiteral("[AUTOMATION] El trabajo %1 ya no existe: no se guarda su estado.").arg(jobId));
}

}  // namespace corvane
