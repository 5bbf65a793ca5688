#pragma once

#include "engine/SecurityAttributes.h"
#include "engine/SyncTask.h"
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

    // Reads the source as the file `relative` below the tree's root `root`,
    // never through a link at any component and never from anything but a
    // regular file (FileSystem::openForReadIn); `heldRoot`, when given, is
    // that root held open by the caller and must outlive the copy. Without
    // this the source is opened by its full path.
    void readFrom(QString root, QString relative, TargetFolder* heldRoot = nullptr);
    // What the analysis saw. The source must still have that size and time
    // when it is opened (else changedSinceAnalysisError, and nothing is
    // written); the target is replaced only while it is still that file, or
    // (nullopt) while no file has that name. Without a call, the source is
    // not compared and the target is expected to have no file.
    void expect(std::optional<SeenFile> source, std::optional<SeenFile> target)
    {
        m_seenSource = source;
        m_seenTarget = target;
    }
    // The source is no longer the file the analysis saw.
    static FileSystemError changedSinceAnalysisError(const QString& sourcePath);
    // The target is no longer what the analysis saw (edited, created,
    // deleted, a link or a folder in its place): it stays as it is.
    static FileSystemError targetChangedError(const QString& targetPath);

    const QString& sourcePath() const { return m_source; }
    const TargetPath& targetPath() const { return m_target; }
    const TargetPath& temporaryPath() const { return m_temporary; }
    qint64 bytesCopied() const { return m_copied; }
    // The source's size, time and rights when it was opened.
    const FileAttributes& sourceAtOpen() const { return m_sourceAtOpen; }
    // The source's time at open in whole milliseconds, as a target is given it.
    qint64 sourceModifiedMs() const;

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
    // Puts the temporary file in the target's place in one step, only while
    // the target is what the analysis saw (expect). Where it saw no file,
    // the rename refuses to replace anything; where it saw a file, the
    // target is checked, then the two names are exchanged in one step and
    // the displaced file checked again: a file that changed in between is
    // not removed but kept beside it under a conflict-copy name (made of
    // the moment it was kept), which is returned (empty otherwise). A target
    // that is not what was seen stays and the copy fails with
    // targetChangedError. A target folder in the way of a file the analysis
    // saw nowhere is removed first when it holds nothing but empty folders;
    // one that holds anything else (or cannot be read) stays, and the copy
    // fails with an OperationError that says so.
    QString replaceTarget();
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
    // Moves the temporary file into the free target name; false when the
    // name is taken.
    bool renameIntoFreeName();
    // Replaces the target the analysis saw (m_seenTarget) as replaceTarget says.
    QString replaceSeenTarget(const SeenFile& seen);

    FileSystem& m_fs;
    QString m_source;
    QString m_sourceRoot;
    QString m_sourceRelative;
    TargetFolder* m_heldSourceRoot = nullptr;
    std::optional<SeenFile> m_seenSource;
    std::optional<SeenFile> m_seenTarget;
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
