#include "engine/ScannedFiles.h"

#include "platform/SystemPaths.h"

namespace corvane {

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

void ScannedFiles::append(QString relativePath, FileMetadata metadata)
{
    Q_ASSERT(!m_indexed);
    m_entries.push_back(Entry{std::move(relativePath), metadata});
    ++m_live;
}

void ScannedFiles::buildIndex()
{
    m_indexed = true;
    m_index.reserve(qsizetype(m_entries.size()));
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].relativePath.isNull())
            m_index.insert(QStringView(m_entries[i].relativePath), quint32(i));
    }
}

std::optional<FileMetadata> ScannedFiles::take(QStringView relativePath)
{
    if (m_live == 0)
        return std::nullopt;
    if (m_hint < m_entries.size() && m_entries[m_hint].relativePath == relativePath)
        return release(m_hint);
    if (!m_indexed)
        buildIndex();
    const auto it = m_index.constFind(relativePath);
    if (it == m_index.cend())
        return std::nullopt;
    return release(it.value());
}

FileMetadata ScannedFiles::release(size_t position)
{
    Entry& entry = m_entries[position];
    if (m_indexed)
        m_index.remove(QStringView(entry.relativePath));
    const FileMetadata metadata = entry.metadata;
    // A null path marks a taken entry; the scan never yields an empty path.
    entry.relativePath = QString();
    m_hint = position + 1;
    --m_live;
    releaseIfDrained();
    return metadata;
}

std::optional<ScannedFiles::Entry> ScannedFiles::takeNext()
{
    while (m_cursor < m_entries.size()) {
        Entry& entry = m_entries[m_cursor++];
        if (entry.relativePath.isNull())
            continue;
        if (m_indexed)
            m_index.remove(QStringView(entry.relativePath));
        Entry taken{std::exchange(entry.relativePath, QString()), entry.metadata};
        --m_live;
        releaseIfDrained();
        return taken;
    }
    return std::nullopt;
}

void ScannedFiles::releaseIfDrained()
{
    if (m_live != 0)
        return;
    std::vector<Entry>().swap(m_entries);
    m_index = {};
    m_cursor = 0;
    m_hint = 0;
}

}  // namespace corvane
