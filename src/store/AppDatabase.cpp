#include "store/AppDatabase.h"

#include "store/JobStore.h"
#include "store/LazyConnection.h"
#include "store/StoreErrors.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>

#include <sqlite3.h>

namespace corvane {

namespace {

// A QFuture carries only QException subclasses across threads; anything else
// would arrive as QUnhandledException and lose its message.
template <typename Work>
auto asStoreErrors(Work& work)
{
    try {
        return work();
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& failure) {
        throw StoreError(QString::fromUtf8(failure.what()));
    }
}

// SQLite's words for a file whose content is not a sound database.
bool meansDamagedFile(const SqliteError& failure)
{
    const int primary = failure.code() & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

struct AppDatabase::Private {
    explicit Private(std::unique_ptr<JobStore> jobStore) : store(std::move(jobStore))
    {
        // One thread that never expires: the operations run one at a time, in
        // the order they were queued, always on the same thread.
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }

    ~Private()
    {
        pool.waitForDone();
        store->close();
    }

    // Queues `work` now; the returned future finishes on the store thread.
    template <typename Work>
    auto submit(Work work)
    {
        return QtConcurrent::run(&pool, [this, work = std::move(work)]() mutable { return guarded(work); });
    }

    // On the store thread. Every SQLite error names the file it is about.
    // Once SQLite has called the file damaged, no later operation touches
    // it: a write into a damaged file could spread the damage over what is
    // still readable, and the person may want the file as it is for repair.
    template <typename Work>
    auto guarded(Work& work)
    {
        if (damage)
            throw *damage;
        try {
            return asStoreErrors(work);
        } catch (const SqliteError& failure) {
            const QString file = store->filePath();
            SqliteError named = file.isEmpty() || failure.message().contains(file)
                ? failure
                : SqliteError(failure.message() + QStringLiteral(" (") + file + QLatin1Char(')'), failure.code());
            if (meansDamagedFile(named))
                damage = named;
            throw named;
        }
    }

    std::unique_ptr<JobStore> store;
    std::optional<SqliteError> damage;  // store thread only
    QThreadPool pool;
};

AppDatabase::AppDatabase(std::function<QString()> folderResolver)
    : d(std::make_unique<Private>(std::make_unique<JobStore>(std::move(folderResolver))))
{
}

AppDatabase::AppDatabase(std::unique_ptr<LazyConnection> connection)
    : d(std::make_unique<Private>(std::make_unique<JobStore>(std::move(connection))))
{
}

AppDatabase::~AppDatabase() = default;

// Each operation queues its work before its first suspension (QCoro tasks
// start eagerly), so the order of the calls is the order on the store thread,
// also for calls nobody awaits. co_await of the future resumes on the calling
// thread and rethrows the store's error there.

void AppDatabase::setJobsForNewStore(QList<SyncJobsCompanion> jobs)
{
    d->submit([store = d->store.get(), jobs = std::move(jobs)]() mutable { store->setJobsForNewStore(std::move(jobs)); });
}

QCoro::Task<QList<SyncJob>> AppDatabase::getAllJobs()
{
    auto done = d->submit([store = d->store.get()] { return store->getAllJobs(); });
    co_return co_await done;
}

QCoro::Task<std::optional<SyncJob>> AppDatabase::getJob(qint64 id)
{
    auto done = d->submit([store = d->store.get(), id] { return store->getJob(id); });
    co_return co_await done;
}

QCoro::Task<qint64> AppDatabase::insertJob(SyncJobsCompanion companion)
{
    auto done = d->submit([store = d->store.get(), companion = std::move(companion)] {
        return store->insertJob(companion);
    });
    co_return co_await done;
}

QCoro::Task<bool> AppDatabase::updateJob(SyncJob job)
{
    auto done = d->submit([store = d->store.get(), job = std::move(job)] { return store->updateJob(job); });
    co_return co_await done;
}

QCoro::Task<bool> AppDatabase::updateJobStatus(qint64 id, JobStatus status, std::optional<QDateTime> lastSyncTime)
{
    auto done = d->submit([store = d->store.get(), id, status, lastSyncTime] {
        return store->updateJobStatus(id, status, lastSyncTime);
    });
    co_return co_await done;
}

QCoro::Task<bool> AppDatabase::switchOffSpentSchedule(qint64 id, QString cronExpression)
{
    auto done = d->submit([store = d->store.get(), id, cronExpression = std::move(cronExpression)] {
        return store->switchOffSpentSchedule(id, cronExpression);
    });
    co_return co_await done;
}

QCoro::Task<> AppDatabase::deleteJob(qint64 id)
{
    auto done = d->submit([store = d->store.get(), id] { store->deleteJob(id); });
    co_await done;
}

QCoro::Task<QList<FolderVolume>> AppDatabase::getFolderVolumes(qint64 jobId)
{
    auto done = d->submit([store = d->store.get(), jobId] { return store->getFolderVolumes(jobId); });
    co_return co_await done;
}

QCoro::Task<bool> AppDatabase::recordFolderVolumes(qint64 jobId, QList<FolderVolume> volumes)
{
    auto done = d->submit([store = d->store.get(), jobId, volumes = std::move(volumes)] {
        return store->recordFolderVolumes(jobId, volumes);
    });
    co_return co_await done;
}

QCoro::Task<bool> AppDatabase::markRunInterrupted(qint64 jobId)
{
    auto done = d->submit([store = d->store.get(), jobId] { return store->markRunInterrupted(jobId); });
    co_return co_await done;
}

QCoro::Task<QList<qint64>> AppDatabase::interruptedRuns()
{
    auto done = d->submit([store = d->store.get()] { return store->interruptedRuns(); });
    co_return co_await done;
}

QCoro::Task<> AppDatabase::clearInterruptedRun(qint64 jobId)
{
    auto done = d->submit([store = d->store.get(), jobId] { store->clearInterruptedRun(jobId); });
    co_await done;
}

QCoro::Task<QList<FileSnapshot>> AppDatabase::getSnapshotsForJob(qint64 jobId)
{
    auto done = d->submit([store = d->store.get(), jobId] { return store->getSnapshotsForJob(jobId); });
    co_return co_await done;
}

QCoro::Task<SnapshotTable> AppDatabase::getSnapshotTableForJob(qint64 jobId)
{
    auto done = d->submit([store = d->store.get(), jobId] { return store->getSnapshotTableForJob(jobId); });
    co_return co_await done;
}

QCoro::Task<> AppDatabase::replaceSnapshotsForJob(qint64 jobId, QList<FileSnapshotsCompanion> rows)
{
    auto done = d->submit([store = d->store.get(), jobId, rows = std::move(rows)] {
        store->replaceSnapshotsForJob(jobId, rows);
    });
    co_await done;
}

QCoro::Task<SnapshotWriteOutcome> AppDatabase::replaceSnapshotTableForJob(qint64 jobId, SnapshotTable rows,
                                                                std::optional<JobFolders> analysedFolders)
{
    auto done = d->submit([store = d->store.get(), jobId, rows = std::move(rows), analysedFolders] {
        return store->replaceSnapshotTableForJob(jobId, rows, analysedFolders);
    });
    co_return co_await done;
}

QCoro::Task<SnapshotWriteOutcome> AppDatabase::upsertSnapshotsForJob(qint64 jobId, QList<FileSnapshotsCompanion> rows,
                                                              QStringList removedPaths,
                                                              std::optional<JobFolders> analysedFolders)
{
    auto done = d->submit([store = d->store.get(), jobId, rows = std::move(rows),
                           removedPaths = std::move(removedPaths), analysedFolders] {
        return store->upsertSnapshotsForJob(jobId, rows, removedPaths, analysedFolders);
    });
    co_return co_await done;
}

QCoro::Task<qint64> AppDatabase::dataVersion()
{
    auto done = d->submit([store = d->store.get()] { return store->dataVersion(); });
    co_return co_await done;
}

QCoro::Task<> AppDatabase::close()
{
    auto done = d->submit([store = d->store.get()] { store->close(); });
    co_await done;
}

}  // namespace corvane
