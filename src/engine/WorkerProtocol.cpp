#include "engine/WorkerProtocol.h"

namespace corvane::WorkerProtocol {

QVariantMap commandMessage(const QString& name)
{
    return {{command, name}};
}

QVariantMap copyCommand(const SyncTask& task, qint64 chunkSizeBytes, bool createDirs)
{
    const std::optional<qint64> modifiedMs = task.lastModifiedSourceMs();
    return {
        {command, copy},
        {taskId, task.taskId},
        {sourceFullPath, task.sourceFullPath},
        {targetFullPath, task.targetFullPath},
        {chunkSize, chunkSizeBytes},
        {shouldCreateDirs, createDirs},
        {lastModifiedSource, modifiedMs ? QVariant(*modifiedMs) : QVariant()},
    };
}

QVariantMap readyReply(const MessagePort& inbox)
{
    return {{status, ready}, {sendPort, QVariant::fromValue(inbox)}};
}

QVariantMap progressReply(const QString& task, qint64 bytes)
{
    return {{status, progress}, {taskId, task}, {bytesWritten, bytes}};
}

QVariantMap completedReply(const QString& task)
{
    return {{status, completed}, {taskId, task}};
}

QVariantMap skippedReply(const QString& task, const QString& message, bool inUse)
{
    return {{status, skippedLocked}, {taskId, task}, {errorMessage, message}, {fileInUse, inUse}};
}

QVariantMap failedReply(const QString& task, const QString& message)
{
    return {{status, failed}, {taskId, task}, {errorMessage, message}};
}

std::optional<QVariantMap> asMap(const QVariant& message)
{
    if (message.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return message.toMap();
}

}  // namespace corvane::WorkerProtocol
