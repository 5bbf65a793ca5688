#include "engine/TargetOperations.h"

#include "engine/ConflictCopies.h"
#include "engine/SafeFileCopy.h"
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

Removed EntryRemover::remove(const TargetPath& path, const std::optional<SeenFile>& seen, bool leftoverTemporary)
{
    const TargetPath parent = path.parent();
    if (m_root && m_root->path().root != path.root) {
        m_folder.reset();
        m_root.reset();
    }
    if (!m_folder || m_folderRelative != parent.relative) {
        m_folder.reset();
        if (!m_root)
            m_root = m_fs.openTargetRoot(path.root);
        try {
            m_folder = m_fs.openTargetFolderIn(*m_root, parent.relative);
        } catch (const FileSystemError& error) {
            // A folder on the way that is gone took the file with it; a link
            // or a folder that cannot be opened is reported.
            if (m_fs.kindOf(platform::joinPath(path.root, parent.relative), false) == EntryKind::Missing)
                return Removed::Nothing;
            throw;
        }
        m_folderRelative = parent.relative;
    }
    const QString name = path.name();
    const EntryStatus now = m_fs.statusIn(*m_folder, name);
    if (now.unreadable())
        throw FileSystemError(now.reason, path.full(), now.osCode);
    switch (now.kind) {
    case EntryKind::Missing:
        return Removed::Nothing;
    case EntryKind::Directory:
    case EntryKind::Other:
        return keep(QStringLiteral("Ya no es un archivo (hay una carpeta o un enlace en su lugar); se conserva"));
    case EntryKind::File:
        break;
    }
    if (leftoverTemporary) {
        // The program's own leftover: nobody else writes to it.
        if (!isOwnTemporary(now.file))
            return keep(QStringLiteral("No es un archivo temporal de Corvane; se conserva"));
        m_fs.removeFileIn(*m_folder, name);
        return Removed::File;
    }
    if (!seen || now.file.size != seen->size || now.file.modifiedUs != seen->modifiedUs)
        return keep(QStringLiteral("El archivo cambió durante la sincronización; no se borra y se conserva"));
    return removeChecked(name, *seen);
}

Removed EntryRemover::removeChecked(const QString& name, const SeenFile& seen)
{
    const QString aside = SafeFileCopy::temporaryPath(m_folder->entry(name)).name();
    if (!m_fs.renameToFreeNameIn(*m_folder, name, aside)) {
        // The aside name is taken (a person's file of that name): the check
        // above is as close to the removal as it gets.
        m_fs.removeFileIn(*m_folder, name);
        return Removed::File;
    }
    const EntryStatus moved = m_fs.statusIn(*m_folder, aside);
    const bool same = moved.kind == EntryKind::File && moved.file.size == seen.size
        && moved.file.modifiedUs == seen.modifiedUs;
    if (same) {
        try {
            m_fs.removeFileIn(*m_folder, aside);
            return Removed::File;
        } catch (const FileSystemError& error) {
            putBack(name, aside);
            // Reported under its own name, where the file is again.
            throw FileSystemError(error.message(), m_folder->entry(name).full(), error.osCode());
        }
    }
    if (moved.kind == EntryKind::Missing && !moved.unreadable())
        return Removed::Nothing;
    putBack(name, aside);
    return keep(QStringLiteral("El archivo cambió durante la sincronización; no se borra y se conserva"));
}

void EntryRemover::putBack(const QString& name, const QString& aside)
{
    if (!m_fs.renameToFreeNameIn(*m_folder, aside, name))
        ConflictCopies::keepAside(m_fs, *m_folder, name, QDateTime::currentDateTime(), aside);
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
