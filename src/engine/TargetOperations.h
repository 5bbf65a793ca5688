#pragma once

#include "engine/SyncTask.h"
#include "platform/FileSystem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace corvane {

// The blocking disk work of a run besides the copies. Called on the engine's
// I/O lane, never on the coordinating thread. Every write goes through a
// TargetPath, so none runs through a link or leaves the target tree.
namespace TargetOperations {

// Kept: the entry is not what the analysis saw and stays where it is.
enum class Removed { Directory, File, Nothing, Kept };

// Deletes what is at `path` in the target tree. Symbolic links are never
// followed: a link is removed as a link (even a dangling one), a folder is
// removed with its contents without descending into linked folders, and
// devices, pipes and sockets are left alone. A path that runs through a link
// is refused. Throws FileSystemError.
Removed removeEntry(FileSystem& fileSystem, const TargetPath& path);

// Deletes the files a run planned to delete, one after the other, for a run
// that deletes many: a tree's root is opened once and a folder is reached
// once for the entries of it that follow one another (a plan lists a
// folder's files together). One remover per thread.
//
// A file goes only while it is the one the analysis saw: a regular file of
// the size and time it had then (a leftover temporary file: while it bears
// the program's mark). Anything else at the path (an edit, a link, a folder,
// a pipe) is Kept, with the reason in keptReason(). The file is first moved
// aside under a name of its folder and checked there, then removed: a file
// put in its place in the instant after the check is never the one removed;
// a changed one goes back to its name (or, when that is taken meanwhile, to
// a conflict-copy name). Throws FileSystemError.
class EntryRemover {
public:
    explicit EntryRemover(FileSystem& fileSystem) : m_fs(fileSystem) {}
    Removed remove(const TargetPath& path, const std::optional<SeenFile>& seen, bool leftoverTemporary = false);
    const QString& keptReason() const { return m_keptReason; }

private:
    Removed keep(QString reason)
    {
        m_keptReason = std::move(reason);
        return Removed::Kept;
    }
    // Moves the checked file `name` aside, checks it again and removes it.
    Removed removeChecked(const QString& name, const SeenFile& seen);
    // Gives a file moved aside its name back, or a conflict-copy name when
    // its name was taken meanwhile.
    void putBack(const QString& name, const QString& aside);

    FileSystem& m_fs;
    QString m_keptReason;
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
