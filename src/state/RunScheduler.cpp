#include "state/RunScheduler.h"

#include <QMetaObject>

namespace corvane {

RunScheduler::RunScheduler(RunContext context, Seams seams, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_seams(std::move(seams))
{
}

QSet<qint64> RunScheduler::busyJobs() const
{
    QSet<qint64> jobs;
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it)
        jobs.insert(it.key());
    return jobs;
}

void RunScheduler::request(RunRequest request)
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
    submit(std::move(*job), std::move(request));
}

JobRun* RunScheduler::_newRun(SyncJob job, RunRequest request)
{
    auto* run = new JobRun(m_context, std::move(job), std::move(request), this);
    connect(run, &JobRun::finished, this, [this, run](const RunOutcome& outcome) { _onRunEnded(run, outcome); });
    return run;
}

QPointer<JobRun> RunScheduler::submit(SyncJob job, RunRequest request)
{
    const qint64 jobId = job.id();
    request.jobId = jobId;
    request.paths.removeDuplicates();
    const bool byTrigger = request.origin != RunOrigin::manual && request.origin != RunOrigin::cli;
    if (byTrigger && request.isFull()) {
        m_seams.log(QStringLiteral("[AUTOMATION] ¡DISPARADOR DISPARADO! Procesando Job: \"%1\"").arg(job.name()));
    } else if (!request.isFull()) {
        m_seams.log(QStringLiteral("[REAL-TIME] Cambios detectados en %1 archivos de \"%2\". Iniciando sinc parcial...")
                        .arg(request.paths.size())
                        .arg(job.name()));
    }
    if (!m_running.contains(jobId)) {
        JobRun* run = _newRun(std::move(job), std::move(request));
        _start(run);
        return run;
    }
    if (request.mode == RunMode::analyseOnly) {
        // Its plan would be stale before it was shown.
        const QString line =
            QStringLiteral("[ANALYZE - ERROR] \"%1\" tiene una sincronización en curso; analícelo cuando termine.")
                .arg(job.name());
        m_seams.log(line);
        JobRun* refused = _newRun(std::move(job), std::move(request));
        refused->refuse(line);
        return refused;
    }
    m_seams.log(!request.isFull() ? QStringLiteral("[REAL-TIME] \"%1\" tiene una sincronización en curso: los cambios se "
                                                   "sincronizarán cuando termine.")
                                        .arg(job.name())
                                  : QStringLiteral("[AUTOMATION] \"%1\" tiene una sincronización en curso: el disparador "
                                                   "se atenderá cuando termine.")
                                        .arg(job.name()));
    JobRun* held = m_held.value(jobId);
    if (!held) {
        held = _newRun(job, request);
        m_held.insert(jobId, held);
        m_heldOrder.append(jobId);
        return held;
    }
    _hold(held, std::move(job), std::move(request));
    return held;
}

void RunScheduler::_hold(JobRun* held, SyncJob job, RunRequest request)
{
    RunRequest kept = held->request();
    if (request.isFull()) {
        // The drive decides where the run goes: a full request that names
        // one replaces a held full one too.
        if (!kept.isFull() || request.drivePath)
            kept = std::move(request);
    } else if (!kept.isFull()) {
        kept.paths.append(request.paths);
        kept.paths.removeDuplicates();
    }
    held->replaceRequest(std::move(job), std::move(kept));
}

std::optional<RunRequest> RunScheduler::held(qint64 jobId) const
{
    const JobRun* run = m_held.value(jobId);
    return run ? std::optional<RunRequest>(run->request()) : std::nullopt;
}

void RunScheduler::_start(JobRun* run)
{
    m_running.insert(run->jobId(), run);
    Q_EMIT busyJobsChanged(busyJobs());
    Q_EMIT runStarted(run);
    if (m_seams.start)
        m_seams.start(run);
    else
        run->start();
}

void RunScheduler::_onRunEnded(JobRun* run, const RunOutcome& outcome)
{
    const qint64 jobId = run->jobId();
    // An awaiter of finished() (qCoro) is resumed by a queued call to the
    // run, posted after this: the deletion is posted behind it, or the run
    // would take that call with it.
    QMetaObject::invokeMethod(
        this, [run] { run->deleteLater(); }, Qt::QueuedConnection);
    if (m_held.value(jobId) == run) {
        // A held request cancelled before it started.
        m_held.remove(jobId);
        m_heldOrder.removeAll(jobId);
        Q_EMIT runEnded(jobId, outcome);
        return;
    }
    if (m_running.value(jobId) != run) {
        // A request refused at once; it never ran.
        Q_EMIT runEnded(jobId, outcome);
        return;
    }
    m_running.remove(jobId);
    Q_EMIT busyJobsChanged(busyJobs());
    Q_EMIT runEnded(jobId, outcome);
    if (outcome.ending == RunOutcome::Ending::handedOver) {
        // What the partial run could not settle: a full run of the job, as
        // asked by the same source.
        RunRequest full;
        full.jobId = jobId;
        full.origin = run->request().origin;
        submit(run->job(), std::move(full));
        return;
    }
    if (m_held.contains(jobId)) {
        _scheduleDispatch();
        return;
    }
    Q_EMIT jobSettled(jobId);
}

void RunScheduler::cancelAll()
{
    const QList<JobRun*> held = m_held.values();
    for (JobRun* run : held)
        run->cancel();
    const QList<JobRun*> running = m_running.values();
    for (JobRun* run : running)
        run->cancel();
}

void RunScheduler::_scheduleDispatch()
{
    // Queued: the run that ended is still telling its followers.
    if (m_dispatchScheduled)
        return;
    m_dispatchScheduled = true;
    QMetaObject::invokeMethod(this, &RunScheduler::_dispatchHeld, Qt::QueuedConnection);
}

void RunScheduler::_dispatchHeld()
{
    m_dispatchScheduled = false;
    QList<JobRun*> ready;
    for (auto it = m_heldOrder.begin(); it != m_heldOrder.end();) {
        const qint64 jobId = *it;
        if (m_running.contains(jobId)) {
            ++it;
            continue;
        }
        ready.append(m_held.take(jobId));
        it = m_heldOrder.erase(it);
    }
    for (JobRun* run : std::as_const(ready))
        _start(run);
}

}  // namespace corvane
