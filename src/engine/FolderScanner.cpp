#include "engine/FolderScanner.h"

#include "engine/RelativePathRules.h"
#include "engine/SecurityAttributes.h"
#include "platform/SystemPaths.h"

#include <QStringBuilder>

#include <vector>

namespace corvane {

bool FolderScanner::isTemporaryFileName(const QString& name)
{
    // Testing the name for the temporary suffix is testing the full path: the
    // suffix holds no separator.
    return name.endsWith(QLatin1String(".corvanetmp"));
}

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
    ScannedFiles files;
    std::vector<QString> stack;  // folders below the root, relative; empty for the root
    stack.emplace_back();
    const QChar separator = platform::separator();
    qint64 counter = 0;

    while (!stack.empty()) {
        const QString folder = std::move(stack.back());
        stack.pop_back();
        ++counter;
        if (counter % progressInterval == 0 && onProgress)
            onProgress(QStringLiteral("Explorando carpeta #%1: %2")
                           .arg(QString::number(counter), folder.isEmpty() ? root : platform::joinPath(root, folder)));

        const auto relativeOf = [&](const QString& name) {
            return folder.isEmpty() ? name : QString(folder % separator % name);
        };
        const Listing listing = m_fileSystem.forEachEntry(root, folder, [&](const DirectoryEntry& entry) {
            const QString& name = entry.name();
            const EntryKind kind = entry.kind();
            if (kind == EntryKind::Directory ? isSkippedFolderName(name)
                                             : kind != EntryKind::File
                                                   || (isSkippedFileName(name) && !isTemporaryFileName(name))) {
                files.addFolderKeepingSomethingAside(folder);
                return;
            }
            if (!entry.nameIsExact()) {
                // A path built from this name would name another file (or
                // none): reported, never copied or deleted under a wrong name.
                files.addUnreadable({relativeOf(name), kind == EntryKind::Directory,
                                     QStringLiteral("El nombre no es texto válido (UTF-8) y no se puede copiar sin "
                                                    "alterarlo"),
                                     true});
                return;
            }
            if (kind == EntryKind::Directory) {
                stack.push_back(relativeOf(name));
                files.addFolder(stack.back());
                return;
            }
            if (isTemporaryFileName(name)) {
                files.addLeftoverTemporary(relativeOf(name));
                return;
            }
            const StatusQuery query = entry.status();
            if (query.status) {
                const FileStatus& status = *query.status;
                FileMetadata metadata{status.size, status.modifiedUs, status.permissions, status.ownerId,
                                      status.groupId};
                const QString relative = relativeOf(name);
                if (m_securityAttributes)
                    metadata.securityDigest =
                        SecurityAttributes::digestAt(*m_securityAttributes, platform::joinPath(root, relative));
                files.append(relative, metadata);
            }
            else if (query.unreadable())
                files.addUnreadable({relativeOf(name), false, query.reason});
            // Otherwise gone, or no longer a file, since the listing.
        });
        // A folder that vanished since its parent was listed is gone; one that
        // cannot be read is not empty.
        if (listing.outcome == Listing::Outcome::unreadable)
            files.addUnreadable({folder, true, listing.reason});
    }
    return files;
}

}  // namespace corvane
