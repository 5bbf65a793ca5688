/*
 * Keeps an interval and a starting time for each job with the option, and asks for a run once
 * their sum is no later than the clock's present. setJobs, runEnded and check update those times
 * and then call _arm, which sets the single timer for the earliest due job. check reads the clock
 * afresh, so a timer that wakes early only causes another look.
 */
#include "triggers/IntervalRunSource.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// A QTimer takes an int of milliseconds; longer waits wake up early and look again.
constexpr qint64 longestWaitMs = 3600 * 1000;

qint64 intervalMsOf(const SyncJob& job)
{
    const int minutes = std::max(1, job.autoSyncIntervalMinutes().value_or(IntervalRunSource::defaultIntervalMinutes));
    // Widened before multiplying: from 35792 minutes on, the product no longer fits an int.
    return qint64(minutes) * 60 * 1000;
}

}  // namespace

IntervalRunSource::IntervalRunSource(const Clock& clock, RunRequestSink sink, QObject* parent)
    : QObject(parent), m_clock(clock), m_sink(std::move(sink))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IntervalRunSource::check);
}

void IntervalRunSource::setJobs(const QList<SyncJob>& jobs)
{
    const qint64 now = m_clock.nowMs();
    QList<qint64> order;
    QHash<qint64, Entry> entries;
    for (const SyncJob& job : jobs) {
        if (!job.autoSyncOnNetwork())
            continue;
        const auto known = m_entries.constFind(job.id());
        // A job already known keeps its starting point, so handing over the list again does not
        // put its run off.
        const qint64 from = known != m_entries.cend() ? known->fromMs : now;
        order.append(job.id());
        entries.insert(job.id(), Entry{intervalMsOf(job), from});
    }
    m_order = std::move(order);
    m_entries = std::move(entries);
    _arm();
}

void IntervalRunSource::runEnded(qint64 jobId)
{
    const auto entry = m_entries.find(jobId);
    if (entry == m_entries.end())
        return;
    entry->fromMs = m_clock.nowMs();
    _arm();
}

void IntervalRunSource::check()
{
    if (m_stopped)
        return;
    const qint64 now = m_clock.nowMs();
    QList<qint64> due;
    for (qint64 id : std::as_const(m_order)) {
        Entry& entry = m_entries[id];
        if (entry.fromMs + entry.intervalMs <= now) {
            // Missed intervals are not made up: a 10-minute job looked at after 35 minutes gets
            // one request and is next due 10 minutes from now.
            entry.fromMs = now;
            due.append(id);
        }
    }
    _arm();
    // The sink may come back here (a job list that changes): the list is settled first.
    for (qint64 id : std::as_const(due)) {
        if (m_stopped)
            return;
        m_sink(RunRequest{.jobId = id, .origin = RunOrigin::interval, .paths = {}, .drivePath = std::nullopt});
    }
}

std::optional<qint64> IntervalRunSource::nextDueMs(qint64 jobId) const
{
    const auto entry = m_entries.constFind(jobId);
    if (entry == m_entries.cend())
        return std::nullopt;
    return entry->fromMs + entry->intervalMs;
}

void IntervalRunSource::stop()
{
    m_stopped = true;
    m_timer.stop();
}

void IntervalRunSource::_arm()
{
    if (m_stopped || m_entries.isEmpty()) {
        m_timer.stop();
        return;
    }
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const Entry& entry : std::as_const(m_entries))
        earliest = std::min(earliest, entry.fromMs + entry.intervalMs);
    // An overdue job gives a wait of 0. If the earliest is due in 90 minutes, the timer wakes
    // after 60 and is armed again for the remaining 30.
    const qint64 wait = std::clamp<qint64>(earliest - m_clock.nowMs(), 0, longestWaitMs);
    m_timer.start(int(wait));
}

}  // namespace corvane
