// Every way a run starts, against every guard a run must hold, each on real
// folders through the program's own entries: the dashboard's analysis and
// sync, corvane-cli, and the run queue as each trigger hands a request over.

#include "platform/JobLock.h"
#include "platform/SystemPaths.h"
#include "state/RunScheduler.h"
#include "state/SyncAppNotifier.h"
#include "support/RunHarness.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

enum class Guard {
    foldersChangedMidRun,
    volumeAbsent,
    volumeAbsentWithSnapshot,
    targetMissingWithSnapshot,
    sourceEmptied,
    massDeletion,
    lockHeldElsewhere,
    killedRunCaughtUp,
};

const QString jobName = QStringLiteral("Vida");
const RunHarness::Entries sourceFiles{{QStringLiteral("a.txt"), "a"}, {QStringLiteral("sub/b.txt"), "bb"}};

// The option that makes the job keep itself in sync through `origin`'s trigger.
SyncJob keepingItselfInSync(const SyncJob& job, Origin origin)
{
    SyncJobData data = job.data();
    switch (origin) {
    case Origin::manual:
        break;
    case Origin::cli:
    case Origin::schedule:
        data.isScheduleActive = true;
        data.cronExpression = QStringLiteral("0 0 1 1 *");
        break;
    case Origin::drive:
        data.triggerOnUsb = true;
        data.usbVolumeId = QStringLiteral("CVTEST");
        break;
    case Origin::interval:
        data.autoSyncIntervalMinutes = 60;
        break;
    case Origin::network:
        data.autoSyncOnNetwork = true;
        break;
    case Origin::idle:
        data.autoSyncOnIdle = true;
        break;
    case Origin::appStart:
        data.autoSyncOnAppStart = true;
        break;
    case Origin::watch:
        data.isRealTimeActive = true;
        data.autoSyncOnFileChanges = true;
        break;
    }
    return SyncJob(data);
}

// What the run told: the program's console since `mark`, or corvane-cli's output.
QString told(RunHarness& harness, Origin origin, int mark)
{
    return origin == Origin::cli ? harness.cliOutput() : harness.consoleSince(mark).join(QLatin1Char('\n'));
}

}  // namespace

Q_DECLARE_METATYPE(corvane::test::Origin)
Q_DECLARE_METATYPE(Guard)

class RunLifecycleTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void originsAgainstGuards_data();
    void originsAgainstGuards();
};

void RunLifecycleTest::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/src/cli/corvane-cli")).isExecutable(),
             "CORVANE_BIN_DIR must name the build folder (ctest sets it)");
}

void RunLifecycleTest::originsAgainstGuards_data()
{
    QTest::addColumn<Origin>("origin");
    QTest::addColumn<Guard>("guard");
    // Why the row's first check fails today; empty when it holds.
    QTest::addColumn<QString>("knownFault");

    const QList<std::pair<Guard, const char*>> guards{
        {Guard::foldersChangedMidRun, "folders changed mid-run"},
        {Guard::volumeAbsent, "volume absent"},
        {Guard::volumeAbsentWithSnapshot, "volume absent, with snapshot"},
        {Guard::targetMissingWithSnapshot, "B missing, with snapshot"},
        {Guard::sourceEmptied, "A emptied"},
        {Guard::massDeletion, "mass deletion"},
        {Guard::lockHeldElsewhere, "lock held elsewhere"},
        {Guard::killedRunCaughtUp, "killed run caught up"},
    };
    const QList<Origin> origins{Origin::manual,   Origin::cli,  Origin::schedule, Origin::drive, Origin::interval,
                                Origin::network, Origin::idle, Origin::appStart, Origin::watch};
    for (const Origin origin : origins) {
        for (const auto& [guard, guardName] : guards) {
            // Nothing lets a test hold corvane-cli between its analysis and its sync.
            if (origin == Origin::cli && guard == Guard::foldersChangedMidRun)
                continue;
            QString fault;
            QTest::addRow("%s / %s", qPrintable(nameOf(origin)), guardName) << origin << guard << fault;
        }
    }
}

void RunLifecycleTest::originsAgainstGuards()
{
    QFETCH(Origin, origin);
    QFETCH(Guard, guard);
    QFETCH(QString, knownFault);
    const auto expectFault = [&knownFault] {
        if (!knownFault.isEmpty())
            QEXPECT_FAIL("", qPrintable(knownFault), Abort);
    };

    RunHarness harness;
    harness.write(QStringLiteral("A"), sourceFiles);
    harness.write(QStringLiteral("mnt/B"), {});
    const qint64 id = harness.addJob(jobName, QStringLiteral("A"), QStringLiteral("mnt/B"));
    QVERIFY(id != 0);
    const QStringList allPaths{QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")};
    const auto firstRun = [&] {
        QCOMPARE(harness.runOnce(Origin::manual, id), 0);
        QCOMPARE(harness.tree(QStringLiteral("mnt/B")), harness.tree(QStringLiteral("A")));
        QCOMPARE(harness.snapshotPaths(id), allPaths);
    };
    // Where the run under test begins, once each row's set-up is done.
    int console = 0;
    qint64 reports = 0;
    const auto markRunStart = [&] {
        console = harness.consoleMark();
        reports = harness.reportMark();
    };

    switch (guard) {
    case Guard::foldersChangedMidRun: {
        // Another program gives the job other folders once the run has its
        // plan: the run must not carry the old plan out, and the store's
        // emptied snapshot must stay empty.
        firstRun();
        if (QTest::currentTestFailed())
            return;
        const QMap<QString, QByteArray> before = harness.tree(QStringLiteral("mnt/B"));
        harness.write(QStringLiteral("A"), {{QStringLiteral("c.txt"), "c"}});
        harness.write(QStringLiteral("A2"), {{QStringLiteral("n.txt"), "n"}});
        harness.write(QStringLiteral("B2"), {});
        SyncJobData moved = harness.job(id).data();
        moved.sourcePath = harness.path(QStringLiteral("A2"));
        moved.targetPath = harness.path(QStringLiteral("B2"));
        bool changed = false;
        markRunStart();
        QCOMPARE(harness.runOnce(origin, id, {QStringLiteral("c.txt")},
                                 [&] {
                                     harness.storeJob(SyncJob(moved));
                                     changed = true;
                                 }),
                 0);
        QVERIFY(changed);
        expectFault();
        QCOMPARE(harness.tree(QStringLiteral("mnt/B")), before);
        QVERIFY(harness.tree(QStringLiteral("B2")).isEmpty());
        QVERIFY(harness.snapshotPaths(id).isEmpty());
        QVERIFY2(told(harness, origin, console).contains(QStringLiteral("Las carpetas de \"Vida\" cambiaron")),
                 qPrintable(told(harness, origin, console)));
        break;
    }
    case Guard::volumeAbsent:
    case Guard::volumeAbsentWithSnapshot: {
        // The job's B is on the drive (recorded when the job was added); the
        // drive is away and its mount point an empty folder of the system disk.
        const bool withSnapshot = guard == Guard::volumeAbsentWithSnapshot;
        if (withSnapshot)
            firstRun();
        if (QTest::currentTestFailed())
            return;
        harness.unmountDrive();
        harness.write(QStringLiteral("A"), {{QStringLiteral("c.txt"), "c"}});
        markRunStart();
        harness.runOnce(origin, id, allPaths + QStringList{QStringLiteral("c.txt")});
        expectFault();
        QVERIFY2(harness.tree(QStringLiteral("mnt")).isEmpty() && !harness.exists(QStringLiteral("mnt/B")),
                 qPrintable(told(harness, origin, console)));
        QCOMPARE(harness.snapshotPaths(id), withSnapshot ? allPaths : QStringList());
        QVERIFY(harness.reportsSince(reports).isEmpty());
        break;
    }
    case Guard::targetMissingWithSnapshot: {
        // B was synced into before and is gone: a run must not make a new one.
        firstRun();
        if (QTest::currentTestFailed())
            return;
        harness.remove(QStringLiteral("mnt/B"));
        harness.write(QStringLiteral("A"), {{QStringLiteral("c.txt"), "c"}});
        markRunStart();
        harness.runOnce(origin, id, {QStringLiteral("c.txt")});
        expectFault();
        QVERIFY2(!harness.exists(QStringLiteral("mnt/B")), qPrintable(told(harness, origin, console)));
        QCOMPARE(harness.snapshotPaths(id), allPaths);
        QVERIFY(harness.reportsSince(reports).isEmpty());
        break;
    }
    case Guard::sourceEmptied: {
        // A's files are gone (an unmounted source leaves an empty folder):
        // nothing is deleted in B, and the run says why.
        firstRun();
        if (QTest::currentTestFailed())
            return;
        const QMap<QString, QByteArray> before = harness.tree(QStringLiteral("mnt/B"));
        harness.remove(QStringLiteral("A/a.txt"));
        harness.remove(QStringLiteral("A/sub"));
        markRunStart();
        QVERIFY(harness.runOnce(origin, id, allPaths) >= 0);
        expectFault();
        QCOMPARE(harness.tree(QStringLiteral("mnt/B")), before);
        QCOMPARE(harness.snapshotPaths(id), allPaths);
        QVERIFY2(told(harness, origin, console).contains(QStringLiteral("Directorio de origen vacío")),
                 qPrintable(told(harness, origin, console)));
        QVERIFY(harness.reportsSince(reports).isEmpty());
        break;
    }
    case Guard::massDeletion: {
        // More than a hundred files and more than half of the snapshot
        // removed from A: a partial run cannot tell that from a source that
        // emptied and leaves it to a full run; a full run carries out what
        // the person did.
        RunHarness::Entries many;
        for (int i = 0; i < 120; ++i)
            many.append({QStringLiteral("d%1/f%2.txt").arg(i % 4).arg(i), QByteArray::number(i)});
        harness.write(QStringLiteral("A"), many);
        QCOMPARE(harness.runOnce(Origin::manual, id), 0);
        QCOMPARE(harness.tree(QStringLiteral("mnt/B")).size(), 122);
        QStringList removed;
        for (int i = 0; i < 101; ++i) {
            removed.append(many[i].first);
            harness.remove(QStringLiteral("A/") + many[i].first);
        }
        markRunStart();
        QCOMPARE(harness.runOnce(origin, id, removed), 0);
        expectFault();
        const bool handedOver = harness.consoleSince(console).join(QLatin1Char('\n')).contains(
            QStringLiteral("La sincronización parcial de \"Vida\" se detiene sin eliminar nada"));
        QCOMPARE(handedOver, origin == Origin::watch);
        QCOMPARE(harness.tree(QStringLiteral("mnt/B")), harness.tree(QStringLiteral("A")));
        QCOMPARE(harness.snapshotPaths(id).size(), 21);
        QCOMPARE(harness.job(id).status(), JobStatus::synced);
        const QList<QMap<QString, QString>> written = harness.reportsSince(reports);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written.last().value(QStringLiteral("REPORTE DE SINCRONIZACIÓN")), jobName);
        QCOMPARE(written.last().value(QStringLiteral("Archivos OK")), QStringLiteral("101"));
        QCOMPARE(written.last().value(QStringLiteral("Archivos Fallo")), QStringLiteral("0"));
        break;
    }
    case Guard::lockHeldElsewhere: {
        // Another run holds the job's lock: this one touches nothing and
        // says who has the job.
        platform::JobLock::Taken held = platform::JobLock::tryAcquire(platform::applicationSupportDir(), id);
        QVERIFY(held.lock);
        markRunStart();
        harness.runOnce(origin, id, allPaths);
        expectFault();
        QVERIFY(harness.tree(QStringLiteral("mnt/B")).isEmpty());
        QVERIFY2(told(harness, origin, console).contains(QString::number(QCoreApplication::applicationPid())),
                 qPrintable(told(harness, origin, console)));
        QCOMPARE(harness.job(id).status(), JobStatus::idle);
        QVERIFY(harness.snapshotPaths(id).isEmpty());
        QVERIFY(harness.reportsSince(reports).isEmpty());
        break;
    }
    case Guard::killedRunCaughtUp: {
        // A run killed while it copied: the job left `syncing`, its lock
        // held by nobody, a temporary file in B. Whichever program notices
        // first, the job shows the error and the desktop program catches
        // it up at its next start (for a job with an automation; the person
        // does it otherwise), removing the temporary.
        firstRun();
        if (QTest::currentTestFailed())
            return;
        harness.write(QStringLiteral("A"), {{QStringLiteral("grande.bin"), QByteArray(4096, 'g')}});
        harness.writeLeftoverTemporary(QStringLiteral("mnt/B/grande.bin.corvanetmp"), QByteArray(1000, 'g'));
        harness.storeJob(keepingItselfInSync(harness.job(id), origin).copyWith({.status = JobStatus::syncing}));
        harness.restart([&] {
            if (origin == Origin::cli) {
                QCOMPARE(harness.runCli({QStringLiteral("list")}), 0);
                QVERIFY2(harness.cliOutput().contains(QStringLiteral("se interrumpió")), qPrintable(harness.cliOutput()));
            }
        });
        QVERIFY(QTest::qWaitFor([&] { return !harness.program().runScheduler().hasRunsUnderWay(); }, 30000));
        if (origin != Origin::cli) {
            QVERIFY(harness.consoleSince(0).contains(QStringLiteral("[SYNC - ERROR] La última sincronización de Vida se "
                                                                    "interrumpió antes de terminar; el trabajo queda en "
                                                                    "estado error.")));
        }
        if (origin == Origin::manual) {
            QCOMPARE(harness.job(id).status(), JobStatus::error);
            QVERIFY(harness.exists(QStringLiteral("mnt/B/grande.bin.corvanetmp")));
            QCOMPARE(harness.runOnce(Origin::manual, id), 0);
        }
        expectFault();
        QCOMPARE(harness.tree(QStringLiteral("mnt/B")), harness.tree(QStringLiteral("A")));
        QCOMPARE(harness.job(id).status(), JobStatus::synced);
        QCOMPARE(harness.snapshotPaths(id).size(), 3);
        break;
    }
    }
}

QTEST_GUILESS_MAIN(RunLifecycleTest)
#include "tst_run_lifecycle.moc"
