/*
 * Decides whether a partial run's file deletions must be refused, returning a message to refuse
 * and an empty optional to go on. The plan overload counts deletions per side, looks on disk for a
 * file on the opposite side only where that matters, and leaves the share test to the counting
 * overload. No state is kept between calls. The disk walk blocks its caller, so the coroutine runs
 * it on a pool thread.
 */
#include "engine/DeletionGuard.h"

#include "engine/RelativePathRules.h"
#include "platform/SystemPaths.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <algorithm>
#include <vector>

namespace corvane::DeletionGuard {

std::optional<QString> partialRunRefusal(qsizetype deletions, qsizetype snapshotRows, bool sourceHoldsFiles)
{
    if (deletions <= 0)
        return std::nullopt;
    if (!sourceHoldsFiles && snapshotRows > 0) {
        return QStringLiteral("el origen ya no contiene ningún archivo y el último snapshot registra %1")
            .arg(snapshotRows);
    }
    // Doubling avoids the rounding of a halved odd count: 101 of 201 is refused (202 > 201), 101
    // of 202 passes.
    if (deletions > noticeableDeletions && deletions * 2 > snapshotRows) {
        return QStringLiteral("eliminaría %1 de los %2 archivos que registra el último snapshot")
            .arg(deletions)
            .arg(snapshotRows);
    }
    return std::nullopt;
}

bool holdsAnyFile(FileSystem& fileSystem, const QString& root)
{
    std::vector<QString> stack{QString()};
    bool found = false;
    while (!stack.empty() && !found) {
        // Moved out before the pop because the callback pushes onto the same stack, which would
        // invalidate a reference to its last element.
        const QString folder = std::move(stack.back());
        stack.pop_back();
        fileSystem.forEachEntry(root, folder, [&](const DirectoryEntry& entry) {
            // Returning leaves only this entry, not the listing, so the flag lets the remaining
            // ones pass untested.
            if (found)
                return;
            const QString& name = entry.name();
            if (entry.kind() == EntryKind::Directory) {
                if (!RelativePathRules::isSkippedFolderName(name))
                    stack.push_back(folder.isEmpty() ? name : platform::joinPath(folder, name));
            } else if (entry.kind() == EntryKind::File && !RelativePathRules::isSkippedFileName(name)) {
                found = true;
            }
        });
    }
    return found;
}

bool deletesFiles(const SyncPlan& plan)
{
    return std::any_of(plan.cbegin(), plan.cend(), [](const SyncTaskPtr& task) {
        return task->action == SyncAction::deleteInTarget && !task->emptyFolder;
    });
}

std::optional<QString> partialRunRefusal(const SyncPlan& plan, qsizetype snapshotRows, FileSystem& fileSystem,
                                         const QString& sourceRoot, const QString& targetRoot)
{
    qsizetype inTarget = 0;
    qsizetype inSource = 0;
    for (const SyncTaskPtr& task : plan) {
        if (task->action == SyncAction::deleteInTarget && !task->emptyFolder)
            ++(task->direction == TaskDirection::bToA ? inSource : inTarget);
    }
    // The row count is tested before the disk walk, which is pointless without a snapshot to
    // compare with.
    if (inTarget > 0 && snapshotRows > 0 && !holdsAnyFile(fileSystem, sourceRoot))
        return partialRunRefusal(inTarget, snapshotRows, false);
    if (inSource > 0 && snapshotRows > 0 && !holdsAnyFile(fileSystem, targetRoot)) {
        return QStringLiteral("el destino ya no contiene ningún archivo y el último snapshot registra %1")
            .arg(snapshotRows);
    }
    // Emptiness is settled above, so only the share remains: 60 deletions on each side of 200 rows
    // are refused together (120 > 100, 240 > 200), though neither side would be alone.
    return partialRunRefusal(inTarget + inSource, snapshotRows, true);
}

QCoro::Task<std::optional<QString>> partialRunRefusalInBackground(SyncPlan plan, qsizetype snapshotRows,
                                                                  QString sourceRoot, QString targetRoot)
{
    // Named: GCC 12 destroys a temporary future awaited in place twice.
    QFuture<std::optional<QString>> judging = QtConcurrent::run([plan, snapshotRows, sourceRoot, targetRoot] {
        return partialRunRefusal(plan, snapshotRows, systemFileSystem(), sourceRoot, targetRoot);
    });
    const std::optional<QString> refusal = co_await judging;
    co_return refusal;
}

}  // namespace corvane::DeletionGuard
