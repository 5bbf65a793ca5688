/*
 * Collects the folders that must stay, then picks the roots of the subtrees to remove. Every keep
 * call has to come before topmost(), which reads the set as it stands. Paths must use the platform
 * separator, since parents are found by cutting at it.
 */
#include "engine/EmptiedTargetFolders.h"

#include "platform/SystemPaths.h"

namespace corvane {

namespace {

// The folder that holds `path` ("" for the root).
QString parentOf(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(platform::separator());
    return cut < 0 ? QString() : path.left(cut);
}

}  // namespace

void EmptiedTargetFolders::keepEntry(const QString& relativePath)
{
    keepFolder(parentOf(relativePath));
}

void EmptiedTargetFolders::keepFolder(const QString& relativeFolder)
{
    // Up to the first folder already kept: those above it are kept too.
    for (QString folder = relativeFolder; !folder.isEmpty(); folder = parentOf(folder)) {
        if (m_kept.contains(folder))
            return;
        m_kept.insert(folder);
    }
}

QStringList EmptiedTargetFolders::topmost(const QStringList& folders,
                                          const std::function<bool(const QString&)>& mayRemove) const
{
    QSet<QString> removable;
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && !m_kept.contains(folder) && mayRemove(folder))
            removable.insert(folder);
    }
    QStringList result;
    for (const QString& folder : folders) {
        // With "a" and "a/b" both removable only "a" is returned; if "a" is kept, "a/b" is
        // returned itself.
        if (removable.contains(folder) && !removable.contains(parentOf(folder)))
            result.append(folder);
    }
    return result;
}

}  // namespace corvane
