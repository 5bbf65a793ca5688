#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

namespace corvane {

// The console lines of the application state, newest first.
//
// Every change of the state copies the whole state, and a long run writes
// hundreds of thousands of lines; a plain list would be copied on every line.
// Lines are therefore kept oldest first in a buffer shared by all copies, each
// copy seeing its own prefix of it. Adding a line to the newest copy appends to
// the shared buffer in place (older copies do not see it: their prefix ends
// earlier); adding to an older copy, which never happens in practice, copies
// its prefix first. All access happens on the one UI thread.
//
// The buffer is a deque: appending never moves the lines already in it, so a
// line read by reference from an older copy stays valid while newer lines
// are added.
class ConsoleLog {
public:
    ConsoleLog() = default;
    // Lines given newest first.
    static ConsoleLog fromNewestFirst(const QStringList& lines);

    int size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // Index 0 is the newest line.
    const QString& at(int index) const;
    const QString& newest() const { return at(0); }

    // A copy with `line` in front.
    ConsoleLog withNewLine(const QString& line) const;

    QStringList newestFirst() const;
    QStringList oldestFirst() const;
    // Lines added after the first `count` lines (oldest first): what a
    // follower who has seen `count` lines has not seen yet.
    QStringList linesAfter(int count) const;

    bool operator==(const ConsoleLog& other) const;

    // True when this log is `earlier` with zero or more lines added in front:
    // a follower that shows `earlier` only needs the newest size() -
    // earlier.size() lines. Constant time (the two share one buffer).
    bool continues(const ConsoleLog& earlier) const
    {
        return earlier.m_count == 0 || (m_lines == earlier.m_lines && m_count >= earlier.m_count);
    }

private:
    std::shared_ptr<std::deque<QString>> m_lines;  // oldest first
    int m_count = 0;
};

}  // namespace corvane
