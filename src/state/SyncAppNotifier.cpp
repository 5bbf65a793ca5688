#include "state/SyncAppNotifier.h"

#include "engine/EscapedText.h"
#include "engine/JobRoots.h"
#include "engine/SyncEngine.h"
#include "state/DriveFolders.h"
#include "state/JobRun.h"
#include "state/TriggerWiring.h"
#include "state/ErrorText.h"
#include "state/RunScheduler.h"
#include "state/SampleJobs.h"
#include "state/StoreFailureText.h"
#include "platform/JobLock.h"
#include "platform/OwnThread.h"
#include "platform/SystemPaths.h"
#include "store/AppDatabase.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFutureWatcher>
#include <QDebug>

namespace corvane {

namespace {

QString orNull(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("null"));
}

QStringList connectionLines(const SyncJob& job)
{
    const QString usb = job.triggerOnUsb() ? QStringLiteral("Win32 USB [%1]").arg(orNull(job.usbVolumeId()))
                                           : QStringLiteral("Ninguna");
    const QString schedule = job.isScheduleActive()
        ? QStringLiteral("Cron activo [%1]").arg(orNull(job.cronExpression()))
        : QStringLiteral("Inactivo");
    const QString realTime = job.isRealTimeActive() ? QStringLiteral("Activo") : QStringLiteral("Inactivo");
    return {
        QStringLiteral("[CONNECT] Conectado a trabajo: ") + escapedText(job.name()),
        QStringLiteral("[CONNECT] Origen: ") + escapedText(job.sourcePath()),
        QStringLiteral("[CONNECT] Destino: ") + escapedText(job.targetPath()),
        escapedText(QStringLiteral("[CONNECT] Automatizaciones: %1 | Scheduler: %2 | Real-Time: %3")
                        .arg(usb, schedule, realTime)),
    };
}

// A job no run uses: its run lock, held while the job is removed or given
// other folders so that no run (here or in another process) starts meanwhile;
// or why it is not free.
struct IdleJob {
    std::optional<platform::JobLock> lock;
    QString busyReason;
};

IdleJob reserveIdleJob(bool runsHere, const QString& lockFolder, qint64 jobId)
{
    if (runsHere)
        return {std::nullopt, QStringLiteral("se está sincronizando en este momento")};
    platform::JobLock::Taken taken = platform::JobLock::tryAcquire(lockFolder, jobId);
    if (taken.lock)
        return {std::move(taken.lock), QString()};
    if (!taken.error.isEmpty())
        return {std::nullopt, QStringLiteral("no se pudo comprobar si se está sincronizando (%1)").arg(taken.error)};
    return {std::nullopt, taken.holderPid > 0
                              ? QStringLiteral("se está sincronizando en el proceso %1").arg(taken.holderPid)
                              : QStringLiteral("se está sincronizando en otro proceso")};
}

// What a change made by another process means for the triggers: anything
// but a run's own status and time may change what the scheduler holds.
bool sameSettings(const SyncJob& a, const SyncJob& b)
{
    return a.copyWith({.status = b.status(), .lastSyncTime = b.lastSyncTime()}) == b;
}

// Some automation of the job is on: the person counts on it being kept in
// sync without pressing the run button.
bool keepsItselfInSync(const SyncJob& job)
{
    return job.isRealTimeActive() || job.isScheduleActive() || job.triggerOnUsb() || job.autoSyncOnNetwork()
        || job.autoSyncOnFileChanges() || job.autoSyncOnIdle() || job.autoSyncOnAppStart()
        || job.autoSyncIntervalMinutes().value_or(0) > 0;
}

// A free coroutine with its parameter by value: a coroutine lambda kept in a
// std::function would be resumed into a closure copy that may be gone.
QCoro::Task<> reloadJobsOf(QPointer<SyncAppNotifier> holder)
{
    if (holder)
        co_await holder->reloadJobs();
}

}  // namespace

UnknownJobError::UnknownJobError(qint64 id)
    : std::runtime_error("UnknownJobError: no job with id " + std::to_string(id)), m_id(id)
{
}

JobBusyError::JobBusyError(const QString& message) : std::runtime_error(message.toStdString())
{
}

JobFoldersError::JobFoldersError(const QString& message) : std::runtime_error(message.toStdString())
{
}

SyncAppNotifier::SyncAppNotifier(AppDatabase& database, Options options, QObject* parent)
    : QObject(parent), m_database(database), m_options(options)
{
    qRegisterMetaType<SyncAppState>();
    qRegisterMetaType<RunOutcome>();
    RunContext context;
    context.owner = this;
    context.database = &m_database;
    context.lockFolder = _lockFolder();
    context.clock = m_options.clock;
    const QPointer<SyncAppNotifier> self(this);
    context.log = [self](const QString& line) {
        if (self)
            self->_log(line);
    };
    context.reloadJobs = [self] { return reloadJobsOf(self); };
    context.foldersChangedElsewhere = [self] {
        if (self)
            self->_refreshFromStore();
    };
    context.beforeEngineStart = m_options.beforeEngineStart;
    RunScheduler::Seams seams;
    seams.findJob = [this](qint64 jobId) { return _findJob(jobId); };
    seams.log = [this](const QString& line) { _log(line); };
    m_scheduler = new RunScheduler(std::move(context), std::move(seams), this);
    connect(m_scheduler, &RunScheduler::runStarted, this, &SyncAppNotifier::_onRunStarted);
    connect(m_scheduler, &RunScheduler::runEnded, this, &SyncAppNotifier::runEnded);
    connect(m_scheduler, &RunScheduler::busyJobsChanged, this, [this](const QSet<qint64>& jobIds) {
        if (m_state.runningJobIds != jobIds)
            _update({.runningJobIds = jobIds});
    });
    m_progressThrottle = new QTimer(this);
    m_progressThrottle->setSingleShot(true);
    m_progressThrottle->setInterval(progressThrottleMs);
    connect(m_progressThrottle, &QTimer::timeout, this, &SyncAppNotifier::_applyPendingProgress);
    if (m_options.startTriggers) {
        RealTimeWatcher::Timing watcherTiming;
        watcherTiming.quietMs = m_options.watcherQuietMs;
        m_triggers = new TriggerWiring(*this, {.scheduler = m_options.scheduler,
                                                 .usbDetector = m_options.usbDetector,
                                                 .watcherTiming = watcherTiming,
                                                 .watchRetryMs = m_options.watchRetryMs});
        m_sources = new RunSources(*this, m_options.runSources, RunSources::queuedRuns(*this));
    }
    // Queued before the first read: a store that this start creates gets
    // the samples in the same transaction as its tables.
    m_database.setJobsForNewStore(m_options.sampleJobs.value_or(sampleJobsForThisPlatform()));
    // Construction returns at once: the screen first shows the empty state,
    // and the jobs arrive when the store has answered.
    _initialize();
}

SyncAppNotifier::~SyncAppNotifier() = default;

QCoro::Task<> SyncAppNotifier::initialized()
{
    if (m_initializing)
        co_await qCoro(this, &SyncAppNotifier::startupFinished);
    if (m_initError)
        std::rethrow_exception(m_initError);
}

void SyncAppNotifier::_setState(SyncAppState next)
{
    m_state = std::move(next);
    // Listeners get their own copy: one that changes the state from inside
    // its call (a pause at the first event) must not pull the lists out from
    // under the listeners after it.
    const SyncAppState current = m_state;
    Q_EMIT stateChanged(current);
}

void SyncAppNotifier::_log(const QString& message)
{
    _update({.consoleLogs = m_state.consoleLogs.withNewLine(consoleLine(QDateTime::currentDateTime(), message))});
}

SyncJob SyncAppNotifier::_jobById(qint64 id) const
{
    if (std::optional<SyncJob> job = _findJob(id))
        return *job;
    throw UnknownJobError(id);
}

std::optional<SyncJob> SyncAppNotifier::_findJob(qint64 id) const
{
    for (const SyncJob& job : m_state.jobs) {
        if (job.id() == id)
            return job;
    }
    return std::nullopt;
}

QString SyncAppNotifier::_lockFolder() const
{
    return m_options.lockFolder.isEmpty() ? platform::applicationSupportDir() : m_options.lockFolder;
}

// Every coroutine of the holder may outlive it (nobody awaits the start-up
// or the end of a run): after each wait it checks `alive` before touching a
// member.
QCoro::Task<> SyncAppNotifier::_initialize()
{
    const QPointer<SyncAppNotifier> alive(this);
    QList<SyncJob> interrupted;
    try {
        try {
            co_await _loadJobs();
        } catch (...) {
            if (!alive)
                co_return;
            // An unread store is not an empty one: the screen must not offer
            // to start afresh over a file that holds the person's jobs.
            m_storeUnreadable = std::current_exception();
            const QString text = storeFailureText(m_storeUnreadable);
            _update({.storeError = text});
            _log(QStringLiteral("[STORE - ERROR] No se pudieron leer los trabajos: %1. El archivo no se ha "
                                "modificado.")
                     .arg(text));
            throw;
        }
        if (!alive)
            co_return;
        interrupted = co_await _markInterruptedRuns();
        if (!alive)
            co_return;
        // Read before the watches start: a watch's own first run must not
        // stand in for the catch-up, whose line says why the job runs.
        const QList<qint64> toCatchUp = co_await _interruptedRunsToCatchUp();
        if (!alive)
            co_return;
        if (!m_state.jobs.isEmpty())
            selectJob(m_state.jobs.first().id());
        for (const SyncJob& job : std::as_const(interrupted)) {
            _log(QStringLiteral("[SYNC - ERROR] La última sincronización de %1 se interrumpió antes de terminar; "
                                "el trabajo queda en estado error.")
                     .arg(job.name()));
        }
        // Every job with real-time sync is watched, whichever is selected.
        if (m_triggers)
            m_triggers->startWatching();
        _setupUsbDetector();
        _setupCronScheduler();
        _catchUpInterruptedRuns(toCatchUp);
        // After the interrupted-run check: the start-up runs, one job after
        // another.
        if (m_triggers)
            m_triggers->runAtStart();
        // Another process (corvane-cli) may change the jobs while the
        // program runs; the runs and the triggers must follow.
        if (m_triggers) {
            m_dataVersion = co_await m_database.dataVersion();
            if (!alive)
                co_return;
            m_jobsAtLastRefresh = m_state.jobs;
        }
        if (m_triggers && m_options.outsideChangeCheckMs > 0 && !m_disposed) {
            m_outsideChangeTimer = new QTimer(this);
            m_outsideChangeTimer->setInterval(m_options.outsideChangeCheckMs);
            connect(m_outsideChangeTimer, &QTimer::timeout, this, [this] { checkForOutsideChanges(); });
            m_outsideChangeTimer->start();
        }
    } catch (...) {
        if (!alive)
            co_return;
        // Start-up ends at the failing step; what was loaded stays.
        m_initError = std::current_exception();
        qWarning().noquote() << "Corvane: start-up failed:" << errorText(m_initError);
    }
    m_initializing = false;
    Q_EMIT startupFinished();
}

// A job stored as syncing whose lock nobody holds was left so by a process
// that ended in the middle of a run. A run of another process keeps its job
// locked and is left alone; the lock is held while the status is written, so
// no run can start in between.
QCoro::Task<QList<SyncJob>> SyncAppNotifier::_markInterruptedRuns()
{
    const QPointer<SyncAppNotifier> alive(this);
    const QList<SyncJob> jobs = m_state.jobs;
    const QString folder = _lockFolder();
    QList<SyncJob> interrupted;
    for (const SyncJob& job : jobs) {
        if (job.status() != JobStatus::syncing)
            continue;
        platform::JobLock::Taken taken = platform::JobLock::tryAcquire(folder, job.id());
        if (!taken.lock)
            continue;
        // Recorded as interrupted until a full run has caught the job up:
        // when another program (corvane-cli) notices first, the desktop
        // program still knows at its next start.
        co_await m_database.markRunInterrupted(job.id());
        if (!alive)
            co_return interrupted;
        interrupted.append(job);
    }
    if (!interrupted.isEmpty())
        co_await _loadJobs();
    co_return interrupted;
}

// An interrupted run left files uncopied (and maybe a temporary file in the
// target) that no trigger will bring up again: the watcher reports only later
// changes, and the next cron or drive event may be far off. A job that keeps
// itself in sync gets a full run now, whichever program noticed the
// interruption; one without automation waits for the person, whose tab shows
// the error. The record goes when a full run of the job has recorded its
// snapshot (RunFinish).
QCoro::Task<QList<qint64>> SyncAppNotifier::_interruptedRunsToCatchUp()
{
    if (!m_triggers)
        co_return QList<qint64>();
    const QPointer<SyncAppNotifier> alive(this);
    try {
        co_return co_await m_database.interruptedRuns();
    } catch (...) {
        if (alive)
            _log(QStringLiteral("[STORE - ERROR] No se pudieron leer las sincronizaciones interrumpidas: ")
                 + errorText(std::current_exception()));
    }
    co_return QList<qint64>();
}

void SyncAppNotifier::_catchUpInterruptedRuns(const QList<qint64>& interrupted)
{
    for (const qint64 jobId : std::as_const(interrupted)) {
        const std::optional<SyncJob> job = _findJob(jobId);
        if (!job || !keepsItselfInSync(*job) || hasRunFor(jobId))
            continue;
        _log(QStringLiteral("[AUTOMATION] Reanudando \"%1\" con una sincronización completa tras la interrupción...")
                 .arg(job->name()));
        m_scheduler->request(RunRequest{jobId, RunOrigin::catchUp, {}, std::nullopt});
    }
}

QCoro::Task<> SyncAppNotifier::_loadJobs()
{
    const QPointer<SyncAppNotifier> alive(this);
    QList<SyncJob> jobs = co_await m_database.getAllJobs();
    if (alive)
        _update({.jobs = std::move(jobs)});
}

void SyncAppNotifier::_storeOperationFailed(const QString& what, std::exception_ptr failure)
{
    _log(QStringLiteral("[STORE - ERROR] %1: %2").arg(what, storeFailureText(failure)));
    std::rethrow_exception(failure);
}

void SyncAppNotifier::_refuseIfStoreUnreadable(const QString& what)
{
    if (m_storeUnreadable)
        _storeOperationFailed(what, m_storeUnreadable);
}

void SyncAppNotifier::selectJob(qint64 id)
{
    const SyncJob job = _jobById(id);
    _update({
        .activeJob = job,
        .globalProgress = 0.0,
        .currentSpeed = 0.0,
        .activeFile = QString(),
        .consoleLogs = ConsoleLog::fromNewestFirst(connectionLines(job)),
        .discoveredTasks = SyncPlan(),
        .incidents = QList<SyncTaskPtr>(),
    });
}

void SyncAppNotifier::_setupUsbDetector()
{
    if (m_triggers)
        m_triggers->setupUsbDetector();
}

void SyncAppNotifier::_setupCronScheduler()
{
    if (m_triggers)
        m_triggers->setupCronScheduler();
}

QCoro::Task<> SyncAppNotifier::createJob(SyncJobsCompanion companion)
{
    const QPointer<SyncAppNotifier> alive(this);
    const QString what = QStringLiteral("No se pudo crear el trabajo %1").arg(companion.name.value());
    _refuseIfStoreUnreadable(what);
    if (companion.sourcePath.isPresent() && companion.targetPath.isPresent()) {
        co_await _refuseUnusableFolders(companion.sourcePath.value(), companion.targetPath.value(), what);
        if (!alive)
            co_return;
    }
    QStringList folders;
    for (const OptionalField<QString>& folder : {companion.sourcePath, companion.targetPath}) {
        if (folder.isPresent())
            folders.append(folder.value());
    }
    qint64 id = 0;
    try {
        id = co_await m_database.insertJob(std::move(companion));
    } catch (...) {
        if (alive)
            _storeOperationFailed(what, std::current_exception());
        throw;
    }
    if (!alive)
        co_return;
    co_await _recordFolderVolumes(id, folders);
    if (!alive)
        co_return;
    co_await _loadJobs();
    if (!alive)
        co_return;
    _setupCronScheduler();
}

QCoro::Task<> SyncAppNotifier::updateJob(SyncJob job)
{
    const QPointer<SyncAppNotifier> alive(this);
    const QString what = QStringLiteral("No se pudo guardar el trabajo %1").arg(job.name());
    _refuseIfStoreUnreadable(what);
    const std::optional<SyncJob> stored = _findJob(job.id());
    if (!stored || JobFolders::of(*stored) != JobFolders::of(job)) {
        co_await _refuseUnusableFolders(job.sourcePath(), job.targetPath(), what);
        if (!alive)
            co_return;
    }
    IdleJob idle;
    const std::optional<SyncJob> before = _findJob(job.id());
    if (before && JobFolders::of(*before) != JobFolders::of(job)) {
        idle = reserveIdleJob(hasRunFor(job.id()), _lockFolder(), job.id());
        if (!idle.lock) {
            const QString message =
                QStringLiteral("No se pueden cambiar las carpetas de \"%1\": %2. Espere a que termine.")
                    .arg(before->name(), idle.busyReason);
            _log(QStringLiteral("[JOB - ERROR] ") + message);
            throw JobBusyError(message);
        }
    }
    try {
        co_await m_database.updateJob(job);
    } catch (...) {
        if (alive)
            _storeOperationFailed(what, std::current_exception());
        throw;
    }
    idle.lock.reset();
    if (!alive)
        co_return;
    QStringList newFolders;
    for (const QString& folder : {job.sourcePath(), job.targetPath()}) {
        if (!before || (folder != before->sourcePath() && folder != before->targetPath()))
            newFolders.append(folder);
    }
    if (!newFolders.isEmpty()) {
        co_await _recordFolderVolumes(job.id(), newFolders);
        if (!alive)
            co_return;
    }
    co_await _loadJobs();
    if (!alive)
        co_return;
    if (m_triggers)
        co_await m_triggers->updateJobSchedule(job);
    if (alive && m_state.activeJob && m_state.activeJob->id() == job.id())
        selectJob(job.id());
}

QCoro::Task<> SyncAppNotifier::_recordFolderVolumes(qint64 jobId, QStringList folders)
{
    const QPointer<SyncAppNotifier> alive(this);
    QList<FolderVolume> volumes = co_await DriveFolders::identifyFolders(folders);
    if (!alive)
        co_return;
    try {
        co_await m_database.recordFolderVolumes(jobId, std::move(volumes));
    } catch (...) {
        // The job is stored; without the record a drive-started run takes
        // the folder as written.
        if (alive) {
            _log(QStringLiteral("[STORE - ERROR] No se pudo guardar el volumen de las carpetas del trabajo: %1")
                     .arg(errorText(std::current_exception())));
        }
    }
}

QCoro::Task<> SyncAppNotifier::_refuseUnusableFolders(QString sourcePath, QString targetPath, QString what)
{
    const QPointer<SyncAppNotifier> alive(this);
    using Refusal = std::optional<FileSystemError>;
    QFuture<Refusal> asked = platform::runOnOwnThread([sourcePath, targetPath]() -> Refusal {
        try {
            JobRoots::requireJobFolders(sourcePath, targetPath);
            return std::nullopt;
        } catch (const FileSystemError& refused) {
            return refused;
        }
    });
    QFutureWatcher<Refusal> answer;
    answer.setFuture(asked);
    if (!asked.isFinished())
        co_await qCoro(&answer, &QFutureWatcher<Refusal>::finished,
                       std::chrono::milliseconds(m_options.folderCheckWaitMs));
    if (!alive)
        co_return;
    Refusal refusal;
    bool answered = asked.isFinished();
    if (answered) {
        try {
            refusal = asked.result();
        } catch (...) {
            answered = false;  // no thread to be had
        }
    }
    if (!answered) {
        try {
            JobRoots::requireJobFoldersAsWritten(sourcePath, targetPath);
        } catch (const FileSystemError& refused) {
            refusal = refused;
        }
    }
    if (!refusal)
        co_return;
    const QString message = refusal->message() + QStringLiteral(": ") + refusal->path();
    _log(QStringLiteral("[JOB - ERROR] ") + what + QStringLiteral(": ") + message);
    throw JobFoldersError(message);
}

QCoro::Task<> SyncAppNotifier::removeJob(qint64 id)
{
    const QPointer<SyncAppNotifier> alive(this);
    const std::optional<SyncJob> doomed = _findJob(id);
    const QString what = QStringLiteral("No se pudo eliminar el trabajo %1")
                             .arg(doomed ? doomed->name() : QString::number(id));
    _refuseIfStoreUnreadable(what);
    // A run's finishing steps write the job's report, snapshot and status:
    // with the job gone they would fail half-way.
    IdleJob idle = reserveIdleJob(hasRunFor(id), _lockFolder(), id);
    if (!idle.lock) {
        const QString message = QStringLiteral("No se puede eliminar \"%1\": %2. Espere a que termine.")
                                    .arg(doomed ? doomed->name() : QString::number(id), idle.busyReason);
        _log(QStringLiteral("[JOB - ERROR] ") + message);
        throw JobBusyError(message);
    }
    try {
        co_await m_database.deleteJob(id);
    } catch (...) {
        if (alive)
            _storeOperationFailed(what, std::current_exception());
        throw;
    }
    idle.lock.reset();
    if (!alive)
        co_return;
    if (m_triggers)
        co_await m_triggers->cancelJobSchedule(id);
    if (!alive)
        co_return;
    co_await _loadJobs();
    if (!alive)
        co_return;
    if (!m_state.jobs.isEmpty()) {
        selectJob(m_state.jobs.first().id());
        co_return;
    }
    // Runs the triggers started go on to their end: the screen keeps them locked.
    _setState(SyncAppState{}.copyWith({.runningJobIds = m_state.runningJobIds}));
}

void SyncAppNotifier::setStoppedWatchJobIds(const QSet<qint64>& jobIds)
{
    if (jobIds != m_state.stoppedWatchJobIds)
        _update({.stoppedWatchJobIds = jobIds});
}

QCoro::Task<> SyncAppNotifier::checkForOutsideChanges()
{
    // One check at a time: a slow store must not pile them up.
    if (m_checkingOutside || m_initializing || m_disposed)
        co_return;
    m_checkingOutside = true;
    const QPointer<SyncAppNotifier> alive(this);
    std::optional<qint64> version;
    try {
        version = co_await m_database.dataVersion();
    } catch (...) {
        // The store's failures show where its operations are used; a check
        // that cannot read it changes nothing.
    }
    if (!alive)
        co_return;
    const bool changed = version && m_dataVersion && *version != *m_dataVersion;
    if (version)
        m_dataVersion = version;
    if (changed)
        co_await _refreshFromStore();
    if (alive)
        m_checkingOutside = false;
}

QCoro::Task<> SyncAppNotifier::_refreshFromStore()
{
    const QPointer<SyncAppNotifier> alive(this);
    // Not the jobs as loaded now: a run's own reload may have picked up the
    // other process's change before this check.
    const QList<SyncJob> before = m_jobsAtLastRefresh;
    try {
        co_await _loadJobs();
    } catch (...) {
        if (alive)
            _log(QStringLiteral("[JOB - ERROR] No se pudieron recargar los trabajos: ")
                 + errorText(std::current_exception()));
        co_return;
    }
    if (!alive || m_disposed)
        co_return;
    m_jobsAtLastRefresh = m_state.jobs;
    const QList<SyncJob>& after = m_state.jobs;
    bool settingsChanged = before.size() != after.size();
    for (qsizetype i = 0; !settingsChanged && i < after.size(); ++i)
        settingsChanged = after[i].id() != before[i].id() || !sameSettings(before[i], after[i]);
    if (!settingsChanged)
        co_return;
    // The scheduler hands over the record it was given: register every job
    // again from the store.
    _setupCronScheduler();
    if (!m_state.activeJob)
        co_return;
    const qint64 selected = m_state.activeJob->id();
    const std::optional<SyncJob> current = _findJob(selected);
    if (!current) {
        _log(QStringLiteral("[CONNECT] \"%1\" se eliminó en otro proceso.").arg(m_state.activeJob->name()));
        if (!m_state.jobs.isEmpty()) {
            selectJob(m_state.jobs.first().id());
        } else {
            // Runs the triggers started go on to their end: the screen keeps them locked.
            _setState(SyncAppState{}.copyWith({.runningJobIds = m_state.runningJobIds}));
        }
        co_return;
    }
    if (sameSettings(*m_state.activeJob, *current))
        co_return;
    // The console keeps its lines (a run may be writing there); the new
    // folders are said below them. The watches have followed the new records
    // with the reload.
    _update({.activeJob = *current});
    _log(QStringLiteral("[CONNECT] \"%1\" cambió en otro proceso. Origen: %2 | Destino: %3")
             .arg(current->name(), current->sourcePath(), current->targetPath()));
}

void SyncAppNotifier::dispose()
{
    // No later check may register the schedules again or restart the watch.
    m_disposed = true;
    if (m_outsideChangeTimer)
        m_outsideChangeTimer->stop();
    // The watcher first, the drive detector next, the scheduler last.
    if (m_triggers)
        m_triggers->stopWatching();
    _stopFollowing();
    if (m_triggers)
        m_triggers->dispose();
    if (m_sources)
        m_sources->stop();
    // Listeners are released: nothing reaches the screen after disposal.
    disconnect(this, &SyncAppNotifier::stateChanged, nullptr, nullptr);
    disconnect(this, &SyncAppNotifier::runEnded, nullptr, nullptr);
}

}  // namespace corvane
