#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

// updateAttributes: the content is in sync, but the target's permission bits,
// owner (as root) or, with the security option, ACLs and extended attributes
// differ from the source's: they are set in place, the bytes left alone.
enum class SyncAction { copyToTarget, updateInTarget, deleteInTarget, identical, conflict, updateAttributes };
enum class SyncStatus { pending, copying, deleting, completed, failed, skippedLocked };
// Which way a task goes between the job's folders: from A into B (every task
// of a one-way job), or from B into A (a two-way job's copies of what B
// changed, and its deletions in A).
enum class TaskDirection { aToB, bToA };
// A path that is a file on one side and a folder on the other: which kind of
// entry the task's target holds there (see SyncTask::kindClash).
enum class KindClash { none, targetIsFile, targetIsFolder };

// "copyToTarget", ... and "SyncAction.copyToTarget", ...
QString valueName(SyncAction action);
QString valueName(SyncStatus status);
// "aToB", "bToA"
QString valueName(TaskDirection direction);
QString textForm(SyncAction action);
QString textForm(SyncStatus status);

// What the analysis saw of a file on one side: its size and modification
// time. The run checks a file against it at the moment it acts on it.
struct SeenFile {
    qint64 size = 0;
    qint64 modifiedUs = 0;  // microseconds since the epoch

    bool operator==(const SeenFile&) const = default;
};

// One planned action on one relative path. A task reads from its "source" and
// writes into its "target": for a task that goes from B into A these are the
// job's B and A (sourceFullPath under B, targetFullPath under A), so the run
// writes into A by the same safe path as into B. The first fields are fixed
// when the analysis creates the task; the run writes status and errorMessage in
// place (a small file's under the engine's dispatch lock, on the thread that
// handles its worker's reply), and the owner of the plan reads the outcome
// from the same objects once the event that reports it has arrived.
struct SyncTask {
    QString taskId;           // relative path in platform syntax
    QString sourceFullPath;
    QString targetFullPath;
    SyncAction action = SyncAction::identical;
    TaskDirection direction = TaskDirection::aToB;
    qint64 fileSize = 0;
    std::optional<qint64> lastModifiedSourceUs;  // microseconds since the epoch
    // A delete of a target folder that held no file when the analysis saw
    // it (and that the source no longer has), not of a file: the run removes
    // it with its empty subfolders only while it still holds nothing else.
    bool emptyFolder = false;

    // A conflict the job's rule settled for the task's source (A, or B for a
    // task from B into A): before the target's version is overwritten (or,
    // for a deletion, removed) the run keeps it beside the file as
    // "{name} (conflicto {run start}){.ext}", on the side where it was, so no
    // version is lost. Decided by the analysis; the run does the keeping.
    bool keepTargetVersion = false;
    // A file on one side and a folder on the other at this path. On a
    // deletion that keeps the target's version, the entry kept aside is the
    // target's whole file or folder, as the analysis saw it; the run keeps it
    // before it makes any folder or copies any file, so that the winner's
    // copies (tasks of their own) find the path free. On a conflict left
    // alone, the kind B holds.
    KindClash kindClash = KindClash::none;

    // What the analysis saw at the target path: a regular file of this size
    // and time, or (nullopt) no file at all. A copy replaces, and a deletion
    // removes, only a target that is still that; anything else found there
    // when the run acts (an edit, a new file, a link, a folder) stays and is
    // reported. The source is checked against fileSize and
    // lastModifiedSourceUs the same way.
    std::optional<SeenFile> targetSeen;
    // A delete of a temporary file that an interrupted copy of this program
    // left (FileSystem::isOwnTemporary): removed only while it still bears
    // the program's mark.
    bool leftoverTemporary = false;

    SyncStatus status = SyncStatus::pending;
    std::optional<QString> errorMessage;
    // A warning the run gives about this file beyond its outcome (its
    // target's file system kept none of its ACLs and extended attributes),
    // for the report.
    std::optional<QString> warning;
    // Where the run kept the target's version (relative path), once it has.
    std::optional<QString> keptTargetAs;

    // The source time as a local date-time (millisecond precision).
    std::optional<QDateTime> lastModifiedSource() const;
    // Whole milliseconds since the epoch, rounded down, as the worker protocol carries it.
    std::optional<qint64> lastModifiedSourceMs() const;

    // "SyncTask({taskId}, Action: SyncAction.x, Status: SyncStatus.y)"
    QString toString() const;
};

using SyncTaskPtr = std::shared_ptr<SyncTask>;
using SyncPlan = QList<SyncTaskPtr>;

// One scanned file: what the analysis keeps per path. Besides the content's
// size and time, the attributes a mirror carries over in place: the
// permission bits, the owner and group (-1: not known), and with the security
// option the digest of the ACLs and extended attributes (SecurityAttributes).
struct FileMetadata {
    qint64 size = 0;
    qint64 modifiedUs = 0;  // microseconds since the epoch
    quint32 permissions = 0;
    qint64 ownerId = -1;
    qint64 groupId = -1;
    quint64 securityDigest = 0;  // SecurityAttributes::none
};

// A file the analysis found equal on both sides, with the source's figures.
struct InSyncFile {
    QString relativePath;
    qint64 size = 0;
    qint64 modifiedUs = 0;
};

// The outcome of an analysis: the plan, and beside it the files already in
// sync (which the plan never lists, and which let the snapshot keep them).
struct ChangeAnalysis {
    SyncPlan plan;
    QList<InSyncFile> inSyncFiles;
    // Snapshot paths that neither side has any more (full analysis only):
    // their rows are dropped after the run.
    QStringList vanishedPaths;
    // Paths a partial analysis found to be a file on one side and a folder
    // (or a file above the path) on the other. It plans nothing for them:
    // settling such a path takes both trees (KindClashes), so its run hands
    // over to a full run.
    QStringList kindClashes;
    // The files a full analysis went through: each file path of either
    // folder once, also when it found nothing to do and the plan is empty.
    // Zero for a partial analysis.
    qsizetype examinedFiles = 0;
    // The tasks other than "identical" and, among them, the conflicts, in the
    // order of the plan. Gathered by summarize() on the thread that made the
    // plan, so that the one that shows and runs it need not walk it again.
    SyncPlan changes;
    QList<SyncTaskPtr> conflicts;

    void summarize();
};

}  // namespace corvane
