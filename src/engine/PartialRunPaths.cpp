/*
 * Works out what a partial run has to look at from the paths handed to it. Each path is split by
 * RelativePathRules, and one that is refused there yields an empty answer or is passed over.
 * kindWithoutLinks then walks it from a root, one component at a time, and filesToAnalyse and
 * targetFoldersGoneFromSource compare what it finds under the source and target roots.
 */
#include "engine/PartialRunPaths.h"

#include "engine/FolderScanner.h"
#include "engine/RelativePathRules.h"
#include "platform/SystemPaths.h"

#include <QSet>

namespace corvane {

EntryKind PartialRunPaths::kindWithoutLinks(const QString& root, const QStringList& components) const
{
    // Every folder on the way must be a real folder: a link is reported as
    // Other and ends the walk, as the full scan would not enter it.
    QString path = root;
    for (qsizetype i = 0; i < components.size(); ++i) {
        path = platform::joinPath(path, components.at(i));
        const EntryKind kind = m_fileSystem.kindOf(path, false);
        // The last component is reported as it is, and a missing one ends the walk early. For
        // "a/b/c" where "b" is a file, the walk stops at "b" with Other, since nothing can lie
        // below it.
        if (i + 1 == components.size() || kind == EntryKind::Missing)
            return kind;
        if (kind != EntryKind::Directory)
            return EntryKind::Other;
    }
    return EntryKind::Missing;
}

StatusQuery PartialRunPaths::fileStatus(const QString& root, const QString& relativePath) const
{
    const std::optional<QStringList> components = RelativePathRules::relativeComponents(relativePath);
    if (!components)
        return {};
    const QString path = platform::joinPath(root, relativePath);
    switch (kindWithoutLinks(root, *components)) {
    case EntryKind::File:
        return m_fileSystem.fileStatus(path);
    case EntryKind::Missing: {
        // Gone, or out of reach: only the system can tell which.
        const StatusQuery query = m_fileSystem.fileStatus(path);
        // Only a failure to read is passed on; any other answer becomes the empty status, in line
        // with the walk that found nothing.
        return query.unreadable() ? query : StatusQuery{};
    }
    case EntryKind::Directory:
    case EntryKind::Other:
        return {};
    }
    return {};
}

std::optional<QString> PartialRunPaths::specialEntryOn(const QString& root, const QString& relativePath) const
{
    const std::optional<QStringList> components = RelativePathRules::relativeComponents(relativePath);
    if (!components)
        return std::nullopt;
    QString path = root;
    for (qsizetype i = 0; i < components->size(); ++i) {
        path = platform::joinPath(path, components->at(i));
        const EntryKind kind = m_fileSystem.kindOf(path, false);
        // The result is the path up to and including the special entry: for "a/link/c" with a link
        // at index 1, the first two components, "a/link". A file or a gap on the way ends the
        // search with nothing.
        if (kind == EntryKind::Other)
            return components->first(i + 1).join(platform::separator());
        if (kind != EntryKind::Directory)
            return std::nullopt;
    }
    return std::nullopt;
}

bool PartialRunPaths::fileOnTheWay(const QString& root, const QString& relativePath) const
{
    const std::optional<QStringList> components = RelativePathRules::relativeComponents(relativePath);
    if (!components)
        return false;
    QString path = root;
    // Leaves out the last component, so "a/b/c" tests "a" and "a/b". The first one that is not a
    // folder decides: true for a file, false for anything else.
    for (qsizetype i = 0; i + 1 < components->size(); ++i) {
        path = platform::joinPath(path, components->at(i));
        const EntryKind kind = m_fileSystem.kindOf(path, false);
        if (kind != EntryKind::Directory)
            return kind == EntryKind::File;
    }
    return false;
}

QStringList PartialRunPaths::filesToAnalyse(const QStringList& handedOver) const
{
    QStringList files;
    QSet<QString> seen;
    const auto add = [&](const QString& path) {
        // Both roots may hold the same file below a folder; it is listed once, at the place where
        // it was first met.
        if (!seen.contains(path)) {
            seen.insert(path);
            files.append(path);
        }
    };
    const QChar separator = platform::separator();
    const FolderScanner scanner(m_fileSystem);

    for (const QString& given : handedOver) {
        const std::optional<QStringList> components = RelativePathRules::relativeComponents(given);
        if (!components)
            continue;
        const QString path = components->join(separator);
        const QString& name = components->last();
        bool named = false;  // the path itself is a file candidate
        for (const QString& root : {m_sourceRoot, m_targetRoot}) {
            // Missing counts as named too, so a deleted file is still analysed. If "docs" is gone
            // from the source but a folder in the target, the result holds "docs" itself and the
            // target's files below it.
            if (kindWithoutLinks(root, *components) != EntryKind::Directory) {
                named = true;
                continue;
            }
            // A folder created, moved in or moved out: the files below it.
            if (RelativePathRules::isSkippedFolderName(name))
                continue;
            ScannedFiles below = scanner.scan(platform::joinPath(root, path));
            // The scan started at the folder, so its entries are relative to it and need the
            // folder's path in front to be relative to the root.
            while (std::optional<ScannedFiles::Entry> entry = below.takeNext())
                add(path + separator + entry->relativePath);
        }
        if (named && !RelativePathRules::isSkippedFileName(name))
            add(path);
    }
    return files;
}

QStringList PartialRunPaths::targetFoldersGoneFromSource(const QStringList& handedOver) const
{
    QStringList folders;
    QSet<QString> seen;
    for (const QString& given : handedOver) {
        const std::optional<QStringList> components = RelativePathRules::relativeComponents(given);
        if (!components || RelativePathRules::isSkippedFolderName(components->last()))
            continue;
        const QString path = components->join(platform::separator());
        // Cheapest test first: a repeated path costs no disk access. The last condition matters
        // because a source folder that cannot be reached may also look missing, and must not be
        // taken for one that was removed.
        if (seen.contains(path) || kindWithoutLinks(m_targetRoot, *components) != EntryKind::Directory
            || kindWithoutLinks(m_sourceRoot, *components) == EntryKind::Directory
            || fileStatus(m_sourceRoot, path).unreadable())
            continue;
        seen.insert(path);
        folders.append(path);
    }
    return folders;
}

}  // namespace corvane
