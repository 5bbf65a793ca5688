#include "state/SyncAppNotifier.h"

#include "engine/SyncEngine.h"
#include "state/AutomaticRuns.h"
#include "state/TriggerWiring.h"
#include "state/ErrorText.h"
#include "state/ManualSyncRun.h"
#include "state/SampleJobs.h"
#include "state/StoreFailureText.h"
#include "platform/JobLock.h"
#include "platform/SystemPaths.h"
#include "store/AppDatabase.h"

#include <QCoro/QCoroSignal>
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
        QStringLiteral("[CONNECT] Conectado a trabajo: ") + job.name(),
        QStringLiteral("[CONNECT] Origen: ") + job.sourcePath(),
        QStringLiteral("[CONNECT] Destino: ") + job.targetPath(),
        QStringLiteral("[CONNECT] Automatizaciones: %1 | Scheduler: %2 | Real-Time: %3").arg(usb, schedule, realTime),
    };
}

}  // namespace

UnknownJobError::UnknownJobError(qint64 id)
    : std::runtime_error("UnknownJobError: no job with id " + std::to_string(id)), m_id(id)
{
}

SyncAppNotifier::SyncAppNotifier(AppDatabase& database, Options options, QObject* parent)
    : QObject(parent), m_database(database), m_options(options)
{
    qRegisterMetaType<SyncAppState>();
    qRegisterMetaType<SyncOutcome>();
    m_automation = new AutomaticRuns(*this);
    m_progressThrottle = new QTimer(this);
    m_progressThrottle->setSingleShot(true);
    m_progressThrottle->setInterval(progressThrottleMs);
    connect(m_progressThrottle, &QTimer::timeout, this, &SyncAppNotifier::_applyPendingProgress);
    if (m_options.startTriggers) {
        RealTimeWatcher::Timing watcherTiming;
        watcherTiming.quietMs = m_options.watcherQuietMs;
        m_triggers = new TriggerWiring(*this, {.scheduler = m_options.scheduler,
                                                 .usbDetector = m_options.usbDetector,
                                                 .watcherTiming = watcherTiming});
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
    QStringList interrupted;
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
        if (!m_state.jobs.isEmpty())
            selectJob(m_state.jobs.first().id());
        for (const QString& name : std::as_const(interrupted)) {
            _log(QStringLiteral("[SYNC - ERROR] La última sincronización de %1 se interrumpió antes de terminar; "
                                "el trabajo queda en estado error.")
                     .arg(name));
        }
        _setupUsbDetector();
        _setupCronScheduler();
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
QCoro::Task<QStringList> SyncAppNotifier::_markInterruptedRuns()
{
    const QPointer<SyncAppNotifier> alive(this);
    const QList<SyncJob> jobs = m_state.jobs;
    const QString folder = _lockFolder();
    QStringList names;
    for (const SyncJob& job : jobs) {
        if (job.status() != JobStatus::syncing)
            continue;
        platform::JobLock::Taken taken = platform::JobLock::tryAcquire(folder, job.id());
        if (!taken.lock)
            continue;
        co_await m_database.updateJobStatus(job.id(), JobStatus::error);
        if (!alive)
            co_return names;
        names.append(job.name());
    }
    if (!names.isEmpty())
        co_await _loadJobs();
    co_return names;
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
    // After the connection lines, so that a watch that cannot start says so below them.
    if (m_triggers)
        m_triggers->watchSelectedJob(job);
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
    try {
        co_await m_database.insertJob(std::move(companion));
    } catch (...) {
        if (alive)
            _storeOperationFailed(what, std::current_exception());
        throw;
    }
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
    try {
        co_await m_database.updateJob(job);
    } catch (...) {
        if (alive)
            _storeOperationFailed(what, std::current_exception());
        throw;
    }
    if (!alive)
        co_return;
    co_await _loadJobs();
    if (!alive)
        co_return;
    if (m_triggers)
        co_await m_triggers->updateJobSchedule(job);
    if (alive && m_state.activeJob && m_state.activeJob->id() == job.id())
        selectJob(job.id());
}

QCoro::Task<> SyncAppNotifier::removeJob(qint64 id)
{
    const QPointer<SyncAppNotifier> alive(this);
    const std::optional<SyncJob> doomed = _findJob(id);
    const QString what = QStringLiteral("No se pudo eliminar el trabajo %1")
                             .arg(doomed ? doomed->name() : QString::number(id));
    _refuseIfStoreUnreadable(what);
    try {
        co_await m_database.deleteJob(id);
    } catch (...) {
        if (alive)
            _storeOperationFailed(what, std::current_exception());
        throw;
    }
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
    if (m_triggers)
        m_triggers->stopWatching();
    _setState(SyncAppState{});
}

QCoro::Task<> SyncAppNotifier::_triggerAutoSync(SyncJob job, std::optional<QString> usbPath)
{
    return m_automation->triggerAutoSync(std::move(job), std::move(usbPath));
}

QCoro::Task<> SyncAppNotifier::_triggerPartialSync(SyncJob job, QStringList paths)
{
    return m_automation->triggerPartialSync(std::move(job), std::move(paths));
}

bool SyncAppNotifier::_hasManualRunFor(qint64 jobId) const
{
    return (m_state.isAnalyzing && m_analyzingJobId == jobId) || (m_state.isSyncing && m_syncingJobId == jobId);
}

void SyncAppNotifier::dispose()
{
    // The watcher first, the drive detector next, the scheduler last.
    if (m_triggers)
        m_triggers->stopWatching();
    _cancelSubscription();
    if (m_triggers)
        m_triggers->dispose();
    // Listeners are released: nothing reaches the screen after disposal.
    disconnect(this, &SyncAppNotifier::stateChanged, nullptr, nullptr);
    disconnect(this, &SyncAppNotifier::syncEnded, nullptr, nullptr);
}

}  // namespace corvane
