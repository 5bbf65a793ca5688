/*
 * Sets an entry aside by renaming it inside its own folder to a name built from the original name,
 * the start of the run and a counter. The functions that take a path open its parent folder, and
 * both end up in keepUnderFreeName(), which tries counters from 1 upwards until a rename succeeds.
 * The bare name it returns is then joined to the parent's relative path. An empty result is passed
 * on unjoined, so callers can tell "nothing to keep" from a copy's path.
 */
#include "engine/ConflictCopies.h"

#include "platform/SystemPaths.h"

namespace corvane::ConflictCopies {

namespace {

// Enough for any number of conflicts one file can meet in one second.
constexpr int maxCandidates = 1000;

}  // namespace

QString nameFor(const QString& fileName, const QDateTime& runStart, int counter)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Index 0 does not count as an extension: ".bashrc" is all stem, like a name without a dot
    // (-1). "datos.tar.gz" splits into "datos.tar" and ".gz", the dot staying with the extension.
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? fileName.left(dot) : fileName;
    const QString extension = hasExtension ? fileName.mid(dot) : QString();
    QString label = QStringLiteral("conflicto ") + runStart.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    if (counter > 1)
        label += QLatin1Char(' ') + QString::number(counter);
    return stem + QStringLiteral(" (") + label + QLatin1Char(')') + extension;
}

namespace {

// `entryName`: the entry to keep when it stands under another name than the
// one its copy is named after (empty: `fileName` itself).
QString keepUnderFreeName(FileSystem& fileSystem, TargetFolder& folder, const QString& fileName,
                          const QDateTime& runStart, bool isFolder, const QString& entryName = QString())
{
    const QString& kept = entryName.isEmpty() ? fileName : entryName;
    for (int counter = 1; counter <= maxCandidates; ++counter) {
        // Built from `fileName` even when `kept` is another entry, so a displaced version still
        // gets a copy named after the file it belongs to.
        const QString candidate =
            isFolder ? folderNameFor(fileName, runStart, counter) : nameFor(fileName, runStart, counter);
        try {
            // The rename itself reports a taken name by returning false, which moves on to the
            // next counter; there is no separate test for a free name beforehand.
            if (fileSystem.renameToFreeNameIn(folder, kept, candidate))
                return candidate;
        } catch (const FileSystemError&) {
            // A file that went meanwhile leaves nothing to keep.
            if (fileSystem.kindOfIn(folder, kept) == EntryKind::Missing)
                return QString();
            // The entry is still there, so the rename failed for a reason another counter is not
            // expected to cure.
            throw;
        }
    }
    // Reached after 1000 taken names, with nothing renamed.
    throw FileSystemError(QStringLiteral("No queda ningún nombre libre para la copia de conflicto"),
                          folder.entry(fileName).full());
}

}  // namespace

QString folderNameFor(const QString& folderName, const QDateTime& runStart, int counter)
{
    QString label = QStringLiteral("conflicto ") + runStart.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    if (counter > 1)
        label += QLatin1Char(' ') + QString::number(counter);
    return folderName + QStringLiteral(" (") + label + QLatin1Char(')');
}

QString keepAside(FileSystem& fileSystem, TargetFolder& folder, const QString& fileName, const QDateTime& runStart,
                  const QString& entryName)
{
    return keepUnderFreeName(fileSystem, folder, fileName, runStart, false, entryName);
}

QString keepEntryAside(FileSystem& fileSystem, const TargetPath& path, const QDateTime& runStart, EntryKind expected)
{
    const std::unique_ptr<TargetFolder> folder = fileSystem.openTargetFolder(path.parent());
    const QString name = path.name();
    const EntryKind found = fileSystem.kindOfIn(*folder, name);
    if (found == EntryKind::Missing)
        return QString();
    // Past this check `expected` is also the kind found, so it can choose between folder and file
    // naming below: "fotos.2024" keeps its dot inside the stem only as a folder.
    if (found != expected) {
        throw FileSystemError(expected == EntryKind::Directory
                                  ? QStringLiteral("Ya no hay una carpeta en esta ruta, sino otra cosa; no se toca")
                                  : QStringLiteral("Ya no hay un archivo en esta ruta, sino otra cosa; no se toca"),
                              path.full());
    }
    const QString kept = keepUnderFreeName(fileSystem, *folder, name, runStart, expected == EntryKind::Directory);
    if (kept.isEmpty())
        return kept;
    return platform::joinPath(path.parent().relative, kept);
}

QString keepAside(FileSystem& fileSystem, const TargetPath& path, const QDateTime& runStart)
{
    const std::unique_ptr<TargetFolder> folder = fileSystem.openTargetFolder(path.parent());
    const QString kept = keepAside(fileSystem, *folder, path.name(), runStart);
    if (kept.isEmpty())
        return kept;
    return platform::joinPath(path.parent().relative, kept);
}

}  // namespace corvane::ConflictCopies
