#pragma once

#include "engine/ChangeAnalyzer.h"
#include "engine/EmptiedTargetFolders.h"
#include "engine/ScannedFiles.h"
#include "engine/SyncTask.h"
#include "platform/FileSystem.h"
#include "store/SnapshotTable.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// Paths that are a file on one side of a job and a folder (with files) on
// the other, found while a full analysis drains the two scanned trees, and
// settled after it so that no version is lost and the next run finds the
// path in sync.
//
// The ordinary rules settle many such paths by themselves: the file is
// deleted (its side replaced it by a folder since the last run, so it is
// still the version the snapshot recorded), or every file of the folder is
// deleted and the emptied folder goes before the file is copied. Only when
// both the file and something in the folder stay is it a conflict, settled
// by the job's rule:
// - one-way: A wins under compareTimestamp and overwriteAlways;
// - two-way: overwriteAlways gives it to A; compareTimestamp to the newer of
//   the file's time and the folder's own time (equal times, or a folder
//   time that cannot be read, leave it);
// - skipIfExists, and modifications not propagated, leave both as they are:
//   one conflict reported, nothing planned for the path or below it.
// The losing side's entry, the file or the whole folder, is kept aside on
// its side under its conflict-copy name (one deletion that keeps the
// target's version, SyncTask::kindClash), and the winner's content arrives
// by ordinary copies: the file, or every file of the folder. A folder kept
// aside holds what it held, deletions the ordinary rules planned below it
// included (nothing is deleted inside a version that is kept). A folder
// that holds no file is no conflict: a copy of the file removes it in its
// way (SafeFileCopy).
class KindClashes {
public:
    using Recorded = SnapshotTable::Recorded;
    // The ordinary plan of a file that only one side (A when `inA`) has.
    using PlanOneSided = std::function<void(bool inA, const QString& relativePath, const FileMetadata& file,
                                            const std::optional<Recorded>& row)>;

    KindClashes(ScannedFiles& a, ScannedFiles& b) : m_a(a), m_b(b) {}

    // A file that only one side has, met by the drain: true when it belongs
    // to a clash (it is the file at a folder's path, or lies in a folder at
    // whose path the other side has a file). The clash takes it over; the
    // caller plans nothing for it now. Costs a lookup per folder above the
    // path in the other side's index, which exists by then (the lookup of
    // the path itself missed).
    bool takeOver(bool inA, const QString& relativePath, const FileMetadata& file,
                  const std::optional<Recorded>& row);

    bool isEmpty() const { return m_clashes.isEmpty(); }

    // After the drain: plans each clash, appending to `plan`. `planOneSided`
    // gives the ordinary tasks, kept when they settle the path by themselves.
    void settle(SyncPlan& plan, const PlanOneSided& planOneSided, const AnalysisOptions& options,
                FileSystem& fileSystem, const QString& aRoot, const QString& bRoot);

    // One way: the folders of B that are kept aside whole are no emptied
    // folders (a folder of a clash left alone follows the ordinary rules:
    // its files stay, and so do their folders).
    void keepWholeFolders(const QStringList& bFolders, EmptiedTargetFolders& emptied) const;

private:
    struct Member {
        QString relativePath;
        FileMetadata file;
        std::optional<Recorded> row;
    };
    struct Clash {
        QString relativePath;
        bool fileInA = false;
        FileMetadata file;
        std::optional<Recorded> fileRow;
        QList<Member> folderFiles;
        bool folderStaysWhole = false;
    };

    Clash& add(const QString& relativePath, bool fileInA, const FileMetadata& file,
               const std::optional<Recorded>& row);
    // The side that holds the folder has anything at or below the clash's
    // path that the scan leaves out or could not read: such a folder never
    // empties by deletions.
    bool folderKeepsOtherEntries(const Clash& clash) const;
    // Whether A's entry wins; nullopt when both stay.
    std::optional<bool> winner(const Clash& clash, const AnalysisOptions& options, FileSystem& fileSystem,
                               const QString& aRoot, const QString& bRoot) const;

    ScannedFiles& m_a;
    ScannedFiles& m_b;
    QList<Clash> m_clashes;
    QHash<QString, qsizetype> m_byPath;
};

}  // namespace corvane
