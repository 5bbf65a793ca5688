#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The copy that never leaves a target half written: the bytes go to
// "{target}.corvanetmp", and only a complete temporary file replaces the
// target, by one atomic rename. Whatever moment the copy stops (error, cancel,
// the process killed), the target holds its old content or the complete new
// one; at most the temporary file is left over, and the scan ignores it.
//
// The caller drives the chunks so it can pause or cancel between them; the
// worker and the engine's large-file copy share this algorithm. Every failure
// throws FileSystemError; abandon() cleans up after one.
class SafeFileCopy {
public:
    SafeFileCopy(FileSystem& fileSystem, QString sourcePath, QString targetPath, qint64 chunkSize);
    ~SafeFileCopy();
    SafeFileCopy(const SafeFileCopy&) = delete;
    SafeFileCopy& operator=(const SafeFileCopy&) = delete;

    static QString temporaryPath(const QString& targetPath);
    // "Copia cancelada por el usuario", a file-system error so that a
    // cancelled copy is reported like a locked file.
    static FileSystemError cancellationError();

    const QString& sourcePath() const { return m_source; }
    const QString& targetPath() const { return m_target; }
    const QString& temporaryPath() const { return m_temporary; }
    qint64 bytesCopied() const { return m_copied; }

    // Opens the source, then creates (or truncates) the temporary file, so a
    // locked or unreadable source fails before anything is written.
    void open();
    // Moves the next chunk (at most the chunk size, and at most `limit`
    // bytes) and returns its size; 0 at the end of the source.
    qint64 copyChunk(qint64 limit = -1);
    // Closes the source, then the temporary file.
    void closeFiles();
    // Renames the temporary file over the target in one step and, when
    // given, sets the target's modification time.
    void replaceTarget(std::optional<qint64> modifiedMsSinceEpoch);
    // After a failure: closes what is still open and deletes the temporary
    // file. Never throws; the target is not touched.
    void abandon() noexcept;

private:
    FileSystem& m_fs;
    QString m_source;
    QString m_target;
    QString m_temporary;
    qint64 m_chunkSize;
    QByteArray m_buffer;
    std::unique_ptr<FileHandle> m_reader;
    std::unique_ptr<FileHandle> m_writer;
    qint64 m_copied = 0;
    bool m_temporaryCreated = false;
    bool m_replaced = false;
};

}  // namespace corvane
