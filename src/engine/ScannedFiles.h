#pragma once

#include "engine/SyncTask.h"

#include <QByteArray>
#include <QByteArrayView>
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
// order. The comparison consumes it: every entry it examines is taken out, so
// memory falls while the plan grows. The lookup index is built at the first
// lookup, so a tree that is only walked in order (the source) never pays for
// one.
//
// A tree can hold a million files, so an entry is kept compact: its path as
// UTF-8 bytes in the arena of its block of entries, beside two integers.
// Blocks are filled in discovery order and each is freed as soon as all its
// entries are taken.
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
    void append(QStringView relativePath, FileMetadata metadata);

    void addUnreadable(Unreadable entry);
    const QList<Unreadable>& unreadable() const { return m_unreadable; }
    // True when `relativePath` is, or lies below, something not read.
    bool isUnreadable(const QString& relativePath) const;

    // Regular files left by an interrupted copy (".corvanetmp"), which the
    // tree itself leaves out.
    void addLeftoverTemporary(QString relativePath) { m_temporaries.append(std::move(relativePath)); }
    const QStringList& leftoverTemporaries() const { return m_temporaries; }

    // The folders below the root, in discovery order. A folder "keeps
    // something aside" when it directly holds an entry the tree leaves out
    // (a skipped name, a link, a special file): removing it would take that
    // along, so such a folder is never planned for removal.
    void addFolder(QString relativePath) { m_folders.append(std::move(relativePath)); }
    const QStringList& folders() const { return m_folders; }
    void addFolderKeepingSomethingAside(const QString& relativePath) { m_foldersKeepingAside.insert(relativePath); }
    const QSet<QString>& foldersKeepingSomethingAside() const { return m_foldersKeepingAside; }

    // Entries that are neither a regular file nor a folder (a symbolic link,
    // a pipe, a socket, a device) under a name the scan does not skip. They
    // are never synced, but one that stands where the other side has a file
    // (or a folder with files) blocks that path: nothing may be written over
    // it or through it. Rare, so kept apart and never per regular file.
    void addSpecialEntry(QString relativePath) { m_special.insert(std::move(relativePath)); }
    const QSet<QString>& specialEntries() const { return m_special; }
    // The special entry at `relativePath` or at a folder above it; nullopt
    // when the path is clear of them.
    std::optional<QString> specialEntryOn(const QString& relativePath) const;

    // Whether a folder of that path was met (the folders not skipped).
    // The lookup set is built at the first call.
    bool hasFolder(const QString& relativePath);

    // The entry of `relativePath` while it is not taken, leaving it in
    // place (the index is built as for take()).
    std::optional<FileMetadata> find(QStringView relativePath);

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
    static constexpr size_t entriesPerBlock = 1024;

    // 24 bytes; a taken entry keeps its place, marked in its `bits`, which
    // also hold the permission bits and the path's length. The owner, group
    // and attribute digest are the same for most files of a tree: each
    // distinct triple is kept once (m_owners), and a block keeps its
    // entries' triple numbers only once one of them is not the first triple.
    struct Record {
        static constexpr quint32 takenBit = 0x80000000u;
        static constexpr int permissionsShift = 19;
        static constexpr quint32 lengthMask = (1u << permissionsShift) - 1;  // paths up to 512 KiB
        qint64 size = 0;
        qint64 modifiedUs = 0;
        quint32 offset = 0;  // of the path in the block's arena
        quint32 bits = 0;    // taken (1) | permission bits (12) | path length in bytes (19)
        bool isTaken() const { return (bits & takenBit) != 0; }
        quint32 length() const { return bits & lengthMask; }
        quint32 permissions() const { return (bits >> permissionsShift) & 07777; }
    };
    struct Owner {
        qint64 ownerId = -1;
        qint64 groupId = -1;
        quint64 securityDigest = 0;
        bool operator==(const Owner&) const = default;
    };
    quint32 ownerIndex(const FileMetadata& metadata);
    FileMetadata metadataOf(size_t position) const;
    struct Block {
        std::vector<Record> records;
        std::vector<quint32> owners;  // per record; empty while all use the first triple
        QByteArray arena;
        size_t live = 0;
    };

    // False for a taken entry, also once its block is freed.
    bool isLive(size_t position) const
    {
        const Block& block = m_blocks[position / entriesPerBlock];
        return block.live > 0 && !block.records[position % entriesPerBlock].isTaken();
    }
    QByteArrayView pathBytes(size_t position) const;
    Record& record(size_t position)
    {
        return m_blocks[position / entriesPerBlock].records[position % entriesPerBlock];
    }
    QByteArrayView encodedProbe(QStringView relativePath);
    void buildIndex();
    FileMetadata release(size_t position);
    void releaseIfDrained();

    QList<Unreadable> m_unreadable;
    QSet<QString> m_unreadableFolders;
    QSet<QString> m_unreadableFiles;
    QStringList m_temporaries;
    QStringList m_folders;
    QSet<QString> m_foldersKeepingAside;
    QSet<QString> m_special;
    std::optional<QSet<QString>> m_folderSet;
    std::vector<Block> m_blocks;
    std::vector<Owner> m_owners;
    QHash<QByteArray, quint32> m_ownerIndex;  // the raw bytes of an Owner -> its number
    quint32 m_lastOwner = 0;
    size_t m_count = 0;  // entries appended
    // Views into the arenas: an arena no longer grows once the index exists,
    // and a key leaves the index before its block can be freed.
    QHash<QByteArrayView, quint32> m_index;
    bool m_indexed = false;
    QByteArray m_probe;  // the stored form of the path being looked up
    size_t m_cursor = 0;  // next position for takeNext
    size_t m_hint = 0;    // next position for take to try first
    qsizetype m_live = 0;
};

}  // namespace corvane
