#include "state/RunScheduler.h"

#include <QPointer>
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

// A scheduler over a few known jobs whose runs only record that they
// started; the test ends them (end) when it wants.
struct Scheduler {
    Scheduler()
        : scheduler(RunContext{},
                    RunScheduler::Seams{
                        [this](qint64 id) {
                            return jobs.contains(id) ? std::optional<SyncJob>(jobs.value(id)) : std::nullopt;
                        },
                        [this](const QString& line) { lines.append(line); },
                        [this](JobRun* run) { started.append(run); }})
    {
        jobs.insert(1, jobNamed(1, QStringLiteral("Uno")));
        jobs.insert(2, jobNamed(2, QStringLiteral("Dos")));
    }

    // Ends the job's run under way, as a run that was stopped.
    void end(qint64 jobId)
    {
        JobRun* run = scheduler.runningFor(jobId);
        QVERIFY(run);
        run->cancel();
    }

    QHash<qint64, SyncJob> jobs;
    QList<QPointer<JobRun>> started;
    QStringList lines;
    RunScheduler scheduler;
};

}  // namespace

class TestRunScheduler : public QObject {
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
        QTest::newRow("the person's request held behind a trigger's run keeps its origin")
            << QList<RunRequest>{full(1, RunOrigin::manual), full(1, RunOrigin::interval)} << full(1, RunOrigin::manual);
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
        Scheduler s;
        s.scheduler.request(full(1, RunOrigin::schedule));
        QCOMPARE(s.started.size(), 1);
        QList<QPointer<JobRun>> handed;
        for (const RunRequest& request : std::as_const(arriving))
            handed.append(s.scheduler.submit(s.jobs.value(1), request));
        // Nothing more starts while the job's run is under way, and every
        // request is handed the one run that will carry them all out.
        QCOMPARE(s.started.size(), 1);
        QVERIFY(handed.first() && handed.first() != s.started.first());
        QVERIFY(std::all_of(handed.cbegin(), handed.cend(), [&](const QPointer<JobRun>& run) { return run == handed.first(); }));
        const std::optional<RunRequest> kept = s.scheduler.held(1);
        QVERIFY(kept);
        QCOMPARE(kept->isFull(), held.isFull());
        QCOMPARE(kept->paths, held.paths);
        QCOMPARE(kept->origin, held.origin);
        QCOMPARE(kept->drivePath, held.drivePath);

        // Once the run has ended, the held request starts, once, and only after
        // the turn of the event loop in which the run ended.
        s.end(1);
        QCOMPARE(s.started.size(), 1);
        QTRY_COMPARE(s.started.size(), 2);
        QCOMPARE(s.started[1], handed.first());
        QCOMPARE(s.started[1]->request().paths, held.paths);
        QCOMPARE(s.started[1]->request().origin, held.origin);
        QCOMPARE(s.started[1]->request().drivePath, held.drivePath);
        QVERIFY(!s.scheduler.held(1));
        QTest::qWait(20);
        QCOMPARE(s.started.size(), 2);
    }

    // One run per job, not one run at all: another job starts at once. The
    // newest record given is the one that runs; a request only to analyse
    // a busy job is refused at once (its plan would be stale before shown).
    void oneRunPerJob()
    {
        Scheduler s;
        QSignalSpy settled(&s.scheduler, &RunScheduler::jobSettled);
        QSignalSpy busy(&s.scheduler, &RunScheduler::busyJobsChanged);
        QSignalSpy ended(&s.scheduler, &RunScheduler::runEnded);
        s.scheduler.request(partial(1, {QStringLiteral("x")}));
        s.scheduler.request(full(2, RunOrigin::interval));
        QCOMPARE(s.started.size(), 2);
        QCOMPARE(s.scheduler.busyJobs(), QSet<qint64>({1, 2}));
        QCOMPARE(busy.size(), 2);
        QVERIFY(s.lines.contains(
            QStringLiteral("[REAL-TIME] Cambios detectados en 1 archivos de \"Uno\". Iniciando sinc parcial...")));

        RunRequest lookOnly = full(2, RunOrigin::manual);
        lookOnly.mode = RunMode::analyseOnly;
        const QPointer<JobRun> refused = s.scheduler.submit(s.jobs.value(2), lookOnly);
        QVERIFY(refused && refused->hasEnded());
        QCOMPARE(refused->outcome().ending, RunOutcome::Ending::refused);
        QVERIFY(!s.scheduler.held(2));
        QCOMPARE(ended.size(), 1);

        s.jobs.insert(2, jobNamed(2, QStringLiteral("Dos renombrado")));
        s.scheduler.request(full(2, RunOrigin::idle));
        QVERIFY(s.lines.last().startsWith(QStringLiteral("[AUTOMATION] \"Dos renombrado\" tiene una sincronización en curso")));
        QVERIFY(s.scheduler.hasRunsUnderWay());

        // Job 1 ends with nothing held: settled at once.
        s.end(1);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.at(0).at(0).toLongLong(), 1);
        // Job 2 ends with a request held: it starts, and the job settles only
        // when that run has ended.
        s.end(2);
        QCOMPARE(settled.size(), 1);
        QTRY_COMPARE(s.started.size(), 3);
        QCOMPARE(s.started[2]->job().name(), QStringLiteral("Dos renombrado"));
        QCOMPARE(s.started[2]->request().origin, RunOrigin::idle);
        s.end(2);
        QCOMPARE(settled.size(), 2);
        QVERIFY(!s.scheduler.hasRunsUnderWay());
        QCOMPARE(ended.size(), 4);
        // The ended runs are let go.
        QTRY_VERIFY(std::none_of(s.started.cbegin(), s.started.cend(), [](const QPointer<JobRun>& run) { return run; }));
    }

    void aRequestForAJobThatIsGoneIsDropped()
    {
        Scheduler s;
        QSignalSpy settled(&s.scheduler, &RunScheduler::jobSettled);
        s.scheduler.request(full(9, RunOrigin::appStart));
        QVERIFY(s.started.isEmpty());
        QCOMPARE(s.lines, QStringList{QStringLiteral("[AUTOMATION - ERROR] El trabajo 9 ya no existe; esta ejecución se omite.")});
        // Told afterwards, so a source waiting for it is not re-entered.
        QCOMPARE(settled.size(), 0);
        QTRY_COMPARE(settled.size(), 1);
        QCOMPARE(settled.at(0).at(0).toLongLong(), 9);
    }
};

QTEST_GUILESS_MAIN(TestRunScheduler)
#include "tst_run_scheduler.moc"
