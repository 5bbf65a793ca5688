/*
 * Packs paths, sizes and times into a few flat arrays and finds them again through a hash table of
 * row numbers. append() splits a path into folder and name, adds their bytes to two blocks and
 * keeps the offsets; a lookup encodes its path as UTF-8, hashes it and compares it with the bytes
 * at those offsets. Copies of a table share the rows until one of them is written to, while each
 * has its own taken marks. No method removes a row, so take() only sets a mark.
 */
#include "store/SnapshotTable.h"

#include <QHashFunctions>
#include <QStringEncoder>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvane {

namespace {

constexpr std::size_t minimumSlots = 16;

// The smallest power of two, from 16 up, that the rows fill to three quarters at most: 12 rows
// give 16 slots (48 is not below 48), 13 give 32 (48 is below 52). The mask in slotOf() needs the
// power of two.
std::size_t slotsFor(std::size_t rows)
{
    std::size_t slots = minimumSlots;
    while (slots * 3 < rows * 4)
        slots *= 2;
    return slots;
}

// The folder part of a path with its separator (empty at the top) and the
// name after it. Either separator: the paths are in the platform's syntax.
std::pair<QByteArrayView, QByteArrayView> splitPath(QByteArrayView utf8Path)
{
    // Without a separator both searches give -1, so the folder is empty and the name is the whole
    // path; "a/b.txt" becomes "a/" and "b.txt".
    const qsizetype cut = qMax(utf8Path.lastIndexOf('/'), utf8Path.lastIndexOf('\\'));
    return {utf8Path.first(cut + 1), utf8Path.sliced(cut + 1)};
}

quint32 checkedOffset(qsizetype offset)
{
    if (offset > qsizetype(std::numeric_limits<quint32>::max()))
        throw std::length_error("snapshot paths exceed 4 GiB");
    return quint32(offset);
}

}  // namespace

SnapshotTable SnapshotTable::of(const QList<FileSnapshot>& rows)
{
    SnapshotTable table;
    table.reserve(rows.size(), 0);
    for (const FileSnapshot& row : rows)
        table.append(row.relativePath.toUtf8(), row.fileSize, row.lastModified.toMSecsSinceEpoch() * 1000);
    return table;
}

QByteArrayView SnapshotTable::Rows::nameOf(std::size_t index) const
{
    const quint32 begin = entries[index].nameOffset;
    const quint32 end = index + 1 < entries.size() ? entries[index + 1].nameOffset : quint32(names.size());
    return QByteArrayView(names.constData() + begin, end - begin);
}

QByteArrayView SnapshotTable::Rows::folderOf(const Entry& entry) const
{
    const quint32 begin = folderOffsets[entry.folder];
    const quint32 end =
        entry.folder + 1 < folderOffsets.size() ? folderOffsets[entry.folder + 1] : quint32(folders.size());
    return QByteArrayView(folders.constData() + begin, end - begin);
}

// With the lengths equal, prefix and suffix meet without overlapping, so the whole path is
// compared without joining its parts.
bool SnapshotTable::Rows::holds(std::size_t index, QByteArrayView utf8Path) const
{
    const QByteArrayView folder = folderOf(entries[index]);
    const QByteArrayView name = nameOf(index);
    return utf8Path.size() == folder.size() + name.size() && utf8Path.startsWith(folder) && utf8Path.endsWith(name);
}

QByteArray SnapshotTable::Rows::pathOf(std::size_t index) const
{
    return folderOf(entries[index]).toByteArray() + nameOf(index).toByteArray();
}

// Linear probing: it ends because some slots are always empty. There must be at least one slot, or
// the mask would wrap round.
std::size_t SnapshotTable::Rows::slotOf(QByteArrayView utf8Path, std::size_t hash) const
{
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const quint32 held = slots[slot];
        if (held == emptySlot || holds(held - 1, utf8Path))
            return slot;
    }
}

void SnapshotTable::Rows::rehash(std::size_t slotCount)
{
    slots.assign(slotCount, emptySlot);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QByteArray path = pathOf(i);
        slots[slotOf(path, qHash(QByteArrayView(path)))] = quint32(i + 1);
    }
}

// Changes to the rows must go through here; written directly, they would show in the copies that
// share them.
SnapshotTable::Rows& SnapshotTable::ownRows()
{
    if (m_rows.use_count() > 1)
        m_rows = std::make_shared<Rows>(*m_rows);
    return *m_rows;
}

void SnapshotTable::reserve(qsizetype rowCount, qsizetype pathBytes)
{
    Rows& rows = ownRows();
    rows.entries.reserve(std::size_t(rowCount));
    rows.names.reserve(pathBytes / 2);
    m_taken.reserve(std::size_t(rowCount));
    const std::size_t slotCount = slotsFor(std::size_t(rowCount));
    if (slotCount > rows.slots.size())
        rows.rehash(slotCount);
}

void SnapshotTable::append(QByteArrayView utf8Path, qint64 size, qint64 modifiedUs)
{
    Rows& rows = ownRows();
    // Comes before the search, since a rehash moves the slots. It takes twice the size needed: a
    // 13th row in 16 slots leads to 64, which last up to 48 rows.
    if (rows.slots.size() < slotsFor(rows.entries.size() + 1))
        rows.rehash(slotsFor(rows.entries.size() + 1) * 2);
    const std::size_t slot = rows.slotOf(utf8Path, qHash(utf8Path));
    // A repeated path changes only size and time; the row keeps its place and its taken mark.
    if (rows.slots[slot] != emptySlot) {
        Entry& earlier = rows.entries[rows.slots[slot] - 1];
        earlier.size = size;
        earlier.modifiedUs = modifiedUs;
        return;
    }
    const auto [folder, name] = splitPath(utf8Path);
    // Only the latest folder is compared. Rows in "a/", "b/" and "a/" again store "a/" twice,
    // which costs bytes but no correctness, as lookups compare the text.
    const bool sameFolderAsLast =
        !rows.folderOffsets.empty()
        && folder == QByteArrayView(rows.folders).sliced(rows.folderOffsets.back());
    if (!sameFolderAsLast) {
        rows.folderOffsets.push_back(checkedOffset(rows.folders.size()));
        rows.folders.append(folder);
    }
    rows.entries.push_back(Entry{quint32(rows.folderOffsets.size() - 1), checkedOffset(rows.names.size()), size,
                                 modifiedUs});
    rows.names.append(name);
    // nameOf() uses the size of the block as the end of the last name, so that must fit 32 bits
    // too.
    checkedOffset(rows.names.size());
    rows.slots[slot] = quint32(rows.entries.size());
    m_taken.push_back(false);
}

std::optional<std::size_t> SnapshotTable::indexOf(QStringView path) const
{
    const Rows& rows = *m_rows;
    // A table that was never filled may have no slots, which slotOf() cannot search.
    if (rows.entries.empty())
        return std::nullopt;
    QStringEncoder encoder(QStringEncoder::Utf8);
    m_key.resize(encoder.requiredSpace(path.size()));
    const char* end = encoder.appendToBuffer(m_key.data(), path);
    const QByteArrayView key(m_key.constData(), end - m_key.constData());
    const quint32 held = rows.slots[rows.slotOf(key, qHash(key))];
    // A taken row counts as missing, so a second take() or a later find() of the path gives
    // nothing.
    if (held == emptySlot || m_taken[held - 1])
        return std::nullopt;
    return std::size_t(held - 1);
}

std::optional<SnapshotTable::Recorded> SnapshotTable::find(QStringView path) const
{
    const std::optional<std::size_t> index = indexOf(path);
    if (!index)
        return std::nullopt;
    const Entry& entry = m_rows->entries[*index];
    return Recorded{entry.size, entry.modifiedUs};
}

std::optional<SnapshotTable::Recorded> SnapshotTable::take(QStringView path)
{
    const std::optional<std::size_t> index = indexOf(path);
    if (!index)
        return std::nullopt;
    m_taken[*index] = true;
    const Entry& entry = m_rows->entries[*index];
    return Recorded{entry.size, entry.modifiedUs};
}

QStringList SnapshotTable::untakenPaths() const
{
    const Rows& rows = *m_rows;
    QStringList paths;
    for (std::size_t i = 0; i < rows.entries.size(); ++i) {
        if (!m_taken[i])
            paths.append(QString::fromUtf8(rows.pathOf(i)));
    }
    return paths;
}

// Taken rows are visited too; the marks matter only to lookups and untakenPaths().
void SnapshotTable::forEachRow(
    const std::function<void(QByteArrayView utf8Path, qint64 size, qint64 modifiedUs)>& visit) const
{
    const Rows& rows = *m_rows;
    QByteArray path;
    for (std::size_t i = 0; i < rows.entries.size(); ++i) {
        const Entry& entry = rows.entries[i];
        const QByteArrayView folder = rows.folderOf(entry);
        const QByteArrayView name = rows.nameOf(i);
        path.resize(folder.size() + name.size());
        std::memcpy(path.data(), folder.data(), std::size_t(folder.size()));
        std::memcpy(path.data() + folder.size(), name.data(), std::size_t(name.size()));
        visit(path, entry.size, entry.modifiedUs);
    }
}

}  // namespace corvane
