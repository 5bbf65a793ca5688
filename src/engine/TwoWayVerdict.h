#pragma once

#include "engine/ChangeAnalyzer.h"
#include "engine/SyncTask.h"
#include "store/SnapshotTable.h"

#include <optional>

namespace corvane {

// What a two-way job does with one relative path, from the file on each side
// and the snapshot's row, which describes the file as both sides held it at
// the end of the last run. A side "changed" when its size or time differs
// from the row beyond the analysis' tolerance (changedSinceRecorded: an
// older time is a change too), and is "new" when there is no row:
//
//   both present and equal (size, time within the tolerance),
//     and at most one side changed                            inSync (row updated)
//   both present and equal, both changed or new               compareContents: the bytes decide
//                                                             (contentVerdict), as size and time
//                                                             cannot tell two versions apart
//   one side changed or new, the other not                    copy it over
//   both changed or new, and different                        a conflict, the rule decides
//   deleted on one side, the other unchanged                  delete on the other side
//   deleted on one side, the other changed                    copy back: an edit beats a deletion
//   deleted on both                                           forget the row
//   new on one side only                                      copy it over
//
// The job's settings act on that table:
// - propagateModifications off: a changed file travels in neither direction
//   and a conflict is left alone (nothing, the row kept); new files still
//   travel.
// - propagateDeletions off: a deletion travels in neither direction; the
//   other side's file is copied back (the trees stay joined), as a one-way
//   job copies again a target file deleted by hand.
// - the conflict rule: compareTimestamp gives the conflict to the version
//   whose time is newer beyond the tolerance, either way (equal times leave
//   it); overwriteAlways gives it to A; skipIfExists leaves it.
// A path left alone keeps its snapshot row, whatever it was.
enum class TwoWayVerdict {
    nothing,          // left as it is
    inSync,           // equal on both sides
    copyAToB,
    copyBToA,
    deleteInA,
    deleteInB,
    conflict,         // left alone and reported
    conflictWonByA,   // A's version over B's, B's kept as a conflict copy in B
    conflictWonByB,   // B's version over A's, A's kept as a conflict copy in A
    forgetRow,        // gone from both sides
    compareContents,  // alike in size and time, both new or changed: read them (ContentComparison)
};

TwoWayVerdict twoWayVerdict(const std::optional<FileMetadata>& a, const std::optional<FileMetadata>& b,
                            const std::optional<SnapshotTable::Recorded>& row, const AnalysisOptions& options);

// The verdict on a compareContents pair once its bytes are known: inSync when
// they are the same, otherwise a conflict settled by the rule like any other
// (under compareTimestamp the times are equal, so it is left alone).
TwoWayVerdict contentVerdict(bool sameBytes, const FileMetadata& a, const FileMetadata& b,
                             const AnalysisOptions& options);

}  // namespace corvane
