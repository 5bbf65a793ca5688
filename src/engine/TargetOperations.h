#pragma once

#include "platform/FileSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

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

// Deletes entries of target trees as removeEntry does, one after the other,
// for a run that deletes many: a tree's root is opened once and a folder is
// reached once for the entries of it that follow one another (a plan lists
// a folder's files together), so a delete costs about what `rm` pays for it.
// One remover per thread.
class EntryRemover {
public:
    explicit EntryRemover(FileSystem& fileSystem) : m_fs(fileSystem) {}
    // Throws FileSystemError.
    Removed remove(const TargetPath& path);

private:
    FileSystem& m_fs;
    std::unique_ptr<TargetFolder> m_root;
    std::unique_ptr<TargetFolder> m_folder;
    QString m_folderRelative;
};

// What became of a folder that was to go because it holds no file.
enum class FolderRemoval {
    removed,       // it is gone (or was not there)
    holdsEntries,  // a file, a link or something else lies in it or below: left as it was
    unreadable,    // it, or a folder below it, could not be read: left as it was
};

// Removes the target folder at `folder` with the folders below it, deepest
// first, when none of them holds anything but folders. Every folder is
// listed relative to its parent without following a link, so a link in the
// tree counts as an entry and is never gone through. All or nothing: when
// anything else is found, or a listing fails, nothing is removed. Never the
// target root. Throws FileSystemError when the system refuses a removal
// for another reason than the folder no longer being empty.
FolderRemoval removeFolderHoldingNoFile(FileSystem& fileSystem, const TargetPath& folder);

// After deletions: removes the folders that held the deleted paths, and the
// folders above them, once they hold no file (their empty subfolders go with
// them), as long as the source has no folder of that name (an emptied folder
// whose name is now a source file would block that file's copy). The target
// root is never removed. Errors are ignored: a folder left behind harms
// nothing.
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
