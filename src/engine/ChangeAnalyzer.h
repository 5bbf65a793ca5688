#pragma once

#include "engine/AnalysisScope.h"
#include "engine/FolderScanner.h"
#include "engine/SyncTask.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileSystem.h"
#include "store/FileSnapshot.h"
#include "store/JobEnums.h"
#include "store/SnapshotTable.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

class PartialRunPaths;

// The job's settings that the analysis reads.
struct AnalysisOptions {
    bool ignoreOneHourDiff = false;
    bool propagateDeletions = true;
    bool propagateModifications = true;
    // How a conflict is settled. Only the source's version can win here: a
    // conflict whose target version would win is left alone and reported.
    // compareTimestamp: the source wins when its time is newer beyond the
    // tolerance; equal times leave the conflict. overwriteAlways: the
    // source wins. skipIfExists: every conflict is left alone. The source
    // wins by an update (or, when the source deleted the file, by the
    // deletion) whose task keeps the target's version as a conflict copy.
    // With propagateModifications off no changed file travels, so every
    // conflict is left alone; a deletion that meets an edit in the target
    // wins only under overwriteAlways (an edit beats a deletion otherwise).
    ConflictRule conflictRule = ConflictRule::skipIfExists;
    // A two-way job reconciles the two folders path by path with its
    // snapshot (TwoWayVerdict), and the rule then settles conflicts either
    // way; the comments on the one-way analysis above and below describe a
    // one-way job.
    SyncDirection direction = SyncDirection::oneWay;
    // Files whose content is in sync still differ in their attributes when
    // the permission bits differ, the owner or group differ (compared only
    // where the run may set them: as root), or, with copySecurityAttributes,
    // the ACLs and extended attributes differ: an updateAttributes task.
    bool copySecurityAttributes = false;
    bool compareOwners = ExtendedAttributes::processIsPrivileged();
};

// The attributes of two files whose content is in sync differ (see
// AnalysisOptions).
bool attributesDiffer(const FileMetadata& source, const FileMetadata& target, const AnalysisOptions& options);

// The verdict on a path that exists on both sides.
enum class FileComparison {
    identical,     // same size, times within the tolerance: in sync
    leaveAlone,    // they differ, but the target keeps its version (see compareFiles)
    updateTarget,  // overwrite the target with the source's version
    conflict,      // the target changed since the last run and the source's version would replace it
};

// Two modification times count as the same: at most one whole second apart,
// or, with the one-hour option, one hour apart give or take that second.
bool timesEqual(qint64 firstUs, qint64 secondUs, const AnalysisOptions& options);

// Sizes differ, or the times are not equal.
bool filesDiffer(const FileMetadata& source, const FileMetadata& target, const AnalysisOptions& options);

// A file changed since the last run: its size differs from the snapshot's
// row, or its time does (timesEqual), whichever way the time moved. A file
// restored from a backup, copied with its time kept or written by a device
// with a slow clock carries an older time, and is an edit all the same.
bool changedSinceRecorded(const FileMetadata& file, const SnapshotTable::Recorded& recorded,
                          const AnalysisOptions& options);

// The comparison rules of a one-way job, shared by the full and the partial
// analysis. `recorded` is the snapshot's row of the path, when it has one.
// Files that differ:
// - with a row, both changed since (changedSinceRecorded): a conflict;
// - with a row, only the source changed: the target is what the last run
//   left there, so the source's version replaces it, whatever its time;
// - with a row, only the target changed: it keeps its edit, unless the
//   source is newer (the target's edit carries an older time): then a
//   conflict, so that the rule decides and a source that wins keeps the
//   target's version as a conflict copy, never overwriting it in silence;
// - otherwise (no row, or neither changed): the newer source replaces the
//   target, an older one leaves it alone.
// With propagateModifications off nothing replaces the target: the source's
// changes are left alone, and an edit on both sides stays a conflict.
FileComparison compareFiles(const FileMetadata& source, const FileMetadata& target,
                            const std::optional<SnapshotTable::Recorded>& recorded, const AnalysisOptions& options);

// The synchronous analysis: scans and compares on the calling thread, reading
// the disk only through the given FileSystem and never writing to it. The
// engine runs it on a worker thread (SyncEngine::analyze).
class ChangeAnalyzer {
public:
    using Logger = std::function<void(const QString&)>;

    // `attributes`: where the security option reads ACLs and extended
    // attributes (nullptr: the system's).
    ChangeAnalyzer(FileSystem& fileSystem, AnalysisOptions options, ExtendedAttributes* attributes = nullptr)
        : m_fileSystem(fileSystem), m_options(options), m_attributes(attributes) {}

    // The plan of the scope against the snapshot: the whole trees
    // (analyzeTrees) or the handed-over paths (analyzePaths, which writes no
    // logger line). With nothing to do the plan is empty.
    ChangeAnalysis analyze(SnapshotTable snapshot, const AnalysisScope& scope, const QString& sourcePath,
                           const QString& targetPath, const Logger& logger = {}) const;
    ChangeAnalysis analyze(const QList<FileSnapshot>& snapshots, const AnalysisScope& scope,
                           const QString& sourcePath, const QString& targetPath, const Logger& logger = {}) const;

private:
    // Both trees against the snapshot; examinedFiles counts the files gone
    // through. inSyncFiles lists the paths equal on both sides, in source
    // discovery order; vanishedPaths the snapshot paths found on neither
    // side. A file or folder that could not be read is a task skipped from
    // the start (status skippedLocked, with the system's reason), and nothing
    // below it is copied or deleted.
    // Leftover temporary files in the target are planned as deletes. With
    // deletions propagated, every target folder that holds no file once the
    // planned deletions are done and that the source has nothing of that
    // name (a deleted folder, or one that only ever held empty folders) is
    // planned as a delete of an empty folder (SyncTask::emptyFolder), the
    // topmost of each such subtree once, after the deletes of files; a
    // folder that could not be read, or that holds an entry the scan leaves
    // out (a link, a dot file), is not.
    // A link or special file of the target where the source has a file (or
    // a folder with files) is reported once as skipped and nothing is
    // planned for the paths it blocks (EntriesInTheWay); a path that is a
    // file on one side and a folder with files on the other is settled by
    // KindClashes.
    // Throws FileSystemError, after an "ERROR: ..." logger line, when the
    // roots are not absolute or overlap, when the source folder does not
    // exist, is not a folder or cannot be listed, when the target root cannot
    // be listed, and when the source holds no file while the snapshot lists
    // files (an unmounted drive looks like that). A missing target scans as
    // empty. The two trees are scanned at the same time, so the FileSystem
    // is called from two threads; the logger only from the calling one.
    //
    // A two-way job (AnalysisOptions::direction) gets the plan of
    // TwoWayVerdict, its tasks from B into A with the roots swapped
    // (SyncTask). Its guards hold for both folders: besides the above, a
    // target that holds no file while the snapshot lists files stops it too,
    // and nothing is copied into or deleted from either side below something
    // the other side could not read. Its conflict copies and leftover
    // temporary files may lie in either folder. It plans no removal of
    // folders that merely hold no file: an empty folder may be new on its
    // side; the run removes the folders its deletions empty (on either side)
    // when the other side no longer has them. Files alike in size and time
    // that both sides wrote since the last run, or that meet at the first
    // run, are read and compared (ContentComparison, on two threads) before
    // they count as in sync: other bytes are a conflict, and a file that
    // cannot be read a skipped task. Files as the last run left them are
    // never read.
    ChangeAnalysis analyzeTrees(SnapshotTable snapshot, const QString& sourcePath, const QString& targetPath,
                                const Logger& logger) const;

    // Only the given relative paths, as PartialRunPaths selects them (a
    // folder stands for the files below it; skipped names, links and paths
    // leading out of the roots are dropped); at most one task per file, in
    // input order, then the deletes of the empty folders that the handed-over
    // folders leave in the target (as in the full analysis, within them only).
    // A side counts as missing only when the system says the path
    // does not exist or is no file; a path that cannot be queried gets a
    // skipped task instead. Throws for roots that are not absolute or overlap;
    // never for a missing file or folder. inSyncFiles holds only the paths whose files
    // are equal on both sides: a file that differs but is left alone (target
    // newer, modifications not propagated) also gets a completed `identical`
    // task, yet recording it as synced would let a later deletion in the
    // source delete the target's own version. A two-way job reads alike
    // files here too, one pair at a time, as the full analysis does.
    // A link or special file in the way is reported as in the full analysis;
    // a file that meets a file of the other side on its way (and that no
    // deletion takes away) is named in kindClashes and gets no task: its run
    // hands the job over to a full run.
    ChangeAnalysis analyzePaths(const SnapshotTable& snapshot, const QStringList& relativePaths,
                                const QString& sourcePath, const QString& targetPath) const;

    // The two-way halves of the analyses, on the scanned trees (A, B) and on
    // handed-over paths.
    ChangeAnalysis reconcileTrees(ScannedFiles a, ScannedFiles b, SnapshotTable snapshot, const QString& aRoot,
                                  const QString& bRoot, const Logger& log) const;
    ChangeAnalysis reconcilePaths(const SnapshotTable& recorded, const QStringList& relativePaths,
                                  const QString& aRoot, const QString& bRoot) const;

    // Appends the deletes of the target folders that the handed-over paths
    // name, that the source no longer has and that hold no file once the
    // plan's deletions are done.
    void planEmptiedFolders(const PartialRunPaths& scope, const QStringList& relativePaths, const QString& targetPath,
                            const QString& sourcePath, SyncPlan& plan) const;

    // The reader of the security attributes, or nullptr without the option.
    ExtendedAttributes* securityReader() const;

    FileSystem& m_fileSystem;
    AnalysisOptions m_options;
    ExtendedAttributes* m_attributes;
};

}  // namespace corvane
