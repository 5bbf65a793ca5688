#include "engine/ConflictOutcome.h"

namespace corvane::ConflictOutcome {

bool isConflict(const SyncTask& task)
{
    return task.action == SyncAction::conflict || task.keepTargetVersion;
}

QString describe(const SyncTask& task)
{
    if (!task.keepTargetVersion)
        return QStringLiteral("%1: sin resolver; se dejan ambas versiones").arg(task.taskId);
    const bool deletion = task.action == SyncAction::deleteInTarget;
    if (task.status != SyncStatus::completed) {
        return QStringLiteral("%1: no se pudo resolver (%2); se dejan ambas versiones")
            .arg(task.taskId, task.errorMessage.value_or(QStringLiteral("no se llegó a tratar")));
    }
    const QString winner = deletion ? QStringLiteral("gana el borrado de A") : QStringLiteral("gana la versión de A");
    if (!task.keptTargetAs)
        return QStringLiteral("%1: %2 (B ya no tenía otra versión que conservar)").arg(task.taskId, winner);
    return QStringLiteral("%1: %2; la versión de B se conserva como %3").arg(task.taskId, winner, *task.keptTargetAs);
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
