#include "engine/SafeFileCopy.h"

namespace corvane {

SafeFileCopy::SafeFileCopy(FileSystem& fileSystem, QString sourcePath, QString targetPath, qint64 chunkSize)
    : m_fs(fileSystem),
      m_source(std::move(sourcePath)),
      m_target(std::move(targetPath)),
      m_temporary(temporaryPath(m_target)),
      m_chunkSize(qMax<qint64>(1, chunkSize))
{
}

SafeFileCopy::~SafeFileCopy()
{
    if (!m_replaced && (m_reader || m_writer || m_temporaryCreated))
        abandon();
}

QString SafeFileCopy::temporaryPath(const QString& targetPath)
{
    return targetPath + QStringLiteral(".corvanetmp");
}

FileSystemError SafeFileCopy::cancellationError()
{
    return FileSystemError(QStringLiteral("Copia cancelada por el usuario"), QString());
}

void SafeFileCopy::open()
{
    m_reader = m_fs.openForRead(m_source);
    // Counted as created before the call: a failing open may still have left
    // a file behind, and deleting a missing one is harmless.
    m_temporaryCreated = true;
    m_writer = m_fs.openForWrite(m_temporary);
}

qint64 SafeFileCopy::copyChunk(qint64 limit)
{
    const qint64 wanted = limit < 0 ? m_chunkSize : qMin(m_chunkSize, limit);
    if (wanted <= 0)
        return 0;
    const qint64 moved = m_fs.transferChunk(*m_reader, *m_writer, m_buffer, wanted);
    if (moved > 0)
        m_copied += moved;
    return qMax<qint64>(0, moved);
}

void SafeFileCopy::closeFiles()
{
    if (m_reader) {
        std::unique_ptr<FileHandle> reader = std::move(m_reader);
        reader->close();
    }
    if (m_writer) {
        // A write error that the file system reports only at close (a full
        // network share) must fail the copy, so this close is not swallowed.
        std::unique_ptr<FileHandle> writer = std::move(m_writer);
        writer->close();
    }
}

void SafeFileCopy::replaceTarget(std::optional<qint64> modifiedMsSinceEpoch)
{
    // rename(2) over the old target: there is no moment at which the target
    // is missing or partial, unlike a delete followed by a rename.
    m_fs.replaceFile(m_temporary, m_target);
    m_replaced = true;
    if (modifiedMsSinceEpoch)
        m_fs.setModifiedTime(m_target, *modifiedMsSinceEpoch);
}

void SafeFileCopy::abandon() noexcept
{
    try {
        if (m_reader)
            m_reader->close();
    } catch (...) {
    }
    try {
        if (m_writer)
            m_writer->close();
    } catch (...) {
    }
    m_reader.reset();
    m_writer.reset();
    if (m_temporaryCreated && !m_replaced) {
        try {
            if (m_fs.kindOf(m_temporary, false) != EntryKind::Missing)
                m_fs.removeFile(m_temporary);
        } catch (...) {
        }
        m_temporaryCreated = false;
    }
}

}  // namespace corvane
