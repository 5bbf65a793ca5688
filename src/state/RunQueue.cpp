#include "state/RunQueue.h"

#include <QMetaObject>
#include <QPointer>

namespace corvane {

RunQueue::RunQueue(Seams seams, QObject* parent) : QObject(parent), m_seams(std::move(seams))
{
}

void RunQueue::request(RunRequest request)
{
    const qint64 jobId = request.jobId;
    std::optional<SyncJob> job = m_seams.findJob(jobId);
    if (!job) {
        m_seams.log(QStringLiteral("[AUTOMATION - ERROR] El trabajo %1 ya no existe; esta ejecución se omite.")
                        .arg(jobId));
        // Told later, like the end of a run: a source waiting for it must
        // not be re-entered from its own call.
        QMetaObject::invokeMethod(
            this, [this, jobId] { Q_EMIT jobSettled(jobId); }, Qt::QueuedConnection);
        return;
    }
    // Not awaited: nobody waits for a trigger's run.
    QCoro::Task<> started = submit(std::move(*job), std::move(request));
}

QCoro::Task<> RunQueue::submit(SyncJob job, RunRequest request)
{
    const qint64 jobId = job.id();
    request.jobId = jobId;
    request.paths.removeDuplicates();
    if (request.isFull()) {
        m_seams.log(QStringLiteral("[AUTOMATION] ¡DISPARADOR DISPARADO! Procesando Job: \"%1\"").arg(job.name()));
    } else {
        m_seams.log(QStringLiteral("[REAL-TIME] Cambios detectados en %1 archivos de \"%2\". Iniciando sinc parcial...")
                        .arg(request.paths.size())
                        .arg(job.name()));
    }
    if (m_busy.contains(jobId) || m_seams.busyElsewhere(jobId)) {
        _hold(job, std::move(request));
        co_return;
    }
    m_busy.insert(jobId);
    Q_EMIT busyJobsChanged(m_busy);
    co_await m_seams.start(std::move(job), std::move(request));
}

void RunQueue::_hold(const SyncJob& job, RunRequest request)
{
    const bool partial = !request.isFull();
    m_seams.log(partial ? QStringLiteral("[REAL-TIME] \"%1\" tiene una sincronización en curso: los cambios se "
                                         "sincronizarán cuando termine.")
                              .arg(job.name())
                        : QStringLiteral("[AUTOMATION] \"%1\" tiene una sincronización en curso: el disparador se "
                                         "atenderá cuando termine.")
                              .arg(job.name()));
    const qint64 jobId = job.id();
    const auto found = m_held.find(jobId);
    if (found == m_held.end()) {
        m_held.insert(jobId, Held{job, std::move(request)});
        m_heldOrder.append(jobId);
        return;
    }
    Held& held = found.value();
    held.job = job;
    RunRequest& kept = held.request;
    if (request.isFull()) {
        // The drive decides where the run goes: a full request that names
        // one replaces a held full one too.
        if (!kept.isFull() || request.drivePath)
            kept = std::move(request);
        return;
    }
    if (kept.isFull())
        return;
    kept.paths.append(request.paths);
    kept.paths.removeDuplicates();
}

std::optional<RunRequest> RunQueue::held(qint64 jobId) const
{
    const auto found = m_held.constFind(jobId);
    return found == m_held.cend() ? std::nullopt : std::optional<RunRequest>(found->request);
}

void RunQueue::finished(qint64 jobId)
{
    if (!m_busy.remove(jobId))
        return;
    Q_EMIT busyJobsChanged(m_busy);
    if (!m_held.isEmpty())
        _scheduleDispatch();
    m_unsettled.insert(jobId);
    _tellSettled();
}

void RunQueue::recheck()
{
    if (!m_held.isEmpty())
        _scheduleDispatch();
    if (!m_unsettled.isEmpty())
        _tellSettled();
}

void RunQueue::_tellSettled()
{
    // A run of the selected job hands over to the holder's sync, which goes
    // on after this queue's part has ended: settled only once that is over.
    QList<qint64> settled;
    for (auto it = m_unsettled.begin(); it != m_unsettled.end();) {
        const qint64 jobId = *it;
        if (m_busy.contains(jobId) || m_held.contains(jobId) || m_seams.busyElsewhere(jobId)) {
            ++it;
            continue;
        }
        settled.append(jobId);
        it = m_unsettled.erase(it);
    }
    for (const qint64 jobId : std::as_const(settled))
        Q_EMIT jobSettled(jobId);
}

void RunQueue::_scheduleDispatch()
{
    // Queued: the holder's sync follows its analysis in the same turn of the
    // event loop, and must be seen as under way before a held request runs.
    if (m_dispatchScheduled)
        return;
    m_dispatchScheduled = true;
    QMetaObject::invokeMethod(this, &RunQueue::_dispatchHeld, Qt::QueuedConnection);
}

void RunQueue::_dispatchHeld()
{
    m_dispatchScheduled = false;
    QList<Held> ready;
    for (auto it = m_heldOrder.begin(); it != m_heldOrder.end();) {
        const qint64 jobId = *it;
        if (m_busy.contains(jobId) || m_seams.busyElsewhere(jobId)) {
            ++it;
            continue;
        }
        ready.append(m_held.take(jobId));
        it = m_heldOrder.erase(it);
    }
    const QPointer<RunQueue> alive(this);
    for (Held& held : ready) {
        if (!alive)
            return;
        QCoro::Task<> started = submit(std::move(held.job), std::move(held.request));
    }
}

}  // namespace corvane
