#pragma once

#include "engine/ScannedFiles.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileSystem.h"

#include <QString>

#include <functional>
#include <memory>

namespace corvane {

// Lists every file below a folder: one listing per folder (entry types come
// with the listing, so folders cost no status query), one status query per
// file kept, no symbolic link followed (each folder is opened relative to its
// parent). Depth first with an explicit stack, so deep trees cannot exhaust
// the call stack: a folder's files enter the result in listing order, and of
// its subfolders the last listed is scanned first.
// A root or folder that does not exist lists as empty; a folder that cannot
// be listed, a file whose status cannot be read and a name without an exact
// text form are recorded as unreadable, so that nobody reads them as gone.
// Leftover temporary files of interrupted copies are recorded apart, and so
// are the folders met, those holding an entry the scan leaves out, and the
// links and special files under names that are synced.
class FolderScanner {
public:
    using ProgressCallback = std::function<void(const QString&)>;

    // A progress line every this many folders, the root counting as the first.
    static constexpr qint64 progressInterval = 500;

    // With `securityAttributes`, each file's ACLs and extended attributes
    // are read too, and kept as their digest (FileMetadata::securityDigest).
    explicit FolderScanner(FileSystem& fileSystem, ExtendedAttributes* securityAttributes = nullptr)
        : m_fileSystem(fileSystem), m_securityAttributes(securityAttributes) {}

    // A scan that another thread may help with (see help()): it lists
    // folders ahead of the scan, which takes their listings over in its own
    // order, so the result is the same entry for entry as a scan alone.
    class SharedWalk {
    public:
        SharedWalk();
        ~SharedWalk();
        SharedWalk(const SharedWalk&) = delete;
        SharedWalk& operator=(const SharedWalk&) = delete;

        // The files the scan has found so far.
        qint64 filesSoFar() const;
        // Sends helpers away, also when the scan never began. The scan ends
        // its walk itself.
        void finish();

    private:
        friend class FolderScanner;
        struct State;
        std::unique_ptr<State> m_state;
    };

    // Relative paths use the platform separator and have no leading one.
    // onProgress may be empty. With `walk`, help() may list folders for it.
    ScannedFiles scan(const QString& root, const ProgressCallback& onProgress = {}, SharedWalk* walk = nullptr) const;
    // Lists folders of the walk's tree that its scan has not reached yet,
    // until the scan has ended; waits for the scan to begin, unless the
    // walk is finished first.
    void help(SharedWalk& walk) const;

    // Files that are never synced: names beginning with a dot, the shell's
    // "desktop.ini" / "thumbs.db" (exact case only) and unfinished copies.
    static bool isSkippedFileName(const QString& name);
    // The name of an unfinished copy's temporary file.
    static bool isTemporaryFileName(const QString& name);
    // Folders never entered: dot folders and the volume's system folders.
    static bool isSkippedFolderName(const QString& name);

private:
    struct FolderListing;
    class IntoResult;
    class IntoListing;
    template <typename Visitor>
    void listFolder(const QString& root, const QString& folder, Visitor& visitor) const;
    FolderListing recordFolder(const QString& root, const QString& folder) const;

    FileSystem& m_fileSystem;
    ExtendedAttributes* m_securityAttributes;
};

}  // namespace corvane
