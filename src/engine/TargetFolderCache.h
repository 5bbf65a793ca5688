#pragma once

#include "platform/FileSystem.h"

#include <memory>

namespace corvane {

// The target folders a copy worker writes into, held open from one file to
// the next: the root of the tree for as long as the files go into it, and
// the folder of the last file for as long as the next ones go into the same
// folder. A worker gets the files of a folder in runs (consecutive files of
// the plan, which is sorted by folder), so most copies open no folder at all
// where each used to open its own (two system calls and a walk of the path).
//
// A folder is reached once, without following links, and then used through
// its descriptor: one renamed or swapped for a link meanwhile is not
// followed. The worker lets go of the last folder whenever it runs out of
// work and after any failed copy, so a folder is held only for the few
// milliseconds of a run of files.
class TargetFolderCache {
public:
    explicit TargetFolderCache(FileSystem& fileSystem) : m_fs(fileSystem) {}

    // The open folder `folder`, reached from its root (held open too).
    // Throws FileSystemError when either cannot be opened.
    TargetFolder& open(const TargetPath& folder);
    // Closes the last folder; the root stays open.
    void releaseFolder() { m_folder.reset(); }

private:
    FileSystem& m_fs;
    std::unique_ptr<TargetFolder> m_root;
    std::unique_ptr<TargetFolder> m_folder;
};

}  // namespace corvane
