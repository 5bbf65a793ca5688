#pragma once

// A FileSystem for the execution tests: the real disk underneath, with
// chosen operations made to fail and chunk transfers that can be held at a
// gate, so a test can act (pause, cancel) at a known point of a copy. Safe to
// use from several threads at once (copy workers, the analysis's two scans).

#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QAtomicInteger>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <cstring>
#include <stdexcept>

namespace corvane::test {

class ScriptedFileSystem final : public FileSystem {
public:
    enum class Op { OpenRead, OpenWrite, Transfer, Replace, RemoveFile, RemoveTree, CreateDirs, SetAttributes, List };
    enum class Failure { FileSystem, Other };

    explicit ScriptedFileSystem(FileSystem& real = systemFileSystem()) : m_real(real) {}

    // Operations of kind `op` on a path containing `pathPart` throw: a
    // FileSystemError with `message`, or (Other) a std::runtime_error.
    void fail(Op op, const QString& pathPart, const QString& message, Failure kind = Failure::FileSystem)
    {
        QMutexLocker lock(&m_mutex);
        m_rules.append({op, pathPart, message, kind, 13});
    }

    // As the system would answer: a FileSystemError with the system's code
    // (ENOSPC, EROFS, EBUSY...) and its text.
    void failWithSystemError(Op op, const QString& pathPart, int osCode)
    {
        QMutexLocker lock(&m_mutex);
        m_rules.append({op, pathPart, QString::fromLocal8Bit(std::strerror(osCode)), Failure::FileSystem, osCode});
    }

    // The transfer of chunk number `chunk` (0-based) of a source whose path
    // contains `pathPart` waits until release().
    void holdTransfer(const QString& pathPart, int chunk)
    {
        QMutexLocker lock(&m_mutex);
        m_holdPart = pathPart;
        m_holdChunk = chunk;
        m_held = false;
        m_released = false;
    }
    bool waitUntilHeld(int timeoutMs = 10000)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_held)
            m_changed.wait(&m_mutex, timeoutMs);
        return m_held;
    }
    bool isHeld() const
    {
        QMutexLocker lock(&m_mutex);
        return m_held;
    }
    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_released = true;
        m_changed.wakeAll();
    }

    // Chunks moved so far from sources whose path contains `pathPart`.
    int transfers(const QString& pathPart) const
    {
        QMutexLocker lock(&m_mutex);
        int count = 0;
        for (const QString& source : m_transferLog)
            count += source.contains(pathPart) ? 1 : 0;
        return count;
    }
    QStringList opened() const
    {
        QMutexLocker lock(&m_mutex);
        return m_openLog;
    }

    Listing forEachEntry(const QString& root, const QString& relativeFolder,
                         const std::function<void(const DirectoryEntry&)>& visit) override
    {
        // A List rule makes a matching folder unreadable (an error of the
        // listing, not an exception), as the system's refusal would.
        const QString folder = relativeFolder.isEmpty() ? root : root + QLatin1Char('/') + relativeFolder;
        {
            QMutexLocker lock(&m_mutex);
            for (const Rule& rule : std::as_const(m_rules)) {
                if (rule.op == Op::List && folder.contains(rule.pathPart))
                    return Listing{Listing::Outcome::unreadable, 13, rule.message};
            }
        }
        return m_real.forEachEntry(root, relativeFolder, visit);
    }
    EntryKind kindOf(const QString& path, bool followLinks) override { return m_real.kindOf(path, followLinks); }
    StatusQuery fileStatus(const QString& path) override { return m_real.fileStatus(path); }
    std::optional<qint64> folderModifiedUs(const QString& path) override { return m_real.folderModifiedUs(path); }

    // Called (on the copying thread) after each chunk moved from a source
    // whose path contains `pathPart`, with the number of chunks moved so far.
    void onTransfer(const QString& pathPart, std::function<void(int)> observer)
    {
        QMutexLocker lock(&m_mutex);
        m_transferPart = pathPart;
        m_transferObserver = std::move(observer);
    }

    // What the probe of whether a source is in memory answers (by default
    // that it cannot tell), and how many sources it was asked about.
    void setContentCached(std::optional<bool> answer)
    {
        QMutexLocker lock(&m_mutex);
        m_contentCached = answer;
    }
    int cacheProbes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_cacheProbes;
    }
    std::optional<bool> isContentCached(const QString& path) override
    {
        Q_UNUSED(path);
        QMutexLocker lock(&m_mutex);
        ++m_cacheProbes;
        return m_contentCached;
    }

    // Called (on the caller's thread) whenever a source is opened.
    void onOpenRead(std::function<void(const QString&)> observer)
    {
        QMutexLocker lock(&m_mutex);
        m_openObserver = std::move(observer);
    }

    // Called (on the deleting thread) after each file removed.
    void onRemoveFile(std::function<void(const QString&)> observer)
    {
        QMutexLocker lock(&m_mutex);
        m_removeObserver = std::move(observer);
    }

    std::unique_ptr<FileHandle> openForRead(const QString& path) override
    {
        check(Op::OpenRead, path);
        std::function<void(const QString&)> observer;
        {
            QMutexLocker lock(&m_mutex);
            m_openLog.append(path);
            observer = m_openObserver;
        }
        if (observer)
            observer(path);
        return std::make_unique<Tracked>(m_real.openForRead(path), path);
    }
    // An OpenRead rule on either file fails the comparison as the open would.
    bool contentEqual(TargetFolder& firstRoot, TargetFolder& secondRoot, const QString& relative,
                      QByteArray& buffer) override
    {
        check(Op::OpenRead, firstRoot.entry(relative).full());
        check(Op::OpenRead, secondRoot.entry(relative).full());
        {
            QMutexLocker lock(&m_mutex);
            m_comparedLog.append(relative);
        }
        const std::unique_ptr<TargetFolder> first = m_real.openTargetRoot(firstRoot.path().root);
        const std::unique_ptr<TargetFolder> second = m_real.openTargetRoot(secondRoot.path().root);
        return m_real.contentEqual(*first, *second, relative, buffer);
    }
    // The relative paths whose contents were compared, in no fixed order.
    QStringList compared() const
    {
        QMutexLocker lock(&m_mutex);
        return m_comparedLog;
    }
    FileAttributes attributesOf(FileHandle& file) override
    {
        return m_real.attributesOf(*static_cast<Tracked&>(file).inner);
    }
    std::unique_ptr<FileHandle> openForWrite(const TargetPath& path) override
    {
        check(Op::OpenWrite, path.full());
        return std::make_unique<Tracked>(m_real.openForWrite(path), path.full());
    }
    void applyAttributes(FileHandle& file, const FileAttributes& attributes,
                         std::optional<qint64> modifiedMsSinceEpoch) override
    {
        auto& target = static_cast<Tracked&>(file);
        check(Op::SetAttributes, target.path);
        m_real.applyAttributes(*target.inner, attributes, modifiedMsSinceEpoch);
    }
    std::unique_ptr<FileHandle> openForAttributesIn(TargetFolder& folder, const QString& name) override
    {
        const QString path = folder.entry(name).full();
        check(Op::SetAttributes, path);
        const std::unique_ptr<TargetFolder> real = m_real.openTargetFolder(folder.path());
        return std::make_unique<Tracked>(m_real.openForAttributesIn(*real, name), path);
    }
    qint64 transferChunk(FileHandle& from, FileHandle& to, QByteArray& buffer, qint64 maxBytes) override
    {
        auto& source = static_cast<Tracked&>(from);
        auto& target = static_cast<Tracked&>(to);
        waitAtGate(source.path, source.chunks);
        check(Op::Transfer, source.path);
        const qint64 moved = m_real.transferChunk(*source.inner, *target.inner, buffer, maxBytes);
        if (moved > 0) {
            ++source.chunks;
            std::function<void(int)> observer;
            {
                QMutexLocker lock(&m_mutex);
                m_transferLog.append(source.path);
                if (!m_transferPart.isEmpty() && source.path.contains(m_transferPart))
                    observer = m_transferObserver;
            }
            if (observer)
                observer(source.chunks);
        }
        return moved;
    }
    void replaceFile(const TargetPath& from, const TargetPath& to) override
    {
        check(Op::Replace, to.full());
        m_real.replaceFile(from, to);
    }
    void removeFile(const TargetPath& path) override
    {
        check(Op::RemoveFile, path.full());
        m_real.removeFile(path);
        std::function<void(const QString&)> observer;
        {
            QMutexLocker lock(&m_mutex);
            observer = m_removeObserver;
        }
        if (observer)
            observer(path.full());
    }
    void removeTree(const TargetPath& path) override
    {
        check(Op::RemoveTree, path.full());
        m_real.removeTree(path);
    }
    bool removeEmptyFolder(const TargetPath& path) override
    {
        check(Op::RemoveTree, path.full());
        return m_real.removeEmptyFolder(path);
    }
    void createFolders(const TargetPath& folder) override
    {
        check(Op::CreateDirs, folder.full());
        m_real.createFolders(folder);
    }
    void createDirectories(const QString& path) override
    {
        check(Op::CreateDirs, path);
        m_real.createDirectories(path);
    }

private:
    struct Rule {
        Op op;
        QString pathPart;
        QString message;
        Failure kind;
        int osCode;
    };
    struct Tracked final : FileHandle {
        Tracked(std::unique_ptr<FileHandle> handle, QString filePath)
            : inner(std::move(handle)), path(std::move(filePath)) {}
        void close() override { inner->close(); }
        bool isOpen() const override { return inner->isOpen(); }
        int descriptor() const override { return inner->descriptor(); }
        std::unique_ptr<FileHandle> inner;
        QString path;
        int chunks = 0;
    };

    void check(Op op, const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        for (const Rule& rule : std::as_const(m_rules)) {
            if (rule.op != op || !path.contains(rule.pathPart))
                continue;
            if (rule.kind == Failure::Other)
                throw std::runtime_error(rule.message.toStdString());
            throw FileSystemError(rule.message, path, rule.osCode);
        }
    }

    void waitAtGate(const QString& source, int chunk)
    {
        QMutexLocker lock(&m_mutex);
        if (m_holdPart.isEmpty() || !source.contains(m_holdPart) || chunk != m_holdChunk || m_released)
            return;
        m_held = true;
        m_changed.wakeAll();
        while (!m_released)
            m_changed.wait(&m_mutex);
    }

    FileSystem& m_real;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QList<Rule> m_rules;
    QStringList m_transferLog;
    QStringList m_openLog;
    QStringList m_comparedLog;
    std::function<void(const QString&)> m_openObserver;
    std::optional<bool> m_contentCached;
    int m_cacheProbes = 0;
    std::function<void(const QString&)> m_removeObserver;
    QString m_transferPart;
    std::function<void(int)> m_transferObserver;
    QString m_holdPart;
    int m_holdChunk = -1;
    bool m_held = false;
    bool m_released = false;
};

// A clock that stands still, or moves by a fixed step at every reading.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(qint64 startMs, qint64 stepMs = 0) : m_now(startMs), m_step(stepMs) {}
    qint64 nowMs() const override { return m_now.fetchAndAddOrdered(m_step); }

private:
    mutable QAtomicInteger<qint64> m_now;
    qint64 m_step;
};

}  // namespace corvane::test
