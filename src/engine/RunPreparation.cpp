#include "engine/RunPreparation.h"

#include "engine/JobRoots.h"
#include "engine/TargetOperations.h"
#include "platform/SystemPaths.h"

#include <algorithm>

namespace corvane {

namespace {

bool isCopy(const SyncTask& task)
{
    return task.action == SyncAction::copyToTarget || task.action == SyncAction::updateInTarget;
}

// The path up to its last separator of either kind: one pass from the end
// over the file's name, where two searches each went over it.
QStringView folderPart(const QString& path)
{
    const QChar separator = platform::separator();
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) != separator && path.at(end - 1) != QLatin1Char('/'))
        --end;
    return QStringView(path).left(qMax<qsizetype>(end - 1, 0));
}

}  // namespace

RunPreparation RunPreparation::of(const SyncPlan& plan)
{
    JobRoots::requireSeparateAbsoluteRoots(plan);

    RunPreparation prepared;
    QList<TargetPath> copyTargets;
    // The plan lists a folder's files together: a copy into the folder of
    // the one before adds nothing, and finding that out builds no string.
    QString lastFolder;
    for (const SyncTaskPtr& task : plan) {
        if (task->action == SyncAction::identical)
            continue;
        ++prepared.total;
        if (isCopy(*task))
            prepared.bytesToCopy += task->fileSize;
        if (task->status == SyncStatus::skippedLocked || task->status == SyncStatus::failed) {
            prepared.preSkipped.append(task);
            continue;
        }
        if (task->kindClash != KindClash::none && task->keepTargetVersion
            && task->action == SyncAction::deleteInTarget) {
            prepared.keptAsideFirst.append(task);
            continue;
        }
        if (task->keepTargetVersion
            && (task->action == SyncAction::deleteInTarget || task->action == SyncAction::updateInTarget)) {
            prepared.settledConflicts.append(task);
            continue;
        }
        if (task->action == SyncAction::deleteInTarget) {
            (task->emptyFolder ? prepared.emptyFolders : prepared.deletes).append(task);
            continue;
        }
        if (task->action == SyncAction::updateAttributes) {
            prepared.attributeUpdates.append(task);
            continue;
        }
        if (!isCopy(*task))
            continue;
        (task->fileSize <= largeFileThreshold ? prepared.small : prepared.large).append(task);
        const QStringView folder = folderPart(task->targetFullPath);
        if (!lastFolder.isNull() && folder == lastFolder)
            continue;
        try {
            copyTargets.append(JobRoots::targetPathOf(task->targetFullPath, task->taskId));
            lastFolder = copyTargets.last().parent().full();
        } catch (const FileSystemError&) {
            // The copy itself refuses such a task with this error.
        }
    }
    prepared.copyFolders = TargetOperations::parentFolders(copyTargets);
    const auto depth = [](const SyncTaskPtr& task) { return task->taskId.count(platform::separator()); };
    std::stable_sort(prepared.emptyFolders.begin(), prepared.emptyFolders.end(),
                     [&depth](const SyncTaskPtr& a, const SyncTaskPtr& b) { return depth(a) > depth(b); });
    return prepared;
}

}  // namespace corvane
