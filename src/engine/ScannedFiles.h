#pragma once

#include "engine/SyncTask.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace corvane {

// The files of one scanned tree: relative path -> (size, time), in discovery
// order. The comparison consumes it: every entry it examines is taken out and
// its path released at once, so memory falls while the plan grows. The lookup
// index is built at the first lookup, so a tree that is only walked in order
// (the source) never pays for one.
class ScannedFiles {
public:
    struct Entry {
        QString relativePath;
        FileMetadata metadata;
    };

    // Something the scan could not read: a folder it could not list (or
    // whose listing stopped part-way), a file whose status query failed, or
    // a name with no exact text form. Nothing below it may be read as gone.
    struct Unreadable {
        QString relativePath;  // empty for the root
        bool isFolder = false;
        QString reason;
        bool nameWithoutTextForm = false;  // readable, but its name has no exact text form
    };

    // The scan never produces the same path twice; appending after the first
    // lookup is not supported.
    void append(QString relativePath, FileMetadata metadata);

    void addUnreadable(Unreadable entry);
    const QList<Unreadable>& unreadable() const { return m_unreadable; }
    // True when `relativePath` is, or lies below, something not read.
    bool isUnreadable(const QString& relativePath) const;

    // Regular files left by an interrupted copy (".corvanetmp"), which the
    // tree itself leaves out.
    void addLeftoverTemporary(QString relativePath) { m_temporaries.append(std::move(relativePath)); }
    const QStringList& leftoverTemporaries() const { return m_temporaries; }

    // Entries not yet taken.
    qsizetype size() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }

    // Takes the entry of `relativePath` out; nullopt when there is none (or it
    // was taken already). Two copies of one tree usually list in the same
    // order, so the entry after the last one taken is tried first; only a
    // miss builds and consults the index.
    std::optional<FileMetadata> take(QStringView relativePath);

    // Takes the next entry in discovery order out; nullopt once all are taken.
    std::optional<Entry> takeNext();

private:
    void buildIndex();
    FileMetadata release(size_t position);
    void releaseIfDrained();

    QList<Unreadable> m_unreadable;
    QSet<QString> m_unreadableFolders;
    QSet<QString> m_unreadableFiles;
    QStringList m_temporaries;
    std::vector<Entry> m_entries;
    // Views into the paths held by m_entries: their character data does not
    // move when the vector grows, and a key leaves the index before its path
    // is released.
    QHash<QStringView, quint32> m_index;
    bool m_indexed = false;
    size_t m_cursor = 0;  // next position for takeNext
    size_t m_hint = 0;    // next position for take to try first
    qsizetype m_live = 0;
};

}  // namespace corvane
