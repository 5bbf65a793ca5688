#include "engine/TargetOperations.h"

#include "platform/SystemPaths.h"

#include <QSet>

#include <algorithm>

namespace corvane::TargetOperations {

Removed removeEntry(FileSystem& fs, const TargetPath& path)
{
    const QString full = path.full();
    switch (fs.kindOf(full, false)) {
    case EntryKind::Directory:
        fs.removeTree(path);
        return Removed::Directory;
    case EntryKind::File:
        fs.removeFile(path);
        return Removed::File;
    case EntryKind::Missing:
        return Removed::Nothing;
    case EntryKind::Other:
        // Seen through, a symbolic link is a file, a folder or nothing;
        // anything that stays "other" is a device, pipe or socket.
        if (fs.kindOf(full, true) != EntryKind::Other) {
            fs.removeFile(path);
            return Removed::File;
        }
        return Removed::Nothing;
    }
    return Removed::Nothing;
}

Removed EntryRemover::remove(const TargetPath& path)
{
    const TargetPath parent = path.parent();
    if (m_root && m_root->path().root != path.root) {
        m_folder.reset();
        m_root.reset();
    }
    if (!m_folder || m_folderRelative != parent.relative) {
        m_folder.reset();
        try {
            if (!m_root)
                m_root = m_fs.openTargetRoot(path.root);
            m_folder = m_fs.openTargetFolderIn(*m_root, parent.relative);
            m_folderRelative = parent.relative;
        } catch (const FileSystemError&) {
            // A folder on the way that is gone, or a link: the entry by its
            // full path tells which (nothing there, or the error).
            return removeEntry(m_fs, path);
        }
    }
    const QString name = path.name();
    switch (m_fs.kindOfIn(*m_folder, name)) {
    case EntryKind::File:
        m_fs.removeFileIn(*m_folder, name);
        return Removed::File;
    case EntryKind::Missing:
        return Removed::Nothing;
    case EntryKind::Directory:
    case EntryKind::Other:
        // Rare in a plan of files: the careful way, link by link.
        return removeEntry(m_fs, path);
    }
    return Removed::Nothing;
}

QString parentFolder(const QString& path)
{
    // Only the platform's separators: on Linux a backslash is an ordinary
    // character of a file name, and splitting at it would create stray folders.
#ifdef Q_OS_WIN
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    if (cut < 0)
        return QString();
    if (cut == 0)
        return path.left(1);
    return path.left(cut);
}

QStringList parentFolders(const QStringList& paths)
{
    QStringList folders;
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString folder = parentFolder(path);
        if (folder.isEmpty() || seen.contains(folder))
            continue;
        seen.insert(folder);
        folders.append(folder);
    }
    return folders;
}

QList<TargetPath> parentFolders(const QList<TargetPath>& paths)
{
    QList<TargetPath> folders;
    QSet<QString> seen;
    for (const TargetPath& path : paths) {
        TargetPath folder = path.parent();
        const QString key = folder.full();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        folders.append(std::move(folder));
    }
    return folders;
}

void createFolders(FileSystem& fs, const QList<TargetPath>& folders, const std::atomic<bool>& cancelled)
{
    for (const TargetPath& folder : folders) {
        if (cancelled.load())
            return;
        try {
            fs.createFolders(folder);
        } catch (...) {
        }
    }
}

void removeEmptiedFolders(FileSystem& fs, const QString& sourceRoot, const QList<TargetPath>& deleted)
{
    // Every folder above a deleted path, deepest first, each once.
    QList<TargetPath> folders;
    QSet<QString> seen;
    for (const TargetPath& path : deleted) {
        // Keyed by root and relative path apart: no full path built per file.
        for (TargetPath folder = path.parent(); !folder.relative.isEmpty(); folder = folder.parent()) {
            const QString key = folder.root + QChar(0) + folder.relative;
            if (seen.contains(key))
                break;
            seen.insert(key);
            folders.append(folder);
        }
    }
    const auto depth = [](const TargetPath& path) { return path.relative.count(platform::separator()); };
    std::stable_sort(folders.begin(), folders.end(),
                     [&depth](const TargetPath& a, const TargetPath& b) { return depth(a) > depth(b); });
    for (const TargetPath& folder : std::as_const(folders)) {
        if (fs.kindOf(platform::joinPath(sourceRoot, folder.relative), false) == EntryKind::Directory)
            continue;
        try {
            // The plain removal first: nearly every emptied folder is empty.
            if (!fs.removeEmptyFolder(folder))
                removeFolderHoldingNoFile(fs, folder);
        } catch (...) {
        }
    }
}

FolderRemoval removeFolderHoldingNoFile(FileSystem& fs, const TargetPath& folder)
{
    if (folder.relative.isEmpty())
        return FolderRemoval::holdsEntries;
    // Every folder of the tree, each after the one that holds it.
    QStringList folders{folder.relative};
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString current = folders.at(i);
        bool holdsEntries = false;
        const Listing listing = fs.forEachEntry(folder.root, current, [&](const DirectoryEntry& entry) {
            if (entry.kind() == EntryKind::Directory && entry.nameIsExact())
                folders.append(platform::joinPath(current, entry.name()));
            else
                holdsEntries = true;
        });
        if (listing.outcome == Listing::Outcome::missing) {
            if (i == 0)
                return FolderRemoval::removed;
            continue;  // gone since its parent was listed
        }
        if (listing.outcome == Listing::Outcome::unreadable)
            return FolderRemoval::unreadable;
        if (holdsEntries)
            return FolderRemoval::holdsEntries;
    }
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        // Something arrived since the listing: it stays, and so does every
        // folder above it.
        if (!fs.removeEmptyFolder(TargetPath{folder.root, *it})
            && fs.kindOf(platform::joinPath(folder.root, *it), false) != EntryKind::Missing)
            return FolderRemoval::holdsEntries;
    }
    return FolderRemoval::removed;
}

}  // namespace corvane::TargetOperations
