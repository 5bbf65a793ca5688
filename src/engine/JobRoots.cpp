/*
 * Refuses a pair of job folders that are not absolute, are the same, lie one inside the other, or
 * have a file-system root as target; a refusal is a FileSystemError naming the path. Roots come
 * straight from the caller or, for a plan, from cutting a task's relative path off its full path.
 * Paths are compared with links resolved or, in the as-written variant, as cleaned text.
 */
#include "engine/JobRoots.h"

#include "platform/FileSystem.h"
#include "platform/RootStatus.h"
#include "platform/SystemPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace corvane::JobRoots {

namespace {

constexpr Qt::CaseSensitivity pathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// The cleaned absolute path with its existing part resolved through links,
// '/'-separated and without a trailing separator (except the root itself).
QString resolved(const QString& path)
{
    QString existing = QDir::cleanPath(QDir::fromNativeSeparators(path));
    QString rest;
    // Walks up until a part exists, moving each missing name into rest. With /data/link pointing
    // to /mnt/x and no folder new in it, /data/link/new/sub ends as /mnt/x/new/sub, so a target
    // not created yet is still compared by its real place.
    while (!existing.isEmpty()) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(rest.isEmpty() ? canonical : canonical + QLatin1Char('/') + rest);
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        // cut is 0 for a name right under / and -1 without a separator: nothing is left to walk up
        // to, and the cleaned path is returned unresolved.
        if (cut <= 0)
            break;
        const QString name = existing.mid(cut + 1);
        rest = rest.isEmpty() ? name : name + QLatin1Char('/') + rest;
        existing = existing.left(cut);
    }
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool isInside(const QString& inner, const QString& outer)
{
    // The added separator keeps /data/ab from counting as inside /data/a. Equal paths are not
    // inside each other.
    const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
    return inner.startsWith(prefix, pathCase);
}

}  // namespace

void requireSeparateAbsoluteRoots(const QString& sourcePath, const QString& targetPath)
{
    // Absoluteness comes first: a relative path would be resolved against the process's current
    // directory and compared as some other folder.
    requireAbsoluteRoots(sourcePath, targetPath);
    requireSeparateRoots(sourcePath, targetPath);
}

void requireAbsoluteRoots(const QString& sourcePath, const QString& targetPath)
{
    if (sourcePath.isEmpty() || !QDir::isAbsolutePath(sourcePath))
        throw FileSystemError(QStringLiteral("La ruta del directorio de origen no es absoluta"), sourcePath);
    if (targetPath.isEmpty() || !QDir::isAbsolutePath(targetPath))
        throw FileSystemError(QStringLiteral("La ruta del directorio de destino no es absoluta"), targetPath);
}

namespace {

// `source` and `target` are the paths as compared; the messages name the
// paths as given.
void requireSeparate(const QString& source, const QString& target, const QString& sourcePath,
                     const QString& targetPath)
{
    if (source.compare(target, pathCase) == 0)
        throw FileSystemError(QStringLiteral("Origen y destino son el mismo directorio"), targetPath);
    // Before the nesting, which it implies on a system with one root: the
    // reason a person can act on.
    if (QDir(target).isRoot())
        throw FileSystemError(QStringLiteral("El directorio de destino es la raíz del sistema de archivos"),
                              targetPath);
    if (isInside(target, source))
        throw FileSystemError(QStringLiteral("El directorio de destino está dentro del directorio de origen"),
                              targetPath);
    if (isInside(source, target))
        throw FileSystemError(QStringLiteral("El directorio de origen está dentro del directorio de destino"),
                              sourcePath);
}

QString asWritten(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

void requireFolderOrNothing(const QString& path, const QString& message)
{
    const EntryKind kind = platform::rootStatus().kindOf(path);
    if (kind == EntryKind::File || kind == EntryKind::Other)
        throw FileSystemError(message, path);
}

}  // namespace

void requireSeparateRoots(const QString& sourcePath, const QString& targetPath)
{
    requireSeparate(resolved(sourcePath), resolved(targetPath), sourcePath, targetPath);
}

void requireJobFolders(const QString& sourcePath, const QString& targetPath)
{
    const bool sourceAbsolute = QDir::isAbsolutePath(sourcePath);
    const bool targetAbsolute = QDir::isAbsolutePath(targetPath);
    // Each check runs only on paths that are absolute, so a relative one is passed over here
    // without an error; requireAbsoluteRoots is the one that refuses it.
    if (sourceAbsolute && targetAbsolute)
        requireSeparateRoots(sourcePath, targetPath);
    if (sourceAbsolute)
        requireFolderOrNothing(sourcePath, QStringLiteral("La ruta del directorio de origen no es un directorio"));
    if (targetAbsolute)
        requireFolderOrNothing(targetPath, QStringLiteral("La ruta del directorio de destino no es un directorio"));
}

void requireJobFoldersAsWritten(const QString& sourcePath, const QString& targetPath)
{
    // No link is resolved here, so two paths that meet only through a link pass;
    // requireSeparateRoots compares them resolved.
    if (QDir::isAbsolutePath(sourcePath) && QDir::isAbsolutePath(targetPath))
        requireSeparate(asWritten(sourcePath), asWritten(targetPath), sourcePath, targetPath);
}

QString rootOf(const QString& fullPath, const QString& relativePath)
{
    // An empty result means that no root could be cut off. With docs/a.txt as the relative path,
    // /mnt/b/docs/a.txt gives /mnt/b, but /mnt/xdocs/a.txt gives nothing, as the cut must fall
    // right after a separator.
    if (relativePath.isEmpty() || !fullPath.endsWith(relativePath) || fullPath.size() == relativePath.size())
        return {};
    const QString joined = fullPath.left(fullPath.size() - relativePath.size());
    const QChar last = joined.back();
    if (last != platform::separator() && last != QLatin1Char('/'))
        return {};
    // A root that is the top of the file system keeps its separator.
    return joined.size() == 1 ? joined : joined.chopped(1);
}

TargetPath targetPathOf(const QString& targetFullPath, const QString& taskId)
{
    const QString root = rootOf(targetFullPath, taskId);
    if (root.isEmpty())
        throw FileSystemError(QStringLiteral("La ruta de la tarea no está dentro del directorio de destino"),
                              targetFullPath);
    return TargetPath{root, taskId};
}

namespace {

// True when `fullPath` is `root`, one separator and `relativePath`: the
// task lies under a root already checked. No string is built, so a plan of
// hundreds of thousands of tasks (they share one pair of roots) is checked
// without a stall of the thread that starts the run.
bool liesDirectlyUnder(const QString& fullPath, const QString& root, const QString& relativePath)
{
    // The length test also makes at() below valid. A root that keeps its separator, such as /,
    // fails it, and the caller then takes the slower way through rootOf.
    if (root.isEmpty() || fullPath.size() != root.size() + 1 + relativePath.size())
        return false;
    const QChar joint = fullPath.at(root.size());
    return (joint == platform::separator() || joint == QLatin1Char('/')) && fullPath.startsWith(root)
        && fullPath.endsWith(relativePath);
}

}  // namespace

TargetPath targetPathOf(const QString& targetFullPath, const QString& taskId, const QString& earlierRoot)
{
    if (liesDirectlyUnder(targetFullPath, earlierRoot, taskId))
        return TargetPath{earlierRoot, taskId};
    return targetPathOf(targetFullPath, taskId);
}

void requireSeparateAbsoluteRoots(const SyncPlan& plan)
{
    QSet<QString> checked;
    QString lastSource;
    QString lastTarget;
    for (const SyncTaskPtr& task : plan) {
        if (task->action == SyncAction::identical || task->action == SyncAction::conflict)
            continue;
        // For the first task compared both roots are still empty, so this fails and the full
        // derivation runs; later tasks under the same pair stop here.
        if (liesDirectlyUnder(task->sourceFullPath, lastSource, task->taskId)
            && liesDirectlyUnder(task->targetFullPath, lastTarget, task->taskId))
            continue;
        const QString source = rootOf(task->sourceFullPath, task->taskId);
        const QString target = targetPathOf(task->targetFullPath, task->taskId).root;
        // The NUL, which no path can hold, keeps the two halves apart: without it, /a with /b/c
        // and /a/b with /c would give one key.
        const QString pair = source + QChar(0) + target;
        if (!checked.contains(pair)) {
            checked.insert(pair);
            // A source path that does not end in its task id has no root, so its full path is
            // compared instead; for the target the same case has already thrown in targetPathOf.
            requireSeparateAbsoluteRoots(source.isEmpty() ? task->sourceFullPath : source, target);
        }
        lastSource = source;
        lastTarget = target;
    }
}

}  // namespace corvane::JobRoots
