// The parallel phase of a run: the files of at most 10 MiB go to copy
// workers, one file per worker at a time. Dispatch and reply handling run on
// the coordinating thread; the replies arrive there through the reply port.

#include "engine/CopyWorker.h"
#include "engine/ProgressEvents.h"
#include "engine/SyncEngine.h"
#include "engine/SyncEngineRunState.h"
#include "engine/WorkerProtocol.h"

#include <QCoro/QCoroThread>
#include <QCoro/QCoroTimer>
#include <QTimer>

namespace corvane {

namespace P = WorkerProtocol;

namespace {

// Completions of files below this size share the 50 ms event throttle.
constexpr qint64 throttledCompletionSize = 1000000;
constexpr qint64 completionThrottleMs = 50;
// A worker stops at its next chunk after "shutdown"; only one stuck in the
// operating system (a dead network share) takes longer, and the run does not
// wait for that one for ever.
constexpr std::chrono::milliseconds workerEndTimeout{30000};

// Waits until the thread has ended or the timeout has passed. The signal is
// connected before the state is checked, so an end in between is not missed
// (which QCoro's own thread wait can do).
QCoro::Task<bool> waitForThreadEnd(QPointer<QThread> thread, std::chrono::milliseconds timeout)
{
    if (!thread)
        co_return true;
    OneShotSignal done;
    QObject::connect(thread.data(), &QThread::finished, &done, [&done] { done.fire(); });
    QTimer::singleShot(timeout, &done, [&done] { done.fire(); });
    if (thread->isFinished())
        co_return true;
    co_await done.wait();
    co_return !thread || thread->isFinished();
}

}  // namespace

QCoro::Task<> SyncEngine::_parallelPhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> small)
{
    const int workers = int(qMin<qsizetype>(small.size(), qMax(1, currentProfile().workers)));
    _emergencyLog(QStringLiteral("Spawning %1 workers").arg(workers));

    run->workersStarted = workers;
    run->smallTasksLeft = int(small.size());
    run->replyPort = std::make_unique<ReplyPort>();
    run->parallelDone = std::make_unique<OneShotSignal>();
    const CopyWorker::Environment environment{&_fileSystem(), &_clock(), _seams.pausePoll};

    for (int j = 0; j < workers; ++j) {
        _emergencyLog(QStringLiteral("Spawning worker %1").arg(j));
        const CopyWorker::Handle worker = CopyWorker::start(run->replyPort->port(), environment);
        run->workers.append({worker.thread, worker.inbox});
        co_await qCoro(worker.thread).waitForStarted();
        _emergencyLog(QStringLiteral("Worker %1 spawned").arg(j));
        co_await QCoro::sleepFor(_seams.workerStartSpacing);
    }

    _emergencyLog(QStringLiteral("All workers spawned, setting up queues"));
    // Moved, not copied: a copy would touch every task once more.
    _pendingQueue.append(std::move(small));
    run->replyPort->listen([this](const QVariant& message) { _handleReply(message); });
    if (_isCancelled)
        run->parallelDone->fire();
    co_await run->parallelDone->wait();
    co_await _endParallelPhase(run);
}

QCoro::Task<> SyncEngine::_endParallelPhase(std::shared_ptr<RunState> run)
{
    if (run->replyPort)
        run->replyPort->close();
    for (const MessagePort& port : std::as_const(_activeWorkers))
        port.send(P::commandMessage(P::shutdown));
    // Workers whose "ready" a cancel left unread are not in _activeWorkers.
    for (const RunState::Worker& worker : std::as_const(run->workers))
        worker.inbox.send(P::commandMessage(P::shutdown));
    _activeWorkers.clear();
    _idleWorkerPorts.clear();
    _activeTaskMap.clear();
    _pendingQueue.clear();

    // The run goes on (or ends) only when no worker touches the target any
    // more, so a cancelled run leaves no temporary file behind it.
    const QList<RunState::Worker> workers = std::exchange(run->workers, {});
    for (const RunState::Worker& worker : workers) {
        if (!worker.thread)
            continue;
        const bool ended = co_await waitForThreadEnd(worker.thread, workerEndTimeout);
        if (!worker.thread)
            continue;
        if (ended || worker.thread->isFinished())
            delete worker.thread.data();
        else
            QObject::connect(worker.thread.data(), &QThread::finished, worker.thread.data(), &QObject::deleteLater);
    }
    run->replyPort.reset();
}

void SyncEngine::_dispatchNextTasks()
{
    if (_isCancelled || _isPaused)
        return;
    // No task before every worker of the run has reported ready.
    if (!_run || _activeWorkers.size() < _run->workersStarted)
        return;
    while (!_idleWorkerPorts.isEmpty() && !_pendingQueue.isEmpty()) {
        const MessagePort port = _idleWorkerPorts.takeFirst();
        const SyncTaskPtr task = _pendingQueue.takeFirst();
        _activeTaskMap.append({port, task});
        port.send(P::copyCommand(*task, currentProfile().chunkSmall));
    }
}

void SyncEngine::_handleReply(const QVariant& message)
{
    const std::optional<QVariantMap> reply = P::asMap(message);
    if (!reply || !_run)
        return;
    const QString status = reply->value(P::status).toString();
    if (status == P::ready) {
        const MessagePort port = reply->value(P::sendPort).value<MessagePort>();
        if (port.isNull())
            return;
        _activeWorkers.append(port);
        _idleWorkerPorts.append(port);
        if (_activeWorkers.size() == _run->workersStarted)
            _dispatchNextTasks();
    } else if (status == P::progress) {
        RunState& run = *_run;
        run.bytes += reply->value(P::bytesWritten).toLongLong();
        _emit(run, ProgressEvents::workerProgress(run.fraction(), run.speed(), run.bytes));
    } else if (status == P::completed || status == P::skippedLocked || status == P::failed) {
        _handleFinalReply(status, *reply);
    }
}

void SyncEngine::_handleFinalReply(const QString& status, const QVariantMap& reply)
{
    const QString taskId = reply.value(P::taskId).toString();
    const auto entry = std::find_if(_activeTaskMap.begin(), _activeTaskMap.end(),
                                    [&](const auto& pair) { return pair.second->taskId == taskId; });
    // A reply for a task no longer tracked (cancel() emptied the map).
    if (entry == _activeTaskMap.end())
        return;
    const MessagePort port = entry->first;
    const SyncTaskPtr task = entry->second;
    _activeTaskMap.erase(entry);

    // The handlers of the events below may call cancel(), pause() or even
    // end the run; keep what is needed.
    const std::shared_ptr<RunState> run = _run;
    ++run->processed;
    --run->smallTasksLeft;
    SyncTask& done = *task;
    if (status == P::completed) {
        done.status = SyncStatus::completed;
        const double speed = run->speed();
        const qint64 now = _clock().nowMs();
        const qint64 reference = done.fileSize >= throttledCompletionSize ? 0 : _lastCompletionEventMs;
        // The last small file always gets its line, also when conflicts
        // (never processed) or large files keep processed below total.
        const bool last = run->processed == run->total || run->smallTasksLeft == 0;
        if (now - reference > completionThrottleMs || last) {
            _lastCompletionEventMs = now;
            _emit(*run, ProgressEvents::workerCompletion(done, run->fraction(), speed, run->bytes));
        }
    } else if (status == P::skippedLocked) {
        done.status = SyncStatus::skippedLocked;
        done.errorMessage = reply.value(P::errorMessage).toString();
        _emit(*run, ProgressEvents::copySkipped(done, run->fraction(), run->bytes));
    } else {
        done.status = SyncStatus::failed;
        done.errorMessage = reply.value(P::errorMessage).toString();
        _emit(*run, ProgressEvents::copyFailed(done, *done.errorMessage, run->fraction(), run->bytes));
    }

    if (_run != run || !run->parallelDone || run->parallelDone->hasFired())
        return;
    _idleWorkerPorts.append(port);
    if (_isCancelled)
        _pendingQueue.clear();
    if (!_pendingQueue.isEmpty() || !_activeTaskMap.isEmpty())
        _dispatchNextTasks();
    else
        run->parallelDone->fire();
}

}  // namespace corvane
