#pragma once

#include "store/FileSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// A job's snapshot as the analysis reads it: the path, size and time of
// every row, and nothing else. The paths are UTF-8 bytes in one block, each
// folder once, and the times integers, so a row costs about a sixth of a
// FileSnapshot with its path string and date-time: the difference between
// the analysis of a million files fitting in memory or not.
//
// Lookups take the path in the program's text form. A later row with the
// same path replaces an earlier one. Not for use from two threads at once
// (a lookup encodes its key in a buffer of the table).
class SnapshotTable {
public:
    struct Recorded {
        qint64 size = 0;
        qint64 modifiedUs = 0;  // microseconds since 1970-01-01 00:00 UTC
    };

    static SnapshotTable of(const QList<FileSnapshot>& rows);

    void reserve(qsizetype rows, qsizetype pathBytes);
    void append(QByteArrayView utf8Path, qint64 size, qint64 modifiedUs);

    // The distinct paths held.
    qsizetype size() const { return qsizetype(m_rows->entries.size()); }
    bool isEmpty() const { return m_rows->entries.empty(); }

    std::optional<Recorded> find(QStringView path) const;
    // find(), and the row is then left out of untakenPaths().
    std::optional<Recorded> take(QStringView path);
    // The paths of the rows never taken, in row order.
    QStringList untakenPaths() const;

    // Every distinct row in row order. The path is valid during the call only.
    void forEachRow(const std::function<void(QByteArrayView utf8Path, qint64 size, qint64 modifiedUs)>& visit) const;

private:
    // A path is kept as its folder (with the separator), stored once for the
    // rows of that folder that follow each other (a snapshot lists a folder's
    // files together), and its name. A name ends where the next row's
    // begins; a folder where the next folder's begins.
    struct Entry {
        quint32 folder;
        quint32 nameOffset;
        qint64 size;
        qint64 modifiedUs;
    };
    struct Rows {
        QByteArray names;
        QByteArray folders;
        std::vector<quint32> folderOffsets;
        std::vector<Entry> entries;
        // Open addressing: entry index + 1, or emptySlot. At most three quarters full.
        std::vector<quint32> slots;

        QByteArrayView nameOf(std::size_t index) const;
        QByteArrayView folderOf(const Entry& entry) const;
        bool holds(std::size_t index, QByteArrayView utf8Path) const;
        QByteArray pathOf(std::size_t index) const;
        // The slot that holds `utf8Path`, or the empty slot where it would go.
        std::size_t slotOf(QByteArrayView utf8Path, std::size_t hash) const;
        void rehash(std::size_t slotCount);
    };
    static constexpr quint32 emptySlot = 0;

    Rows& ownRows();
    std::optional<std::size_t> indexOf(QStringView path) const;

    std::shared_ptr<Rows> m_rows = std::make_shared<Rows>();
    // Each copy takes rows for itself.
    std::vector<bool> m_taken;
    mutable QByteArray m_key;
};

}  // namespace corvane
