#include "engine/TargetOperations.h"

#include <QSet>

namespace corvane::TargetOperations {

Removed removeEntry(FileSystem& fs, const QString& path)
{
    switch (fs.kindOf(path, false)) {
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
        if (fs.kindOf(path, true) != EntryKind::Other) {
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

void createFolders(FileSystem& fs, const QStringList& folders, const std::atomic<bool>& cancelled)
{
    for (const QString& folder : folders) {
        if (cancelled.load())
            return;
        try {
            fs.createDirectories(folder);
        } catch (...) {
        }
    }
}

}  // namespace corvane::TargetOperations
