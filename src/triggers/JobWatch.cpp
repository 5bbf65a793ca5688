#include "triggers/JobWatch.h"

#include "platform/WatchLimit.h"

#include <utility>

namespace corvane {

JobWatch::JobWatch(SyncJob job, RealTimeWatcher::Timing timing, int retryMs, Actions actions, QObject* parent)
    : QObject(parent), m_job(std::move(job)), m_timing(timing), m_actions(std::move(actions))
{
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(retryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &JobWatch::_retry);
    _start(false);
}

JobWatch::~JobWatch()
{
    // The watchers are children: stopped before anything they call is gone.
    for (const std::unique_ptr<RealTimeWatcher>& watcher : m_watchers)
        watcher->stopMonitoring();
}

QStringList JobWatch::foldersOf(const SyncJob& job)
{
    if (job.direction() == SyncDirection::biDirectional)
        return {job.sourcePath(), job.targetPath()};
    return {job.sourcePath()};
}

void JobWatch::follow(const SyncJob& job)
{
    const bool sameFolders = foldersOf(job) == m_folders;
    m_job = job;
    // A watch that goes on over the same folders has missed nothing; it only
    // takes the new record. Starting it again would leave a gap until its new
    // first walk ends, and a stopped one keeps its rhythm of retries.
    if (sameFolders && (isWatching() || isRetryPending()))
        return;
    _start(false);
}

void JobWatch::stop()
{
    m_retryTimer.stop();
    _stopWatchers();
    m_catchUpPending = false;
    m_retrying = false;
    _setStopped(false);
}

bool JobWatch::isWatching() const
{
    if (m_folders.isEmpty())
        return false;
    for (qsizetype i = 0; i < m_folders.size(); ++i) {
        if (!m_watchers[size_t(i)]->isWatching())
            return false;
    }
    return true;
}

bool JobWatch::isWatchingWholeTree() const
{
    if (m_folders.isEmpty())
        return false;
    for (qsizetype i = 0; i < m_folders.size(); ++i) {
        if (!m_watchers[size_t(i)]->isWatchingWholeTree())
            return false;
    }
    return true;
}

void JobWatch::_start(bool retrying)
{
    m_retryTimer.stop();
    _stopWatchers();
    m_folders = foldersOf(m_job);
    // The watchers live as long as this watch: one of them may be the caller
    // (a start that failed at once).
    while (m_watchers.size() < size_t(m_folders.size())) {
        const int index = int(m_watchers.size());
        auto watcher = std::make_unique<RealTimeWatcher>(m_timing);
        watcher->setProblemAction([this](const platform::FolderWatchProblem& problem) { handleProblem(problem); });
        watcher->setErrorAction([this, index](const QString& error) { _onError(index, error); });
        watcher->setStartedAction([this, index](const QString& folder) { _onStarted(index, folder); });
        watcher->setStartFailedAction([this, index](const QString& folder, const QString& error, bool missing) {
            _onStartFailed(index, folder, error, missing);
        });
        m_watchers.push_back(std::move(watcher));
    }
    m_started.assign(size_t(m_folders.size()), false);
    m_catchUpPending = true;
    m_retrying = retrying;
    // A new start clears what the screen says of the last one; a retry keeps
    // showing the stop until it has worked.
    if (!retrying)
        _setStopped(false);
    const QStringList folders = m_folders;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // Returns at once: the folder is checked and walked off the UI
        // thread. A start that fails at once has stopped the whole watch.
        m_watchers[size_t(i)]->startMonitoring(folders[i], [this](const QStringList& paths) { _onChanges(paths); });
        if (!m_catchUpPending)
            return;
    }
}

void JobWatch::_stopWatchers()
{
    for (const std::unique_ptr<RealTimeWatcher>& watcher : m_watchers)
        watcher->stopMonitoring();
    m_started.assign(m_started.size(), false);
    m_pending.clear();
}

void JobWatch::_onChanges(const QStringList& paths)
{
    m_pending.append(paths);
    m_pending.removeDuplicates();
    // The other folder's batch is on its way (at most its longest wait):
    // both go into one request.
    for (qsizetype i = 0; i < m_folders.size(); ++i) {
        if (m_watchers[size_t(i)]->hasPendingPaths())
            return;
    }
    RunRequest request;
    request.jobId = m_job.id();
    request.origin = RunOrigin::realTime;
    request.paths = std::exchange(m_pending, {});
    m_actions.request(std::move(request));
}

void JobWatch::_onStarted(int index, const QString& folder)
{
    if (index >= m_folders.size() || m_folders[index] != folder)
        return;
    m_started[size_t(index)] = true;
    for (qsizetype i = 0; i < m_folders.size(); ++i) {
        if (!m_started[size_t(i)])
            return;
    }
    _setStopped(false);
    if (!std::exchange(m_catchUpPending, false))
        return;
    // Asked only now that every folder is watched: a change made while the
    // catch-up run analyses is reported to the watch and not lost.
    const QString watched = m_folders.join(QStringLiteral(" y "));
    m_actions.log(std::exchange(m_retrying, false)
                      ? QStringLiteral("[REAL-TIME] Vigilancia reanudada en %1. Sincronización completa de \"%2\" "
                                       "para recoger los cambios hechos sin vigilancia...")
                            .arg(watched, m_job.name())
                      : QStringLiteral("[REAL-TIME] Vigilando %1. Sincronización completa de \"%2\" para recoger "
                                       "los cambios hechos sin vigilancia...")
                            .arg(watched, m_job.name()));
    _requestFull();
}

void JobWatch::_onStartFailed(int index, const QString& folder, const QString& error, bool folderMissing)
{
    if (index >= m_folders.size() || m_folders[index] != folder)
        return;
    // One folder that cannot be watched stops the whole watch: half a
    // two-way watch would miss the other side's changes unseen.
    _stopWatchers();
    m_catchUpPending = false;
    _setStopped(true);
    m_retryTimer.start();
    // Said once; the retries that fail after it are silent.
    if (m_retrying)
        return;
    // The tab says the job is listening: say that it is not, and why.
    const QString reason = folderMissing ? QStringLiteral("la carpeta no existe")
        : !error.isEmpty()               ? error
                                         : QStringLiteral("error desconocido");
    m_actions.log(QStringLiteral("[REAL-TIME - ERROR] No se pudo vigilar %1 (\"%2\"): %3. Los cambios no se "
                                 "sincronizarán en tiempo real; se reintentará automáticamente.")
                      .arg(folder, m_job.name(), reason));
}

void JobWatch::_onError(int index, const QString& error)
{
    if (index >= m_folders.size())
        return;
    const QString folder = m_folders[index];
    _stopWatchers();
    m_catchUpPending = false;
    m_actions.log(QStringLiteral("[REAL-TIME - ERROR] Se detuvo la vigilancia de %1 (\"%2\"): %3. Los cambios no se "
                                 "sincronizarán en tiempo real; se reintentará automáticamente.")
                      .arg(folder, m_job.name(), error));
    _setStopped(true);
    m_retryTimer.start();
}

void JobWatch::_retry()
{
    _start(true);
}

void JobWatch::_setStopped(bool stopped)
{
    if (m_stopped == stopped)
        return;
    m_stopped = stopped;
    if (m_actions.stoppedChanged)
        m_actions.stoppedChanged(m_job.id(), stopped);
}

void JobWatch::handleProblem(const platform::FolderWatchProblem& problem)
{
    // Changes were missed: only a full run of the job catches up with them.
    const QString name = m_job.name();
    if (problem.kind == platform::FolderWatchProblem::Kind::queueOverflow) {
        m_actions.log(QStringLiteral("[REAL-TIME - ERROR] El sistema descartó avisos de cambios en %1: pudieron "
                                     "perderse cambios. Iniciando sincronización completa de \"%2\"...")
                          .arg(problem.folder, name));
    } else {
        m_actions.log(QStringLiteral("[REAL-TIME - ERROR] No se puede vigilar %1: se alcanzó el límite de carpetas "
                                     "vigiladas del sistema. %2 Iniciando sincronización completa de \"%3\"...")
                          .arg(problem.folder, platform::watchLimitAdvice(problem.limit), name));
    }
    _requestFull();
}

void JobWatch::_requestFull()
{
    RunRequest request;
    request.jobId = m_job.id();
    request.origin = RunOrigin::realTime;
    m_actions.request(std::move(request));
}

}  // namespace corvane
