#pragma once

#include "platform/Clock.h"
#include "triggers/CronExpression.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class CronTaskState;

// Runs actions at the moments their cron expressions match the local wall
// clock. Lives on the UI thread: a single-shot timer wakes it at second 0 of
// every minute, or every second while some expression has a seconds field,
// and every wake reads the clock afresh, so a clock that was set or a zone
// that changed its offset is seen at the next wake.
//
// Clock changes are handled as the long-standing system cron does. Moments
// are counted in local wall-clock seconds; a wake normally finds the clock
// one step ahead of the last moment it handled and checks the moments in
// between. Otherwise:
//  - a jump forward of up to three hours (clocks going forward, a small
//    correction): fixed-time entries are checked for every skipped moment,
//    so a 02:30 entry runs once right after a 02:00 -> 03:00 jump; entries
//    whose minute or hour is a wildcard or a step only see the last minute
//    of real time;
//  - a jump back of up to three hours (clocks going back): fixed-time
//    entries wait until the clock is past the moments they already had, so
//    a 01:30 entry runs once; wildcard and step entries go on with the
//    real time;
//  - a jump of more than three hours either way (a corrected clock, a long
//    suspend) is taken as the new time: no catch-up, no burst of runs.
// Each task runs at most once per wake; a match while its previous run is
// still working holds back one further run, started as soon as it ends.
class CronService : public QObject {
    Q_OBJECT
public:
    using RunAction = std::function<QCoro::Task<>()>;

    explicit CronService(const Clock* clock = nullptr, QObject* parent = nullptr);
    ~CronService() override;

    int schedule(const CronExpression& expression, RunAction action);
    // Stops future runs and completes once a run in progress has ended.
    QCoro::Task<> cancel(int taskId);
    bool isScheduled(int taskId) const { return m_tasks.contains(taskId); }

    // What the timer calls; tests call it after moving their clock.
    void wake();
    // Milliseconds from the clock's present to the next wake.
    qint64 msUntilNextWake() const;
    bool isTimerActive() const { return m_timer.isActive(); }

private:
    QCoro::Task<> runTask(std::shared_ptr<CronTaskState> task);
    static QCoro::Task<> runOnce(RunAction action);
    void fire(const std::shared_ptr<CronTaskState>& task);
    qint64 localSecondsNow() const;
    bool anyTaskHasSeconds() const;
    void rearm();

    const Clock& m_clock;
    QTimer m_timer;
    std::map<int, std::shared_ptr<CronTaskState>> m_tasks;
    int m_nextId = 1;
    // The last local moment whose fixed-time entries were handled.
    std::optional<qint64> m_handledUpTo;
    // The local moment of the previous wake, for entries that follow real time.
    std::optional<qint64> m_previousWake;
};

// One scheduled action and its run bookkeeping; `ended` tells a waiting
// cancellation that the run in progress is over.
class CronTaskState : public QObject {
    Q_OBJECT
public:
    CronTaskState(CronExpression expression, CronService::RunAction action, qint64 scheduledAt)
        : expression(std::move(expression)), action(std::move(action)), scheduledAt(scheduledAt)
    {
    }

    const CronExpression expression;
    const CronService::RunAction action;
    // Moments up to this one predate the task and are never run.
    qint64 scheduledAt;
    bool running = false;
    bool heldBack = false;
    bool cancelled = false;

Q_SIGNALS:
    void ended();
};

}  // namespace corvane
