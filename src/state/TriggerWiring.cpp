#include "state/TriggerWiring.h"

#include "platform/WatchLimit.h"
#include "state/DriveRules.h"
#include "state/OwnLogChanges.h"
#include "state/RunScheduler.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "triggers/SyncScheduler.h"

#include <QPointer>

#include <utility>

namespace corvane {

namespace {

// The scheduler outlives any holder: a task that fires after the holder is
// gone does nothing.
QCoro::Task<> requestIfAlive(QPointer<RunScheduler> queue, SyncJob job)
{
    if (queue) {
        RunRequest request;
        request.jobId = job.id();
        request.origin = RunOrigin::schedule;
        queue->request(std::move(request));
    }
    co_return;
}

QCoro::Task<QList<SyncJob>> readJobs(QPointer<SyncAppNotifier> holder, AppDatabase* database)
{
    if (!holder)
        co_return QList<SyncJob>();
    co_return co_await database->getAllJobs();
}

}  // namespace

// A "once" schedule has had its run: switched off in the store (that flag
// alone, while the row still holds that schedule), the jobs read again so the
// screen shows it off, and the job registered again from its stored record:
// a schedule set anew while the run was starting stays in force.
QCoro::Task<> TriggerWiring::_switchOffSpentSchedule(QPointer<TriggerWiring> self, SyncJob job)
{
    if (!self)
        co_return;
    QPointer<SyncAppNotifier> holder = &self->m_holder;
    co_await holder->database().switchOffSpentSchedule(job.id(), job.cronExpression().value_or(QString()));
    if (!holder)
        co_return;
    co_await holder->reloadJobs();
    if (!self || !holder)
        co_return;
    for (const SyncJob& stored : holder->state().jobs) {
        if (stored.id() != job.id())
            continue;
        // Not awaited: replacing the job's task waits for the run in
        // progress, the one this write comes from.
        QCoro::Task<> registering = self->updateJobSchedule(stored);
        break;
    }
}

TriggerWiring::TriggerWiring(SyncAppNotifier& holder, Parts parts)
    : QObject(&holder),
      m_holder(holder),
      m_scheduler(parts.scheduler ? *parts.scheduler : SyncScheduler::instance()),
      m_usbDetector(parts.usbDetector ? *parts.usbDetector : UsbDetector::instance()),
      m_watcherTiming(parts.watcherTiming),
      m_watchRetryMs(parts.watchRetryMs)
{
    // The watches follow the jobs as the holder knows them: created, edited
    // here or in another process, removed.
    connect(&holder, &SyncAppNotifier::stateChanged, this, [this](const SyncAppState& state) {
        if (m_watching && state.jobs != m_followedJobs)
            _followJobs(state.jobs);
    });
    m_scheduler.setLineListener([self = QPointer<TriggerWiring>(this)](const QString& line) {
        if (self)
            self->_onSchedulerLine(line);
    });
    m_scheduler.setSpentAction([self = QPointer<TriggerWiring>(this)](SyncJob job) {
        return _switchOffSpentSchedule(self, std::move(job));
    });
}

TriggerWiring::~TriggerWiring()
{
    m_scheduler.setLineListener({});
    m_scheduler.setSpentAction({});
}

void TriggerWiring::startWatching()
{
    m_watching = true;
    _followJobs(m_holder.state().jobs);
}

void TriggerWiring::_followJobs(const QList<SyncJob>& jobs)
{
    // First: a watch's report of its start changes the state, which calls
    // here again with the same list.
    m_followedJobs = jobs;
    QHash<qint64, SyncJob> watched;
    for (const SyncJob& job : jobs) {
        if (job.isRealTimeActive())
            watched.insert(job.id(), job);
    }
    const QList<qint64> current = m_watches.keys();
    for (const qint64 jobId : current) {
        if (watched.contains(jobId))
            continue;
        JobWatch* watch = m_watches.take(jobId);
        watch->stop();
        watch->deleteLater();
    }
    // In list order: the first jobs' folders are walked first.
    for (const SyncJob& job : jobs) {
        if (!job.isRealTimeActive())
            continue;
        if (JobWatch* watch = m_watches.value(job.id(), nullptr)) {
            watch->follow(job);
            continue;
        }
        JobWatch::Actions actions;
        // The program's own logs, written by every run, never start a run.
        actions.request = [this](RunRequest request) {
            const JobWatch* watch = m_watches.value(request.jobId, nullptr);
            const QStringList roots = watch ? watch->folders() : QStringList();
            std::optional<RunRequest> kept =
                OwnLogChanges::withoutOwnLogs(std::move(request), roots, _ownLogFilesFor(roots));
            if (kept)
                m_holder.runScheduler().request(std::move(*kept));
        };
        actions.log = [this](const QString& line) { m_holder.log(line); };
        actions.stoppedChanged = [this](qint64 jobId, bool stopped) { _showWatchStopped(jobId, stopped); };
        m_watches.insert(job.id(), new JobWatch(job, m_watcherTiming, m_watchRetryMs, std::move(actions), this));
    }
}

const QStringList& TriggerWiring::_ownLogFilesFor(const QStringList& roots)
{
    const QString key = roots.join(QChar(0));
    auto found = m_ownLogFiles.find(key);
    if (found == m_ownLogFiles.end())
        found = m_ownLogFiles.insert(key, OwnLogChanges::ownLogFiles(roots));
    return *found;
}

void TriggerWiring::_showWatchStopped(qint64 jobId, bool stopped)
{
    QSet<qint64> ids = m_holder.state().stoppedWatchJobIds;
    if (stopped)
        ids.insert(jobId);
    else
        ids.remove(jobId);
    m_holder.setStoppedWatchJobIds(ids);
}

void TriggerWiring::stopWatching()
{
    m_watching = false;
    const QList<JobWatch*> watches = m_watches.values();
    m_watches.clear();
    for (JobWatch* watch : watches) {
        watch->stop();
        watch->deleteLater();
    }
}

void TriggerWiring::runAtStart()
{
    QList<qint64> jobIds;
    for (const SyncJob& job : std::as_const(m_holder.state().jobs)) {
        if (job.autoSyncOnAppStart())
            jobIds.append(job.id());
    }
    if (jobIds.isEmpty() || m_appStart)
        return;
    RunRequestSink sink = [this](RunRequest request) {
        if (const std::optional<SyncJob> job = m_holder.findJob(request.jobId))
            m_holder.log(QStringLiteral("[AUTOMATION] Sincronización al iniciar la aplicación: \"%1\"").arg(job->name()));
        m_holder.runScheduler().request(std::move(request));
    };
    m_appStart = new AppStartRuns(std::move(jobIds), std::move(sink), this);
    connect(&m_holder.runScheduler(), &RunScheduler::jobSettled, m_appStart, &AppStartRuns::jobSettled);
    m_appStart->begin();
}

void TriggerWiring::_onSchedulerLine(const QString& line)
{
    // Standard output is where the scheduler writes; nobody reads it behind a
    // window. Its failures belong where a person looks.
    if (line.startsWith(QLatin1String("[SCHEDULER - ERROR]")) || line.startsWith(QLatin1String("[SCHEDULER - RUN ERROR]"))
        || line.startsWith(QLatin1String("[SCHEDULER - CANCEL ERROR]")))
        m_holder.log(line);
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
    m_holder.log(QStringLiteral("[USB EVENT] Inserción de unidad detectada: %1 [Etiqueta: %2] [S/N: %3]")
                      .arg(drive.drivePath(), drive.label(), drive.serialNumber()));
    // The runs of several matching jobs start together, in list order.
    const QList<SyncJob> jobs = m_holder.state().jobs;
    for (const SyncJob& job : jobs) {
        if (DriveRules::jobMatchesDrive(job, drive.label(), drive.serialNumber()))
            m_holder.runScheduler().request(RunRequest{job.id(), RunOrigin::drive, {}, drive.drivePath()});
    }
}

void TriggerWiring::setupCronScheduler()
{
    QPointer<SyncAppNotifier> holder = &m_holder;
    AppDatabase* database = &m_holder.database();
    QPointer<RunScheduler> queue = &m_holder.runScheduler();
    SyncScheduler::JobSource jobs = [holder, database] { return readJobs(holder, database); };
    SyncScheduler::TriggerAction action = [queue](SyncJob job) { return requestIfAlive(queue, std::move(job)); };
    m_scheduler.initializeSchedules(std::move(jobs), std::move(action));
}

QCoro::Task<> TriggerWiring::updateJobSchedule(SyncJob job)
{
    QPointer<RunScheduler> queue = &m_holder.runScheduler();
    // Named: GCC 12 destroys a temporary built inside a co_await expression twice.
    SyncScheduler::TriggerAction action = [queue](SyncJob scheduled) {
        return requestIfAlive(queue, std::move(scheduled));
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
