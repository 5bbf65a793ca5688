/*
 * Builds the next state value from the current one and a set of changes, and formats the console's
 * timestamped lines. copyWith edits a copy and leaves the state it is called on as it was; a field
 * added to both structs also needs its line there, or its change is lost without an error.
 */
#include "state/SyncAppState.h"

#include "engine/EscapedText.h"

namespace corvane {

namespace {

template <typename T>
void take(T& field, const std::optional<T>& change)
{
    if (change)
        field = *change;
}

// Serves fields that are themselves optional: for those the overload above cannot deduce one T
// from both arguments.
template <typename T>
void take(std::optional<T>& field, const std::optional<T>& change)
{
    if (change)
        field = *change;
}

}  // namespace

SyncAppState SyncAppState::copyWith(const Changes& c) const
{
    SyncAppState next = *this;
    take(next.jobs, c.jobs);
    take(next.activeJob, c.activeJob);
    take(next.isAnalyzing, c.isAnalyzing);
    take(next.isSyncing, c.isSyncing);
    take(next.isPaused, c.isPaused);
    take(next.globalProgress, c.globalProgress);
    take(next.currentSpeed, c.currentSpeed);
    take(next.activeFile, c.activeFile);
    take(next.byteProgress, c.byteProgress);
    take(next.consoleLogs, c.consoleLogs);
    take(next.discoveredTasks, c.discoveredTasks);
    take(next.incidents, c.incidents);
    take(next.lastAnalysisStartTime, c.lastAnalysisStartTime);
    // Presence is tested apart from the value: a present nullopt is assigned and clears the old
    // end time, which an empty optional given to take would leave standing.
    if (c.lastAnalysisEndTime.isPresent())
        next.lastAnalysisEndTime = c.lastAnalysisEndTime.value();
    take(next.lastSyncStartTime, c.lastSyncStartTime);
    if (c.lastSyncEndTime.isPresent())
        next.lastSyncEndTime = c.lastSyncEndTime.value();
    take(next.lastAffectedFiles, c.lastAffectedFiles);
    take(next.storeError, c.storeError);
    take(next.stoppedWatchJobIds, c.stoppedWatchJobIds);
    take(next.runningJobIds, c.runningJobIds);
    return next;
}

QString consoleLine(const QDateTime& when, const QString& message)
{
    return QLatin1Char('[') + when.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + escapedText(message);
}

}  // namespace corvane
