#include "support/TreeFixture.h"
#include "triggers/JobWatch.h"

#include <QDir>
#include <QTest>

using namespace corvane;
using corvane::test::TreeFixture;

Q_DECLARE_METATYPE(corvane::SyncDirection)

namespace {

// Short delays keep the suite quick; the tests rely only on their order.
constexpr RealTimeWatcher::Timing kTiming{300, 30000};

SyncJob jobOver(const TreeFixture& tree, SyncDirection direction)
{
    SyncJobData data;
    data.id = 4;
    data.name = QStringLiteral("Doble");
    data.sourcePath = tree.path(QStringLiteral("A"));
    data.targetPath = tree.path(QStringLiteral("B"));
    data.direction = direction;
    data.isRealTimeActive = true;
    return SyncJob(data);
}

// A job's watch whose requests and lines are kept.
struct Watched {
    Watched(const SyncJob& job, int retryMs = 30000)
        : watch(job, kTiming, retryMs,
                JobWatch::Actions{[this](RunRequest request) { requests.append(request); },
                                  [this](const QString& line) { lines.append(line); },
                                  [this](qint64, bool stopped) { stoppedChanges.append(stopped); }})
    {
    }
    QList<RunRequest> requests;
    QStringList lines;
    QList<bool> stoppedChanges;
    JobWatch watch;
};

}  // namespace

class TestJobWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A two-way job is watched on both folders, and what changed on either
    // side goes into one partial request; a one-way job's target is not
    // watched (its runs never read B's changes).
    void changesBecomeOnePartialRequest_data()
    {
        QTest::addColumn<SyncDirection>("direction");
        QTest::addColumn<QStringList>("writes");  // in order, 100 ms apart
        QTest::addColumn<QStringList>("paths");   // of the one partial request; empty: none
        QTest::newRow("two-way, a change in B") << SyncDirection::biDirectional << QStringList{"B/b.txt"}
                                                << QStringList{"b.txt"};
        QTest::newRow("two-way, both sides at once")
            << SyncDirection::biDirectional << QStringList{"A/a.txt", "B/b.txt", "B/a.txt"}
            << QStringList{"a.txt", "b.txt"};
        QTest::newRow("one-way, a change in A") << SyncDirection::oneWay << QStringList{"A/a.txt"}
                                                << QStringList{"a.txt"};
        QTest::newRow("one-way, B is not watched") << SyncDirection::oneWay << QStringList{"B/b.txt"} << QStringList{};
    }

    void changesBecomeOnePartialRequest()
    {
        QFETCH(SyncDirection, direction);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, paths);
        TreeFixture tree;
        tree.makeDir(QStringLiteral("A"));
        tree.makeDir(QStringLiteral("B"));
        const SyncJob job = jobOver(tree, direction);
        Watched w(job);
        QCOMPARE(w.watch.folders(), direction == SyncDirection::biDirectional
                                        ? QStringList({job.sourcePath(), job.targetPath()})
                                        : QStringList({job.sourcePath()}));
        // The watch begins with one full request, once every folder is watched.
        QTRY_VERIFY(w.watch.isWatchingWholeTree());
        QTRY_COMPARE(w.requests.size(), 1);
        QVERIFY(w.requests[0].isFull());
        QCOMPARE(w.requests[0].jobId, job.id());
        QCOMPARE(w.requests[0].origin, RunOrigin::realTime);
        QCOMPARE(w.lines.last(), QStringLiteral("[REAL-TIME] Vigilando %1. Sincronización completa de \"Doble\" para "
                                                "recoger los cambios hechos sin vigilancia...")
                                     .arg(w.watch.folders().join(QStringLiteral(" y "))));

        for (const QString& file : std::as_const(writes)) {
            tree.writeFile(file, file.toUtf8());
            QTest::qWait(100);
        }
        if (paths.isEmpty()) {
            QTest::qWait(2 * kTiming.quietMs);
            QCOMPARE(w.requests.size(), 1);
            return;
        }
        QTRY_COMPARE(w.requests.size(), 2);
        QCOMPARE(w.requests[1].paths, paths);
        QCOMPARE(w.requests[1].origin, RunOrigin::realTime);
        QTest::qWait(2 * kTiming.quietMs);
        QCOMPARE(w.requests.size(), 2);
    }

    // One folder of a two-way job that cannot be watched stops the whole
    // watch (half of it would miss the other side unseen), says so once
    // naming the job, and is retried until it works, then catches up.
    void aMissingFolderStopsTheWholeWatchUntilItIsBack()
    {
        TreeFixture tree;
        tree.makeDir(QStringLiteral("A"));
        Watched w(jobOver(tree, SyncDirection::biDirectional), 100);
        QTRY_COMPARE(w.stoppedChanges, QList<bool>{true});
        QVERIFY(w.watch.isStopped());
        QVERIFY(!w.watch.isWatching());
        QCOMPARE(w.lines, QStringList{QStringLiteral("[REAL-TIME - ERROR] No se pudo vigilar %1 (\"Doble\"): la carpeta "
                                                     "no existe. Los cambios no se sincronizarán en tiempo real; se "
                                                     "reintentará automáticamente.")
                                          .arg(tree.path(QStringLiteral("B")))});
        QTest::qWait(350);
        QCOMPARE(w.lines.size(), 1);
        QVERIFY(w.requests.isEmpty());

        // A new record with the same folders keeps the rhythm of retries.
        w.watch.follow(w.watch.job().copyWith({.name = QStringLiteral("Doble")}));
        QVERIFY(w.watch.isRetryPending());

        tree.makeDir(QStringLiteral("B"));
        QTRY_VERIFY(w.watch.isWatchingWholeTree());
        QTRY_COMPARE(w.requests.size(), 1);
        QVERIFY(w.requests[0].isFull());
        QCOMPARE(w.stoppedChanges, QList<bool>({true, false}));
        QVERIFY(w.lines.last().startsWith(QStringLiteral("[REAL-TIME] Vigilancia reanudada en ")));
    }
};

QTEST_GUILESS_MAIN(TestJobWatch)
#include "tst_job_watch.moc"
