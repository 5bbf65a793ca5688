/*
 * Tells whether a path lies on the volume mounted at a given root, by text first and then by
 * device number. The device check rules out another volume mounted further down.
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>

#include <optional>

#include <sys/stat.h>

namespace corvane::platform {

namespace {

std::optional<dev_t> deviceOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

}  // namespace

bool liesOnVolume(const QString& path, const QString& volumeRoot)
{
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(volumeRoot))
        return false;
    const QString root = QDir::cleanPath(volumeRoot);
    QString current = QDir::cleanPath(path);
    // The added slash keeps "/mnt/usb2" from passing as part of "/mnt/usb".
    const QString rootWithSlash = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (current != root && !current.startsWith(rootWithSlash))
        return false;
    const std::optional<dev_t> volume = deviceOf(root);
    if (!volume)
        return false;
    // A folder the run has not created yet lies where its nearest existing
    // parent lies.
    while (current != root) {
        if (const std::optional<dev_t> device = deviceOf(current))
            return *device == *volume;
        // Goes one component up: "/a/b" gives "/a", and "/a" gives an empty text that becomes "/".
        current = current.left(current.lastIndexOf(QLatin1Char('/')));
        if (current.isEmpty())
            current = QStringLiteral("/");
    }
    return true;
}

}  // namespace corvane::platform
