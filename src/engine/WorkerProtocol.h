#pragma once

#include "engine/MessagePort.h"
#include "engine/SyncTask.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane {

// The messages between the engine and its copy workers: value maps with text
// keys. Both sides build and read them here so the keys cannot drift apart.
namespace WorkerProtocol {

inline const QString command = QStringLiteral("command");
inline const QString status = QStringLiteral("status");
inline const QString taskId = QStringLiteral("taskId");
inline const QString sendPort = QStringLiteral("sendPort");
inline const QString sourceFullPath = QStringLiteral("sourceFullPath");
inline const QString targetFullPath = QStringLiteral("targetFullPath");
inline const QString chunkSize = QStringLiteral("chunkSize");
inline const QString shouldCreateDirs = QStringLiteral("shouldCreateDirs");
inline const QString lastModifiedSource = QStringLiteral("lastModifiedSource");
// What the analysis saw: the source's size and time (microseconds), and the
// target's, absent when it saw no file there (SyncTask::targetSeen).
inline const QString sourceSize = QStringLiteral("sourceSize");
inline const QString sourceModifiedUs = QStringLiteral("sourceModifiedUs");
inline const QString targetSize = QStringLiteral("targetSize");
inline const QString targetModifiedUs = QStringLiteral("targetModifiedUs");
// On a completion: the target found there was not what the analysis saw and
// was kept under this name (in its folder) instead of being replaced.
inline const QString keptTargetAs = QStringLiteral("keptTargetAs");
// On a completion: the source was copied as it was at a retry, not as the
// analysis saw it (a file that kept changing, copyLockedFiles).
inline const QString copiedSize = QStringLiteral("copiedSize");
inline const QString copiedModifiedUs = QStringLiteral("copiedModifiedUs");
inline const QString bytesWritten = QStringLiteral("bytesWritten");
inline const QString errorMessage = QStringLiteral("errorMessage");
// On a skip: the file was busy (in use, locked, changing), not refused.
inline const QString fileInUse = QStringLiteral("fileInUse");

// Commands.
inline const QString copy = QStringLiteral("copy");
inline const QString pause = QStringLiteral("pause");
inline const QString resume = QStringLiteral("resume");
inline const QString cancel = QStringLiteral("cancel");
inline const QString shutdown = QStringLiteral("shutdown");

// Reply statuses.
inline const QString ready = QStringLiteral("ready");
inline const QString progress = QStringLiteral("progress");
inline const QString completed = QStringLiteral("completed");
inline const QString skippedLocked = QStringLiteral("skippedLocked");
inline const QString failed = QStringLiteral("failed");

QVariantMap commandMessage(const QString& name);
// "shouldCreateDirs" is always false from the engine: a run creates the
// target folders before it dispatches any copy.
QVariantMap copyCommand(const SyncTask& task, qint64 chunkSizeBytes, bool createDirs = false);

QVariantMap readyReply(const MessagePort& inbox);
QVariantMap progressReply(const QString& task, qint64 bytes);
QVariantMap completedReply(const QString& task, const QString& keptAs = QString(),
                           const std::optional<SeenFile>& copied = std::nullopt);
// The source's and target's figures a copy command carries (see above).
std::optional<SeenFile> seenSource(const QVariantMap& copyCommand);
std::optional<SeenFile> seenTarget(const QVariantMap& copyCommand);
QVariantMap skippedReply(const QString& task, const QString& message, bool inUse = false);
QVariantMap failedReply(const QString& task, const QString& message);

// The map inside a message, or nothing when the message is not a map.
std::optional<QVariantMap> asMap(const QVariant& message);

}  // namespace WorkerProtocol

}  // namespace corvane
