#pragma once

#include "platform/FileSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

namespace corvane {

// The blocking disk work of a run besides the copies. Called on the engine's
// I/O lane, never on the coordinating thread.
namespace TargetOperations {

enum class Removed { Directory, File, Nothing };

// Deletes what is at `path` in the target tree. Symbolic links are never
// followed: a link is removed as a link (even a dangling one), a folder is
// removed with its contents without descending into linked folders, and
// devices, pipes and sockets are left alone. Throws FileSystemError.
Removed removeEntry(FileSystem& fileSystem, const QString& path);

// The folder that holds `path` ("" when it has none).
QString parentFolder(const QString& path);

// The distinct parent folders of the paths, in first-occurrence order.
QStringList parentFolders(const QStringList& paths);

// Creates each missing folder with its parents; errors are ignored (the
// copies into such a folder then fail or are skipped on their own). Stops
// early once `cancelled` is set.
void createFolders(FileSystem& fileSystem, const QStringList& folders, const std::atomic<bool>& cancelled);

}  // namespace TargetOperations

}  // namespace corvane
