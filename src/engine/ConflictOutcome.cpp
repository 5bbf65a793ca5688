/*
 * Puts the result of each conflict in a plan into one line of Spanish text. describeAll() picks
 * tasks with isConflict() and passes them to describe(), which hands a file-against-folder clash
 * to describeKindClash(). Both describers test in the same order: not settled, settled but not
 * completed, then completed with or without a kept copy. They only read the task, so the text
 * reflects its status at the moment of the call.
 */
#include "engine/ConflictOutcome.h"

namespace corvane::ConflictOutcome {

bool isConflict(const SyncTask& task)
{
    // A settled conflict carries the action that settles it, such as a deletion, so the flag is
    // what still marks it as a conflict.
    return task.action == SyncAction::conflict || task.keepTargetVersion;
}

namespace {

// "el archivo de A", "la carpeta de B"
QString entryOf(bool folder, const QString& side)
{
    return (folder ? QStringLiteral("la carpeta de %1") : QStringLiteral("el archivo de %1")).arg(side);
}

// A path that is a file on one side and a folder on the other.
QString describeKindClash(const SyncTask& task)
{
    // Unsettled, the target is worded as B. Once settled, it is the losing side, which `direction`
    // names.
    const bool folderInTarget = task.kindClash == KindClash::targetIsFolder;
    if (!task.keepTargetVersion) {
        return QStringLiteral("%1: es %2 y %3; sin resolver, se dejan ambos")
            .arg(task.taskId, folderInTarget ? QStringLiteral("un archivo en A") : QStringLiteral("una carpeta en A"),
                 folderInTarget ? QStringLiteral("una carpeta en B") : QStringLiteral("un archivo en B"));
    }
    const bool bWon = task.direction == TaskDirection::bToA;
    const QString won = bWon ? QStringLiteral("B") : QStringLiteral("A");
    const QString kept = bWon ? QStringLiteral("A") : QStringLiteral("B");
    if (task.status != SyncStatus::completed) {
        return QStringLiteral("%1: no se pudo resolver (%2); se dejan ambos")
            .arg(task.taskId, task.errorMessage.value_or(QStringLiteral("no se llegó a tratar")));
    }
    // The kind describes the loser, hence the negation for the winner. With targetIsFolder and
    // bToA this gives "gana el archivo de B; la carpeta de A se conserva como ...".
    const QString winner = QStringLiteral("gana ") + entryOf(!folderInTarget, won);
    if (!task.keptTargetAs)
        return QStringLiteral("%1: %2 (%3 ya no tenía otra versión que conservar)").arg(task.taskId, winner, kept);
    return QStringLiteral("%1: %2; %3 se conserva como %4")
        .arg(task.taskId, winner, entryOf(folderInTarget, kept), *task.keptTargetAs);
}

}  // namespace

QString describe(const SyncTask& task)
{
    if (task.kindClash != KindClash::none)
        return describeKindClash(task);
    // Any task without the flag gets this text, even one that is no conflict, so callers filter
    // with isConflict() first.
    if (!task.keepTargetVersion)
        return QStringLiteral("%1: sin resolver; se dejan ambas versiones").arg(task.taskId);
    const bool deletion = task.action == SyncAction::deleteInTarget;
    if (task.status != SyncStatus::completed) {
        // One arg() call fills both places in a single pass, so a "%2" inside a path is left as
        // text.
        return QStringLiteral("%1: no se pudo resolver (%2); se dejan ambas versiones")
            .arg(task.taskId, task.errorMessage.value_or(QStringLiteral("no se llegó a tratar")));
    }
    // The task's target is the side whose version was kept: B, or A for a
    // two-way job's conflict won by B.
    const bool bWon = task.direction == TaskDirection::bToA;
    const QString won = bWon ? QStringLiteral("B") : QStringLiteral("A");
    const QString kept = bWon ? QStringLiteral("A") : QStringLiteral("B");
    const QString winner =
        (deletion ? QStringLiteral("gana el borrado de %1") : QStringLiteral("gana la versión de %1")).arg(won);
    // Completed without a copy name: the losing side had nothing left to set aside.
    if (!task.keptTargetAs)
        return QStringLiteral("%1: %2 (%3 ya no tenía otra versión que conservar)").arg(task.taskId, winner, kept);
    return QStringLiteral("%1: %2; la versión de %3 se conserva como %4")
        .arg(task.taskId, winner, kept, *task.keptTargetAs);
}

QStringList describeAll(const SyncPlan& plan)
{
    QStringList lines;
    for (const SyncTaskPtr& task : plan) {
        if (isConflict(*task))
            lines.append(describe(*task));
    }
    return lines;
}

}  // namespace corvane::ConflictOutcome
