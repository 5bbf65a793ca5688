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
        for (TargetPath folder = path.parent(); !folder.relative.isEmpty(); folder = folder.parent()) {
            if (seen.contains(folder.full()))
                break;
            seen.insert(folder.full());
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
            fs.removeEmptyFolder(folder);
        } catch (...) {
        }
    }
}

}  // namespace corvane::TargetOperations
