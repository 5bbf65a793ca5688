#include "state/TriggerWiring.h"

#include "platform/WatchLimit.h"
#include "state/DriveRules.h"
#include "state/AutomaticRuns.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "triggers/SyncScheduler.h"

#include <QPointer>

#include <utility>

namespace corvane {

namespace {

// The scheduler outlives any holder: a task that fires after the holder is
// gone does nothing.
QCoro::Task<> triggerIfAlive(QPointer<AutomaticRuns> runs, SyncJob job)
{
    if (runs)
        co_await runs->triggerAutoSync(std::move(job), std::nullopt);
}

QCoro::Task<QList<SyncJob>> readJobs(QPointer<SyncAppNotifier> holder, AppDatabase* database)
{
    if (!holder)
        co_return QList<SyncJob>();
    co_return co_await database->getAllJobs();
}

}  // namespace

TriggerWiring::TriggerWiring(SyncAppNotifier& holder, Parts parts)
    : QObject(&holder),
      m_holder(holder),
      m_scheduler(parts.scheduler ? *parts.scheduler : SyncScheduler::instance()),
      m_usbDetector(parts.usbDetector ? *parts.usbDetector : UsbDetector::instance()),
      m_watcher(parts.watcherTiming)
{
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(parts.watchRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &TriggerWiring::_retryWatch);
    m_watcher.setProblemAction([this](const platform::FolderWatchProblem& problem) { handleWatchProblem(problem); });
    m_watcher.setErrorAction([this](const QString& error) { _onWatchError(error); });
    m_watcher.setStartedAction([this](const QString& folder) { _onWatchStarted(folder); });
    m_watcher.setStartFailedAction([this](const QString& folder, const QString& error, bool folderMissing) {
        _onWatchStartFailed(folder, error, folderMissing);
    });
    m_scheduler.setLineListener([self = QPointer<TriggerWiring>(this)](const QString& line) {
        if (self)
            self->_onSchedulerLine(line);
    });
}

TriggerWiring::~TriggerWiring()
{
    m_scheduler.setLineListener({});
}

void TriggerWiring::watchSelectedJob(const SyncJob& job)
{
    _watch(job, false);
}

void TriggerWiring::_watch(const SyncJob& job, bool retrying)
{
    if (!job.isRealTimeActive()) {
        stopWatching();
        return;
    }
    m_retryTimer.stop();
    // A watch that goes on over the same folder of the same job has missed
    // nothing; it only takes the new record (a refreshed target, say). Starting
    // it again would leave a gap until its new first walk ends.
    const bool continuing = m_watcher.isWatching() && m_watchedJob && m_watchedJob->id() == job.id()
        && m_watcher.rootPath() == job.sourcePath();
    m_watchedJob = job;
    if (continuing)
        return;
    m_catchUpPending = true;
    m_retrying = retrying;
    // A new start clears what the screen says of the last one; a retry keeps
    // showing the stop until it has worked.
    if (!retrying)
        _showWatchStopped(false);
    // Returns at once: the folder is checked and walked off the UI thread; the
    // outcome comes back through _onWatchStarted or _onWatchStartFailed. The
    // changes go to the job as recorded when they are handed over.
    m_watcher.startMonitoring(job.sourcePath(), [self = QPointer<TriggerWiring>(this)](const QStringList& paths) {
        if (self && self->m_watchedJob)
            self->m_holder.automaticRuns().triggerPartialSync(*self->m_watchedJob, paths);
    });
}

void TriggerWiring::_onWatchStarted(const QString& folder)
{
    if (!m_watchedJob || m_watchedJob->sourcePath() != folder)
        return;
    _showWatchStopped(false);
    if (!std::exchange(m_catchUpPending, false))
        return;
    // Started only now that every folder is watched: a change made while the
    // catch-up run analyses is reported to the watch and not lost.
    const SyncJob job = *m_watchedJob;
    m_holder._log(std::exchange(m_retrying, false)
                      ? QStringLiteral("[REAL-TIME] Vigilancia reanudada en %1. Sincronización completa de \"%2\" "
                                       "para recoger los cambios hechos sin vigilancia...")
                            .arg(job.sourcePath(), job.name())
                      : QStringLiteral("[REAL-TIME] Vigilando %1. Sincronización completa de \"%2\" para recoger "
                                       "los cambios hechos sin vigilancia...")
                            .arg(job.sourcePath(), job.name()));
    m_holder.automaticRuns().triggerAutoSync(job, std::nullopt);
}

void TriggerWiring::_onWatchStartFailed(const QString& folder, const QString& error, bool folderMissing)
{
    if (!m_watchedJob || m_watchedJob->sourcePath() != folder)
        return;
    m_catchUpPending = false;
    _showWatchStopped(true);
    m_retryTimer.start();
    // Said once; the retries that fail after it are silent.
    if (m_retrying)
        return;
    // The tab says the job is listening: say that it is not, and why.
    const QString reason = folderMissing ? QStringLiteral("la carpeta no existe")
        : !error.isEmpty()               ? error
                                         : QStringLiteral("error desconocido");
    m_holder._log(QStringLiteral("[REAL-TIME - ERROR] No se pudo vigilar %1: %2. Los cambios no se sincronizarán en "
                                 "tiempo real; se reintentará automáticamente.")
                      .arg(folder, reason));
}

void TriggerWiring::_retryWatch()
{
    if (!m_watchedJob)
        return;
    // The job as stored now, while it is still the selected one with real-time sync on.
    const std::optional<SyncJob> job = m_holder._findJob(m_watchedJob->id());
    const std::optional<SyncJob>& active = m_holder.m_state.activeJob;
    if (!job || !active || active->id() != job->id() || !job->isRealTimeActive()) {
        stopWatching();
        return;
    }
    _watch(*job, true);
}

void TriggerWiring::_showWatchStopped(bool stopped)
{
    const qint64 jobId = stopped && m_watchedJob ? m_watchedJob->id() : 0;
    if (m_holder.m_state.stoppedWatchJobId != jobId)
        m_holder._update({.stoppedWatchJobId = jobId});
}

void TriggerWiring::stopWatching()
{
    m_retryTimer.stop();
    _showWatchStopped(false);
    m_watchedJob.reset();
    m_catchUpPending = false;
    m_retrying = false;
    m_watcher.stopMonitoring();
}

void TriggerWiring::_onWatchError(const QString& error)
{
    if (!m_watchedJob)
        return;
    m_holder._log(QStringLiteral("[REAL-TIME - ERROR] Se detuvo la vigilancia de %1: %2. Los cambios no se "
                                 "sincronizarán en tiempo real; se reintentará automáticamente.")
                      .arg(m_watchedJob->sourcePath(), error));
    _showWatchStopped(true);
    m_retryTimer.start();
}

void TriggerWiring::handleWatchProblem(const platform::FolderWatchProblem& problem)
{
    if (!m_watchedJob)
        return;
    // Changes were missed: only a full run of the job catches up with them.
    const QString name = m_watchedJob->name();
    if (problem.kind == platform::FolderWatchProblem::Kind::queueOverflow) {
        m_holder._log(QStringLiteral("[REAL-TIME - ERROR] El sistema descartó avisos de cambios en %1: pudieron "
                                     "perderse cambios. Iniciando sincronización completa de \"%2\"...")
                          .arg(problem.folder, name));
    } else {
        m_holder._log(QStringLiteral("[REAL-TIME - ERROR] No se puede vigilar %1: se alcanzó el límite de carpetas "
                                     "vigiladas del sistema. %2 Iniciando sincronización completa de \"%3\"...")
                          .arg(problem.folder, platform::watchLimitAdvice(problem.limit), name));
    }
    m_holder.automaticRuns().triggerAutoSync(*m_watchedJob, std::nullopt);
}

void TriggerWiring::_onSchedulerLine(const QString& line)
{
    // Standard output is where the scheduler writes; nobody reads it behind a
    // window. Its failures belong where a person looks.
    if (line.startsWith(QLatin1String("[SCHEDULER - ERROR]")) || line.startsWith(QLatin1String("[SCHEDULER - RUN ERROR]"))
        || line.startsWith(QLatin1String("[SCHEDULER - CANCEL ERROR]")))
        m_holder._log(line);
}

void TriggerWiring::setupUsbDetector()
{
    m_usbSubscription.cancel();
    m_usbDetector.startMonitoring();
    m_usbSubscription =
        m_usbDetector.onUsbEvent(this, [this](const UsbDeviceEvent& event) { handleDriveEvent(event); });
}

void TriggerWiring::handleDriveEvent(const UsbDeviceEvent& event)
{
    if (event.type != UsbEventType::inserted)
        return;
    const UsbDevice& drive = event.device;
    m_holder._log(QStringLiteral("[USB EVENT] Inserción de unidad detectada: %1 [Etiqueta: %2] [S/N: %3]")
                      .arg(drive.drivePath(), drive.label(), drive.serialNumber()));
    // The runs of several matching jobs start together, in list order.
    const QList<SyncJob> jobs = m_holder.m_state.jobs;
    for (const SyncJob& job : jobs) {
        if (DriveRules::jobMatchesDrive(job, drive.label(), drive.serialNumber()))
            m_holder.automaticRuns().triggerAutoSync(job, drive.drivePath());
    }
}

void TriggerWiring::setupCronScheduler()
{
    QPointer<SyncAppNotifier> holder = &m_holder;
    AppDatabase* database = &m_holder.m_database;
    QPointer<AutomaticRuns> runs = &m_holder.automaticRuns();
    SyncScheduler::JobSource jobs = [holder, database] { return readJobs(holder, database); };
    SyncScheduler::TriggerAction action = [runs](SyncJob job) { return triggerIfAlive(runs, std::move(job)); };
    m_scheduler.initializeSchedules(std::move(jobs), std::move(action));
}

QCoro::Task<> TriggerWiring::updateJobSchedule(SyncJob job)
{
    QPointer<AutomaticRuns> runs = &m_holder.automaticRuns();
    // Named: GCC 12 destroys a temporary built inside a co_await expression twice.
    SyncScheduler::TriggerAction action = [runs](SyncJob scheduled) {
        return triggerIfAlive(runs, std::move(scheduled));
    };
    co_await m_scheduler.updateJobSchedule(std::move(job), std::move(action));
}

QCoro::Task<> TriggerWiring::cancelJobSchedule(qint64 jobId)
{
    co_await m_scheduler.cancelJobSchedule(jobId);
}

void TriggerWiring::dispose()
{
    stopWatching();
    m_usbSubscription.cancel();
    m_usbDetector.stopMonitoring();
    m_scheduler.shutdown();
}

}  // namespace corvane
