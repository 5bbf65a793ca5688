/*
 * Builds the value maps that the engine and its copy workers exchange, and reads the optional
 * parts back. Commands carry their name under the command key, replies their kind under status,
 * and replies about a copy repeat the taskId so they can be matched to it. Optional figures are
 * expressed by leaving their keys out, which seenSource and seenTarget turn back into an empty
 * optional.
 */
#include "engine/WorkerProtocol.h"

namespace corvane::WorkerProtocol {

QVariantMap commandMessage(const QString& name)
{
    return {{command, name}};
}

QVariantMap copyCommand(const SyncTask& task, qint64 chunkSizeBytes, bool createDirs)
{
    const std::optional<qint64> modifiedMs = task.lastModifiedSourceMs();
    // lastModifiedSource is present even without a time, then holding an invalid QVariant; the
    // figures added below are left out instead.
    QVariantMap message{
        {command, copy},
        {taskId, task.taskId},
        {sourceFullPath, task.sourceFullPath},
        {targetFullPath, task.targetFullPath},
        {chunkSize, chunkSizeBytes},
        {shouldCreateDirs, createDirs},
        {lastModifiedSource, modifiedMs ? QVariant(*modifiedMs) : QVariant()},
    };
    // The size travels only together with the time, since seenIn needs both keys to report a file.
    if (task.lastModifiedSourceUs) {
        message.insert(sourceSize, task.fileSize);
        message.insert(sourceModifiedUs, *task.lastModifiedSourceUs);
    }
    if (task.targetSeen) {
        message.insert(targetSize, task.targetSeen->size);
        message.insert(targetModifiedUs, task.targetSeen->modifiedUs);
    }
    return message;
}

namespace {

std::optional<SeenFile> seenIn(const QVariantMap& message, const QString& sizeKey, const QString& timeKey)
{
    const auto size = message.constFind(sizeKey);
    const auto time = message.constFind(timeKey);
    // Presence decides, not the value: a size of 0 is a valid empty file, while one key without
    // the other counts as nothing seen.
    if (size == message.constEnd() || time == message.constEnd())
        return std::nullopt;
    return SeenFile{size->toLongLong(), time->toLongLong()};
}

}  // namespace

std::optional<SeenFile> seenSource(const QVariantMap& copyCommand)
{
    return seenIn(copyCommand, sourceSize, sourceModifiedUs);
}

std::optional<SeenFile> seenTarget(const QVariantMap& copyCommand)
{
    return seenIn(copyCommand, targetSize, targetModifiedUs);
}

QVariantMap readyReply(const MessagePort& inbox)
{
    return {{status, ready}, {sendPort, QVariant::fromValue(inbox)}};
}

QVariantMap progressReply(const QString& task, qint64 bytes)
{
    return {{status, progress}, {taskId, task}, {bytesWritten, bytes}};
}

QVariantMap completedReply(const QString& task, const QString& keptAs, const std::optional<SeenFile>& copied)
{
    QVariantMap reply{{status, completed}, {taskId, task}};
    // A missing key, not an empty name, tells that no target was kept aside.
    if (!keptAs.isEmpty())
        reply.insert(keptTargetAs, keptAs);
    if (copied) {
        reply.insert(copiedSize, copied->size);
        reply.insert(copiedModifiedUs, copied->modifiedUs);
    }
    return reply;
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
    // The type is checked first because toMap() gives an empty map for a value it cannot convert,
    // which would look like an empty message.
    if (message.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return message.toMap();
}

}  // namespace corvane::WorkerProtocol
