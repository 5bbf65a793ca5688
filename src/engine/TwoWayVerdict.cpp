/*
 * Decides what a two-way job does with one path, from the metadata of each side and the recorded
 * row. twoWayVerdict first splits on which sides have the file: a pair is compared and, when it
 * differs and both sides changed, goes to settleConflict, while a lone file goes to oneSideOnly. A
 * compareContents verdict needs a second step, contentVerdict, which ends in the same
 * settleConflict when the bytes differ.
 */
#include "engine/TwoWayVerdict.h"

namespace corvane {

namespace {

bool changedSince(const FileMetadata& file, const std::optional<SnapshotTable::Recorded>& row,
                  const AnalysisOptions& options)
{
    return !row || changedSinceRecorded(file, *row, options);
}

TwoWayVerdict settleConflict(const FileMetadata& a, const FileMetadata& b, const AnalysisOptions& options)
{
    // Tested before the rule, so even overwriteAlways leaves the conflict alone when modifications
    // do not travel.
    if (!options.propagateModifications)
        return TwoWayVerdict::conflict;
    switch (options.conflictRule) {
    case ConflictRule::overwriteAlways: return TwoWayVerdict::conflictWonByA;
    case ConflictRule::skipIfExists: return TwoWayVerdict::conflict;
    case ConflictRule::compareTimestamp:
        // The tolerance comes before the plain comparison: with 2 s of it, times of 10 s and 11 s
        // have no winner.
        if (timesEqual(a.modifiedUs, b.modifiedUs, options))
            return TwoWayVerdict::conflict;
        return a.modifiedUs > b.modifiedUs ? TwoWayVerdict::conflictWonByA : TwoWayVerdict::conflictWonByB;
    }
    return TwoWayVerdict::conflict;
}

// A file that one side still has and the other no longer has.
TwoWayVerdict oneSideOnly(const FileMetadata& present, const std::optional<SnapshotTable::Recorded>& row,
                          const AnalysisOptions& options, TwoWayVerdict copyOver, TwoWayVerdict deleteHere)
{
    if (!row)
        return copyOver;  // new on this side
    if (changedSince(present, row, options))
        return options.propagateModifications ? copyOver : TwoWayVerdict::nothing;
    // The file still matches its row, so its absence on the other side is a deletion there.
    return options.propagateDeletions ? deleteHere : copyOver;
}

}  // namespace

TwoWayVerdict twoWayVerdict(const std::optional<FileMetadata>& a, const std::optional<FileMetadata>& b,
                            const std::optional<SnapshotTable::Recorded>& row, const AnalysisOptions& options)
{
    if (a && b) {
        const bool aChanged = changedSince(*a, row, options);
        const bool bChanged = changedSince(*b, row, options);
        // Only files that both sides wrote anew can be two versions that
        // look alike; a pair unchanged on both sides is never read.
        if (!filesDiffer(*a, *b, options))
            return aChanged && bChanged ? TwoWayVerdict::compareContents : TwoWayVerdict::inSync;
        if (aChanged && bChanged)
            return settleConflict(*a, *b, options);
        // Equal flags here mean both unchanged, as both changed returned above. Such a pair can
        // still differ: with a tolerance of 2 s, A 1.5 s before the row's time and B 1.5 s after
        // it each match the row but lie 3 s apart.
        if (!options.propagateModifications || aChanged == bChanged)
            return TwoWayVerdict::nothing;
        return aChanged ? TwoWayVerdict::copyAToB : TwoWayVerdict::copyBToA;
    }
    if (a)
        return oneSideOnly(*a, row, options, TwoWayVerdict::copyAToB, TwoWayVerdict::deleteInA);
    if (b)
        return oneSideOnly(*b, row, options, TwoWayVerdict::copyBToA, TwoWayVerdict::deleteInB);
    return row ? TwoWayVerdict::forgetRow : TwoWayVerdict::nothing;
}

TwoWayVerdict contentVerdict(bool sameBytes, const FileMetadata& a, const FileMetadata& b,
                             const AnalysisOptions& options)
{
    return sameBytes ? TwoWayVerdict::inSync : settleConflict(a, b, options);
}

}  // namespace corvane
