#include "triggers/CronService.h"

#include <QCoro/QCoroSignal>

#include <vector>

namespace corvane {

namespace {

// Up to this far ahead of the last wake the moments in between are checked
// one by one; beyond it an entry that follows real time sees only the last
// minute.
constexpr qint64 kCatchUpSeconds = 5 * 60;
// A clock change larger than this either way is a new time, not a shift.
constexpr qint64 kJumpSeconds = 3 * 3600;

qint64 floorMod(qint64 value, qint64 divisor)
{
    const qint64 rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

// Whether the task matches some moment of (after, upTo], moments up to the
// time it was scheduled left out unless the clock has since gone back
// behind that time.
bool matchesWithin(const CronTaskState& task, qint64 after, qint64 upTo)
{
    if (task.scheduledAt <= upTo)
        after = qMax(after, task.scheduledAt);
    qint64 moment = after + 1;
    const qint64 step = task.expression.hasSeconds() ? 1 : 60;
    if (step == 60)
        moment += floorMod(-moment, 60);
    for (; moment <= upTo; moment += step) {
        if (task.expression.matchesLocalSeconds(moment))
            return true;
    }
    return false;
}

}  // namespace

CronService::CronService(const Clock* clock, QObject* parent)
    : QObject(parent), m_clock(clock ? *clock : systemClock())
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CronService::wake);
}

CronService::~CronService() = default;

qint64 CronService::localSecondsNow() const
{
    const QDateTime now = m_clock.now();
    return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

bool CronService::anyTaskHasSeconds() const
{
    for (const auto& [id, task] : m_tasks) {
        if (task->expression.hasSeconds())
            return true;
    }
    return false;
}

int CronService::schedule(const CronExpression& expression, RunAction action)
{
    const qint64 now = localSecondsNow();
    if (m_tasks.empty())
        m_handledUpTo = m_previousWake = now;
    const int id = m_nextId++;
    m_tasks.emplace(id, std::make_shared<CronTaskState>(expression, std::move(action), now));
    rearm();
    return id;
}

QCoro::Task<> CronService::cancel(int taskId)
{
    const auto found = m_tasks.find(taskId);
    if (found == m_tasks.end())
        co_return;
    const std::shared_ptr<CronTaskState> task = found->second;
    m_tasks.erase(found);
    task->cancelled = true;
    task->heldBack = false;
    rearm();
    if (task->running)
        co_await qCoro(task.get(), &CronTaskState::ended);
}

void CronService::wake()
{
    const qint64 now = localSecondsNow();
    const qint64 handled = m_handledUpTo.value_or(now);
    const qint64 previous = m_previousWake.value_or(now);
    std::vector<std::shared_ptr<CronTaskState>> due;

    if (now - handled > kJumpSeconds || handled - now > kJumpSeconds) {
        for (const auto& [id, task] : m_tasks) {
            if (matchesWithin(*task, now - 1, now))
                due.push_back(task);
        }
        m_handledUpTo = now;
    } else {
        std::optional<qint64> elapsedFrom;
        if (now > previous)
            elapsedFrom = now - previous <= kCatchUpSeconds ? previous : now - 60;
        else if (now < previous)
            elapsedFrom = now - 1;
        for (const auto& [id, task] : m_tasks) {
            const bool isDue = task->expression.followsElapsedTime()
                ? elapsedFrom && matchesWithin(*task, *elapsedFrom, now)
                : now > handled && matchesWithin(*task, handled, now);
            if (isDue)
                due.push_back(task);
        }
        if (now > handled)
            m_handledUpTo = now;
    }
    m_previousWake = now;
    rearm();
    // Actions run after the bookkeeping: one may cancel or schedule tasks.
    for (const std::shared_ptr<CronTaskState>& task : due)
        fire(task);
}

void CronService::fire(const std::shared_ptr<CronTaskState>& task)
{
    if (task->cancelled)
        return;
    if (task->running) {
        task->heldBack = true;
        return;
    }
    runTask(task);
}

QCoro::Task<> CronService::runTask(std::shared_ptr<CronTaskState> task)
{
    task->running = true;
    do {
        task->heldBack = false;
        QCoro::Task<> run = runOnce(task->action);
        co_await std::move(run);
    } while (task->heldBack && !task->cancelled);
    task->running = false;
    Q_EMIT task->ended();
}

QCoro::Task<> CronService::runOnce(RunAction action)
{
    try {
        QCoro::Task<> run = action();
        co_await std::move(run);
    } catch (...) {
        // The action reports its own failures; the task stays scheduled.
    }
}

qint64 CronService::msUntilNextWake() const
{
    const qint64 step = anyTaskHasSeconds() ? 1000 : 60000;
    const qint64 localMs = m_clock.nowMs() + qint64(m_clock.now().offsetFromUtc()) * 1000;
    return step - floorMod(localMs, step);
}

void CronService::rearm()
{
    if (m_tasks.empty())
        m_timer.stop();
    else
        m_timer.start(int(msUntilNextWake()));
}

}  // namespace corvane
