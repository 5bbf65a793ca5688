/*
 * Reuses the open folder when root and relative path match, otherwise reopens it, and the root
 * only when that differs.
 */
#include "engine/TargetFolderCache.h"

namespace corvane {

TargetFolder& TargetFolderCache::open(const TargetPath& folder)
{
    if (m_folder && m_folder->path().root == folder.root && m_folder->path().relative == folder.relative)
        return *m_folder;
    // Cleared first, so a failed open leaves no stale folder.
    m_folder.reset();
    if (!m_root || m_root->path().root != folder.root) {
        m_root.reset();
        m_root = m_fs.openTargetRoot(folder.root);
    }
    m_folder = m_fs.openTargetFolderIn(*m_root, folder.relative);
    return *m_folder;
}

}  // namespace corvane
