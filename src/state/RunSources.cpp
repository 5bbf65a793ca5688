#include "state/RunSources.h"

#include "state/RunScheduler.h"
#include "state/SyncAppNotifier.h"

#include <QDebug>
#include <QPointer>

namespace corvane {

namespace {

QString reasonLine(const RunRequest& request, const SyncJob& job)
{
    switch (request.origin) {
    case RunOrigin::interval:
        return QStringLiteral("[AUTOMATION] Intervalo de %1 minutos cumplido: sincronizando \"%2\"...")
            .arg(qMax(1, job.autoSyncIntervalMinutes().value_or(IntervalRunSource::defaultIntervalMinutes)))
            .arg(job.name());
    case RunOrigin::network:
        return QStringLiteral("[AUTOMATION] Red conectada: sincronizando \"%1\"...").arg(job.name());
    case RunOrigin::idle:
        return QStringLiteral("[AUTOMATION] Equipo inactivo: sincronizando \"%1\"...").arg(job.name());
    default:
        return QString();
    }
}

}  // namespace

RunSources::RunSources(SyncAppNotifier& holder, Parts parts, RunRequestSink sink)
    : QObject(&holder), m_holder(holder)
{
    const Clock& clock = parts.clock ? *parts.clock : steadyClock();
    platform::IdleTime* idleTime = parts.idleTime;
    if (!idleTime) {
        m_ownIdleTime = platform::desktopIdleTime(QString());
        idleTime = m_ownIdleTime.get();
    }
    platform::NetworkEvents* events = parts.networkEvents;
    if (!events) {
        m_ownNetworkEvents = platform::systemNetworkEvents();
        events = m_ownNetworkEvents.get();
    }
    const platform::NetworkShares& shares =
        parts.networkShares ? *parts.networkShares : platform::systemNetworkShares();

    m_interval = new IntervalRunSource(clock, sink, this);
    m_network = new NetworkRunSource(clock, events, shares, sink, parts.networkTiming, this);
    m_idle = new IdleRunSource(clock, *idleTime, sink, parts.idleTiming, this);

    const QString networkError = m_network->start();
    // Said where a person starting the program from a terminal sees it; the
    // interval and the shares still work.
    if (!networkError.isEmpty())
        qWarning().noquote() << "[AUTOMATION - ERROR] No se pueden escuchar los cambios de red:" << networkError;

    connect(&holder, &SyncAppNotifier::stateChanged, this,
            [this](const SyncAppState& state) { _followJobs(state.jobs); });
    connect(&holder, &SyncAppNotifier::runEnded, this,
            [this](qint64 jobId, const RunOutcome&) { m_interval->runEnded(jobId); });
    _followJobs(holder.state().jobs);
}

RunSources::~RunSources()
{
    // The sources go first: they still hold the readers.
    delete m_idle;
    delete m_network;
    delete m_interval;
}

RunRequestSink RunSources::queuedRuns(SyncAppNotifier& holder)
{
    return [holder = QPointer<SyncAppNotifier>(&holder)](RunRequest request) {
        if (!holder)
            return;
        const std::optional<SyncJob> job = holder->findJob(request.jobId);
        if (!job)
            return;
        // The run under way is as good: its end starts the next interval.
        // Held, it would run the job twice in a row.
        if (request.origin == RunOrigin::interval && holder->hasRunFor(job->id()))
            return;
        const QString reason = reasonLine(request, *job);
        if (!reason.isEmpty())
            holder->log(reason);
        holder->runScheduler().request(std::move(request));
    };
}

void RunSources::stop()
{
    m_interval->stop();
    m_network->stop();
    m_idle->stop();
}

void RunSources::_followJobs(const QList<SyncJob>& jobs)
{
    // Every change of the state comes here (a run's progress too); only a
    // new list of jobs concerns the sources.
    if (jobs.constData() == m_jobs.constData() && jobs.size() == m_jobs.size())
        return;
    m_jobs = jobs;
    m_interval->setJobs(jobs);
    m_network->setJobs(jobs);
    m_idle->setJobs(jobs);
}

}  // namespace corvane
