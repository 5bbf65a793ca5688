/*
 * Keeps one cron task per scheduled job and hands the job to the owner's trigger action when its
 * time comes. Jobs enter through a full load or a single update, and both cancel what was
 * scheduled before adding anything. _scheduledTasks links job ids to cron task ids, and entries
 * leave it before their cancellation is awaited, since other calls may change the list during the
 * wait. A once job is also spent after its run, or straight away when its moment has passed.
 * Failures of single jobs end as printed lines, so the others carry on.
 */
#include "triggers/SyncScheduler.h"

#include <cstdio>
#include <exception>

namespace corvane {

namespace {

// Rethrows the stored exception to get at its type; one that does not derive from std::exception
// has no text to give and gets a fixed one.
QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

// A "once" expression names the next occurrence of its time at the moment it
// was saved, so at most a day ahead; one whose next match is further away
// (next year) had its moment while the program was not running.
bool onceMomentPassed(const CronExpression& expression, const QDateTime& now)
{
    // Wall-clock fields, minute by minute, over a day and a little more.
    QDateTime wall(now.date(), QTime(now.time().hour(), now.time().minute()), Qt::UTC);
    // The step comes before the test, so the present minute is not examined. Started at 10:00, the
    // 1443 rounds cover 10:01 today to 10:03 tomorrow. Holding the wall-clock fields in UTC keeps
    // the steps even, with no hour skipped or repeated by a daylight saving change.
    for (int minute = 0; minute <= 24 * 60 + 2; ++minute) {
        wall = wall.addSecs(60);
        if (expression.matches(wall))
            return false;
    }
    return true;
}

bool wantsSchedule(const SyncJob& job)
{
    // An empty expression counts as none, so such a job is passed over quietly instead of being
    // reported as invalid.
    return job.isScheduleActive() && job.cronExpression() && !job.cronExpression()->isEmpty();
}

}  // namespace

SyncScheduler& SyncScheduler::instance()
{
    static SyncScheduler _instance;
    return _instance;
}

SyncScheduler::SyncScheduler() : SyncScheduler(Seams{}) {}

// A clock given here is kept by reference and must outlive the scheduler. The cron service
// receives the same one, so the check for a passed once moment and the ticking agree on the time.
SyncScheduler::SyncScheduler(Seams seams)
    : _output(std::move(seams.output)), _clock(seams.clock ? *seams.clock : systemClock()), _cron(seams.clock)
{
}

// initializeSchedules holds its own share of this flag, so it can still read it after a wait
// during which the scheduler was destroyed.
SyncScheduler::~SyncScheduler()
{
    *_alive = false;
}

void SyncScheduler::print(const QString& line) const
{
    if (_listener)
        _listener(line);
    // An output sink replaces standard output, while the listener above hears the line in either
    // case.
    if (_output) {
        _output(line);
        return;
    }
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QList<qint64> SyncScheduler::scheduledJobIds() const
{
    QList<qint64> ids;
    for (const auto& [jobId, taskId] : _scheduledTasks)
        ids.append(jobId);
    return ids;
}

QCoro::Task<> SyncScheduler::initializeSchedules(JobSource jobs, TriggerAction action)
{
    // Copied before the first wait, because the member cannot be reached through a scheduler that
    // has gone.
    const std::shared_ptr<bool> alive = _alive;
    // Drops the tasks of an earlier load, so loading twice does not leave a job with two tasks.
    co_await shutdown();
    if (!*alive)
        co_return;
    try {
        QCoro::Task<QList<SyncJob>> reading = jobs();
        const QList<SyncJob> all = co_await std::move(reading);
        if (!*alive)
            co_return;
        for (const SyncJob& job : all) {
            if (wantsSchedule(job))
                _scheduleJob(job, action);
        }
    } catch (...) {
        if (*alive)
            print(QStringLiteral("[SCHEDULER - ERROR] Error al inicializar planificador: %1")
                      .arg(errorText(std::current_exception())));
    }
}

void SyncScheduler::_scheduleJob(const SyncJob& job, TriggerAction action)
{
    const QString expressionText = job.cronExpression().value_or(QString());
    try {
        const CronExpression expression = CronExpression::parse(expressionText);
        // Task id 0 is passed because nothing was scheduled for this job. The spending is not
        // awaited, since this function is no coroutine.
        if (job.scheduleType() == ScheduleType::once && onceMomentPassed(expression, _clock.now())) {
            // Not run late, and not a year later: spent without a run.
            QCoro::Task<> spending = _spend(job, 0, true);
            return;
        }
        // The task's own id, known once it is scheduled: a spent "once" task
        // drops itself, never a task that replaced it meanwhile.
        auto ownId = std::make_shared<int>(0);
        // The callback holds the job by value, so each run gets the record as it was when
        // scheduled; a changed job needs updateJobSchedule to take effect.
        const int taskId =
            _cron.schedule(expression, [this, job, action, ownId] { return _runAction(job, action, ownId); });
        *ownId = taskId;
        _scheduledTasks.emplace_back(job.id(), taskId);
        print(QStringLiteral("[SCHEDULER - OK] Programado exitosamente Job: %1 [Cron: %2]")
                  .arg(job.name(), expressionText));
    } catch (...) {
        print(QStringLiteral("[SCHEDULER - ERROR] Expresión cron inválida en Job %1 (\"%2\"): %3")
                  .arg(QString::number(job.id()), expressionText, errorText(std::current_exception())));
    }
}

QCoro::Task<> SyncScheduler::_runAction(SyncJob job, TriggerAction action, std::shared_ptr<const int> taskId)
{
    print(QStringLiteral("[SCHEDULER - TRIGGER] Disparando tarea cron para Job: %1 (%2)")
              .arg(job.name(), QString::number(job.id())));
    try {
        QCoro::Task<> triggered = action(job);
        co_await std::move(triggered);
    } catch (...) {
        print(QStringLiteral("[SCHEDULER - RUN ERROR] Fallo al ejecutar Job %1 por disparador cron: %2")
                  .arg(QString::number(job.id()), errorText(std::current_exception())));
    }
    // Reached after a failed action too: a once job is spent whether or not its run could be
    // started.
    if (job.scheduleType() == ScheduleType::once)
        co_await _spend(job, *taskId, false);
}

QCoro::Task<> SyncScheduler::_spend(SyncJob job, int taskId, bool missed)
{
    for (auto it = _scheduledTasks.begin(); it != _scheduledTasks.end(); ++it) {
        // Both ids must match. If job 7 was rescheduled from task 11 to task 12 during the run,
        // spending task 11 leaves the entry for 12 alone.
        if (it->first != job.id() || it->second != taskId)
            continue;
        _scheduledTasks.erase(it);
        // Not awaited: the cancellation waits for the run in progress, which
        // is this very one.
        QCoro::Task<> cancelling = _cron.cancel(taskId);
        // The erase made the iterator invalid, so the loop has to end here.
        break;
    }
    if (missed) {
        print(QStringLiteral("[SCHEDULER - ONCE] La hora de la programación de una sola vez del Job: %1 (%2) pasó "
                             "con el programa cerrado; no se ejecuta y queda desactivada.")
                  .arg(job.name(), QString::number(job.id())));
    } else {
        print(QStringLiteral("[SCHEDULER - ONCE] Programación de una sola vez cumplida para Job: %1 (%2); queda "
                             "desactivada.")
                  .arg(job.name(), QString::number(job.id())));
    }
    if (!_spentAction)
        co_return;
    // A failed write is printed and goes no further, as the caller for a missed moment awaits
    // nothing and could not catch it.
    try {
        QCoro::Task<> written = _spentAction(job);
        co_await std::move(written);
    } catch (...) {
        print(QStringLiteral("[SCHEDULER - ERROR] No se pudo desactivar la programación de una sola vez del Job "
                             "%1: %2")
                  .arg(QString::number(job.id()), errorText(std::current_exception())));
    }
}

QCoro::Task<> SyncScheduler::updateJobSchedule(SyncJob job, TriggerAction action)
{
    // The old task goes first, so the job does not hold two at once. A job that no longer wants a
    // schedule simply stays cancelled.
    co_await cancelJobSchedule(job.id());
    if (wantsSchedule(job))
        _scheduleJob(job, action);
}

QCoro::Task<> SyncScheduler::cancelJobSchedule(qint64 jobId)
{
    int taskId = 0;
    bool found = false;
    for (auto it = _scheduledTasks.begin(); it != _scheduledTasks.end(); ++it) {
        if (it->first == jobId) {
            taskId = it->second;
            found = true;
            // The entry goes before the wait below, during which other calls may alter the list
            // and make the iterator useless; the task id was copied out for that reason.
            _scheduledTasks.erase(it);
            break;
        }
    }
    if (!found)
        co_return;
    try {
        co_await _cron.cancel(taskId);
        print(QStringLiteral("[SCHEDULER - CANCEL] Cancelada programación para Job ID: %1").arg(jobId));
    } catch (...) {
        print(QStringLiteral("[SCHEDULER - CANCEL ERROR] Fallo al cancelar tarea cron ID %1: %2")
                  .arg(QString::number(jobId), errorText(std::current_exception())));
    }
}

QCoro::Task<> SyncScheduler::shutdown()
{
    // Taken out first: a job scheduled while a cancellation waits is kept.
    const std::vector<std::pair<qint64, int>> tasks = std::exchange(_scheduledTasks, {});
    for (const auto& [jobId, taskId] : tasks) {
        // Caught for each task separately, so one failed cancellation does not keep the rest from
        // being cancelled.
        try {
            co_await _cron.cancel(taskId);
        } catch (...) {
        }
    }
    print(QStringLiteral("[SCHEDULER - SHUTDOWN] Detenido planificador global y liberadas las tareas."));
}

}  // namespace corvane
