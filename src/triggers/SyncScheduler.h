#pragma once

#include "store/SyncJob.h"
#include "triggers/CronService.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

// Runs jobs at the times of their cron expressions. One instance serves the
// program (instance()); tests build their own with a fake clock and an
// output sink. Every line it writes goes to standard output only.
//
// Wiring: the owner gives a trigger action that starts the job's run and
// returns a task completing once the triggered work has been started; the
// scheduler awaits it, which is what holds back a further run of the same
// job while one is still starting.
class SyncScheduler {
public:
    using TriggerAction = std::function<QCoro::Task<>(SyncJob)>;
    // Reads every job, in the store's order (AppDatabase::getAllJobs).
    using JobSource = std::function<QCoro::Task<QList<SyncJob>>()>;
    using LineSink = std::function<void(const QString&)>;

    struct Seams {
        const Clock* clock = nullptr;  // nullptr: the system clock
        LineSink output;               // empty: standard output
    };

    static SyncScheduler& instance();

    SyncScheduler();
    explicit SyncScheduler(Seams seams);
    ~SyncScheduler();
    SyncScheduler(const SyncScheduler&) = delete;
    SyncScheduler& operator=(const SyncScheduler&) = delete;

    QCoro::Task<> initializeSchedules(JobSource jobs, TriggerAction action);
    QCoro::Task<> updateJobSchedule(SyncJob job, TriggerAction action);
    QCoro::Task<> cancelJobSchedule(qint64 jobId);
    QCoro::Task<> shutdown();

    void _scheduleJob(const SyncJob& job, TriggerAction action);

    // Also hands every line to `listener` (the application state shows the
    // error lines in its console, where a person sees them); empty: none.
    void setLineListener(LineSink listener) { _listener = std::move(listener); }

    // A job whose `scheduleType` is once runs at its one moment and no more:
    // once its trigger action has been handed the run, its task is dropped
    // and this action (the owner's store write that switches the schedule
    // off) is awaited with the record. Empty: the task is only dropped. A
    // once job whose moment passed while the program was not running (its
    // next match is more than a day away) is not scheduled; this action
    // switches it off the same way.
    using SpentAction = std::function<QCoro::Task<>(SyncJob)>;
    void setSpentAction(SpentAction action) { _spentAction = std::move(action); }

    QList<qint64> scheduledJobIds() const;
    CronService& cron() { return _cron; }

private:
    QCoro::Task<> _runAction(SyncJob job, TriggerAction action, std::shared_ptr<const int> taskId);
    // `missed`: its moment passed while the program was not running.
    QCoro::Task<> _spend(SyncJob job, int taskId, bool missed);
    void print(const QString& line) const;

    LineSink _output;
    const Clock& _clock;
    LineSink _listener;
    SpentAction _spentAction;
    CronService _cron;
    // Job id -> task id, in the order the jobs were scheduled.
    std::vector<std::pair<qint64, int>> _scheduledTasks;
    // Cleared when the scheduler goes: a schedule still waiting on the store
    // for the jobs then schedules nothing (a scheduler owned by a test may go
    // before the store answers; the program's lives as long as the process).
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace corvane
