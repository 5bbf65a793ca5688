#include "engine/ScannedFiles.h"

#include "platform/SystemPaths.h"
#include "platform/Utf8Text.h"

#include <cstring>
#include <stdexcept>

namespace corvane {

namespace {

// 0xFF never occurs in UTF-8: it opens the other stored form of a path.
constexpr char utf16Marker = char(0xFF);

// Appends the stored form of `path` to `out`: its UTF-8 bytes, or, for a text
// that UTF-8 cannot carry unchanged (an unpaired surrogate), the marker
// followed by its UTF-16 code units. Either way the bytes give the path back
// exactly, and two different paths never share them.
void appendStoredForm(QByteArray& out, QStringView path)
{
    // QByteArray leaves the room it adds uninitialised, unlike std::string.
    const qsizetype start = out.size();
    out.resize(start + 3 * path.size());
    if (const char* end = utf8::encode(out.data() + start, path)) {
        out.truncate(end - out.constData());
        return;
    }
    const qsizetype bytes = path.size() * qsizetype(sizeof(QChar));
    out.resize(start + 1 + bytes);
    out[start] = utf16Marker;
    std::memcpy(out.data() + start + 1, path.utf16(), bytes);
}

QString pathFromStoredForm(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.front() != utf16Marker)
        return utf8::decode(bytes);
    QString path(qsizetype((bytes.size() - 1) / qsizetype(sizeof(QChar))), Qt::Uninitialized);
    std::memcpy(path.data(), bytes.data() + 1, size_t(path.size()) * sizeof(QChar));
    return path;
}

}  // namespace

void ScannedFiles::addUnreadable(Unreadable entry)
{
    (entry.isFolder ? m_unreadableFolders : m_unreadableFiles).insert(entry.relativePath);
    m_unreadable.append(std::move(entry));
}

bool ScannedFiles::isUnreadable(const QString& relativePath) const
{
    if (m_unreadable.isEmpty())
        return false;
    if (m_unreadableFiles.contains(relativePath) || m_unreadableFolders.contains(QString()))
        return true;
    // Every folder above the path, deepest first.
    const QChar separator = platform::separator();
    for (qsizetype cut = relativePath.lastIndexOf(separator); cut > 0;
         cut = relativePath.lastIndexOf(separator, cut - 1)) {
        if (m_unreadableFolders.contains(relativePath.left(cut)))
            return true;
    }
    return m_unreadableFolders.contains(relativePath);
}

std::optional<QString> ScannedFiles::specialEntryOn(const QString& relativePath) const
{
    if (m_special.isEmpty())
        return std::nullopt;
    if (m_special.contains(relativePath))
        return relativePath;
    const QChar separator = platform::separator();
    for (qsizetype cut = relativePath.indexOf(separator); cut > 0; cut = relativePath.indexOf(separator, cut + 1)) {
        const QString above = relativePath.left(cut);
        if (m_special.contains(above))
            return above;
    }
    return std::nullopt;
}

bool ScannedFiles::hasFolder(const QString& relativePath)
{
    if (m_folders.isEmpty())
        return false;
    if (!m_folderSet)
        m_folderSet.emplace(m_folders.cbegin(), m_folders.cend());
    return m_folderSet->contains(relativePath);
}

std::optional<FileMetadata> ScannedFiles::find(QStringView relativePath)
{
    if (m_live == 0)
        return std::nullopt;
    const QByteArrayView probe = encodedProbe(relativePath);
    if (!m_indexed)
        buildIndex();
    const auto it = m_index.constFind(probe);
    if (it == m_index.cend())
        return std::nullopt;
    return metadataOf(it.value());
}

void ScannedFiles::append(QStringView relativePath, FileMetadata metadata)
{
    Q_ASSERT(!m_indexed);
    if (m_count % entriesPerBlock == 0) {
        // The full block's arena gives back the room its last growth left over.
        if (!m_blocks.empty())
            m_blocks.back().arena.squeeze();
        m_blocks.emplace_back();
        m_blocks.back().records.reserve(entriesPerBlock);
    }
    Block& block = m_blocks.back();
    const qsizetype offset = block.arena.size();
    appendStoredForm(block.arena, relativePath);
    const qsizetype length = block.arena.size() - offset;
    // A relative path of half a mebibyte: no file system leads there.
    if (length > qsizetype(Record::lengthMask))
        throw std::length_error("relative path too long to keep");
    block.records.push_back(Record{metadata.size, metadata.modifiedUs, quint32(offset),
                                   quint32(length) | ((metadata.permissions & 07777) << Record::permissionsShift)});
    const quint32 owner = ownerIndex(metadata);
    if (owner != 0 || !block.owners.empty()) {
        // The entries before it in the block had the first triple.
        block.owners.resize(block.records.size() - 1, 0);
        block.owners.push_back(owner);
    }
    ++block.live;
    ++m_count;
    ++m_live;
}

quint32 ScannedFiles::ownerIndex(const FileMetadata& metadata)
{
    const Owner owner{metadata.ownerId, metadata.groupId, metadata.securityDigest};
    // Files of a folder nearly always share their owner: the last one is
    // tried before the table.
    if (m_lastOwner < m_owners.size() && m_owners[m_lastOwner] == owner)
        return m_lastOwner;
    const QByteArray key(reinterpret_cast<const char*>(&owner), sizeof owner);
    const auto it = m_ownerIndex.constFind(key);
    if (it != m_ownerIndex.cend()) {
        m_lastOwner = it.value();
        return m_lastOwner;
    }
    m_owners.push_back(owner);
    m_lastOwner = quint32(m_owners.size() - 1);
    m_ownerIndex.insert(key, m_lastOwner);
    return m_lastOwner;
}

FileMetadata ScannedFiles::metadataOf(size_t position) const
{
    const Block& block = m_blocks[position / entriesPerBlock];
    const size_t index = position % entriesPerBlock;
    const Record& record = block.records[index];
    const Owner& owner = m_owners[block.owners.empty() ? 0 : block.owners[index]];
    return FileMetadata{record.size, record.modifiedUs, record.permissions(), owner.ownerId, owner.groupId,
                        owner.securityDigest};
}

QByteArrayView ScannedFiles::pathBytes(size_t position) const
{
    const Block& block = m_blocks[position / entriesPerBlock];
    const Record& entry = block.records[position % entriesPerBlock];
    return QByteArrayView(block.arena.constData() + entry.offset, qsizetype(entry.length()));
}

QByteArrayView ScannedFiles::encodedProbe(QStringView relativePath)
{
    m_probe.truncate(0);
    appendStoredForm(m_probe, relativePath);
    return QByteArrayView(m_probe);
}

void ScannedFiles::buildIndex()
{
    m_indexed = true;
    if (!m_blocks.empty())
        m_blocks.back().arena.squeeze();
    m_index.reserve(m_live);
    for (size_t i = 0; i < m_count; ++i) {
        if (isLive(i))
            m_index.insert(pathBytes(i), quint32(i));
    }
}

std::optional<FileMetadata> ScannedFiles::take(QStringView relativePath)
{
    if (m_live == 0)
        return std::nullopt;
    const QByteArrayView probe = encodedProbe(relativePath);
    if (m_hint < m_count && isLive(m_hint) && pathBytes(m_hint) == probe)
        return release(m_hint);
    if (!m_indexed)
        buildIndex();
    const auto it = m_index.constFind(probe);
    if (it == m_index.cend())
        return std::nullopt;
    return release(it.value());
}

FileMetadata ScannedFiles::release(size_t position)
{
    if (m_indexed)
        m_index.remove(pathBytes(position));
    const FileMetadata metadata = metadataOf(position);
    record(position).bits |= Record::takenBit;
    m_hint = position + 1;
    --m_live;
    Block& block = m_blocks[position / entriesPerBlock];
    if (--block.live == 0) {
        // Every path of the block is out: its memory goes back at once. Its
        // records are never read again (all are taken), so the vector goes too.
        block.arena = QByteArray();
        std::vector<Record>().swap(block.records);
        std::vector<quint32>().swap(block.owners);
    }
    releaseIfDrained();
    return metadata;
}

std::optional<ScannedFiles::Entry> ScannedFiles::takeNext()
{
    while (m_cursor < m_count) {
        const size_t position = m_cursor++;
        if (!isLive(position))
            continue;
        Entry taken{pathFromStoredForm(pathBytes(position)), FileMetadata{}};
        taken.metadata = release(position);
        return taken;
    }
    return std::nullopt;
}

void ScannedFiles::releaseIfDrained()
{
    if (m_live != 0)
        return;
    std::vector<Block>().swap(m_blocks);
    std::vector<Owner>().swap(m_owners);
    m_ownerIndex = {};
    m_lastOwner = 0;
    m_index = {};
    m_count = 0;
    m_cursor = 0;
    m_hint = 0;
}

}  // namespace corvane
