#include "engine/AttributeUpdate.h"

namespace corvane {

void updateAttributesInPlace(FileSystem& fileSystem, const QString& sourcePath, const TargetPath& target,
                             SecurityAttributes* security, const QString& taskId)
{
    const StatusQuery query = fileSystem.fileStatus(sourcePath);
    if (!query.status) {
        throw FileSystemError(query.unreadable() ? query.reason : QStringLiteral("El archivo de origen ya no existe"),
                              sourcePath, query.osCode);
    }
    const FileStatus& status = *query.status;
    // Read before the target is touched: a source that cannot be read
    // leaves the target as it was.
    const SecurityAttributes::AttributeList carried =
        security ? security->readAt(sourcePath) : SecurityAttributes::AttributeList();
    const std::unique_ptr<TargetFolder> folder = fileSystem.openTargetFolder(target.parent());
    const std::unique_ptr<FileHandle> file = fileSystem.openForAttributesIn(*folder, target.name());
    // Owner and rights first: an ACL written after them is the source's own,
    // its mask included.
    fileSystem.applyAttributes(
        *file, FileAttributes{status.size, status.modifiedUs, status.permissions, status.ownerId, status.groupId},
        std::nullopt);
    if (security)
        security->writeTo(*file, carried, taskId, target.full());
    file->close();
}

}  // namespace corvane
