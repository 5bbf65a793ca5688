/*
 * Maps newest-first indexes and lists onto the shared oldest-first buffer, with reads bounded by
 * m_count because a newer copy may have appended beyond this copy's prefix.
 */
#include "state/ConsoleLog.h"

namespace corvane {

ConsoleLog ConsoleLog::fromNewestFirst(const QStringList& lines)
{
    ConsoleLog log;
    log.m_lines = std::make_shared<std::deque<QString>>(lines.crbegin(), lines.crend());
    log.m_count = int(lines.size());
    return log;
}

const QString& ConsoleLog::at(int index) const
{
    Q_ASSERT(index >= 0 && index < m_count);
    // With three lines, index 0 reads slot 2 and index 2 reads slot 0.
    return (*m_lines)[size_t(m_count - 1 - index)];
}

ConsoleLog ConsoleLog::withNewLine(const QString& line) const
{
    ConsoleLog next;
    // Equal sizes mean no other copy has appended past this prefix, so the new line lands directly
    // after it.
    if (m_lines && size_t(m_count) == m_lines->size()) {
        next.m_lines = m_lines;
    } else {
        next.m_lines = std::make_shared<std::deque<QString>>();
        if (m_lines)
            next.m_lines->assign(m_lines->begin(), m_lines->begin() + m_count);
    }
    next.m_lines->push_back(line);
    next.m_count = m_count + 1;
    return next;
}

QStringList ConsoleLog::newestFirst() const
{
    QStringList lines;
    lines.reserve(m_count);
    for (int i = m_count - 1; i >= 0; --i)
        lines.append((*m_lines)[size_t(i)]);
    return lines;
}

QStringList ConsoleLog::oldestFirst() const
{
    return linesAfter(0);
}

QStringList ConsoleLog::linesAfter(int count) const
{
    QStringList lines;
    for (int i = qMax(0, count); i < m_count; ++i)
        lines.append((*m_lines)[size_t(i)]);
    return lines;
}

bool ConsoleLog::operator==(const ConsoleLog& other) const
{
    if (m_count != other.m_count)
        return false;
    // The same buffer with the same count is the same prefix, so no line needs comparing.
    if (m_lines == other.m_lines)
        return true;
    for (int i = 0; i < m_count; ++i) {
        if ((*m_lines)[size_t(i)] != (*other.m_lines)[size_t(i)])
            return false;
    }
    return true;
}

}  // namespace corvane
