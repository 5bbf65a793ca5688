// The attribute step of a run: files whose content is in sync but whose
// owner, rights or (with the security option) ACLs and extended attributes
// differ get them set in place, in trips to the I/O lane like the deletes.
// Futures are named locals before they are awaited (GCC 12).

#include "engine/AttributeUpdate.h"
#include "engine/EngineIo.h"
#include "engine/JobRoots.h"
#include "engine/ProgressEvents.h"
#include "engine/SyncEngine.h"
#include "engine/SyncEngineRunState.h"

#include <QCoro/QCoroFuture>

namespace corvane {

namespace {

constexpr qsizetype updatesPerTrip = 1024;
constexpr qint64 updateEventThrottleMs = 50;

struct UpdateResult {
    QString failure;  // null on success
    bool skipped = false;
};

// The updates of one trip, until all are done or a pause or cancel comes
// (checked before each one after the first).
QList<UpdateResult> updateTrip(FileSystem& fs, SecurityAttributes* security, const QList<SyncTaskPtr>& trip,
                               const std::atomic<bool>& paused, const std::atomic<bool>& cancelled)
{
    QList<UpdateResult> results;
    for (const SyncTaskPtr& task : trip) {
        if (!results.isEmpty() && (paused.load() || cancelled.load()))
            break;
        UpdateResult result;
        try {
            updateAttributesInPlace(fs, task->sourceFullPath, JobRoots::targetPathOf(task->targetFullPath, task->taskId),
                                    security, task->taskId);
        } catch (const FileSystemError& error) {
            result.failure = error.message();
            result.skipped = true;
        } catch (const std::exception& error) {
            result.failure = QString::fromLocal8Bit(error.what());
        }
        results.append(std::move(result));
    }
    return results;
}

}  // namespace

ExtendedAttributes& SyncEngine::_extendedAttributes() const
{
    return _seams.extendedAttributes ? *_seams.extendedAttributes : systemExtendedAttributes();
}

QCoro::Task<> SyncEngine::_attributePhase(std::shared_ptr<RunState> run, QList<SyncTaskPtr> updates)
{
    const std::shared_ptr<SecurityAttributes> security = run->securityAttributes;
    qint64 lastEventMs = 0;
    qsizetype next = 0;
    while (next < updates.size()) {
        if (_isCancelled)
            break;
        co_await _waitWhilePaused();
        if (_isCancelled)
            break;
        const QList<SyncTaskPtr> trip = updates.mid(next, updatesPerTrip);
        QFuture<QList<UpdateResult>> work =
            runOnLane(_ioLane, [fs = &_fileSystem(), security, trip, paused = &_isPaused, cancelled = &_isCancelled] {
                return updateTrip(*fs, security.get(), trip, *paused, *cancelled);
            });
        const QList<UpdateResult> results = co_await work;
        for (qsizetype i = 0; i < results.size(); ++i) {
            const SyncTaskPtr& task = trip[i];
            const UpdateResult& result = results[i];
            ++run->processed;
            if (!result.failure.isNull()) {
                // Every file left as it was is named, with the reason.
                task->status = result.skipped ? SyncStatus::skippedLocked : SyncStatus::failed;
                task->errorMessage = result.failure;
                _emit(*run, ProgressEvents::attributesNotUpdated(*task, result.skipped, run->fraction(), run->bytes));
                continue;
            }
            task->status = SyncStatus::completed;
            // One line per 50 ms and the last one's always, like the copies.
            const qint64 now = _clock().nowMs();
            if (now - lastEventMs > updateEventThrottleMs || next + i + 1 == updates.size()) {
                lastEventMs = now;
                _emit(*run, ProgressEvents::attributesUpdated(*task, run->fraction(), run->bytes));
            }
        }
        next += results.size();
    }
}

void SyncEngine::_tellUnkeptAttributes(RunState& run)
{
    const std::optional<SecurityAttributes::Notice::First> first = run.unkeptAttributes.first();
    if (!first)
        return;
    const SyncProgress event = ProgressEvents::attributesNotKept(first->fileSystem, first->taskId, run.fraction(),
                                                                 run.bytes);
    for (const SyncTaskPtr& task : std::as_const(run.plan)) {
        if (task->taskId == first->taskId) {
            task->warning = event.logMessage;
            break;
        }
    }
    _emit(run, event);
}

}  // namespace corvane
