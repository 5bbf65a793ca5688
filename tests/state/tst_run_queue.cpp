#include "state/RunQueue.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

Q_DECLARE_METATYPE(corvane::RunRequest)

namespace {

SyncJob jobNamed(qint64 id, const QString& name)
{
    SyncJobData data;
    data.id = id;
    data.name = name;
    return SyncJob(data);
}

RunRequest full(qint64 jobId, RunOrigin origin, std::optional<QString> drive = std::nullopt)
{
    return RunRequest{jobId, origin, {}, std::move(drive)};
}

RunRequest partial(qint64 jobId, QStringList paths)
{
    return RunRequest{jobId, RunOrigin::realTime, std::move(paths), std::nullopt};
}

QCoro::Task<> noWait()
{
    co_return;
}

// A queue over a few known jobs whose runs only record that they started;
// the test ends them (finished) when it wants.
struct Queue {
    struct Started {
        SyncJob job;
        RunRequest request;
    };

    Queue()
        : queue(RunQueue::Seams{
              [this](qint64 id) { return jobs.contains(id) ? std::optional<SyncJob>(jobs.value(id)) : std::nullopt; },
              [this](SyncJob job, RunRequest request) {
                  started.append({std::move(job), std::move(request)});
                  return noWait();
              },
              [this](qint64 id) { return busyElsewhere.contains(id); },
              [this](const QString& line) { lines.append(line); }})
    {
        jobs.insert(1, jobNamed(1, QStringLiteral("Uno")));
        jobs.insert(2, jobNamed(2, QStringLiteral("Dos")));
    }

    QHash<qint64, SyncJob> jobs;
    QSet<qint64> busyElsewhere;
    QList<Started> started;
    QStringList lines;
    RunQueue queue;
};

}  // namespace

class TestRunQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What one held request becomes when more arrive while its job is busy.
    void requestsForABusyJobMergeIntoOne_data()
    {
        QTest::addColumn<QList<RunRequest>>("arriving");
        QTest::addColumn<RunRequest>("held");
        const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
        QTest::newRow("partial paths merge, each once, in order")
            << QList<RunRequest>{partial(1, {a, b}), partial(1, {b, c, a})} << partial(1, {a, b, c});
        QTest::newRow("a full request covers a partial one")
            << QList<RunRequest>{partial(1, {a}), full(1, RunOrigin::interval)} << full(1, RunOrigin::interval);
        QTest::newRow("a partial request after a full one adds nothing")
            << QList<RunRequest>{full(1, RunOrigin::schedule), partial(1, {c})} << full(1, RunOrigin::schedule);
        QTest::newRow("the first full request keeps its origin")
            << QList<RunRequest>{full(1, RunOrigin::idle), full(1, RunOrigin::schedule)} << full(1, RunOrigin::idle);
        QTest::newRow("a full request naming a drive replaces a held full one")
            << QList<RunRequest>{full(1, RunOrigin::appStart), full(1, RunOrigin::drive, QStringLiteral("/media/u"))}
            << full(1, RunOrigin::drive, QStringLiteral("/media/u"));
        QTest::newRow("a held drive is kept by a later full request without one")
            << QList<RunRequest>{full(1, RunOrigin::drive, QStringLiteral("H:\\")), full(1, RunOrigin::network)}
            << full(1, RunOrigin::drive, QStringLiteral("H:\\"));
    }

    void requestsForABusyJobMergeIntoOne()
    {
        QFETCH(QList<RunRequest>, arriving);
        QFETCH(RunRequest, held);
        Queue q;
        q.queue.request(full(1, RunOrigin::schedule));
        QCOMPARE(q.started.size(), 1);
        for (const RunRequest& request : std::as_const(arriving))
            q.queue.request(request);
        // Nothing more starts while the job's run is under way.
        QCOMPARE(q.started.size(), 1);
        const std::optional<RunRequest> kept = q.queue.held(1);
        QVERIFY(kept);
        QCOMPARE(kept->isFull(), held.isFull());
        QCOMPARE(kept->paths, held.paths);
        QCOMPARE(kept->origin, held.origin);
        QCOMPARE(kept->drivePath, held.drivePath);

        // Once the run has ended, the held request starts, once, and only after
        // the turn of the event loop in which the run ended.
        q.queue.finished(1);
        QCOMPARE(q.started.size(), 1);
        QTRY_COMPARE(q.started.size(), 2);
        QCOMPARE(q.started[1].request.paths, held.paths);
        QCOMPARE(q.started[1].request.origin, held.origin);
        QCOMPARE(q.started[1].request.drivePath, held.drivePath);
        QVERIFY(!q.queue.held(1));
        QTest::qWait(20);
        QCOMPARE(q.started.size(), 2);
    }

    // One run per job, not one run at all: another job starts at once. A job
    // busy elsewhere (the holder's own analysis or sync) holds its request
    // until it is free, and the newest record given is the one that runs.
    void oneRunPerJob()
    {
        Queue q;
        QSignalSpy settled(&q.queue, &RunQueue::jobSettled);
        QSignalSpy busy(&q.queue, &RunQueue::busyJobsChanged);
        q.queue.request(partial(1, {QStringLiteral("x")}));
        q.queue.request(full(2, RunOrigin::interval));
        QCOMPARE(q.started.size(), 2);
        QCOMPARE(q.queue.busyJobs(), QSet<qint64>({1, 2}));
        QCOMPARE(busy.size(), 2);
        QVERIFY(q.lines.contains(
            QStringLiteral("[REAL-TIME] Cambios detectados en 1 archivos de \"Uno\". Iniciando sinc parcial...")));

        q.jobs.insert(2, jobNamed(2, QStringLiteral("Dos renombrado")));
        q.queue.request(full(2, RunOrigin::idle));
        QVERIFY(q.lines.last().startsWith(QStringLiteral("[AUTOMATION] \"Dos renombrado\" tiene una sincronización en curso")));
        QVERIFY(q.queue.hasRunsUnderWay());

        // Job 1 ends with nothing held: settled at once.
        q.queue.finished(1);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.at(0).at(0).toLongLong(), 1);
        // Job 2 ends, but the holder has started its own run of it meanwhile.
        q.busyElsewhere.insert(2);
        q.queue.finished(2);
        QTest::qWait(20);
        QCOMPARE(q.started.size(), 2);
        QCOMPARE(settled.size(), 1);
        q.busyElsewhere.remove(2);
        q.queue.recheck();
        QTRY_COMPARE(q.started.size(), 3);
        QCOMPARE(q.started[2].job.name(), QStringLiteral("Dos renombrado"));
        QCOMPARE(q.started[2].request.origin, RunOrigin::idle);
        q.queue.finished(2);
        QCOMPARE(settled.size(), 2);
        QVERIFY(!q.queue.hasRunsUnderWay());
        // A second end of the same run changes nothing.
        q.queue.finished(2);
        QCOMPARE(settled.size(), 2);
    }

    void aRequestForAJobThatIsGoneIsDropped()
    {
        Queue q;
        QSignalSpy settled(&q.queue, &RunQueue::jobSettled);
        q.queue.request(full(9, RunOrigin::appStart));
        QVERIFY(q.started.isEmpty());
        QCOMPARE(q.lines, QStringList{QStringLiteral("[AUTOMATION - ERROR] El trabajo 9 ya no existe; esta ejecución se omite.")});
        // Told afterwards, so a source waiting for it is not re-entered.
        QCOMPARE(settled.size(), 0);
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(settled.at(0).at(0).toLongLong(), 9);
    }
};

QTEST_GUILESS_MAIN(TestRunQueue)
#include "tst_run_queue.moc"
