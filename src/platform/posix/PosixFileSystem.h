/*
 * Declares the POSIX side of the FileSystem interface, where a file can be named in two ways. Some
 * methods take a whole path or a TargetPath; those ending in In take a TargetFolder that is
 * already open and a name or relative path below it. openTargetRoot and openTargetFolder supply
 * such a folder, and openTargetFolderIn goes from one to another below it. Opened files and
 * folders come back as unique_ptr, so the caller owns them and must keep them alive while other
 * methods borrow them by reference.
 */
#pragma once

#include "platform/FileSystem.h"

namespace corvane {

// FileSystem on POSIX calls: readdir with entry types, fstatat relative to the
// open directory, copy_file_range for the bytes of a copy, renameat(2) for the
// atomic replace, and *at() calls relative to folders opened one component at
// a time with O_NOFOLLOW, so no write and no removal goes through a link.
class PosixFileSystem final : public FileSystem {
public:
    Listing forEachEntry(const QString& root, const QString& relativeFolder,
                         const std::function<void(const DirectoryEntry&)>& visit) override;
    EntryKind kindOf(const QString& path, bool followLinks) override;
    StatusQuery fileStatus(const QString& path) override;
    // Going by the names, this time is in microseconds while applyAttributes takes milliseconds:
    // 5000 here is 5 there.
    std::optional<qint64> folderModifiedUs(const QString& path) override;
    std::unique_ptr<FileHandle> openForRead(const QString& path) override;
    // A default argument of a virtual method is chosen by the static type at the call, so this one
    // must stay equal to the one a caller sees through FileSystem.
    std::unique_ptr<FileHandle> openForReadIn(TargetFolder& root, const QString& relative,
                                              const QString& fullPath = QString()) override;
    // Three answers: an empty optional is not the same as false, so test it before reading the
    // value.
    std::optional<bool> isContentCached(const QString& path) override;
    FileAttributes attributesOf(FileHandle& file) override;
    bool contentEqual(TargetFolder& firstRoot, TargetFolder& secondRoot, const QString& relative,
                      QByteArray& buffer) override;
    std::unique_ptr<FileHandle> openForWrite(const TargetPath& path) override;
    void applyAttributes(FileHandle& file, const FileAttributes& attributes,
                         std::optional<qint64> modifiedMsSinceEpoch) override;
    qint64 transferChunk(FileHandle& from, FileHandle& to, QByteArray& buffer,
                         qint64 maxBytes) override;
    void replaceFile(const TargetPath& from, const TargetPath& to) override;
    void removeFile(const TargetPath& path) override;
    std::unique_ptr<TargetFolder> openTargetFolder(const TargetPath& folder) override;
    std::unique_ptr<TargetFolder> openTargetRoot(const QString& root) override;
    std::unique_ptr<TargetFolder> openTargetFolderIn(TargetFolder& root, const QString& relative) override;
    std::unique_ptr<FileHandle> openForWriteIn(TargetFolder& folder, const QString& name) override;
    void replaceFileIn(TargetFolder& folder, const QString& fromName, const QString& toName) override;
    void removeFileIn(TargetFolder& folder, const QString& name) override;
    EntryKind kindOfIn(TargetFolder& folder, const QString& name) override;
    EntryStatus statusIn(TargetFolder& folder, const QString& name) override;
    bool exchangeIn(TargetFolder& folder, const QString& firstName, const QString& secondName) override;
    std::unique_ptr<FileHandle> openForAttributesIn(TargetFolder& folder, const QString& name) override;
    bool renameToFreeNameIn(TargetFolder& folder, const QString& fromName, const QString& toName) override;
    void removeTree(const TargetPath& path) override;
    bool removeEmptyFolder(const TargetPath& path) override;
    void createFolders(const TargetPath& folder) override;
    void createDirectories(const QString& path) override;
};

}  // namespace corvane
