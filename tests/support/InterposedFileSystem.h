/*
 * Wraps another FileSystem and forwards each call to it with the same arguments and result. Three
 * operations on an open folder, exchangeIn, renameToFreeNameIn and removeFileIn, first call the
 * hook with the step, the folder and one name, then go on to the wrapped system. The hook runs
 * synchronously on the caller's thread, so its changes are on the disk before the operation
 * starts. If calls come from several threads, the hook must guard its own state.
 */
#pragma once

// The real file system with a hook run just before chosen operations on an
// open folder's entries, so a test can change the disk in the instant between
// two steps of the engine (a check and the rename that follows it). Folders
// and files are the real ones: every operation reaches the disk as the
// program's own does.

#include "platform/FileSystem.h"

#include <functional>

namespace corvane::test {

class InterposedFileSystem final : public FileSystem {
public:
    // One value for each hooked operation; a hook that cares about one of them must check the
    // step, since it is called for all three.
    enum class Step { exchange, renameToFreeName, removeFile };
    using Hook = std::function<void(Step step, const TargetFolder& folder, const QString& name)>;

    // The wrapped system is held by reference and not owned, so it must outlive this object. The
    // hook must hold a callable: calling an empty std::function throws std::bad_function_call.
    explicit InterposedFileSystem(Hook hook, FileSystem& real = systemFileSystem())
        : m_real(real), m_hook(std::move(hook)) {}

    Listing forEachEntry(const QString& root, const QString& relativeFolder,
                         const std::function<void(const DirectoryEntry&)>& visit) override
    {
        return m_real.forEachEntry(root, relativeFolder, visit);
    }
    EntryKind kindOf(const QString& path, bool followLinks) override { return m_real.kindOf(path, followLinks); }
    StatusQuery fileStatus(const QString& path) override { return m_real.fileStatus(path); }
    std::unique_ptr<FileHandle> openForRead(const QString& path) override { return m_real.openForRead(path); }
    std::unique_ptr<FileHandle> openForReadIn(TargetFolder& root, const QString& relative,
                                              const QString& fullPath = QString()) override
    {
        return m_real.openForReadIn(root, relative, fullPath);
    }
    FileAttributes attributesOf(FileHandle& file) override { return m_real.attributesOf(file); }
    std::unique_ptr<FileHandle> openForWrite(const TargetPath& path) override { return m_real.openForWrite(path); }
    void applyAttributes(FileHandle& file, const FileAttributes& attributes,
                         std::optional<qint64> modifiedMsSinceEpoch) override
    {
        m_real.applyAttributes(file, attributes, modifiedMsSinceEpoch);
    }
    qint64 transferChunk(FileHandle& from, FileHandle& to, QByteArray& buffer, qint64 maxBytes) override
    {
        return m_real.transferChunk(from, to, buffer, maxBytes);
    }
    // The path-based replaceFile and removeFile go straight through; a removal reaches the hook
    // only by way of removeFileIn.
    void replaceFile(const TargetPath& from, const TargetPath& to) override { m_real.replaceFile(from, to); }
    void removeFile(const TargetPath& path) override { m_real.removeFile(path); }
    std::unique_ptr<TargetFolder> openTargetFolder(const TargetPath& folder) override
    {
        return m_real.openTargetFolder(folder);
    }
    std::unique_ptr<TargetFolder> openTargetRoot(const QString& root) override { return m_real.openTargetRoot(root); }
    std::unique_ptr<TargetFolder> openTargetFolderIn(TargetFolder& root, const QString& relative) override
    {
        return m_real.openTargetFolderIn(root, relative);
    }
    std::unique_ptr<FileHandle> openForWriteIn(TargetFolder& folder, const QString& name) override
    {
        return m_real.openForWriteIn(folder, name);
    }
    // Forwarded without the hook, unlike the other two operations here that give an entry a new
    // name.
    void replaceFileIn(TargetFolder& folder, const QString& fromName, const QString& toName) override
    {
        m_real.replaceFileIn(folder, fromName, toName);
    }
    void removeFileIn(TargetFolder& folder, const QString& name) override
    {
        // The hook comes first, so an exception thrown from it keeps the real removal from
        // happening.
        m_hook(Step::removeFile, folder, name);
        m_real.removeFileIn(folder, name);
    }
    std::unique_ptr<FileHandle> openForAttributesIn(TargetFolder& folder, const QString& name) override
    {
        return m_real.openForAttributesIn(folder, name);
    }
    // Status queries are not announced, so a hook cannot react to the check itself, only to the
    // operation that comes after it.
    EntryKind kindOfIn(TargetFolder& folder, const QString& name) override { return m_real.kindOfIn(folder, name); }
    EntryStatus statusIn(TargetFolder& folder, const QString& name) override { return m_real.statusIn(folder, name); }
    bool exchangeIn(TargetFolder& folder, const QString& firstName, const QString& secondName) override
    {
        // Of the two names the hook gets the second: exchangeIn(folder, "x", "y") reports "y".
        m_hook(Step::exchange, folder, secondName);
        return m_real.exchangeIn(folder, firstName, secondName);
    }
    bool renameToFreeNameIn(TargetFolder& folder, const QString& fromName, const QString& toName) override
    {
        // Here the hook gets the name the entry has now, not the free name it is about to take; a
        // hook that matches on names must allow for this difference from the exchange.
        m_hook(Step::renameToFreeName, folder, fromName);
        return m_real.renameToFreeNameIn(folder, fromName, toName);
    }
    void removeTree(const TargetPath& path) override { m_real.removeTree(path); }
    bool removeEmptyFolder(const TargetPath& path) override { return m_real.removeEmptyFolder(path); }
    void createFolders(const TargetPath& folder) override { m_real.createFolders(folder); }
    void createDirectories(const QString& path) override { m_real.createDirectories(path); }

private:
    FileSystem& m_real;
    Hook m_hook;
};

}  // namespace corvane::test
