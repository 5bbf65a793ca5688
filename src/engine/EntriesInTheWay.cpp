#include "engine/EntriesInTheWay.h"

#include "platform/SystemPaths.h"

namespace corvane {

bool EntriesInTheWay::blocks(const ScannedFiles& scanned, bool inA, const QString& relativePath, SyncPlan& plan)
{
    const std::optional<QString> entry = scanned.specialEntryOn(relativePath);
    if (!entry)
        return false;
    report(inA, *entry, plan);
    return true;
}

void EntriesInTheWay::report(bool inA, const QString& specialEntry, SyncPlan& plan)
{
    QSet<QString>& reported = inA ? m_reportedInA : m_reportedInB;
    if (reported.contains(specialEntry))
        return;
    reported.insert(specialEntry);
    // Seen through, a link is a file, a folder or nothing; a pipe, socket or
    // device stays "other". Asked only for the few entries that block.
    const QString full = platform::joinPath(inA ? m_aRoot : m_bRoot, specialEntry);
    const bool isLink = m_fileSystem.kindOf(full, true) != EntryKind::Other;
    plan.append(skippedTask(specialEntry, inA, isLink, m_aRoot, m_bRoot));
}

SyncTaskPtr EntriesInTheWay::skippedTask(const QString& relativePath, bool inA, bool isLink, const QString& aRoot,
                                         const QString& bRoot)
{
    // The write it blocks goes into its side: the task points there.
    auto task = std::make_shared<SyncTask>();
    task->taskId = relativePath;
    task->sourceFullPath = platform::joinPath(inA ? bRoot : aRoot, relativePath);
    task->targetFullPath = platform::joinPath(inA ? aRoot : bRoot, relativePath);
    task->action = SyncAction::copyToTarget;
    task->direction = inA ? TaskDirection::bToA : TaskDirection::aToB;
    task->status = SyncStatus::skippedLocked;
    const QString side = inA ? QStringLiteral("origen") : QStringLiteral("destino");
    task->errorMessage = isLink ? QStringLiteral("Es un enlace simbólico en el %1; no se sincroniza ni se escribe a "
                                                 "través de él")
                                      .arg(side)
                                : QStringLiteral("Es un archivo especial (dispositivo, tubería o socket) en el %1; no "
                                                 "se sincroniza")
                                      .arg(side);
    return task;
}

}  // namespace corvane
