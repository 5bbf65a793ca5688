#pragma once

#include "engine/SyncTask.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

// The bytes of files that look alike on both sides of a two-way job (same
// size, times within the tolerance) while both sides wrote them since the
// last run, or before any run: size and time cannot tell whether they are
// one file, so the analysis reads them before it records them as in sync.
// Reads go through the FileSystem seam (contentEqual: no link followed,
// nothing but a regular file read, up to the first difference), in chunks
// of 1 MiB per file, so memory stays bounded whatever the files' size.
//
// A full analysis hands its pairs over as it drains the trees; they are
// compared in batches of up to `batchSize` pairs on `threads` threads (the
// caller's and the rest started per batch): a first join of two copies of
// one tree reads every file, and on more than one core, or with the files on
// a disk, two readers take about half the time of one. Pairs of a batch are
// settled in the order they came, on the caller's thread. The batches bound
// the memory of the pairs waiting, which a join of a million files would
// otherwise hold all at once.
class ContentComparison {
public:
    enum class Verdict { equal, different, unreadable };
    struct Pair {
        QString relativePath;
        FileMetadata a;
        FileMetadata b;
    };
    struct Outcome {
        Verdict verdict = Verdict::equal;
        // For an unreadable pair: whether the file that could not be read is
        // B's, and the system's reason.
        bool inB = false;
        QString reason;
    };
    using Settle = std::function<void(const Pair&, const Outcome&)>;

    static constexpr qint64 chunkBytes = 1024 * 1024;

    // What one thread reads with: its scratch buffer (two chunks) and the two
    // roots, opened at the first pair and kept, so that each file costs only
    // its own open.
    class Reader {
    public:
        Reader(FileSystem& fileSystem, QString aRoot, QString bRoot);
        Outcome compare(const QString& relativePath);

    private:
        FileSystem& m_fileSystem;
        QString m_aRoot;
        QString m_bRoot;
        QByteArray m_buffer;
        std::unique_ptr<TargetFolder> m_a;
        std::unique_ptr<TargetFolder> m_b;
    };

    ContentComparison(FileSystem& fileSystem, QString aRoot, QString bRoot, Settle settle, int threads = 2,
                      qsizetype batchSize = 256);
    ContentComparison(const ContentComparison&) = delete;
    ContentComparison& operator=(const ContentComparison&) = delete;

    // Queues a pair; a full batch is compared and settled at once.
    void add(Pair pair);
    // Compares and settles the pairs still queued.
    void finish();
    // Pairs compared so far, and among them those that differ.
    qint64 compared() const { return m_compared; }
    qint64 different() const { return m_different; }

private:
    FileSystem& m_fileSystem;
    QString m_aRoot;
    QString m_bRoot;
    Settle m_settle;
    int m_threads;
    qsizetype m_batchSize;
    QList<Pair> m_queued;
    // One reader per thread, kept from batch to batch.
    std::vector<std::unique_ptr<Reader>> m_readers;
    qint64 m_compared = 0;
    qint64 m_different = 0;
};

}  // namespace corvane
