// The execution half of SyncEngine: the run queue, the run itself and its
// delete and folder steps. The copies live in SyncEngineWorkers.cpp (small
// files) and SyncEngineLargeFiles.cpp (large files).
//
// Everything here runs on the thread that called executeSync and interleaves
// only at its waits; blocking disk work goes to the I/O lane and is awaited.
//
// Futures are always named locals before they are awaited: GCC 12 destroys a
// lambda temporary inside a co_await expression twice.

#include "engine/SyncEngine.h"

#include "engine/DiagnosticLog.h"
#include "engine/EngineIo.h"
#include "engine/JobRoots.h"
#include "engine/ProgressEvents.h"
#include "engine/RunPreparation.h"
#include "engine/SyncEngineRunState.h"
#include "engine/TargetOperations.h"
#include "engine/WorkerProtocol.h"
#include "platform/SystemInfo.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

namespace corvane {

namespace {

// The folders are made on the I/O lane, so the user interface is free while
// they are; a trip of a few milliseconds lets the lane's other work (the
// look at whether the sources are in memory) in between, where trips of 20
// folders each paid a hand-over for every 20.
constexpr int foldersPerTrip = 256;
// A trip to the I/O lane takes at most this many deletes and ends once it
// has worked this long, so that progress reaches the listeners several
// times a second even on a slow disk; a pause or a cancel is seen between
// any two deletes in any case.
constexpr qsizetype deletesPerTrip = 4096;
constexpr qint64 deleteTripMs = 50;
constexpr qint64 deleteEventThrottleMs = 50;

QString errorText(const std::exception& error)
{
    if (const auto* fsError = dynamic_cast<const FileSystemError*>(&error))
        return fsError->toString();
    if (const auto* other = dynamic_cast<const OperationError*>(&error))
        return other->text();
    return QString::fromLocal8Bit(error.what());
}

}  // namespace

SyncEngine& SyncEngine::instance()
{
    // Never destroyed: worker threads and queued events of a run that is
    // still going when the program exits must not meet a dead engine.
    static SyncEngine* engine = new SyncEngine;
    return *engine;
}

// Events of the reply handling reach the listeners in batches of this
// period: well under a frame, and far fewer wake-ups of the coordinating
// thread (the user interface's) than one per copied file.
constexpr std::chrono::milliseconds replyEventGathering{10};

SyncEngine::SyncEngine() : _posted(replyEventGathering)
{
    _ioLane.setMaxThreadCount(1);
    _ioLane.setExpiryTimeout(-1);
    _ioLane.setObjectName(QStringLiteral("SyncEngineIo"));
}

const EnvironmentProfile& SyncEngine::currentProfile() const
{
    if (!_currentProfile)
        _currentProfile = EnvironmentProfile::workstationLocal(SystemInfo::current().logicalProcessors);
    return *_currentProfile;
}

void SyncEngine::setSeams(const Seams& seams)
{
    // Workers started ahead use the file system and clock they were given.
    dropWorkersAhead();
    _seams = seams;
}

SyncEngine::Seams SyncEngine::seams() const
{
    return _seams;
}

FileSystem& SyncEngine::_fileSystem() const
{
    return _seams.fileSystem ? *_seams.fileSystem : systemFileSystem();
}

const Clock& SyncEngine::_clock() const
{
    return _seams.clock ? *_seams.clock : systemClock();
}

void SyncEngine::_emergencyLog(const QString& text)
{
    DiagnosticLog::emergencyLog(text);
}

// --- run queue -------------------------------------------------------------

QSharedPointer<SyncRun> SyncEngine::executeSync(SyncPlan tasks, EnvironmentProfile profile, CopyRules copyRules)
{
    auto stream = QSharedPointer<SyncRun>::create();
    QueuedRun request{std::move(tasks), std::move(profile), stream, copyRules};
    if (!_runActive) {
        _beginRun(std::move(request));
        return stream;
    }
    // The run state is process-wide, so a second run waits until the one
    // under way (and every run queued before it) has ended. Its profile only
    // becomes the current one when it starts: the running run reads the
    // chunk size of its dispatches from the current profile.
    stream->m_waiting = true;
    _waitingRuns.append(std::move(request));
    const int runsAhead = int(_waitingRuns.size());
    // Emitted from the event loop so that the caller has connected by then.
    QTimer::singleShot(0, stream.data(), [run = stream.data(), runsAhead] {
        if (run->isWaiting())
            Q_EMIT run->waiting(runsAhead);
    });
    return stream;
}

void SyncEngine::_beginRun(QueuedRun request)
{
    _runActive = true;
    _currentProfile = request.profile;
    request.stream->m_waiting = false;
    // Eager: runs up to its first wait and carries on from the event loop.
    _runAsyncSync(std::move(request.tasks), std::move(request.stream), std::move(request.profile), request.copyRules);
}

QCoro::Task<> SyncEngine::_runAsyncSync(SyncPlan tasks, QSharedPointer<SyncRun> stream, EnvironmentProfile profile,
                                        CopyRules copyRules)
{
    _emergencyLog(QStringLiteral("START _runAsyncSync"));
    // Taken before the first wait: from here on they are this run's.
    std::shared_ptr<RunState> run = _takeWorkersAhead(copyRules);
    // Let the caller attach its listener before the first event.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    _emergencyLog(QStringLiteral("YIELD zero completed"));

    run->stream = stream;
    run->profile = std::move(profile);
    _run = run;

    QString breakdown;
    try {
        co_await _runPhases(run, std::move(tasks));
    } catch (const std::exception& error) {
        breakdown = errorText(error);
    } catch (...) {
        breakdown = QStringLiteral("unknown error");
    }
    if (!breakdown.isNull()) {
        // Whatever broke, no worker may outlive the run.
        if (run->replyPort || !run->workers.isEmpty())
            co_await _endParallelPhase(run);
        if (!stream->hasEnded()) {
            Q_EMIT stream->failed(breakdown);
            _endStream(*run);
        }
    }
    if (!stream->hasEnded())
        _endStream(*run);
    // Workers started ahead that the run had no file for.
    co_await _endWorkers(run);

    _run.reset();
    if (_waitingRuns.isEmpty()) {
        _runActive = false;
    } else {
        _beginRun(_waitingRuns.takeFirst());
    }
}

void SyncEngine::_emit(RunState& run, const SyncProgress& event)
{
    if (run.stream->hasEnded())
        return;
    SyncProgress stamped = event;
    stamped.totalBytesToCopy = run.bytesToCopy;
    Q_EMIT run.stream->progress(stamped);
}

void SyncEngine::_endStream(RunState& run)
{
    if (run.stream->hasEnded())
        return;
    run.stream->m_ended = true;
    Q_EMIT run.stream->ended();
}

void SyncEngine::_yieldCancellation(RunState& run)
{
    _emit(run, ProgressEvents::cancellation(run.processed, run.total, run.bytes));
    _endStream(run);
}

// --- pause, resume, cancel -------------------------------------------------

void SyncEngine::cancel()
{
    {
        const std::lock_guard lock(_dispatchMutex);
        _isCancelled = true;
        _pendingQueue.clear();
        _activeTaskMap.clear();
        for (const MessagePort& port : std::as_const(_activeWorkers))
            port.send(WorkerProtocol::commandMessage(WorkerProtocol::cancel));
        // With the queue and the in-flight map emptied no reply can complete
        // the parallel phase any more, so the cancel itself ends it.
        if (_run)
            _run->acceptingReplies = false;
    }
    if (_run && _run->parallelDone)
        _run->parallelDone->fire();
}

void SyncEngine::pause()
{
    const std::lock_guard lock(_dispatchMutex);
    _isPaused = true;
    for (const MessagePort& port : std::as_const(_activeWorkers))
        port.send(WorkerProtocol::commandMessage(WorkerProtocol::pause));
}

void SyncEngine::resume()
{
    const std::lock_guard lock(_dispatchMutex);
    _isPaused = false;
    for (const MessagePort& port : std::as_const(_activeWorkers))
        port.send(WorkerProtocol::commandMessage(WorkerProtocol::resume));
    if (_run)
        _dispatchNextTasks(*_run);
}

void SyncEngine::cancel(const QSharedPointer<SyncRun>& stream)
{
    if (!stream || stream->hasEnded())
        return;
    stream->m_cancelRequested = true;
    if (!stream->isWaiting()) {
        cancel();
        return;
    }
    for (qsizetype i = 0; i < _waitingRuns.size(); ++i) {
        if (_waitingRuns[i].stream != stream)
            continue;
        const QueuedRun withdrawn = _waitingRuns.takeAt(i);
        int total = 0;
        for (const SyncTaskPtr& task : withdrawn.tasks)
            total += task->action != SyncAction::identical ? 1 : 0;
        stream->m_waiting = false;
        // From the event loop, like every other event: the caller is still
        // inside its cancel when this returns.
        QTimer::singleShot(0, stream.data(), [stream, total] {
            Q_EMIT stream->progress(ProgressEvents::cancellation(0, total, 0));
            stream->m_ended = true;
            Q_EMIT stream->ended();
        });
        return;
    }
}

void SyncEngine::pause(const QSharedPointer<SyncRun>& stream)
{
    if (!stream || stream->hasEnded())
        return;
    stream->m_pauseRequested = true;
    if (!stream->isWaiting())
        pause();
}

void SyncEngine::resume(const QSharedPointer<SyncRun>& stream)
{
    if (!stream || stream->hasEnded())
        return;
    stream->m_pauseRequested = false;
    if (!stream->isWaiting())
        resume();
}

QCoro::Task<> SyncEngine::_waitWhilePaused()
{
    while (_isPaused && !_isCancelled)
        co_await QCoro::sleepFor(_seams.pausePoll);
}

// --- the run ---------------------------------------------------------------

QCoro::Task<> SyncEngine::_runPhases(std::shared_ptr<RunState> run, SyncPlan tasks)
{
    // A fresh run starts neither paused nor cancelled, unless its owner asked
    // for it while the run waited or before this first step.
    {
        const std::lock_guard lock(_dispatchMutex);
        _isPaused = run->stream->m_pauseRequested;
        _isCancelled = run->stream->m_cancelRequested;
        _activeWorkers.clear();
        _pendingQueue.clear();
        _idleWorkerPorts.clear();
        _activeTaskMap.clear();
    }
    _emergencyLog(QStringLiteral("State cleared"));

    // Sorting the plan walks every task: away from this thread, which may be
    // the user interface's. The roots are checked there before anything is
    // touched; a plan made for folders that are relative, the same or nested
    // must not run (the error ends the stream).
    run->plan = tasks;
    QFuture<RunPreparation> preparing = runOnLane(_ioLane, [tasks = std::move(tasks)] { return RunPreparation::of(tasks); });
    RunPreparation prepared = co_await preparing;
    run->total = prepared.total;
    run->bytesToCopy = prepared.bytesToCopy;
    _emergencyLog(QStringLiteral("Active tasks calculated: %1").arg(run->total));
    _emergencyLog(QStringLiteral("Total bytes to copy: %1").arg(prepared.bytesToCopy));
    run->stopwatch.start();
    run->startedAt = _clock().now();

    if (run->total == 0) {
        _emit(*run, ProgressEvents::zeroWork());
        _endStream(*run);
        _emergencyLog(QStringLiteral("Zero files, exiting"));
        co_return;
    }

    // Paths the analysis could not read come skipped from the start: they
    // are reported like any skipped file and nothing is done for them.
    for (const SyncTaskPtr& task : std::as_const(prepared.preSkipped)) {
        ++run->processed;
        _emit(*run, ProgressEvents::copySkipped(*task, false, run->fraction(), run->bytes));
    }

    _emergencyLog(QStringLiteral("Filtering delete tasks"));
    _emergencyLog(QStringLiteral("Delete tasks count: %1").arg(prepared.deletes.size() + prepared.emptyFolders.size()));
    // The folders that hold no file go after the files, which may be what
    // empties them.
    QList<SyncTaskPtr> deletes = std::move(prepared.deletes);
    deletes.append(std::move(prepared.emptyFolders));
    co_await _deletePhase(run, std::move(deletes));
    _emergencyLog(QStringLiteral("Delete tasks loop completed"));
    // A file or folder in the way of the other kind goes aside before the
    // folder step, which would meet the file, and before the copies.
    if (!_isCancelled && !prepared.keptAsideFirst.isEmpty())
        co_await _settleConflicts(run, std::move(prepared.keptAsideFirst));
    if (_isCancelled) {
        _yieldCancellation(*run);
        co_return;
    }

    QList<SyncTaskPtr> small = std::move(prepared.small);
    QList<SyncTaskPtr> large = std::move(prepared.large);
    // The folder step runs on the I/O lane while the workers start: the
    // spacing of their starts is a wait of this thread that the folders
    // fill. No copy begins before the step has ended.
    std::optional<QCoro::Task<>> folderStep;
    if (!small.isEmpty() || !large.isEmpty())
        folderStep.emplace(_createTargetFolders(run, std::move(prepared.copyFolders)));
    _emergencyLog(QStringLiteral("Copy tasks: %1, Small: %2, Large: %3")
                      .arg(small.size() + large.size())
                      .arg(small.size())
                      .arg(large.size()));

    if (!small.isEmpty()) {
        QCoro::Task<> folders = std::move(*folderStep);
        folderStep.reset();
        co_await _parallelPhase(run, small, std::move(folders));
    } else if (folderStep) {
        co_await *folderStep;
    }
    if (!_isCancelled)
        co_await _sequentialPhase(run, large);
    if (!_isCancelled && !prepared.settledConflicts.isEmpty())
        co_await _settleConflicts(run, std::move(prepared.settledConflicts));
    if (!_isCancelled && !prepared.attributeUpdates.isEmpty())
        co_await _attributePhase(run, std::move(prepared.attributeUpdates));
    _tellUnkeptAttributes(*run);

    run->stoppedAtMs = run->stopwatch.elapsed();
    if (_isCancelled) {
        _yieldCancellation(*run);
        co_return;
    }
    _emit(*run, ProgressEvents::done(run->speed(), run->bytes));
    _endStream(*run);
}

namespace {

// What one delete of a trip came to, handed back to the coordinating thread.
struct DeleteResult {
    QString failure;       // null on success
    bool skipped = false;  // left alone on purpose rather than failed
};

struct DeleteTrip {
    QList<DeleteResult> results;  // one per delete handled, in order
    // The deleted files with their source root, for the folders they may
    // have emptied.
    QList<std::pair<QString, TargetPath>> emptiedFrom;
};

// The deletes of one trip to the I/O lane, in plan order, until all are done,
// a pause or a cancel comes (checked before each delete after the first) or
// the trip has taken its time. The trace lines go out from here too, in one
// write: written one by one they cost more than the deletes. `firstNumber`
// numbers the trip's first delete in the run's trace.
DeleteTrip deleteTrip(FileSystem& fs, const QList<SyncTaskPtr>& trip, qsizetype firstNumber,
                      const std::atomic<bool>& paused, const std::atomic<bool>& cancelled)
{
    TargetOperations::EntryRemover remover(fs);
    DeleteTrip done;
    done.results.reserve(trip.size());
    QStringList trace;
    QElapsedTimer working;
    working.start();
    for (const SyncTaskPtr& task : trip) {
        if (!done.results.isEmpty() && (paused.load() || cancelled.load() || working.elapsed() >= deleteTripMs))
            break;
        const qsizetype k = firstNumber + done.results.size();
        trace.append(QStringLiteral("Deleting task %1: %2").arg(k).arg(task->targetFullPath));
        trace.append(QStringLiteral("Checking type for %1").arg(k));
        DeleteResult result;
        TargetOperations::Removed removed = TargetOperations::Removed::Nothing;
        try {
            const TargetPath path = JobRoots::targetPathOf(task->targetFullPath, task->taskId);
            if (!task->emptyFolder) {
                removed = remover.remove(path, task->targetSeen, task->leftoverTemporary);
                if (removed == TargetOperations::Removed::Kept) {
                    result.skipped = true;
                    result.failure = remover.keptReason();
                } else
                    done.emptiedFrom.append({JobRoots::rootOf(task->sourceFullPath, task->taskId), path});
            } else {
                switch (TargetOperations::removeFolderHoldingNoFile(fs, path)) {
                case TargetOperations::FolderRemoval::removed:
                    removed = TargetOperations::Removed::Directory;
                    break;
                case TargetOperations::FolderRemoval::holdsEntries:
                    result.skipped = true;
                    result.failure = QStringLiteral("La carpeta ya no está vacía; se deja en su sitio");
                    break;
                case TargetOperations::FolderRemoval::unreadable:
                    result.skipped = true;
                    result.failure = QStringLiteral("No se pudo leer la carpeta; se deja en su sitio");
                    break;
                }
            }
        } catch (const std::exception& error) {
            result.failure = errorText(error);
        }
        if (!result.failure.isNull()) {
            trace.append(QStringLiteral("Delete %1 error: %2").arg(k).arg(result.failure));
        } else {
            if (removed == TargetOperations::Removed::Directory)
                trace.append(QStringLiteral("Deleting directory %1").arg(k));
            else if (removed == TargetOperations::Removed::File)
                trace.append(QStringLiteral("Deleting file %1").arg(k));
            trace.append(QStringLiteral("Delete %1 completed natively").arg(k));
        }
        done.results.append(std::move(result));
    }
    DiagnosticLog::emergencyLog(trace);
    return done;
}

}  // namespace

QCoro::Task<> SyncEngine::_deletePhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> deletes)
{
    QList<std::pair<QString, TargetPath>> emptiedFrom;
    qint64 lastEventMs = 0;
    qsizetype next = 0;
    while (next < deletes.size()) {
        if (_isCancelled)
            break;
        // A cancel ends the wait, but the delete in hand is still carried
        // out; the check above ends the phase before the next one.
        co_await _waitWhilePaused();

        // A trip's worth of deletes off this thread, which may be the user
        // interface's; pause and cancel stop a trip between two deletes.
        // The tasks stay `pending` until their outcome is known here.
        const QList<SyncTaskPtr> trip = deletes.mid(next, deletesPerTrip);
        QFuture<DeleteTrip> work = runOnLane(
            _ioLane, [fs = &_fileSystem(), trip, first = next + 1, paused = &_isPaused, cancelled = &_isCancelled] {
                return deleteTrip(*fs, trip, first, *paused, *cancelled);
            });
        const DeleteTrip done = co_await work;
        emptiedFrom += done.emptiedFrom;

        for (qsizetype i = 0; i < done.results.size(); ++i) {
            const SyncTaskPtr& task = trip[i];
            const DeleteResult& result = done.results[i];
            const qsizetype k = next + i + 1;
            ++run->processed;
            if (!result.failure.isNull()) {
                // Never throttled: the console names every path a delete
                // could not handle.
                task->status = SyncStatus::deleting;
                _emit(*run, ProgressEvents::deleteStart(*task, run->fraction(), run->bytes));
                task->status = result.skipped ? SyncStatus::skippedLocked : SyncStatus::failed;
                task->errorMessage = result.failure;
                // A file left in place is reported with the system's reason.
                _emit(*run, ProgressEvents::deleteFailed(*task, run->fraction(), run->bytes));
                continue;
            }
            // Like the copies' completions, one pair of events per 50 ms and
            // the last delete's always: one per file would cost the
            // listeners more than the deletes themselves.
            const qint64 now = _clock().nowMs();
            const bool told = now - lastEventMs > deleteEventThrottleMs || k == deletes.size();
            if (told) {
                lastEventMs = now;
                task->status = SyncStatus::deleting;
                _emit(*run, ProgressEvents::deleteStart(*task, run->fraction(), run->bytes));
            }
            task->status = SyncStatus::completed;
            if (told)
                _emit(*run, ProgressEvents::deleteDone(*task, run->fraction(), run->bytes));
        }
        next += done.results.size();
    }
    if (emptiedFrom.isEmpty())
        co_return;
    // Folders the deletions emptied and the source no longer has go too; a
    // file that replaced such a folder in the source can then be copied.
    QFuture<void> tidying = runOnLane(_ioLane, [fs = &_fileSystem(), emptiedFrom] {
        QHash<QString, QList<TargetPath>> bySource;
        for (const auto& [sourceRoot, path] : emptiedFrom)
            bySource[sourceRoot].append(path);
        for (auto it = bySource.cbegin(); it != bySource.cend(); ++it)
            TargetOperations::removeEmptiedFolders(*fs, it.key(), it.value());
    });
    co_await tidying;
}

QCoro::Task<> SyncEngine::_createTargetFolders(std::shared_ptr<RunState> run, QList<TargetPath> folders)
{
    _emit(*run, ProgressEvents::folderCreation(currentProfile().perfil, run->bytes));
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // No copy starts before the last folder is made, so many folders are
    // made from two threads, each half of the list (mostly folders of other
    // parents, which the file system can create side by side). A folder
    // both halves need above theirs is made by whichever comes first.
    if (folders.size() < 2 * foldersPerTrip) {
        co_await _createFoldersOn(_ioLane, std::move(folders));
        co_return;
    }
    const qsizetype half = folders.size() / 2;
    QCoro::Task<> secondHalf = _createFoldersOn(*QThreadPool::globalInstance(), folders.sliced(half));
    co_await _createFoldersOn(_ioLane, folders.first(half));
    co_await secondHalf;
}

QCoro::Task<> SyncEngine::_createFoldersOn(QThreadPool& lane, QList<TargetPath> folders)
{
    for (qsizetype first = 0; first < folders.size(); first += foldersPerTrip) {
        if (_isCancelled)
            break;
        const QList<TargetPath> batch = folders.mid(first, foldersPerTrip);
        QFuture<void> work = runOnLane(lane, [fs = &_fileSystem(), batch, cancelled = &_isCancelled] {
            TargetOperations::createFolders(*fs, batch, *cancelled);
        });
        co_await work;
    }
}

}  // namespace corvane
