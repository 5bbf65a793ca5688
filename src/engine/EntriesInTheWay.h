#pragma once

#include "engine/ScannedFiles.h"
#include "engine/SyncTask.h"
#include "platform/FileSystem.h"

#include <QSet>
#include <QString>

namespace corvane {

// Symbolic links and special files (pipes, sockets, devices) that stand
// where a run would write: at the path of a file that only the other side
// has, or at a folder above it. The scan never follows or syncs them, so
// without this such a path looks free, and a copy would put a regular file
// in the link's place (or write through it). Each one met is reported once,
// as a task skipped from the start that names it, and nothing is planned for
// the paths it blocks: neither a copy over it nor the deletion on the other
// side that its "missing" file would otherwise suggest.
//
// A one-way job asks only about B: links in A are ignored, as documented.
// A two-way job asks about both sides.
class EntriesInTheWay {
public:
    EntriesInTheWay(FileSystem& fileSystem, QString aRoot, QString bRoot)
        : m_fileSystem(fileSystem), m_aRoot(std::move(aRoot)), m_bRoot(std::move(bRoot)) {}

    // True when `relativePath`, a file that only the other side has, meets
    // a special entry of the side `scanned` (A when `inA`); the first time
    // an entry is met, its skipped task is appended to `plan`.
    bool blocks(const ScannedFiles& scanned, bool inA, const QString& relativePath, SyncPlan& plan);

    // The same for a path reached outside a scan (a partial run):
    // `specialEntry` is the relative path of the link or special file found
    // on the way, on the side `inA`.
    void report(bool inA, const QString& specialEntry, SyncPlan& plan);

    // The skipped task of the special entry at `relativePath` of side A
    // (`inA`) or B; `isLink` tells a link from a pipe, socket or device.
    static SyncTaskPtr skippedTask(const QString& relativePath, bool inA, bool isLink, const QString& aRoot,
                                   const QString& bRoot);

private:
    FileSystem& m_fileSystem;
    QString m_aRoot;
    QString m_bRoot;
    QSet<QString> m_reportedInA;
    QSet<QString> m_reportedInB;
};

}  // namespace corvane
