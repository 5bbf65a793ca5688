/*
 * Works on paths as cleaned text and finds the mount that a path belongs to. pathBelow and
 * joinedPath are counterparts: one cuts the folder off a path, the other puts the remainder under
 * a folder, which may be a different one. volumeHolding relies on isAtOrBelow, which follows no
 * links, so a path through a link has to pass pathThroughLinks first to be matched by its real
 * place.
 */
#include "platform/MountedVolumes.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <atomic>

namespace corvane::platform {

namespace {

std::atomic<const MountedVolumes*> g_replacement{nullptr};

}  // namespace

const MountedVolumes& mountedVolumes()
{
    const MountedVolumes* replacement = g_replacement.load();
    return replacement ? *replacement : systemMountedVolumes();
}

void replaceMountedVolumes(const MountedVolumes* replacement)
{
    g_replacement.store(replacement);
}

bool isAtOrBelow(const QString& path, const QString& folder)
{
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(folder))
        return false;
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanFolder = QDir::cleanPath(folder);
    // The root needs its own case: with a slash appended it would be "//", which no cleaned path
    // starts with.
    if (cleanPath == cleanFolder || cleanFolder == QLatin1String("/"))
        return true;
    // The added slash keeps "/mnt/usb2" from counting as below "/mnt/usb".
    return cleanPath.startsWith(cleanFolder + QLatin1Char('/'));
}

QString pathBelow(const QString& path, const QString& folder)
{
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanFolder = QDir::cleanPath(folder);
    if (cleanPath == cleanFolder)
        return QString();
    // For "/mnt/usb/a" and "/mnt/usb" this skips 8 + 1 characters and leaves "a"; the root's own
    // slash is already the separator, so only 1 is skipped.
    return cleanPath.mid(cleanFolder == QLatin1String("/") ? 1 : cleanFolder.size() + 1);
}

QString joinedPath(const QString& folder, const QString& below)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    if (below.isEmpty())
        return cleanFolder;
    return cleanFolder == QLatin1String("/") ? QLatin1Char('/') + below : cleanFolder + QLatin1Char('/') + below;
}

QString pathThroughLinks(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return path;
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (true) {
        // An empty result means that nothing exists there, a dangling link included, so the loop
        // moves up one folder.
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            QString resolved = canonical;
            // The names were collected deepest first, so they go back in reverse. If only "/link"
            // exists and leads to "/data", "/link/new/f" collects "f", "new" and gives
            // "/data/new/f".
            for (auto name = rest.crbegin(); name != rest.crend(); ++name)
                resolved = joinedPath(resolved, *name);
            return resolved;
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0 || existing == QLatin1String("/"))
            return QDir::cleanPath(path);
        rest.append(existing.mid(slash + 1));
        // A slash at 0 means the parent is the root, which left(0) would turn into an empty path.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

std::optional<MountedVolume> volumeHolding(const QList<MountedVolume>& mounts, const QString& path)
{
    std::optional<MountedVolume> deepest;
    qsizetype depth = -1;
    for (const MountedVolume& mount : mounts) {
        if (!isAtOrBelow(path, mount.mountPoint))
            continue;
        const qsizetype length = QDir::cleanPath(mount.mountPoint).size();
        // A later mount at the same place covers the earlier one.
        if (length >= depth) {
            deepest = mount;
            depth = length;
        }
    }
    return deepest;
}

}  // namespace corvane::platform
