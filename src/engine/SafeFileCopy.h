#pragma once

#include "engine/SecurityAttributes.h"
#include "engine/TargetFolderCache.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The copy that never leaves a target half written: the bytes go to a
// temporary file next to the target ("{name}.corvanetmp"), and only a
// complete temporary file, already carrying the source's rights and time,
// replaces the target, by one atomic rename. Whatever moment the copy stops
// (error, cancel, the process killed), the target holds its old content or
// the complete new one; at most the temporary file is left over, and the
// next run removes it. Every write goes through the target tree without
// following links (TargetPath).
//
// The caller drives the chunks so it can pause or cancel between them; the
// worker and the engine's large-file copy share this algorithm. Every failure
// throws FileSystemError; abandon() cleans up after one.
class SafeFileCopy {
public:
    // A caller that copies many files may lend the target folders it holds
    // open (the copy then reaches its folder through them) and a buffer;
    // both must outlive the copy.
    SafeFileCopy(FileSystem& fileSystem, QString sourcePath, TargetPath target, qint64 chunkSize,
                 TargetFolderCache* openFolders = nullptr, QByteArray* buffer = nullptr);
    ~SafeFileCopy();
    SafeFileCopy(const SafeFileCopy&) = delete;
    SafeFileCopy& operator=(const SafeFileCopy&) = delete;

    // The temporary file of a target: its name followed by ".corvanetmp";
    // when that would pass the 255 bytes a file name may have, a shortened
    // name with a digest of the full one, still ending in ".corvanetmp".
    static TargetPath temporaryPath(const TargetPath& target);
    // "Copia cancelada por el usuario", a file-system error so that a
    // cancelled copy is reported like a locked file.
    static FileSystemError cancellationError();
    // The source grew, shrank or was rewritten while it was copied.
    static FileSystemError changedWhileCopiedError(const QString& sourcePath);

    // A copy with the security option also carries the source's ACLs and
    // extended attributes (written on the temporary file before its rename,
    // after its rights); `taskId` names the file in the run's notice.
    void carrySecurityAttributes(SecurityAttributes* security, QString taskId)
    {
        m_security = security;
        m_taskId = std::move(taskId);
    }
    // The source kept changing (or was busy) while it was copied: the copy
    // may be tried again (CopyRules::copyLockedFiles).
    static bool isWorthRetrying(const FileSystemError& error) { return error.isFileInUse(); }

    const QString& sourcePath() const { return m_source; }
    const TargetPath& targetPath() const { return m_target; }
    const TargetPath& temporaryPath() const { return m_temporary; }
    qint64 bytesCopied() const { return m_copied; }

    // Opens the source and notes its size, time and rights, then creates (or
    // truncates) the temporary file, so a locked or unreadable source fails
    // before anything is written.
    void open();
    // Moves the next chunk (at most the chunk size, and at most `limit`
    // bytes) and returns its size; 0 at the end of the source, which is
    // where the size noted at open says it is (finishWriting finds out if
    // the source grew).
    qint64 copyChunk(qint64 limit = -1);
    // Ends the writing: checks that every byte the source had at open was
    // copied and that its size and time did not change meanwhile (otherwise
    // throws changedWhileCopiedError), gives the temporary file the source's
    // rights and, when given, the modification time (and, when asked, its
    // ACLs and extended attributes), then closes the source and the
    // temporary file.
    void finishWriting(std::optional<qint64> modifiedMsSinceEpoch);
    // Renames the temporary file over the target in one step. A target
    // folder in the way is removed first when it holds nothing but empty
    // folders; one that holds anything else (or cannot be read) stays, and
    // the copy fails with an OperationError that says so.
    void replaceTarget();
    // For a conflict settled for the source: first moves the target's old
    // version aside as its conflict copy (ConflictCopies), then renames the
    // temporary file into place. Returns the copy's name in the folder, empty
    // when no old version was there any more. Between the two renames the
    // target's name is free for a moment; its old content is then already
    // under the copy's name, so no moment loses a version. When keeping the
    // old version fails, the target is left as it was.
    QString replaceTargetKeepingOld(const QDateTime& runStart);
    // After a failure: closes what is still open and deletes the temporary
    // file. Never throws; the target is not touched.
    void abandon() noexcept;

private:
    // The temporary file's name for a target named `targetName` (see temporaryPath).
    static QString temporaryName(const QString& targetName);

    FileSystem& m_fs;
    QString m_source;
    TargetPath m_target;
    // The folder and the two names every step of a copy works with, each
    // derived from the target once instead of at every step.
    TargetPath m_folderPath;
    QString m_targetName;
    QString m_temporaryName;
    TargetPath m_temporary;
    qint64 m_chunkSize;
    TargetFolderCache* m_openFolders;
    QByteArray m_ownBuffer;
    QByteArray& m_buffer;
    // The target's folder, reached once for the temporary file, the rename
    // and the clean-up: lent by m_openFolders, or opened (and owned) here.
    std::unique_ptr<TargetFolder> m_ownFolder;
    TargetFolder* m_folder = nullptr;
    std::unique_ptr<FileHandle> m_reader;
    std::unique_ptr<FileHandle> m_writer;
    FileAttributes m_sourceAtOpen;
    SecurityAttributes* m_security = nullptr;
    QString m_taskId;
    qint64 m_copied = 0;
    bool m_temporaryCreated = false;
    bool m_replaced = false;
};

}  // namespace corvane
