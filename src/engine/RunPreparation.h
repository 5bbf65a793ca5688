#pragma once

#include "engine/SyncTask.h"
#include "platform/FileSystem.h"

#include <QList>

namespace corvane {

// What a run needs to know about its plan before it touches the disk: the
// tasks sorted by the step that carries them out and the folders the copies
// need. Made in one pass away from the coordinating thread, because a plan
// of a hundred thousand tasks spread over the heap takes that thread far
// longer to walk than a frame of the user interface lasts.
struct RunPreparation {
    // The tasks other than "identical": the run's total.
    int total = 0;
    qint64 bytesToCopy = 0;
    // Paths the analysis could not read: skipped from the start.
    QList<SyncTaskPtr> preSkipped;
    QList<SyncTaskPtr> deletes;
    // The deletes of folders that hold no file, deepest first: after the
    // deletes of files, which may be what empties them.
    QList<SyncTaskPtr> emptyFolders;
    // Copies of at most `largeFileThreshold` bytes go to the workers, the
    // others are copied one after the other.
    QList<SyncTaskPtr> small;
    QList<SyncTaskPtr> large;
    // Conflicts the job's rule settled for the source: each keeps the
    // target's version as a conflict copy first, one after the other, after
    // the other copies (they are few, and the keeping must come right before
    // the overwrite or deletion it guards).
    QList<SyncTaskPtr> settledConflicts;
    // Paths that are a file on one side and a folder on the other, settled
    // for the other side's entry: the target's file or folder is kept aside
    // after the deletions and before any folder is made or file copied, so
    // the winner's copies find the path free.
    QList<SyncTaskPtr> keptAsideFirst;
    // Files whose content is in sync and whose attributes are set in place.
    QList<SyncTaskPtr> attributeUpdates;
    // The folders that hold the copies, each once, in the order of the plan.
    QList<TargetPath> copyFolders;

    static constexpr qint64 largeFileThreshold = 10485760;  // 10 MiB

    // Throws FileSystemError (before anything is sorted) when the plan was
    // made for folders that are relative, the same or nested.
    static RunPreparation of(const SyncPlan& plan);
};

}  // namespace corvane
