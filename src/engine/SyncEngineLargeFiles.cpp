// The sequential phase of a run: files larger than 10 MiB are copied one
// after the other with the large chunk, so that several of them never compete
// for the disk. The chunks move on the I/O lane, ten chunks (one progress
// step) per trip, and the coordinating thread checks pause and cancel
// between the trips; the lane itself stops a trip early at a pause or cancel,
// so both still act before the next chunk.
//
// Futures are named locals before they are awaited: GCC 12 destroys a lambda
// temporary inside a co_await expression twice.

#include "engine/ConflictCopies.h"
#include "engine/EngineIo.h"
#include "engine/JobRoots.h"
#include "engine/ProgressEvents.h"
#include "engine/SafeFileCopy.h"
#include "engine/SyncEngine.h"
#include "engine/SyncEngineRunState.h"

#include "platform/SystemPaths.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>

namespace corvane {

namespace {

constexpr qint64 chunksPerProgressEvent = 10;

struct Stretch {
    qint64 moved = 0;
    bool atEnd = false;
};

// Copies chunks until the file has `limit` bytes, the source ends, or a
// pause or cancel is raised after the first chunk.
Stretch copyStretch(SafeFileCopy& copy, qint64 limit, const std::atomic<bool>& paused,
                    const std::atomic<bool>& cancelled)
{
    Stretch stretch;
    while (copy.bytesCopied() < limit) {
        if (stretch.moved > 0 && (paused.load() || cancelled.load()))
            break;
        const qint64 moved = copy.copyChunk(limit - copy.bytesCopied());
        if (moved <= 0) {
            stretch.atEnd = true;
            break;
        }
        stretch.moved += moved;
    }
    return stretch;
}

}  // namespace

QCoro::Task<> SyncEngine::_sequentialPhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> large)
{
    for (const SyncTaskPtr& task : std::as_const(large)) {
        if (_isCancelled)
            break;
        co_await _waitWhilePaused();
        ++run->processed;
        task->status = SyncStatus::copying;
        _emit(*run, ProgressEvents::largeCopyStart(*task, run->fraction(), run->bytes));
        co_await _copyLargeFile(run, task);
    }
}

QCoro::Task<> SyncEngine::_copyLargeFile(std::shared_ptr<RunState> run, SyncTaskPtr task, int attempt)
{
    const qint64 chunk = qMax(1, currentProfile().chunkLarge);
    const qint64 cadence = chunksPerProgressEvent * chunk;
    std::optional<FileSystemError> skipped;
    QString failure;
    std::shared_ptr<SafeFileCopy> copy;
    try {
        copy = std::make_shared<SafeFileCopy>(_fileSystem(), task->sourceFullPath,
                                              JobRoots::targetPathOf(task->targetFullPath, task->taskId), chunk);
        copy->carrySecurityAttributes(run->securityAttributes.get(), task->taskId);
        copy->readFrom(JobRoots::rootOf(task->sourceFullPath, task->taskId), task->taskId);
        // A retry of a file that kept changing (the locked-files option)
        // takes the source as it now is; the task then records what was copied.
        copy->expect(task->lastModifiedSourceUs && attempt == 0
                         ? std::optional<SeenFile>(SeenFile{task->fileSize, *task->lastModifiedSourceUs})
                         : std::nullopt,
                     task->targetSeen);
        QFuture<void> opening = runOnLane(_ioLane, [copy] { copy->open(); });
        co_await opening;
        for (;;) {
            if (_isCancelled)
                throw SafeFileCopy::cancellationError();
            co_await _waitWhilePaused();
            if (_isCancelled)
                throw SafeFileCopy::cancellationError();

            // Each trip ends exactly at the next multiple of ten chunks, or at
            // the planned size, where the progress events belong.
            const qint64 copied = copy->bytesCopied();
            qint64 limit = (copied / cadence + 1) * cadence;
            if (copied < task->fileSize)
                limit = qMin(limit, task->fileSize);
            QFuture<Stretch> trip =
                runOnLane(_ioLane, [copy, limit, paused = &_isPaused, cancelled = &_isCancelled] {
                    return copyStretch(*copy, limit, *paused, *cancelled);
                });
            const Stretch stretch = co_await trip;
            run->bytes += stretch.moved;
            const qint64 now = copy->bytesCopied();
            if (stretch.moved > 0 && (now % cadence == 0 || now == task->fileSize))
                _emit(*run, ProgressEvents::chunkProgress(*task, run->fraction(), run->speed(), run->bytes));
            if (stretch.atEnd)
                break;
        }
        QFuture<void> closing = runOnLane(_ioLane, [copy, modified = task->lastModifiedSourceMs(), attempt] {
            copy->finishWriting(attempt == 0 ? modified : std::optional<qint64>(copy->sourceModifiedMs()));
        });
        co_await closing;
        if (attempt > 0) {
            task->fileSize = copy->sourceAtOpen().size;
            task->lastModifiedSourceUs = copy->sourceAtOpen().modifiedUs;
        }
        if (_isCancelled)
            throw SafeFileCopy::cancellationError();
        if (task->keepTargetVersion) {
            QFuture<QString> replacing = runOnLane(
                _ioLane, [copy, stamp = run->startedAt] { return copy->replaceTargetKeepingOld(stamp); });
            const QString kept = co_await replacing;
            if (!kept.isEmpty())
                task->keptTargetAs = platform::joinPath(copy->targetPath().parent().relative, kept);
        } else {
            QFuture<QString> replacing = runOnLane(_ioLane, [copy] { return copy->replaceTarget(); });
            const QString kept = co_await replacing;
            if (!kept.isEmpty()) {
                task->keptTargetAs = platform::joinPath(copy->targetPath().parent().relative, kept);
                task->warning = ProgressEvents::changedTargetKeptText(*task);
            }
        }
        task->status = SyncStatus::completed;
        _emit(*run, ProgressEvents::largeCopyDone(*task, run->fraction(), run->speed(), run->bytes));
        if (task->warning && task->keptTargetAs && !task->keepTargetVersion)
            _emit(*run, ProgressEvents::changedTargetKept(*task, run->fraction(), run->bytes));
        if (task->keepTargetVersion)
            _emit(*run, ProgressEvents::conflictSettled(*task, run->fraction(), run->bytes));
        co_return;
    } catch (const FileSystemError& error) {
        skipped = error;
    } catch (const OperationError& error) {
        failure = error.text();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }

    // The clean-up touches the disk too, so it runs on the lane as well.
    if (copy) {
        QFuture<void> cleaning = runOnLane(_ioLane, [copy] { copy->abandon(); });
        co_await cleaning;
    }
    // A file that keeps changing while it is read (or is busy) gets a few
    // more tries with the locked-files option; the bytes of the try that
    // failed leave the run's count again.
    if (skipped && SafeFileCopy::isWorthRetrying(*skipped) && attempt < run->copyRules.retriesWhileChanging()
        && !_isCancelled) {
        run->bytes -= copy ? copy->bytesCopied() : 0;
        // In short naps, so a cancel is not kept waiting.
        const QDeadlineTimer retryAt(_seams.changingSourceRetryDelay);
        while (!retryAt.hasExpired() && !_isCancelled)
            co_await QCoro::sleepFor(qMin(_seams.pausePoll, std::chrono::milliseconds(retryAt.remainingTime())));
        co_await _waitWhilePaused();
        if (!_isCancelled) {
            co_await _copyLargeFile(run, task, attempt + 1);
            co_return;
        }
    }
    if (skipped) {
        task->status = SyncStatus::skippedLocked;
        task->errorMessage = skipped->message();
        _emit(*run, ProgressEvents::copySkipped(*task, skipped->isFileInUse(), run->fraction(), run->bytes));
    } else {
        task->status = SyncStatus::failed;
        task->errorMessage = failure;
        _emit(*run, ProgressEvents::copyFailed(*task, failure, run->fraction(), run->bytes));
    }
}

// Conflicts settled for the source, one at a time: an update keeps the
// target's version aside right before its rename, a deletion moves the
// target's version aside instead of removing it.
QCoro::Task<> SyncEngine::_settleConflicts(std::shared_ptr<RunState> run, QList<SyncTaskPtr> settled)
{
    for (const SyncTaskPtr& task : std::as_const(settled)) {
        if (_isCancelled)
            break;
        co_await _waitWhilePaused();
        if (_isCancelled)
            break;
        ++run->processed;
        if (task->action == SyncAction::deleteInTarget) {
            co_await _keepAndDelete(run, task);
            continue;
        }
        task->status = SyncStatus::copying;
        _emit(*run, ProgressEvents::largeCopyStart(*task, run->fraction(), run->bytes));
        co_await _copyLargeFile(run, task);
    }
}

QCoro::Task<> SyncEngine::_keepAndDelete(std::shared_ptr<RunState> run, SyncTaskPtr task)
{
    // An entry of the other kind kept aside is moved, not removed: only
    // the conflict's outcome is told.
    const bool movedOnly = task->kindClash != KindClash::none;
    task->status = SyncStatus::deleting;
    if (!movedOnly)
        _emit(*run, ProgressEvents::deleteStart(*task, run->fraction(), run->bytes));
    QString failure;
    try {
        const TargetPath path = JobRoots::targetPathOf(task->targetFullPath, task->taskId);
        QFuture<QString> keeping =
            runOnLane(_ioLane, [fs = &_fileSystem(), path, stamp = run->startedAt, clash = task->kindClash] {
                if (clash == KindClash::none)
                    return ConflictCopies::keepAside(*fs, path, stamp);
                return ConflictCopies::keepEntryAside(
                    *fs, path, stamp, clash == KindClash::targetIsFolder ? EntryKind::Directory : EntryKind::File);
            });
        const QString kept = co_await keeping;
        if (!kept.isEmpty())
            task->keptTargetAs = kept;
    } catch (const FileSystemError& error) {
        failure = error.toString();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    if (!failure.isNull()) {
        task->status = SyncStatus::failed;
        task->errorMessage = failure;
        _emit(*run, ProgressEvents::deleteFailed(*task, run->fraction(), run->bytes));
        co_return;
    }
    task->status = SyncStatus::completed;
    if (!movedOnly)
        _emit(*run, ProgressEvents::deleteDone(*task, run->fraction(), run->bytes));
    _emit(*run, ProgressEvents::conflictSettled(*task, run->fraction(), run->bytes));
}

}  // namespace corvane
