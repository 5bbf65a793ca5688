/*
 * Compares queued pairs of files in batches over several threads and hands each outcome to a
 * callback. add() collects pairs and calls finish() when a batch is full; finish() lets the
 * threads claim pairs from a shared counter, joins them and then settles in order. Each thread has
 * its own Reader, so buffers and open roots need no lock. The caller must call finish() after the
 * last add(), since destruction does not compare what is still queued.
 */
#include "engine/ContentComparison.h"

#include "platform/SystemPaths.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace corvane {

namespace {

bool isUnder(const QString& path, const QString& root)
{
    // The separator test keeps "/bc/x" from counting as under "/b". at() stays in range because an
    // equal path has already matched.
    return path == root || (path.startsWith(root) && path.at(root.size()) == platform::separator());
}

}  // namespace

ContentComparison::Reader::Reader(FileSystem& fileSystem, QString aRoot, QString bRoot)
    : m_fileSystem(fileSystem), m_aRoot(std::move(aRoot)), m_bRoot(std::move(bRoot))
{
}

ContentComparison::Outcome ContentComparison::Reader::compare(const QString& relativePath)
{
    if (m_buffer.isEmpty())
        m_buffer = QByteArray(2 * chunkBytes, Qt::Uninitialized);
    try {
        // A root that fails to open leaves the pointer null, so the next pair tries again.
        if (!m_a)
            m_a = m_fileSystem.openTargetRoot(m_aRoot);
        if (!m_b)
            m_b = m_fileSystem.openTargetRoot(m_bRoot);
        const bool equal = m_fileSystem.contentEqual(*m_a, *m_b, relativePath, m_buffer);
        return Outcome{equal ? Verdict::equal : Verdict::different, false, {}};
    } catch (const FileSystemError& error) {
        // The error names the file it could not read, or the root that could
        // not be opened.
        return Outcome{Verdict::unreadable, isUnder(error.path(), m_bRoot), error.message()};
    }
}

ContentComparison::ContentComparison(FileSystem& fileSystem, QString aRoot, QString bRoot, Settle settle, int threads,
                                     qsizetype batchSize)
    : m_fileSystem(fileSystem),
      m_aRoot(std::move(aRoot)),
      m_bRoot(std::move(bRoot)),
      m_settle(std::move(settle)),
      m_threads(std::max(1, threads)),
      m_batchSize(std::max<qsizetype>(1, batchSize))
{
    for (int i = 0; i < m_threads; ++i)
        m_readers.push_back(std::make_unique<Reader>(m_fileSystem, m_aRoot, m_bRoot));
}

void ContentComparison::add(Pair pair)
{
    m_queued.append(std::move(pair));
    if (m_queued.size() >= m_batchSize)
        finish();
}

void ContentComparison::finish()
{
    if (m_queued.isEmpty())
        return;
    // Emptied first, so a pair the callback adds goes into a new batch.
    const QList<Pair> batch = std::exchange(m_queued, {});
    std::vector<Outcome> outcomes(static_cast<size_t>(batch.size()));
    std::atomic<qsizetype> next{0};
    const auto work = [&](Reader& reader) {
        // Each index is claimed once, so threads write to different elements of `outcomes`.
        for (qsizetype i = next++; i < batch.size(); i = next++)
            outcomes[size_t(i)] = reader.compare(batch[i].relativePath);
    };
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> errors(static_cast<size_t>(m_threads));
    // The caller is one of the readers: 3 pairs with 8 threads start 2 helpers, a single pair
    // none.
    const int helperCount = int(std::min<qsizetype>(m_threads, batch.size())) - 1;
    for (int helper = 1; helper <= helperCount; ++helper) {
        helpers.emplace_back([&, helper] {
            try {
                work(*m_readers[size_t(helper)]);
            } catch (...) {
                // An exception escaping a thread would terminate the process, so it is carried
                // over to the caller.
                errors[size_t(helper)] = std::current_exception();
            }
        });
    }
    try {
        work(*m_readers[0]);
    } catch (...) {
        errors[0] = std::current_exception();
        next = batch.size();  // the helpers stop after their current pair
    }
    // Joined before any rethrow, as the helpers use this function's locals by reference.
    for (std::thread& helper : helpers)
        helper.join();
    // The error with the lowest index is rethrown, and then no pair of the batch is settled.
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const Outcome& outcome = outcomes[size_t(i)];
        ++m_compared;
        if (outcome.verdict == Verdict::different)
            ++m_different;
        m_settle(batch[i], outcome);
    }
}

}  // namespace corvane
