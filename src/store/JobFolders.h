#pragma once

#include "store/SyncJob.h"

#include <QString>

namespace corvane {

// The folder pair a snapshot describes. A snapshot belongs to one pair: the
// rows a run writes at its end are the files it found in sync between the
// folders it analysed, and mean nothing for any other pair.
//
// How a run's snapshot write is kept from landing on another pair: the store
// compares the pair stored for the job with the pair the run analysed inside
// the write's own transaction, and writes nothing when they differ. A stamp
// (a generation bumped by every folder change) would do the same, but needs a
// new column; the comparison keeps the stored file as it is.
struct JobFolders {
    QString sourcePath;
    QString targetPath;

    static JobFolders of(const SyncJob& job) { return {job.sourcePath(), job.targetPath()}; }

    // The exchange of the two folders (the direction control's) keeps the
    // files in sync between them, and so the snapshot.
    bool sameFilesAs(const JobFolders& other) const
    {
        return *this == other || (sourcePath == other.targetPath && targetPath == other.sourcePath);
    }

    friend bool operator==(const JobFolders&, const JobFolders&) = default;
};

// What became of a run's snapshot write that names the folders it analysed.
enum class SnapshotWriteOutcome { written, foldersChanged, jobGone };

}  // namespace corvane
