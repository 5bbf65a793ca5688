/*
 * Merges a settings save three ways. Each field is compared between the job as opened and the
 * working copy, the differences are gathered in one Changes value, and copyWith applies that value
 * to the stored job. The cron expression is compared last and written through scheduleCron on top
 * of the merged result.
 */
#include "ui/dialogs/JobEditMerge.h"

#include "triggers/ScheduleCron.h"

namespace corvane {

SyncJob mergeDialogEdits(const SyncJob& opened, const SyncJob& edited, const SyncJob& stored)
{
    // Only the two end states count, so a field changed and then changed back is untouched. With
    // an interval opened at 10 and stored as 20 by now, an edit to 15 gives 15, and no edit leaves
    // 20.
    SyncJob::Changes changes;
    const auto takeIfChanged = [](const auto& before, const auto& after, auto& slot) {
        if (!(before == after))
            slot = after;
    };
    // Exactly the fields the settings dialog edits.
    takeIfChanged(opened.name(), edited.name(), changes.name);
    takeIfChanged(opened.isScheduleActive(), edited.isScheduleActive(), changes.isScheduleActive);
    // For a nullable field, null is a value like the others: a type cleared by a hand-typed
    // expression differs from the opened one, so the clearing is carried over.
    takeIfChanged(opened.scheduleType(), edited.scheduleType(), changes.scheduleType);
    takeIfChanged(opened.scheduleStartTime(), edited.scheduleStartTime(), changes.scheduleStartTime);
    takeIfChanged(opened.scheduleDaysOfWeek(), edited.scheduleDaysOfWeek(), changes.scheduleDaysOfWeek);
    takeIfChanged(opened.autoSyncOnNetwork(), edited.autoSyncOnNetwork(), changes.autoSyncOnNetwork);
    takeIfChanged(opened.autoSyncIntervalMinutes(), edited.autoSyncIntervalMinutes(),
                  changes.autoSyncIntervalMinutes);
    takeIfChanged(opened.autoSyncOnFileChanges(), edited.autoSyncOnFileChanges(), changes.autoSyncOnFileChanges);
    takeIfChanged(opened.isRealTimeActive(), edited.isRealTimeActive(), changes.isRealTimeActive);
    takeIfChanged(opened.autoSyncOnIdle(), edited.autoSyncOnIdle(), changes.autoSyncOnIdle);
    takeIfChanged(opened.autoSyncOnAppStart(), edited.autoSyncOnAppStart(), changes.autoSyncOnAppStart);
    takeIfChanged(opened.ignoreOneHourDiff(), edited.ignoreOneHourDiff(), changes.ignoreOneHourDiff);
    takeIfChanged(opened.copySecurityAttributes(), edited.copySecurityAttributes(), changes.copySecurityAttributes);
    takeIfChanged(opened.copyLockedFiles(), edited.copyLockedFiles(), changes.copyLockedFiles);
    takeIfChanged(opened.propagateDeletions(), edited.propagateDeletions(), changes.propagateDeletions);
    takeIfChanged(opened.propagateModifications(), edited.propagateModifications(), changes.propagateModifications);
    const SyncJob merged = stored.copyWith(changes);
    // The expression the schedule fields (or the advanced field) wrote.
    if (opened.cronExpression() != edited.cronExpression())
        return scheduleCron::withCronExpression(merged, edited.cronExpression());
    return merged;
}

}  // namespace corvane
