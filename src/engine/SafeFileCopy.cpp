#include "engine/SafeFileCopy.h"

#include "engine/ConflictCopies.h"
#include "engine/EngineIo.h"
#include "engine/TargetOperations.h"
#include "platform/SystemPaths.h"

#include <QCryptographicHash>
#include <QFile>

namespace corvane {

namespace {

constexpr qsizetype maxNameBytes = 255;  // a file name's limit on Linux and most file systems

}  // namespace

SafeFileCopy::SafeFileCopy(FileSystem& fileSystem, QString sourcePath, TargetPath target, qint64 chunkSize,
                           TargetFolderCache* openFolders, QByteArray* buffer)
    : m_fs(fileSystem),
      m_source(std::move(sourcePath)),
      m_target(std::move(target)),
      m_folderPath(m_target.parent()),
      m_targetName(m_target.name()),
      m_temporaryName(temporaryName(m_targetName)),
      m_temporary{m_folderPath.root, platform::joinPath(m_folderPath.relative, m_temporaryName)},
      m_chunkSize(qMax<qint64>(1, chunkSize)),
      m_openFolders(openFolders),
      m_buffer(buffer ? *buffer : m_ownBuffer)
{
}

SafeFileCopy::~SafeFileCopy()
{
    if (!m_replaced && (m_reader || m_writer || m_temporaryCreated || m_folder))
        abandon();
}

TargetPath SafeFileCopy::temporaryPath(const TargetPath& target)
{
    TargetPath temporary = target.parent();
    temporary.relative = platform::joinPath(temporary.relative, temporaryName(target.name()));
    return temporary;
}

QString SafeFileCopy::temporaryName(const QString& name)
{
    static const QString suffix = QStringLiteral(".corvanetmp");
    // A UTF-16 unit takes at most three bytes: most names are short enough
    // to need no encoding to tell.
    const bool mayBeTooLong = name.size() * 3 + suffix.size() > maxNameBytes;
    const QByteArray encoded = mayBeTooLong ? QFile::encodeName(name) : QByteArray();
    if (encoded.size() + suffix.size() <= maxNameBytes)
        return name + suffix;
    // "{start of the name}~{digest}.corvanetmp": the digest keeps the
    // temporary files of two long names with the same start apart.
    const QByteArray digest = QCryptographicHash::hash(encoded, QCryptographicHash::Sha1).toHex().left(12);
    const qsizetype room = maxNameBytes - suffix.size() - 1 - digest.size();
    QString start = name;
    while (QFile::encodeName(start).size() > room)
        start.chop(start.size() >= 2 && start.at(start.size() - 1).isLowSurrogate() ? 2 : 1);
    return start + QLatin1Char('~') + QString::fromLatin1(digest) + suffix;
}

FileSystemError SafeFileCopy::cancellationError()
{
    return FileSystemError(QStringLiteral("Copia cancelada por el usuario"), QString());
}

FileSystemError SafeFileCopy::changedWhileCopiedError(const QString& sourcePath)
{
    return FileSystemError(QStringLiteral("El archivo cambió mientras se copiaba; se copiará en la próxima "
                                          "sincronización"),
                           sourcePath)
        .markedInUse();
}

FileSystemError SafeFileCopy::changedSinceAnalysisError(const QString& sourcePath)
{
    return FileSystemError(QStringLiteral("El archivo de origen cambió después del análisis; se copiará en la "
                                          "próxima sincronización"),
                           sourcePath);
}

FileSystemError SafeFileCopy::targetChangedError(const QString& targetPath)
{
    return FileSystemError(QStringLiteral("El archivo de destino cambió durante la sincronización; se conserva"),
                           targetPath);
}

qint64 SafeFileCopy::sourceModifiedMs() const
{
    const qint64 us = m_sourceAtOpen.modifiedUs;
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

void SafeFileCopy::readFrom(QString root, QString relative, TargetFolder* heldRoot)
{
    m_sourceRoot = std::move(root);
    m_sourceRelative = std::move(relative);
    m_heldSourceRoot = heldRoot;
}

void SafeFileCopy::open()
{
    if (m_sourceRelative.isEmpty()) {
        m_reader = m_fs.openForRead(m_source);
    } else if (m_heldSourceRoot) {
        m_reader = m_fs.openForReadIn(*m_heldSourceRoot, m_sourceRelative, m_source);
    } else {
        const std::unique_ptr<TargetFolder> root = m_fs.openTargetRoot(m_sourceRoot);
        m_reader = m_fs.openForReadIn(*root, m_sourceRelative, m_source);
    }
    const std::optional<FileAttributes> atOpen = m_reader->attributesAtOpen();
    m_sourceAtOpen = atOpen ? *atOpen : m_fs.attributesOf(*m_reader);
    // A source rewritten since it was listed is not the file the plan was
    // made for: its row and its conflict decision belong to what was seen.
    if (m_seenSource && (m_sourceAtOpen.size != m_seenSource->size
                         || m_sourceAtOpen.modifiedUs != m_seenSource->modifiedUs))
        throw changedSinceAnalysisError(m_source);
    if (m_openFolders) {
        m_folder = &m_openFolders->open(m_folderPath);
    } else {
        m_ownFolder = m_fs.openTargetFolder(m_folderPath);
        m_folder = m_ownFolder.get();
    }
    // Counted as created only once made: the creation is exclusive, so a
    // failing one made nothing, and a file it found under that name is
    // somebody's, never to be cleaned up as ours.
    m_writer = m_fs.openForWriteIn(*m_folder, m_temporaryName);
    m_temporaryCreated = true;
}

qint64 SafeFileCopy::copyChunk(qint64 limit)
{
    const qint64 wanted = limit < 0 ? m_chunkSize : qMin(m_chunkSize, limit);
    if (wanted <= 0)
        return 0;
    // No call to learn that the end has come: a system call is dear next to
    // a small file, and a source that grew is caught when the writing ends.
    // An empty source still gets its read, for the files whose size says
    // nothing about their content.
    if (m_copied > 0 && m_copied == m_sourceAtOpen.size)
        return 0;
    const qint64 moved = m_fs.transferChunk(*m_reader, *m_writer, m_buffer, wanted);
    if (moved > 0)
        m_copied += moved;
    return qMax<qint64>(0, moved);
}

void SafeFileCopy::finishWriting(std::optional<qint64> modifiedMsSinceEpoch)
{
    // A file rewritten, grown or shrunk while it was read gives a copy that
    // never existed in the source (a prefix under the old time, say).
    const FileAttributes now = m_fs.attributesOf(*m_reader);
    if (m_copied != m_sourceAtOpen.size || now.size != m_sourceAtOpen.size
        || now.modifiedUs != m_sourceAtOpen.modifiedUs)
        throw changedWhileCopiedError(m_source);
    // Rights before the rename, so the target never appears with wider ones.
    m_fs.applyAttributes(*m_writer, m_sourceAtOpen, modifiedMsSinceEpoch);
    if (m_security)
        m_security->writeTo(*m_writer, m_security->readFrom(*m_reader), m_taskId, m_temporary.full());
    {
        std::unique_ptr<FileHandle> reader = std::move(m_reader);
        reader->close();
    }
    // A write error that the file system reports only at close (a full
    // network share) must fail the copy, so this close is not swallowed.
    std::unique_ptr<FileHandle> writer = std::move(m_writer);
    writer->close();
}

bool SafeFileCopy::renameIntoFreeName()
{
    return m_fs.renameToFreeNameIn(*m_folder, m_temporaryName, m_targetName);
}

QString SafeFileCopy::replaceTarget()
{
    QString kept;
    if (m_seenTarget) {
        kept = replaceSeenTarget(*m_seenTarget);
    } else if (!renameIntoFreeName()) {
        // A file that appeared since the analysis (or a link) is somebody's:
        // it stays. Only a folder in the file's place (the source's folder
        // became a file) may go, and only when it holds no file.
        if (m_fs.kindOfIn(*m_folder, m_targetName) != EntryKind::Directory)
            throw targetChangedError(m_target.full());
        switch (TargetOperations::removeFolderHoldingNoFile(m_fs, m_target)) {
        case TargetOperations::FolderRemoval::removed:
            break;
        case TargetOperations::FolderRemoval::holdsEntries:
            throw OperationError(QStringLiteral("En el destino hay una carpeta con contenido en el lugar de este "
                                                "archivo; no se reemplaza"));
        case TargetOperations::FolderRemoval::unreadable:
            throw OperationError(QStringLiteral("En el destino hay una carpeta que no se pudo leer en el lugar de "
                                                "este archivo; no se reemplaza"));
        }
        if (!renameIntoFreeName())
            throw targetChangedError(m_target.full());
    }
    m_replaced = true;
    m_folder = nullptr;
    m_ownFolder.reset();
    return kept;
}

namespace {

bool isSeen(const EntryStatus& entry, const SeenFile& seen)
{
    return entry.kind == EntryKind::File && entry.file.size == seen.size && entry.file.modifiedUs == seen.modifiedUs;
}

}  // namespace

QString SafeFileCopy::replaceSeenTarget(const SeenFile& seen)
{
    const EntryStatus before = m_fs.statusIn(*m_folder, m_targetName);
    if (before.unreadable())
        throw FileSystemError(before.reason, m_target.full(), before.osCode);
    if (!isSeen(before, seen))
        throw targetChangedError(m_target.full());
    if (!m_fs.exchangeIn(*m_folder, m_temporaryName, m_targetName)) {
        // No exchange on this file system: the check above is as close to
        // the rename as it gets.
        m_fs.replaceFileIn(*m_folder, m_temporaryName, m_targetName);
        return QString();
    }
    // The new content is in place; the old file now has the temporary
    // name. It goes only when it is still what was checked: a write that
    // came in the instant between is kept as a version of its own.
    const EntryStatus displaced = m_fs.statusIn(*m_folder, m_temporaryName);
    if (isSeen(displaced, seen)) {
        try {
            m_fs.removeFileIn(*m_folder, m_temporaryName);
        } catch (const FileSystemError&) {
            // The new content is in place; the old one is left under the
            // temporary name, which no later run takes for its own (it
            // bears the old file's rights).
        }
        return QString();
    }
    if (displaced.kind == EntryKind::Missing && !displaced.unreadable())
        return QString();
    return ConflictCopies::keepAside(m_fs, *m_folder, m_targetName, QDateTime::currentDateTime(), m_temporaryName);
}

QString SafeFileCopy::replaceTargetKeepingOld(const QDateTime& runStart)
{
    const QString kept = ConflictCopies::keepAside(m_fs, *m_folder, m_targetName, runStart);
    // The old version is safe under its new name; the name is now free, and
    // a file that appears there meanwhile is not replaced.
    m_seenTarget.reset();
    replaceTarget();
    return kept;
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
    if (m_temporaryCreated && !m_replaced && m_folder) {
        // A temporary file that was never created is missing: that error
        // is swallowed like any other here.
        try {
            m_fs.removeFileIn(*m_folder, m_temporaryName);
        } catch (...) {
        }
    }
    m_temporaryCreated = false;
    m_folder = nullptr;
    m_ownFolder.reset();
}

}  // namespace corvane
