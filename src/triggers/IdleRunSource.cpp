#include "triggers/IdleRunSource.h"

#include <algorithm>

namespace corvane {

namespace {

// How much shorter than expected an idle time may be read (the two clocks
// are not read at the same instant) before it counts as input in between.
constexpr qint64 readingSlackMs = 2000;

}  // namespace

IdleRunSource::IdleRunSource(const Clock& clock, platform::IdleTime& idleTime, RunRequestSink sink, Timing timing,
                             QObject* parent)
    : QObject(parent), m_clock(clock), m_idleTime(idleTime), m_sink(std::move(sink)), m_timing(timing)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IdleRunSource::check);
}

bool IdleRunSource::runsWhenIdle(const SyncJob& job)
{
    return job.autoSyncOnIdle() || (job.isScheduleActive() && job.scheduleType() == ScheduleType::idle);
}

void IdleRunSource::setJobs(const QList<SyncJob>& jobs)
{
    QList<qint64> idleJobs;
    for (const SyncJob& job : jobs) {
        if (runsWhenIdle(job))
            idleJobs.append(job.id());
    }
    const bool hadNone = m_jobs.isEmpty();
    m_jobs = std::move(idleJobs);
    if (m_jobs.isEmpty() || !isAvailable()) {
        m_timer.stop();
        return;
    }
    // The first job to watch for: look now. Later changes keep the pace.
    if (hadNone && !m_stopped)
        m_timer.start(0);
}

void IdleRunSource::check()
{
    if (m_stopped || m_jobs.isEmpty() || !isAvailable())
        return;
    const qint64 now = m_clock.nowMs();
    const std::optional<qint64> idle = m_idleTime.idleMs();
    if (!idle) {
        // Not told this time: the period stays as it was.
        _arm(std::nullopt);
        return;
    }
    const bool inputSinceLastLook =
        m_lastIdleMs && *idle + readingSlackMs < *m_lastIdleMs + (now - m_lastLookMs);
    if (*idle < m_timing.idleThresholdMs || inputSinceLastLook)
        m_servedJobs.clear();
    m_lastIdleMs = idle;
    m_lastLookMs = now;
    QList<qint64> due;
    if (*idle >= m_timing.idleThresholdMs) {
        for (qint64 id : std::as_const(m_jobs)) {
            if (!m_servedJobs.contains(id)) {
                m_servedJobs.insert(id);
                due.append(id);
            }
        }
    }
    _arm(idle);
    for (qint64 id : std::as_const(due)) {
        if (m_stopped)
            return;
        m_sink(RunRequest{.jobId = id, .origin = RunOrigin::idle, .paths = {}, .drivePath = std::nullopt});
    }
}

void IdleRunSource::stop()
{
    m_stopped = true;
    m_timer.stop();
}

void IdleRunSource::_arm(std::optional<qint64> idleMs)
{
    if (m_stopped || m_jobs.isEmpty())
        return;
    qint64 wait = m_timing.pollMs;
    if (idleMs && *idleMs < m_timing.idleThresholdMs)
        wait = std::min(wait, m_timing.idleThresholdMs - *idleMs);
    m_timer.start(int(std::max<qint64>(wait, 0)));
}

}  // namespace corvane
