// The parallel phase of a run: the files of at most 10 MiB go to copy
// workers. The coordinating thread starts the workers and fills the queue; a
// reply is handled on the thread that sends it (see ReplyPort), under
// _dispatchMutex, and usually hands the worker its next files there and then.
// Events and the end of the phase reach the coordinating thread through
// _posted, in the order the replies were handled.
//
// A worker is given a batch: up to `maxBatchFiles` files that follow each
// other in the plan (so mostly of one folder, which the worker then opens
// once), as separate copy commands queued in its inbox at once, and gets
// the next batch when it has answered them all. Each file still has its own
// reply, outcome and events, in the order the worker copied them. Towards
// the end of the queue the batches shrink, so that the last files are
// shared among the workers instead of left to one.

#include "engine/CopyWorker.h"
#include "engine/EngineIo.h"
#include "engine/ProgressEvents.h"
#include "engine/SyncEngine.h"
#include "engine/SyncEngineRunState.h"
#include "engine/TargetOperations.h"
#include "engine/WorkerProtocol.h"
#include "platform/SystemPaths.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroThread>
#include <QCoro/QCoroTimer>
#include <QTimer>

#include <algorithm>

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
// A batch ends at this many files or once it holds this many bytes (a file
// that large goes alone). Measured on the 100,000-file tree (2 cores): 32
// files give the folder reuse of longer batches (most folders hold about 20
// files) with no measurable wait at the end of the queue.
constexpr int maxBatchFiles = 32;
constexpr qint64 maxBatchBytes = 4 * 1024 * 1024;

int batchSize(qsizetype pending, int workers)
{
    return int(std::clamp<qsizetype>(pending / (2 * qMax(1, workers)), 1, maxBatchFiles));
}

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

// Ends the workers: "shutdown" to each, then waits for their threads. The
// run goes on (or ends) only when no worker touches the target any more, so
// a cancelled run leaves no temporary file behind it.
template <typename Worker>
QCoro::Task<> shutDownWorkers(QList<Worker> workers)
{
    for (const Worker& worker : std::as_const(workers))
        worker.inbox.send(P::commandMessage(P::shutdown));
    for (const Worker& worker : workers) {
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
}

}  // namespace

QCoro::Task<> SyncEngine::_parallelPhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> small,
                                         QCoro::Task<> targetFolders)
{
    if (_isCancelled) {
        co_await targetFolders;
        co_return;
    }
    const int workers = co_await _workerCount(small);
    _emergencyLog(QStringLiteral("Spawning %1 workers").arg(workers));

    {
        const std::lock_guard lock(_dispatchMutex);
        run->workersStarted = workers;
        run->smallTasksLeft = int(small.size());
        run->chunkSmall = currentProfile().chunkSmall;
    }
    if (!run->replyPort)
        run->replyPort = std::make_unique<ReplyPort>();
    run->parallelDone = std::make_unique<OneShotSignal>();

    // Workers started while the plan was made count, with their spacing;
    // those beyond what the files need end before any is given work.
    if (run->startsAhead) {
        run->workerTarget = qMin(run->workerTarget, workers);
        if (run->spacing && run->workers.size() > workers)
            run->spacing->fire();
        co_await run->startsAhead->wait();
        if (run->workers.size() > workers) {
            _emergencyLog(QStringLiteral("Ending %1 workers not needed").arg(run->workers.size() - workers));
            const QList<RunState::Worker> unneeded = run->workers.mid(workers);
            run->workers.resize(workers);
            co_await shutDownWorkers(unneeded);
        }
    }
    run->workerTarget = workers;
    co_await _startWorkers(run);

    co_await targetFolders;
    _emergencyLog(QStringLiteral("All workers spawned, setting up queues"));
    {
        const std::lock_guard lock(_dispatchMutex);
        // Moved, not copied: a copy would touch every task once more.
        _pendingQueue.append(std::move(small));
        run->acceptingReplies = !_isCancelled;
    }
    run->replyPort->listen([this, run](const QVariant& message) {
        const std::lock_guard lock(_dispatchMutex);
        _handleReply(run, message);
    });
    if (_isCancelled)
        run->parallelDone->fire();
    co_await run->parallelDone->wait();
    co_await _endParallelPhase(run);
}

QCoro::Task<> SyncEngine::_startWorkers(std::shared_ptr<RunState> run)
{
    const CopyWorker::Environment environment{&_fileSystem(), &_clock(), _seams.pausePoll,
                                              run->securityAttributes.get(), run->copyRules.retriesWhileChanging(),
                                              _seams.changingSourceRetryDelay};
    while (run->workers.size() < run->workerTarget) {
        const qsizetype j = run->workers.size();
        _emergencyLog(QStringLiteral("Spawning worker %1").arg(j));
        const CopyWorker::Handle worker = CopyWorker::start(run->replyPort->port(), environment);
        run->workers.append({worker.thread, worker.inbox});
        co_await qCoro(worker.thread).waitForStarted();
        _emergencyLog(QStringLiteral("Worker %1 spawned").arg(j));
        // No longer wanted while it started: no spacing to wait for.
        if (run->workers.size() > run->workerTarget)
            break;
        // A precise timer: a coarse one may add 5 % to every spacing.
        OneShotSignal spaced;
        run->spacing = &spaced;
        QTimer::singleShot(_seams.workerStartSpacing, Qt::PreciseTimer, &spaced, [&spaced] { spaced.fire(); });
        co_await spaced.wait();
        run->spacing = nullptr;
    }
}

QCoro::Task<> SyncEngine::_startWorkersAhead(std::shared_ptr<RunState> run)
{
    co_await _startWorkers(run);
    run->startsAhead->fire();
}

void SyncEngine::startWorkersAhead(const EnvironmentProfile& profile, const CopyRules& copyRules)
{
    if (_runActive)
        return;
    if (_workersAhead && _workersAhead->copyRules == copyRules) {
        _expireWorkersAhead();
        return;
    }
    dropWorkersAhead();
    std::shared_ptr<RunState> run = _newRunState(copyRules);
    run->workerTarget = qMax(1, qMin(profile.workers, _processors()));
    run->replyPort = std::make_unique<ReplyPort>();
    run->startsAhead = std::make_unique<OneShotSignal>();
    _workersAhead = run;
    _expireWorkersAhead();
    _emergencyLog(QStringLiteral("Spawning %1 workers ahead of the run").arg(run->workerTarget));
    // Not awaited: the starts go on while the caller analyses.
    _startWorkersAhead(run);
}

void SyncEngine::_expireWorkersAhead()
{
    const quint64 generation = ++_workersAheadGeneration;
    QTimer::singleShot(_seams.workersAheadLifetime, this, [this, generation] {
        if (generation == _workersAheadGeneration)
            dropWorkersAhead();
    });
}

void SyncEngine::dropWorkersAhead()
{
    ++_workersAheadGeneration;
    std::shared_ptr<RunState> unused = std::exchange(_workersAhead, {});
    if (!unused)
        return;
    _emergencyLog(QStringLiteral("Ending the workers started ahead"));
    // Not awaited: idle workers end at once.
    _endWorkers(std::move(unused));
}

std::shared_ptr<SyncEngine::RunState> SyncEngine::_newRunState(const CopyRules& copyRules)
{
    auto run = std::make_shared<RunState>();
    run->copyRules = copyRules;
    if (copyRules.copySecurityAttributes)
        run->securityAttributes = std::make_shared<SecurityAttributes>(_extendedAttributes(), &run->unkeptAttributes);
    return run;
}

std::shared_ptr<SyncEngine::RunState> SyncEngine::_takeWorkersAhead(const CopyRules& copyRules)
{
    if (_workersAhead && _workersAhead->copyRules == copyRules) {
        ++_workersAheadGeneration;
        return std::exchange(_workersAhead, {});
    }
    dropWorkersAhead();
    return _newRunState(copyRules);
}

QCoro::Task<> SyncEngine::_endWorkers(std::shared_ptr<RunState> run)
{
    run->workerTarget = 0;
    if (run->spacing)
        run->spacing->fire();
    if (run->startsAhead)
        co_await run->startsAhead->wait();
    if (run->replyPort)
        run->replyPort->close();
    co_await shutDownWorkers(std::exchange(run->workers, {}));
    run->replyPort.reset();
}

// As many workers as the profile allows and the files need; but when the
// sources are in memory already the copy is bound by the processors, and
// workers beyond their number only add their 100 ms of start spacing.
// Measured on 2 cores, 100,000 small files into an empty target: from
// memory, 2 workers copy as fast as 4 (1.85 s either way) and start 200 ms
// sooner; from the disk (caches dropped), 4 workers took 6.0 s against
// 8.0 s for 2, as more reads are in flight. A few sources spread over the
// queue stand for all of them; any that must come from the disk, or that
// cannot be told, keeps the profile's number.
QCoro::Task<int> SyncEngine::_workerCount(QList<SyncTaskPtr> small)
{
    constexpr qsizetype samples = 8;
    const int needed = int(qMin<qsizetype>(small.size(), qMax(1, currentProfile().workers)));
    const int processors = _processors();
    if (needed <= qMax(1, processors))
        co_return needed;
    QStringList probed;
    for (qsizetype i = 0; i < samples && i < small.size(); ++i)
        probed.append(small.at(i * small.size() / qMin(samples, small.size()))->sourceFullPath);
    // Opened off this thread: a source on a share that stopped answering
    // must not hold the user interface.
    QFuture<bool> probe = runOnLane(_ioLane, [fs = &_fileSystem(), probed] {
        return std::all_of(probed.begin(), probed.end(),
                           [fs](const QString& path) { return fs->isContentCached(path) == true; });
    });
    const bool inMemory = co_await probe;
    co_return inMemory ? qMax(1, processors) : needed;
}

int SyncEngine::_processors() const
{
    return _seams.processors > 0 ? _seams.processors : QThread::idealThreadCount();
}

QCoro::Task<> SyncEngine::_endParallelPhase(std::shared_ptr<RunState> run)
{
    // Closed first, outside the dispatch lock: a reply being handled holds
    // the port's lock and then takes the dispatch lock.
    if (run->replyPort)
        run->replyPort->close();
    // What the replies handled so far have to tell comes before anything
    // the run says from here on.
    _posted.flush();
    {
        const std::lock_guard lock(_dispatchMutex);
        run->acceptingReplies = false;
        for (const MessagePort& port : std::as_const(_activeWorkers))
            port.send(P::commandMessage(P::shutdown));
        _activeWorkers.clear();
        _idleWorkerPorts.clear();
        _activeTaskMap.clear();
        _pendingQueue.clear();
    }
    // Workers whose "ready" a cancel left unread are not in _activeWorkers.
    co_await _endWorkers(run);
}

void SyncEngine::_dispatchNextTasks(RunState& run)
{
    if (_isCancelled || _isPaused)
        return;
    // No task before every worker of the run has reported ready.
    if (!run.acceptingReplies || _activeWorkers.size() < run.workersStarted)
        return;
    while (!_idleWorkerPorts.isEmpty() && !_pendingQueue.isEmpty()) {
        const MessagePort port = _idleWorkerPorts.takeFirst();
        const int wanted = batchSize(_pendingQueue.size(), run.workersStarted);
        QVariantList commands;
        commands.reserve(wanted);
        qint64 bytes = 0;
        while (commands.size() < wanted && bytes < maxBatchBytes && !_pendingQueue.isEmpty()) {
            const SyncTaskPtr task = _pendingQueue.takeFirst();
            bytes += task->fileSize;
            _activeTaskMap.append({port, task});
            commands.append(P::copyCommand(*task, run.chunkSmall));
        }
        run.inFlight[port] = int(commands.size());
        port.send(commands);
    }
}

void SyncEngine::_emitPosted(const std::shared_ptr<RunState>& run, const SyncProgress& event, bool figuresOnly)
{
    _posted.post([this, run, event] { _emit(*run, event); }, figuresOnly);
}

void SyncEngine::_handleReply(const std::shared_ptr<RunState>& run, const QVariant& message)
{
    const std::optional<QVariantMap> reply = P::asMap(message);
    // Replies that outlive their phase change nothing.
    if (!reply || !run->acceptingReplies)
        return;
    const QString status = reply->value(P::status).toString();
    if (status == P::ready) {
        const MessagePort port = reply->value(P::sendPort).value<MessagePort>();
        // One that was ended unused before the phase listened.
        if (port.isNull() || !run->hasWorker(port))
            return;
        _activeWorkers.append(port);
        _idleWorkerPorts.append(port);
        if (_activeWorkers.size() == run->workersStarted)
            _dispatchNextTasks(*run);
    } else if (status == P::progress) {
        run->bytes += reply->value(P::bytesWritten).toLongLong();
        // Every small file sends one; a run of them between two events with
        // a line comes to the last, which carries the figures of all.
        _emitPosted(run, ProgressEvents::workerProgress(run->fraction(), run->speed(), run->bytes), true);
    } else if (status == P::completed || status == P::skippedLocked || status == P::failed) {
        _handleFinalReply(run, status, *reply);
    }
}

void SyncEngine::_handleFinalReply(const std::shared_ptr<RunState>& run, const QString& status,
                                   const QVariantMap& reply)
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
            _emitPosted(run, ProgressEvents::workerCompletion(done, run->fraction(), speed, run->bytes));
        }
        if (reply.contains(P::copiedSize)) {
            done.fileSize = reply.value(P::copiedSize).toLongLong();
            done.lastModifiedSourceUs = reply.value(P::copiedModifiedUs).toLongLong();
        }
        const QString kept = reply.value(P::keptTargetAs).toString();
        if (!kept.isEmpty()) {
            done.keptTargetAs = platform::joinPath(TargetOperations::parentFolder(done.taskId), kept);
            done.warning = ProgressEvents::changedTargetKeptText(done);
            _emitPosted(run, ProgressEvents::changedTargetKept(done, run->fraction(), run->bytes));
        }
    } else if (status == P::skippedLocked) {
        done.status = SyncStatus::skippedLocked;
        done.errorMessage = reply.value(P::errorMessage).toString();
        _emitPosted(run, ProgressEvents::copySkipped(done, reply.value(P::fileInUse).toBool(), run->fraction(),
                                                     run->bytes));
    } else {
        done.status = SyncStatus::failed;
        done.errorMessage = reply.value(P::errorMessage).toString();
        _emitPosted(run, ProgressEvents::copyFailed(done, *done.errorMessage, run->fraction(), run->bytes));
    }

    // The worker takes its next batch once it has answered the whole of this one.
    if (--run->inFlight[port] <= 0)
        _idleWorkerPorts.append(port);
    if (_isCancelled)
        _pendingQueue.clear();
    if (!_pendingQueue.isEmpty() || !_activeTaskMap.isEmpty()) {
        _dispatchNextTasks(*run);
        return;
    }
    // After the events posted above, so that they reach the listeners first.
    run->acceptingReplies = false;
    _posted.post([run] {
        if (run->parallelDone)
            run->parallelDone->fire();
    });
}

}  // namespace corvane
