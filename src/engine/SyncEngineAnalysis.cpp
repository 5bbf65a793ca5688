// The analysis half of SyncEngine: the scan and comparison run on a worker
// thread so the caller's (user-interface) thread never waits on the disk; the
// logger lines and the result come back to the caller's thread, in order.

#include "engine/ChangeAnalyzer.h"
#include "engine/SyncEngine.h"

#include <QCoro/QCoroFuture>
#include <QMetaObject>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

namespace corvane {

namespace {

// The analyses' own threads: a long scan never holds a thread of the global
// pool that other parts use for short jobs, and is never queued behind them.
// Two, so a partial run's few paths need not wait for another job's full scan.
QThreadPool& analysisLane()
{
    static QThreadPool* lane = [] {
        auto* pool = new QThreadPool;  // never destroyed: it may outlive the application object
        pool->setMaxThreadCount(2);
        return pool;
    }();
    return *lane;
}

// Carries logger lines from the worker to the thread that created the relay.
// Lines are queued under a lock and handed to the logger by delivery events;
// deliverPending() at the end hands over whatever is still queued, so every
// line reaches the logger before the analysis completes, whatever order the
// event loop runs things in. Only the caller's thread ever calls the logger.
class LoggerRelay {
public:
    explicit LoggerRelay(SyncEngine::Logger logger) : m_shared(std::make_shared<Shared>())
    {
        m_shared->logger = std::move(logger);
        m_shared->receiver = &m_receiver;
    }

    ~LoggerRelay()
    {
        // After this no delivery event can be posted to the receiver; those
        // already posted die with it.
        const QMutexLocker lock(&m_shared->mutex);
        m_shared->receiver = nullptr;
    }

    LoggerRelay(const LoggerRelay&) = delete;
    LoggerRelay& operator=(const LoggerRelay&) = delete;

    // The logger to hand to the worker. It holds only the shared queue, so it
    // may outlive the relay (an abandoned analysis): its lines are then dropped.
    ChangeAnalyzer::Logger workerSide() const
    {
        if (!m_shared->logger)
            return {};
        return [shared = m_shared](const QString& line) {
            const QMutexLocker lock(&shared->mutex);
            if (!shared->receiver)
                return;
            shared->pending.append(line);
            QMetaObject::invokeMethod(
                shared->receiver, [shared] { shared->deliverPending(); }, Qt::QueuedConnection);
        };
    }

    void deliverPending() { m_shared->deliverPending(); }

private:
    struct Shared {
        QMutex mutex;
        QStringList pending;
        QObject* receiver = nullptr;
        SyncEngine::Logger logger;

        void deliverPending()
        {
            QStringList lines;
            {
                const QMutexLocker lock(&mutex);
                lines.swap(pending);
            }
            for (const QString& line : std::as_const(lines))
                logger(line);
        }
    };

    QObject m_receiver;  // lives on the caller's thread
    std::shared_ptr<Shared> m_shared;
};

}  // namespace

QCoro::Task<ChangeAnalysis> SyncEngine::analyze(SnapshotTable snapshot, QString sourcePath, QString targetPath,
                                                AnalysisScope scope, AnalysisOptions options, Logger logger)
{
    LoggerRelay relay(std::move(logger));
    // The rows move to the worker, which lets go of them there. The future is
    // a named local: GCC 12 destroys temporaries of a co_await
    // full-expression twice when the awaited value is built in place.
    QFuture<ChangeAnalysis> work =
        QtConcurrent::run(&analysisLane(), [options, snapshot = std::move(snapshot), scope = std::move(scope),
                                            sourcePath, targetPath, log = relay.workerSide()]() mutable {
            return ChangeAnalyzer(systemFileSystem(), options)
                .analyze(std::exchange(snapshot, SnapshotTable()), scope, sourcePath, targetPath, log);
        });
    ChangeAnalysis analysis;
    try {
        analysis = co_await work;
    } catch (...) {
        // The error line must reach the logger before the caller sees the error.
        relay.deliverPending();
        throw;
    }
    relay.deliverPending();
    co_return analysis;
}

}  // namespace corvane
