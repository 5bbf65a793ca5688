#pragma once

#include "platform/FileSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

namespace corvane {

// The blocking disk work of a run besides the copies. Called on the engine's
// I/O lane, never on the coordinating thread. Every write goes through a
// TargetPath, so none runs through a link or leaves the target tree.
namespace TargetOperations {

enum class Removed { Directory, File, Nothing };

// Deletes what is at `path` in the target tree. Symbolic links are never
// followed: a link is removed as a link (even a dangling one), a folder is
// removed with its contents without descending into linked folders, and
// devices, pipes and sockets are left alone. A path that runs through a link
// is refused. Throws FileSystemError.
Removed removeEntry(FileSystem& fileSystem, const TargetPath& path);

// After deletions: removes the folders that held the deleted paths, and the
// folders above them, once they are empty, as long as the source has no
// folder of that name (an emptied folder whose name is now a source file
// would block that file's copy). The target root is never removed. Errors
// are ignored: a folder left behind harms nothing.
void removeEmptiedFolders(FileSystem& fileSystem, const QString& sourceRoot, const QList<TargetPath>& deleted);

// The folder that holds `path` ("" when it has none).
QString parentFolder(const QString& path);

// The distinct parent folders of the paths, in first-occurrence order.
QStringList parentFolders(const QStringList& paths);

// The distinct folders that hold the target paths, in first-occurrence order.
QList<TargetPath> parentFolders(const QList<TargetPath>& paths);

// Creates each missing folder with its parents; errors are ignored (the
// copies into such a folder then fail or are skipped on their own). Stops
// early once `cancelled` is set.
void createFolders(FileSystem& fileSystem, const QList<TargetPath>& folders, const std::atomic<bool>& cancelled);

}  // namespace TargetOperations

}  // namespace corvane
