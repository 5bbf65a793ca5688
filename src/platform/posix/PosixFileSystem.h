#pragma once

#include "platform/FileSystem.h"

namespace corvane {

// FileSystem on POSIX calls: readdir with entry types, fstatat relative to the
// open directory, copy_file_range for the bytes of a copy, rename(2) for the
// atomic replace, and *at() calls that never follow links when removing trees.
class PosixFileSystem final : public FileSystem {
public:
    bool forEachEntry(const QString& directory,
                      const std::function<void(const DirectoryEntry&)>& visit) override;
    EntryKind kindOf(const QString& path, bool followLinks) override;
    std::optional<FileStatus> fileStatus(const QString& path) override;
    std::unique_ptr<FileHandle> openForRead(const QString& path) override;
    std::unique_ptr<FileHandle> openForWrite(const QString& path) override;
    qint64 transferChunk(FileHandle& from, FileHandle& to, QByteArray& buffer,
                         qint64 maxBytes) override;
    void replaceFile(const QString& from, const QString& to) override;
    void removeFile(const QString& path) override;
    void removeTree(const QString& path) override;
    void createDirectories(const QString& path) override;
    void setModifiedTime(const QString& path, qint64 msSinceEpoch) override;
};

}  // namespace corvane
