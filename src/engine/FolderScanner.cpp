#include "engine/FolderScanner.h"

#include "engine/RelativePathRules.h"
#include "platform/SystemPaths.h"

#include <QStringBuilder>

#include <vector>

namespace corvane {

bool FolderScanner::isSkippedFileName(const QString& name)
{
    return RelativePathRules::isSkippedFileName(name);
}

bool FolderScanner::isSkippedFolderName(const QString& name)
{
    return RelativePathRules::isSkippedFolderName(name);
}

ScannedFiles FolderScanner::scan(const QString& root, const ProgressCallback& onProgress) const
{
    struct PendingFolder {
        QString fullPath;
        QString relativePath;  // empty for the root
    };

    ScannedFiles files;
    std::vector<PendingFolder> stack;
    stack.push_back({root, QString()});
    const QChar separator = platform::separator();
    qint64 counter = 0;

    while (!stack.empty()) {
        const PendingFolder folder = std::move(stack.back());
        stack.pop_back();
        ++counter;
        if (counter % progressInterval == 0 && onProgress)
            onProgress(QStringLiteral("Explorando carpeta #%1: %2").arg(QString::number(counter), folder.fullPath));

        const auto relativeOf = [&](const QString& name) {
            return folder.relativePath.isEmpty() ? name : QString(folder.relativePath % separator % name);
        };
        // A folder that cannot be listed is skipped like an empty one.
        m_fileSystem.forEachEntry(folder.fullPath, [&](const DirectoryEntry& entry) {
            const QString& name = entry.name();
            switch (entry.kind()) {
            case EntryKind::File: {
                if (isSkippedFileName(name))
                    return;
                // Gone or changed kind since the listing: left out.
                if (const std::optional<FileStatus> status = entry.status())
                    files.append(relativeOf(name), FileMetadata{status->size, status->modifiedUs});
                return;
            }
            case EntryKind::Directory:
                if (!isSkippedFolderName(name))
                    stack.push_back({platform::joinPath(folder.fullPath, name), relativeOf(name)});
                return;
            case EntryKind::Other:
            case EntryKind::Missing:
                return;
            }
        });
    }
    return files;
}

}  // namespace corvane
