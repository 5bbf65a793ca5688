/*
 * Turns two kinds of news into run requests: a connection that came up, and a share that answers
 * after it did not. connectionUp() only notes the time and arms the settle timer; check() then
 * hands over one request per job, leaving out those whose share is known unreachable.
 * lookAtShares() asks about the shares on another thread, and _onSharesLooked() compares the
 * answers with m_reachable back on this object's thread. Both paths work on the job list that
 * setJobs() stores.
 */
#include "triggers/NetworkRunSource.h"

#include "platform/OwnThread.h"

#include <QFutureWatcher>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Both folders on shares: reachable when both are. One on a share: that one.
std::optional<bool> combined(std::optional<bool> a, std::optional<bool> b)
{
    // A nullopt side has no say: nullopt with false gives false, and two nullopts stay nullopt,
    // which keeps the job out of m_reachable.
    if (a && b)
        return *a && *b;
    return a ? a : b;
}

}  // namespace

NetworkRunSource::NetworkRunSource(const Clock& clock, platform::NetworkEvents* events,
                                   const platform::NetworkShares& shares, RunRequestSink sink, Timing timing,
                                   QObject* parent)
    : QObject(parent), m_clock(clock), m_events(events), m_shares(shares), m_sink(std::move(sink)), m_timing(timing)
{
    m_settleTimer.setSingleShot(true);
    connect(&m_settleTimer, &QTimer::timeout, this, &NetworkRunSource::check);
    m_pollTimer.setInterval(m_timing.sharePollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &NetworkRunSource::lookAtShares);
}

NetworkRunSource::~NetworkRunSource()
{
    stop();
}

// Leaves the poll timer alone: after a stop(), polling resumes only with the next setJobs() that
// has jobs.
QString NetworkRunSource::start()
{
    m_stopped = false;
    if (!m_events)
        return QString();
    return m_events->start([self = QPointer<NetworkRunSource>(this)] {
        if (self)
            self->connectionUp();
    });
}

void NetworkRunSource::stop()
{
    m_stopped = true;
    if (m_events)
        m_events->stop();
    m_settleTimer.stop();
    m_pollTimer.stop();
}

void NetworkRunSource::setJobs(const QList<SyncJob>& jobs)
{
    QList<qint64> order;
    QHash<qint64, Folders> folders;
    bool newFolders = false;
    for (const SyncJob& job : jobs) {
        if (!job.autoSyncOnNetwork())
            continue;
        order.append(job.id());
        const Folders now{job.sourcePath(), job.targetPath()};
        const auto known = m_jobs.constFind(job.id());
        if (known == m_jobs.cend() || !(*known == now)) {
            newFolders = true;
            // Other folders, other shares: learnt afresh.
            m_reachable.remove(job.id());
        }
        folders.insert(job.id(), now);
    }
    for (auto it = m_reachable.begin(); it != m_reachable.end();) {
        if (folders.contains(it.key()))
            ++it;
        else
            it = m_reachable.erase(it);
    }
    m_order = std::move(order);
    m_jobs = std::move(folders);
    if (m_stopped)
        return;
    if (m_jobs.isEmpty()) {
        m_pollTimer.stop();
        return;
    }
    // Starting an active timer would begin its interval again, so frequent calls could keep
    // putting the poll off.
    if (!m_pollTimer.isActive())
        m_pollTimer.start();
    if (newFolders)
        lookAtShares();
}

void NetworkRunSource::connectionUp()
{
    if (m_stopped)
        return;
    const qint64 now = m_clock.nowMs();
    if (!m_firstNewsMs)
        m_firstNewsMs = now;
    m_lastNewsMs = now;
    // With 5000 quiet and 30000 longest, news at 0 and again at 28000 waits min(5000, 2000) = 2000
    // ms. Past the limit the difference is negative and becomes 0.
    const qint64 wait = std::min(m_timing.quietMs, *m_firstNewsMs + m_timing.longestDelayMs - now);
    m_settleTimer.start(int(std::max<qint64>(wait, 0)));
}

void NetworkRunSource::check()
{
    if (m_stopped || !m_firstNewsMs)
        return;
    const qint64 now = m_clock.nowMs();
    const qint64 quietLeft = m_lastNewsMs + m_timing.quietMs - now;
    const qint64 longestLeft = *m_firstNewsMs + m_timing.longestDelayMs - now;
    // Called early, it waits out the rest: news at 0 and 3000, checked at 6000, leaves 2000 ms of
    // quiet.
    if (quietLeft > 0 && longestLeft > 0) {
        m_settleTimer.start(int(std::min(quietLeft, longestLeft)));
        return;
    }
    m_firstNewsMs.reset();
    m_settleTimer.stop();
    QList<qint64> due;
    for (qint64 id : std::as_const(m_order)) {
        const auto reachable = m_reachable.constFind(id);
        // No entry means no network file system or no answer yet; such a job runs.
        if (reachable == m_reachable.cend() || *reachable)
            due.append(id);
    }
    // The shares may have come back with the connection.
    lookAtShares();
    for (qint64 id : std::as_const(due)) {
        if (m_stopped)
            return;
        m_sink(RunRequest{.jobId = id, .origin = RunOrigin::network, .paths = {}, .drivePath = std::nullopt});
    }
}

void NetworkRunSource::lookAtShares()
{
    if (m_stopped || m_jobs.isEmpty())
        return;
    if (m_looking) {
        m_lookAgain = true;
        return;
    }
    m_looking = true;
    QList<std::pair<qint64, Folders>> jobs;
    for (qint64 id : std::as_const(m_order))
        jobs.append({id, m_jobs.value(id)});
    // The look captures copies and this pointer, not the source itself, so it may outlast the
    // source.
    const platform::NetworkShares* shares = &m_shares;
    QFuture<QList<ShareLook>> look = platform::runOnOwnThread([shares, jobs] {
        QList<ShareLook> looks;
        for (const auto& [id, folders] : jobs)
            looks.append({id, folders, combined(shares->reachable(folders.source), shares->reachable(folders.target))});
        return looks;
    });
    auto* watcher = new QFutureWatcher<QList<ShareLook>>(this);
    connect(watcher, &QFutureWatcher<QList<ShareLook>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_looking = false;
        const QFuture<QList<ShareLook>> done = watcher->future();
        // A look that ended without a result counts as an empty list and leaves m_reachable as it
        // was.
        _onSharesLooked(done.resultCount() > 0 ? done.result() : QList<ShareLook>());
        if (std::exchange(m_lookAgain, false))
            lookAtShares();
    });
    watcher->setFuture(look);
}

void NetworkRunSource::_onSharesLooked(const QList<ShareLook>& looks)
{
    QList<qint64> due;
    for (const ShareLook& look : looks) {
        const qint64 id = look.jobId;
        // A job dropped or given other folders while the look ran: its answer is stale.
        const auto current = m_jobs.constFind(id);
        if (current == m_jobs.cend() || !(*current == look.folders))
            continue;
        // Forgetting the state means a later true counts as a first look and brings no request.
        if (!look.reachable) {
            m_reachable.remove(id);
            continue;
        }
        const auto before = m_reachable.constFind(id);
        // Compared before the insert below, which overwrites the old state and may invalidate the
        // iterator.
        if (before != m_reachable.cend() && !*before && *look.reachable)
            due.append(id);
        m_reachable.insert(id, *look.reachable);
    }
    // Handed over after the loop, since the sink may call back into setJobs() and change the maps.
    for (qint64 id : std::as_const(due)) {
        if (m_stopped)
            break;
        m_sink(RunRequest{.jobId = id, .origin = RunOrigin::network, .paths = {}, .drivePath = std::nullopt});
    }
    Q_EMIT sharesLooked();
}

}  // namespace corvane
