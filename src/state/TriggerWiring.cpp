#include "state/TriggerWiring.h"

#include "platform/WatchLimit.h"
#include "state/DriveRules.h"
#include "state/AutomaticRuns.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "triggers/SyncScheduler.h"

#include <QPointer>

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
    m_watcher.setProblemAction([this](const platform::FolderWatchProblem& problem) { handleWatchProblem(problem); });
    m_watcher.setErrorAction([this](const QString& error) { _onWatchError(error); });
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
    if (!job.isRealTimeActive()) {
        stopWatching();
        return;
    }
    m_watchedJob = job;
    QPointer<AutomaticRuns> runs = &m_holder.automaticRuns();
    // Returns at once: whether the folder can be watched is found out off the
    // UI thread, and a failure comes back through _onWatchStartFailed.
    m_watcher.startMonitoring(job.sourcePath(), [runs, job](const QStringList& paths) {
        if (runs)
            runs->triggerPartialSync(job, paths);
    });
}

void TriggerWiring::_onWatchStartFailed(const QString& folder, const QString& error, bool folderMissing)
{
    // The tab says the job is listening: say that it is not, and why.
    const QString reason = folderMissing ? QStringLiteral("la carpeta no existe")
        : !error.isEmpty()               ? error
                                         : QStringLiteral("error desconocido");
    m_holder._log(QStringLiteral("[REAL-TIME - ERROR] No se pudo vigilar %1: %2. Los cambios no se sincronizarán en "
                                 "tiempo real.")
                      .arg(folder, reason));
}

void TriggerWiring::stopWatching()
{
    m_watchedJob.reset();
    m_watcher.stopMonitoring();
}

void TriggerWiring::_onWatchError(const QString& error)
{
    if (!m_watchedJob)
        return;
    m_holder._log(QStringLiteral("[REAL-TIME - ERROR] Se detuvo la vigilancia de %1: %2. Los cambios no se "
                                 "sincronizarán en tiempo real hasta volver a seleccionar el trabajo.")
                      .arg(m_watchedJob->sourcePath(), error));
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
