/*
 * Gives plan tasks their text names, converts a task's source time and picks the changes out of an
 * analysed plan. The qualified names build on the plain ones, and the task's text form on the
 * qualified ones. The local date-time is derived from the millisecond value, so both share its
 * rounding and its empty case.
 */
#include "engine/SyncTask.h"

namespace corvane {

QString valueName(SyncAction action)
{
    switch (action) {
    case SyncAction::copyToTarget: return QStringLiteral("copyToTarget");
    case SyncAction::updateInTarget: return QStringLiteral("updateInTarget");
    case SyncAction::deleteInTarget: return QStringLiteral("deleteInTarget");
    case SyncAction::identical: return QStringLiteral("identical");
    case SyncAction::conflict: return QStringLiteral("conflict");
    case SyncAction::updateAttributes: return QStringLiteral("updateAttributes");
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new enumerator lacks a name.
    return {};
}

QString valueName(SyncStatus status)
{
    switch (status) {
    case SyncStatus::pending: return QStringLiteral("pending");
    case SyncStatus::copying: return QStringLiteral("copying");
    case SyncStatus::deleting: return QStringLiteral("deleting");
    case SyncStatus::completed: return QStringLiteral("completed");
    case SyncStatus::failed: return QStringLiteral("failed");
    case SyncStatus::skippedLocked: return QStringLiteral("skippedLocked");
    }
    return {};
}

QString valueName(TaskDirection direction)
{
    return direction == TaskDirection::bToA ? QStringLiteral("bToA") : QStringLiteral("aToB");
}

QString textForm(SyncAction action) { return QStringLiteral("SyncAction.") + valueName(action); }
QString textForm(SyncStatus status) { return QStringLiteral("SyncStatus.") + valueName(status); }

std::optional<QDateTime> SyncTask::lastModifiedSource() const
{
    if (!lastModifiedSourceMs())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*lastModifiedSourceMs());
}

// Plain division would round toward zero: -1500 µs must give -2, and does as -((1500 + 999) /
// 1000), while -1000 µs stays exactly -1.
std::optional<qint64> SyncTask::lastModifiedSourceMs() const
{
    if (!lastModifiedSourceUs)
        return std::nullopt;
    const qint64 us = *lastModifiedSourceUs;
    // Floor division: times before 1970 round down too.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

QString SyncTask::toString() const
{
    return QStringLiteral("SyncTask(%1, Action: %2, Status: %3)")
        .arg(taskId, textForm(action), textForm(status));
}

// Clearing first lets a repeated call rebuild both lists without duplicates. They hold the plan's
// own task objects, so a status written later shows in them too, but a task added to the plan
// needs another call.
void ChangeAnalysis::summarize()
{
    changes.clear();
    conflicts.clear();
    for (const SyncTaskPtr& task : std::as_const(plan)) {
        if (task->action == SyncAction::identical)
            continue;
        changes.append(task);
        if (task->action == SyncAction::conflict)
            conflicts.append(task);
    }
}

}  // namespace corvane
