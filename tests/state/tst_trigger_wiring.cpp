#include "platform/Clock.h"
#include "state/RunScheduler.h"
#include "support/TriggeredRuns.h"
#include "state/SampleJobs.h"
#include "state/SyncAppNotifier.h"
#include "state/RunSources.h"
#include "state/TriggerWiring.h"
#include "triggers/JobWatch.h"
#include "store/AppDatabase.h"
#include "support/TreeFixture.h"
#include "support/UserFolders.h"
#include "triggers/ScheduleCron.h"
#include "triggers/SyncScheduler.h"
#include "triggers/UsbDetector.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using corvane::test::readTree;
using corvane::test::TreeFixture;
using corvane::test::UserFolders;

namespace {

const QDateTime t0 = QDateTime::currentDateTime().addDays(-2);

// A wall clock that moves only when the test moves it.
class FakeClock final : public Clock {
public:
    qint64 nowMs() const override { return m_ms; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_ms); }
    void setLocal(const QDateTime& local) { m_ms = local.toMSecsSinceEpoch(); }
    void advance(qint64 ms) { m_ms += ms; }

private:
    qint64 m_ms = 0;
};

// The drives the test plugs in; polled only when the test says so, on the
// detector's poll thread (hence the lock).
class FakeDriveList final : public platform::DriveList {
public:
    void set(QList<platform::MountedDrive> list)
    {
        QMutexLocker lock(&m_mutex);
        m_drives = std::move(list);
    }
    QList<platform::MountedDrive> drives() const
    {
        QMutexLocker lock(&m_mutex);
        return m_drives;
    }
    QList<platform::MountedDrive> currentDrives() const override { return drives(); }

private:
    mutable QMutex m_mutex;
    QList<platform::MountedDrive> m_drives;
};

class FakeIdleTime final : public platform::IdleTime {
public:
    bool isAvailable() const override { return true; }
    std::optional<qint64> idleMs() override { return idle; }
    qint64 idle = 0;
};

class FakeNetworkEvents final : public platform::NetworkEvents {
public:
    QString start(std::function<void()> connectionUp) override
    {
        report = std::move(connectionUp);
        return QString();
    }
    void stop() override { report = {}; }
    bool isRunning() const override { return bool(report); }
    std::function<void()> report;
};

// One program start with its triggers: a scheduler on a fake clock (its own
// lines kept), a drive detector over a fake drive list, and the folder
// watcher with a short quiet time.
struct Start {
    explicit Start(const UserFolders& folders, int watcherQuietMs = 200, int watchRetryMs = 30000)
        : clock(initialClock()),
          scheduler(SyncScheduler::Seams{&clock, [this](const QString& line) { schedulerLines.append(line); }}),
          usbDetector(&driveList, 3600000),
          database([dir = folders.dataFolder()] { return dir; }),
          notifier(database, {.startTriggers = true,
                              .scheduler = &scheduler,
                              .usbDetector = &usbDetector,
                              .watcherQuietMs = watcherQuietMs,
                              .sampleJobs = driveLetterSampleJobs(),
                              .watchRetryMs = watchRetryMs,
                              // Tests ask for the check themselves.
                              .outsideChangeCheckMs = 0,
                              .runSources = {.clock = &sourceClock,
                                             .idleTime = &idleTime,
                                             .networkEvents = &networkEvents}})
    {
        QCoro::waitFor(notifier.initialized());
    }
    ~Start()
    {
        notifier.dispose();
        QCoro::waitFor(scheduler.shutdown());
        // A poll still reading the fake list must not outlive it.
        QTRY_VERIFY(!usbDetector.isPolling());
    }
    // One poll of the drive detector, to its end.
    void poll()
    {
        QSignalSpy done(&usbDetector, &UsbDetector::pollFinished);
        QTRY_VERIFY(!usbDetector.isPolling());
        usbDetector._checkDrives();
        QVERIFY(done.wait(5000));
    }
    static FakeClock initialClock()
    {
        FakeClock clock;
        // Not a multiple of five minutes: the sample job's "*/5 * * * *" stays quiet.
        clock.setLocal(QDateTime(QDate(2026, 6, 1), QTime(10, 0, 30)));
        return clock;
    }

    FakeClock clock;
    QStringList schedulerLines;
    SyncScheduler scheduler;
    FakeDriveList driveList;
    UsbDetector usbDetector;
    FakeClock sourceClock;  // elapsed time of the interval, network and idle sources
    FakeIdleTime idleTime;
    FakeNetworkEvents networkEvents;
    AppDatabase database;
    SyncAppNotifier notifier;
    TriggerWiring& wiring() { return *notifier.triggerWiring(); }
    test::TriggeredRuns runs() { return test::TriggeredRuns{notifier}; }
};

qint64 addJob(Start& start, TreeFixture& tree, const QString& name, bool realTime,
              std::optional<QString> cron = std::nullopt)
{
    tree.makeDir(name + QStringLiteral("/A"));
    tree.makeDir(name + QStringLiteral("/B"));
    SyncJobsCompanion companion = SyncJobsCompanion::insert(
        name, tree.path(name + QStringLiteral("/A")), tree.path(name + QStringLiteral("/B")), SyncDirection::oneWay,
        ConflictRule::compareTimestamp, cron.has_value(), false, OptionalField<std::optional<QString>>(cron));
    companion.isRealTimeActive = realTime;
    QCoro::waitFor(start.notifier.createJob(companion));
    return start.notifier.state().jobs.last().id();
}

SyncJob storedJob(Start& start, qint64 id)
{
    for (const SyncJob& job : QCoro::waitFor(start.database.getAllJobs())) {
        if (job.id() == id)
            return job;
    }
    return {};
}

// Switches real-time sync of the job on or off the way the screen does:
// both fields in one store step.
void setRealTime(Start& start, qint64 id, bool on)
{
    QCoro::waitFor(start.notifier.updateJob(
        storedJob(start, id).copyWith({.isRealTimeActive = on, .autoSyncOnFileChanges = on})));
}

QStringList console(const SyncAppNotifier& notifier)
{
    QStringList lines = notifier.state().consoleLogs.newestFirst();
    std::reverse(lines.begin(), lines.end());
    for (QString& line : lines) {
        if (line.startsWith(QLatin1Char('[')) && line.size() > 11 && line.at(9) == QLatin1Char(']'))
            line = line.mid(11);
    }
    return lines;
}

bool consoleHas(const SyncAppNotifier& notifier, const QString& start)
{
    for (const QString& line : console(notifier)) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

QMap<QString, qint64> snapshot(Start& start, qint64 jobId)
{
    QMap<QString, qint64> rows;
    for (const FileSnapshot& row : QCoro::waitFor(start.database.getSnapshotsForJob(jobId)))
        rows.insert(row.relativePath, row.fileSize);
    return rows;
}

JobStatus statusOf(Start& start, qint64 jobId)
{
    for (const SyncJob& job : QCoro::waitFor(start.database.getAllJobs())) {
        if (job.id() == jobId)
            return job.status();
    }
    return JobStatus::idle;
}

}  // namespace

class TestTriggerWiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oneSavedFileGivesOnePartialRun()
    {
        UserFolders folders;
        TreeFixture tree;
        // The program's own quiet time.
        Start start(folders, 2000);
        const qint64 id = addJob(start, tree, QStringLiteral("Vigilado"), false);
        tree.writeFile(QStringLiteral("Vigilado/A/a.txt"), "a", t0);
        tree.writeFile(QStringLiteral("Vigilado/A/b.txt"), "b", t0);
        // A first full run, so that the snapshot has rows to keep.
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        QCoro::waitFor(start.runs().triggerAutoSync(start.notifier.state().jobs.last(), std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        const QMap<QString, qint64> before = snapshot(start, id);
        // Switched on, not selected: watched all the same.
        setRealTime(start, id, true);
        QVERIFY(start.wiring().watchOf(id) && start.wiring().watchOf(id)->isWatching());
        // The folder is checked and watched off the UI thread; then the watch
        // begins with a full run, which finds nothing to do.
        QTRY_VERIFY(start.wiring().watchOf(id)->isWatchingWholeTree());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);

        QElapsedTimer sinceSave;
        sinceSave.start();
        tree.writeFile(QStringLiteral("Vigilado/A/a.txt"), "guardado de nuevo", t0.addSecs(30));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 30000);
        QVERIFY2(sinceSave.elapsed() >= 1900, qPrintable(QString::number(sinceSave.elapsed())));

        QVERIFY(console(start.notifier)
                    .contains(QStringLiteral("[REAL-TIME] Cambios detectados en 1 archivos de \"Vigilado\". Iniciando sinc parcial...")));
        QCOMPARE(readTree(tree.path(QStringLiteral("Vigilado/B"))).value(QStringLiteral("a.txt")),
                 QByteArray("guardado de nuevo"));
        QMap<QString, qint64> expected = before;
        expected.insert(QStringLiteral("a.txt"), QByteArray("guardado de nuevo").size());
        QCOMPARE(snapshot(start, id), expected);
    }

    void renamesAndDeletionsReachTheTarget()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Espejo"), false);
        tree.writeFile(QStringLiteral("Espejo/A/keep.txt"), "k", t0);
        tree.writeFile(QStringLiteral("Espejo/A/old.txt"), "o", t0);
        tree.writeFile(QStringLiteral("Espejo/A/gone.txt"), "g", t0);
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        QCoro::waitFor(start.runs().triggerAutoSync(start.notifier.state().jobs.last(), std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        setRealTime(start, id, true);
        // The watch's catch-up run (once the tree is watched) ends first; what
        // follows is the watcher's.
        QTRY_VERIFY(start.wiring().watchOf(id)->isWatchingWholeTree());
        QTRY_VERIFY(!start.runs().hasRunFor(id) && !start.notifier.state().isSyncing);

        const QString source = tree.path(QStringLiteral("Espejo/A"));
        QVERIFY(QFile::rename(source + QStringLiteral("/old.txt"), source + QStringLiteral("/new.txt")));
        QVERIFY(QFile::remove(source + QStringLiteral("/gone.txt")));
        QVERIFY(QDir(source).mkpath(QStringLiteral("sub/deeper")));
        tree.writeFile(QStringLiteral("Espejo/A/sub/deeper/f.txt"), "f", t0);
        QTRY_COMPARE_WITH_TIMEOUT(readTree(tree.path(QStringLiteral("Espejo/B"))), readTree(source), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunFor(id), 10000);
        QCOMPARE(snapshot(start, id).keys(),
                 QStringList({QStringLiteral("keep.txt"), QStringLiteral("new.txt"), QStringLiteral("sub/deeper/f.txt")}));
    }

    // The watch belongs to the job, not to the selected tab: selecting
    // another job leaves it on, and only switching real-time sync off (or
    // removing the job) ends it.
    void aWatchThatCannotGoOnSaysSo()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Perdido"), true);
        const QString source = tree.path(QStringLiteral("Perdido/A"));
        QVERIFY(start.wiring().watchOf(id));
        QTRY_VERIFY(start.wiring().watchOf(id)->isWatchingWholeTree());
        start.notifier.selectJob(start.notifier.state().jobs.first().id());
        start.notifier.selectJob(id);
        start.notifier.selectJob(start.notifier.state().jobs.first().id());
        QVERIFY(start.wiring().watchOf(id)->isWatchingWholeTree());

        // The source folder removed while watched: the watch ends, says so
        // naming the job, and shows on the job while it is retried.
        QVERIFY(QDir(source).removeRecursively());
        QTRY_VERIFY(consoleHas(
            start.notifier, QStringLiteral("[REAL-TIME - ERROR] Se detuvo la vigilancia de %1 (\"Perdido\"): ").arg(source)));
        const JobWatch* watch = start.wiring().watchOf(id);
        QVERIFY(!watch->isWatching());
        QCOMPARE(start.notifier.state().stoppedWatchJobIds, QSet<qint64>{id});
        QVERIFY(watch->isRetryPending());
        QCOMPARE(watch->retryIntervalMs(), 30000);

        // Switched off: no watch, no retry, nothing shown as stopped.
        setRealTime(start, id, false);
        QVERIFY(!start.wiring().watchOf(id));
        QVERIFY(start.notifier.state().stoppedWatchJobIds.isEmpty());
    }

    // A watch that begins cannot know what changed before it: a full run
    // catches up. One that goes on over the same folder has missed nothing.
    void aWatchThatBeginsCatchesUpWithAFullRun()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Despierto"), false);
        tree.writeFile(QStringLiteral("Despierto/A/antes.txt"), "hecho sin vigilancia", t0);
        setRealTime(start, id, true);
        QVERIFY(start.wiring().watchOf(id)->isWatching());
        const QString watching = QStringLiteral("[REAL-TIME] Vigilando %1. Sincronización completa de \"Despierto\" para "
                                                "recoger los cambios hechos sin vigilancia...")
                                     .arg(tree.path(QStringLiteral("Despierto/A")));
        // Once the first walk is done.
        QTRY_VERIFY(console(start.notifier).contains(watching));
        QTRY_COMPARE_WITH_TIMEOUT(readTree(tree.path(QStringLiteral("Despierto/B"))),
                                  readTree(tree.path(QStringLiteral("Despierto/A"))), 20000);
        QTRY_VERIFY(!start.runs().hasRunFor(id) && !start.notifier.state().isSyncing);
        QCOMPARE(statusOf(start, id), JobStatus::synced);

        // A new record with the same folders: the watch goes on, no new run.
        QCoro::waitFor(start.notifier.updateJob(storedJob(start, id).copyWith({.name = QStringLiteral("Despierto")})));
        QCoro::waitFor(start.notifier.updateJob(storedJob(start, id).copyWith({.propagateDeletions = false})));
        start.notifier.selectJob(id);
        QTest::qWait(50);
        QCOMPARE(console(start.notifier).count(watching), 0);  // the selection began a new console
        QVERIFY(!start.runs().hasRunFor(id));
        QVERIFY(start.wiring().watchOf(id)->isWatchingWholeTree());
    }

    // A watch stopped by its folder's removal shows on the job and comes back
    // by itself once the folder is there again, catching up what it missed.
    void aStoppedWatchShowsAndIsRetried()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders, 200, 100);
        const qint64 id = addJob(start, tree, QStringLiteral("Reintento"), true);
        const QString source = tree.path(QStringLiteral("Reintento/A"));
        const JobWatch* watch = start.wiring().watchOf(id);
        QVERIFY(watch && watch->isWatching());
        QTRY_VERIFY(watch->isWatchingWholeTree());
        QTRY_VERIFY(!start.runs().hasRunFor(id) && !start.notifier.state().isSyncing);
        QVERIFY(start.notifier.state().stoppedWatchJobIds.isEmpty());

        QVERIFY(QDir(source).removeRecursively());
        QTRY_VERIFY(consoleHas(
            start.notifier, QStringLiteral("[REAL-TIME - ERROR] Se detuvo la vigilancia de %1 (\"Reintento\"): ").arg(source)));
        QCOMPARE(start.notifier.state().stoppedWatchJobIds, QSet<qint64>{id});
        QVERIFY(watch->isRetryPending());
        // Retries that fail again say nothing more. A retry's folder check
        // runs off the UI thread, and the watcher counts as watching until
        // its answer is back: look between two retries, when the next one is
        // scheduled.
        QTest::qWait(350);
        QTRY_VERIFY(watch->isRetryPending());
        QVERIFY(!watch->isWatching());
        const QStringList lines = console(start.notifier);
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                               [](const QString& line) { return line.startsWith(QStringLiteral("[REAL-TIME - ERROR]")); }),
                 1);
        QCOMPARE(start.notifier.state().stoppedWatchJobIds, QSet<qint64>{id});

        tree.writeFile(QStringLiteral("Reintento/A/vuelta.txt"), "de vuelta", t0);
        QTRY_VERIFY(watch->isWatchingWholeTree());
        QTRY_VERIFY(start.notifier.state().stoppedWatchJobIds.isEmpty());
        QVERIFY(consoleHas(start.notifier, QStringLiteral("[REAL-TIME] Vigilancia reanudada en %1.").arg(source)));
        QTRY_COMPARE_WITH_TIMEOUT(readTree(tree.path(QStringLiteral("Reintento/B"))).keys(),
                                  QStringList{QStringLiteral("vuelta.txt")}, 20000);
        QVERIFY(!watch->isRetryPending());
    }

    // Every real-time job is watched at once, none of them selected: a save
    // in either reaches its own target, and the lines name the job.
    void theProgramsOwnLogsStartNoRun()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        // A job of the Documents folder, where every run appends to the
        // report log.
        const QString documents = QDir(folders.home()).filePath(QStringLiteral("Documents"));
        QVERIFY(QDir().mkpath(documents));
        QVERIFY(QFileInfo(folders.reportLog()).path().startsWith(documents));
        tree.writeFile(QStringLiteral("Documentos/nota.txt"), "nota", t0);
        QVERIFY(QFile::copy(tree.path(QStringLiteral("Documentos/nota.txt")), documents + QStringLiteral("/nota.txt")));
        tree.makeDir(QStringLiteral("Respaldo"));
        SyncJobsCompanion companion = SyncJobsCompanion::insert(
            QStringLiteral("Documentos"), documents, tree.path(QStringLiteral("Respaldo")), SyncDirection::oneWay,
            ConflictRule::compareTimestamp, false, false);
        companion.isRealTimeActive = true;
        companion.autoSyncOnFileChanges = true;
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        QCoro::waitFor(start.notifier.createJob(companion));
        const qint64 id = start.notifier.state().jobs.last().id();
        QTRY_VERIFY(start.wiring().watchOf(id) && start.wiring().watchOf(id)->isWatchingWholeTree());
        // The catch-up run writes the report log into the watched folder:
        // neither the log nor the folder it makes there starts a run.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY(QFile::exists(folders.reportLog()));
        QTest::qWait(1500);  // several quiet times of the watcher
        const qsizetype settled = ended.size();
        QCOMPARE(settled, 1);
        QTest::qWait(1500);
        QCOMPARE(ended.size(), settled);

        // A change of the person's goes through, and the log its run writes
        // starts nothing more.
        QFile note(documents + QStringLiteral("/nota.txt"));
        QVERIFY(note.open(QIODevice::Append));
        note.write(" editada");
        note.close();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), settled + 1, 30000);
        QTest::qWait(1500);
        QCOMPARE(ended.size(), settled + 1);
        QCOMPARE(readTree(tree.path(QStringLiteral("Respaldo"))).value(QStringLiteral("nota.txt")),
                 QByteArray("nota editada"));
    }

    void twoRealTimeJobsAreWatchedAtOnce()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 first = addJob(start, tree, QStringLiteral("Primero"), true);
        const qint64 second = addJob(start, tree, QStringLiteral("Segundo"), true);
        QVERIFY(start.notifier.state().activeJob->id() != first && start.notifier.state().activeJob->id() != second);
        QTRY_VERIFY(start.wiring().watchOf(first)->isWatchingWholeTree()
                    && start.wiring().watchOf(second)->isWatchingWholeTree());
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunsUnderWay(), 20000);

        tree.writeFile(QStringLiteral("Primero/A/uno.txt"), "uno", t0);
        tree.writeFile(QStringLiteral("Segundo/A/dos.txt"), "dos", t0);
        QTRY_COMPARE_WITH_TIMEOUT(readTree(tree.path(QStringLiteral("Primero/B"))),
                                  readTree(tree.path(QStringLiteral("Primero/A"))), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(readTree(tree.path(QStringLiteral("Segundo/B"))),
                                  readTree(tree.path(QStringLiteral("Segundo/A"))), 20000);
        QCOMPARE(readTree(tree.path(QStringLiteral("Primero/B"))).keys(), QStringList{QStringLiteral("uno.txt")});
        QCOMPARE(readTree(tree.path(QStringLiteral("Segundo/B"))).keys(), QStringList{QStringLiteral("dos.txt")});
        for (const QString& name : {QStringLiteral("Primero"), QStringLiteral("Segundo")}) {
            QVERIFY(console(start.notifier)
                        .contains(QStringLiteral("[REAL-TIME] Cambios detectados en 1 archivos de \"%1\". Iniciando "
                                                 "sinc parcial...")
                                      .arg(name)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunsUnderWay(), 10000);
        QCOMPARE(snapshot(start, first).keys(), QStringList{QStringLiteral("uno.txt")});
        QCOMPARE(snapshot(start, second).keys(), QStringList{QStringLiteral("dos.txt")});
    }

    // A two-way job is watched on both folders: a file saved in B starts a
    // partial run of that path, and B's file is never taken for a deletion.
    void aChangeInBOfATwoWayJobStartsAPartialRun()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        tree.makeDir(QStringLiteral("Doble/A"));
        tree.makeDir(QStringLiteral("Doble/B"));
        SyncJobsCompanion companion = SyncJobsCompanion::insert(
            QStringLiteral("Doble"), tree.path(QStringLiteral("Doble/A")), tree.path(QStringLiteral("Doble/B")),
            SyncDirection::biDirectional, ConflictRule::compareTimestamp, false, false, {});
        companion.isRealTimeActive = true;
        QCoro::waitFor(start.notifier.createJob(companion));
        const qint64 id = start.notifier.state().jobs.last().id();
        QCOMPARE(start.wiring().watchOf(id)->folders(),
                 QStringList({tree.path(QStringLiteral("Doble/A")), tree.path(QStringLiteral("Doble/B"))}));
        QTRY_VERIFY(start.wiring().watchOf(id)->isWatchingWholeTree());
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunsUnderWay(), 20000);

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        tree.writeFile(QStringLiteral("Doble/B/desde-b.txt"), "escrito en B", t0);
        QTRY_VERIFY_WITH_TIMEOUT(console(start.notifier)
                                     .contains(QStringLiteral("[REAL-TIME] Cambios detectados en 1 archivos de "
                                                              "\"Doble\". Iniciando sinc parcial...")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ended.size() >= 1 && !start.runs().hasRunsUnderWay(), 20000);
        QCOMPARE(readTree(tree.path(QStringLiteral("Doble/B"))).value(QStringLiteral("desde-b.txt")),
                 QByteArray("escrito en B"));
    }

    // The start-up runs: after the interrupted-run check, every job with
    // "Al iniciar la aplicación", once, in list order, each after the one
    // before has ended; other jobs are left alone.
    void onStartJobsRunOneAfterAnotherInListOrder()
    {
        UserFolders folders;
        TreeFixture tree;
        QList<qint64> ids;
        {
            Start first(folders);
            for (const QString& name : {QStringLiteral("Arranque 1"), QStringLiteral("Sin arranque"),
                                        QStringLiteral("Arranque 2")}) {
                const qint64 id = addJob(first, tree, name, false);
                tree.writeFile(name + QStringLiteral("/A/f.txt"), name.toUtf8(), t0);
                if (name != QStringLiteral("Sin arranque")) {
                    QCoro::waitFor(first.notifier.updateJob(storedJob(first, id).copyWith({.autoSyncOnAppStart = true})));
                }
                ids.append(id);
            }
            QVERIFY(!first.runs().hasRunsUnderWay());
        }
        Start start(folders);
        QTRY_VERIFY_WITH_TIMEOUT(start.wiring().appStartRuns() && start.wiring().appStartRuns()->isDone(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunsUnderWay(), 10000);
        QCOMPARE(readTree(tree.path(QStringLiteral("Arranque 1/B"))), readTree(tree.path(QStringLiteral("Arranque 1/A"))));
        QCOMPARE(readTree(tree.path(QStringLiteral("Arranque 2/B"))), readTree(tree.path(QStringLiteral("Arranque 2/A"))));
        QVERIFY(readTree(tree.path(QStringLiteral("Sin arranque/B"))).isEmpty());
        QCOMPARE(statusOf(start, ids[0]), JobStatus::synced);
        QCOMPARE(statusOf(start, ids[2]), JobStatus::synced);

        const QStringList lines = console(start.notifier);
        const auto at = [&lines](const QString& line) { return lines.indexOf(line); };
        const qsizetype asked1 = at(QStringLiteral("[AUTOMATION] Sincronización al iniciar la aplicación: \"Arranque 1\""));
        const qsizetype done1 = at(QStringLiteral("[AUTOMATION - SUCCESS] Sincronización automática de \"Arranque 1\" "
                                                  "finalizada con éxito."));
        const qsizetype asked2 = at(QStringLiteral("[AUTOMATION] Sincronización al iniciar la aplicación: \"Arranque 2\""));
        QVERIFY2(asked1 >= 0 && done1 > asked1 && asked2 > done1, qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(!lines.contains(QStringLiteral("[AUTOMATION] Sincronización al iniciar la aplicación: \"Sin arranque\"")));
        // Once per start.
        QCOMPARE(lines.count(QStringLiteral("[AUTOMATION] Sincronización al iniciar la aplicación: \"Arranque 2\"")), 1);
    }

    // A run the process did not live to finish: the next start shows the
    // error and, for a job that keeps itself in sync, a full run copies what
    // was left and removes the unfinished temporary file.
    void anInterruptedRunIsResumedAtStart_data()
    {
        QTest::addColumn<bool>("realTime");
        QTest::addColumn<bool>("schedule");
        QTest::newRow("real time") << true << false;
        QTest::newRow("schedule") << false << true;
        QTest::newRow("no automation") << false << false;
    }

    void anInterruptedRunIsResumedAtStart()
    {
        QFETCH(bool, realTime);
        QFETCH(bool, schedule);
        const bool resumed = realTime || schedule;
        UserFolders folders;
        TreeFixture tree;
        qint64 id = 0;
        {
            Start first(folders);
            id = addJob(first, tree, QStringLiteral("Cortado"), realTime,
                        schedule ? std::optional<QString>(QStringLiteral("0 0 1 1 *")) : std::nullopt);
            QVERIFY(QCoro::waitFor(first.database.updateJobStatus(id, JobStatus::syncing)));
        }
        tree.writeFile(QStringLiteral("Cortado/A/antes.txt"), "copiado antes", t0);
        tree.writeFile(QStringLiteral("Cortado/A/grande.bin"), QByteArray(4096, 'g'), t0);
        tree.writeFile(QStringLiteral("Cortado/B/antes.txt"), "copiado antes", t0);
        tree.writeLeftoverTemporary(QStringLiteral("Cortado/B/grande.bin.corvanetmp"), QByteArray(1000, 'g'), t0);
        const QMap<QString, QByteArray> left = readTree(tree.path(QStringLiteral("Cortado/B")));

        Start second(folders);
        QVERIFY(consoleHas(second.notifier, QStringLiteral("[SYNC - ERROR] La última sincronización de Cortado se "
                                                           "interrumpió antes de terminar")));
        const QString resuming =
            QStringLiteral("[AUTOMATION] Reanudando \"Cortado\" con una sincronización completa tras la interrupción...");
        QCOMPARE(consoleHas(second.notifier, resuming), resumed);
        if (!resumed) {
            QCOMPARE(statusOf(second, id), JobStatus::error);
            QVERIFY(!second.runs().hasRunFor(id));
            QCOMPARE(readTree(tree.path(QStringLiteral("Cortado/B"))), left);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!second.runs().hasRunFor(id), 30000);
        QCOMPARE(readTree(tree.path(QStringLiteral("Cortado/B"))), readTree(tree.path(QStringLiteral("Cortado/A"))));
        QCOMPARE(statusOf(second, id), JobStatus::synced);
    }

    void optionSourcesStartAutomaticRuns_data()
    {
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("reason");
        QTest::newRow("interval") << int(RunOrigin::interval)
                                  << "[AUTOMATION] Intervalo de 3 minutos cumplido: sincronizando \"Opciones\"...";
        QTest::newRow("network") << int(RunOrigin::network)
                                 << "[AUTOMATION] Red conectada: sincronizando \"Opciones\"...";
        QTest::newRow("idle") << int(RunOrigin::idle)
                              << "[AUTOMATION] Equipo inactivo: sincronizando \"Opciones\"...";
    }

    // Each option's source, told by its fake clock and readers, starts the
    // job's automatic run (not the selected job's); a run's end restarts the
    // interval.
    void optionSourcesStartAutomaticRuns()
    {
        QFETCH(int, origin);
        QFETCH(QString, reason);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Opciones"), false);
        tree.writeFile(QStringLiteral("Opciones/A/a.txt"), "a", t0);
        const SyncJob added = start.notifier.state().jobs.last();
        const bool interval = RunOrigin(origin) != RunOrigin::idle;
        QCoro::waitFor(start.notifier.updateJob(added.copyWith(
            {.autoSyncOnNetwork = interval, .autoSyncIntervalMinutes = {std::optional<int>(3)},
             .autoSyncOnIdle = !interval})));
        RunSources& sources = *start.notifier.runSources();
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qint64 t = start.sourceClock.nowMs();
        switch (RunOrigin(origin)) {
        case RunOrigin::interval:
            QCOMPARE(sources.interval().nextDueMs(id), t + 3 * 60000);
            start.sourceClock.advance(3 * 60000);
            sources.interval().check();
            break;
        case RunOrigin::network:
            QVERIFY(start.networkEvents.isRunning());
            start.networkEvents.report();
            start.sourceClock.advance(5000);
            sources.network().check();
            break;
        default:
            start.idleTime.idle = 10 * 60000;
            sources.idle().check();
            break;
        }
        QVERIFY2(consoleHas(start.notifier, reason), qPrintable(console(start.notifier).join(QLatin1Char('\n'))));
        if (interval) {
            // Due again while its run is under way: that run's end counts, no second run is held.
            QVERIFY(start.runs().hasRunFor(id));
            start.sourceClock.advance(3 * 60000);
            sources.interval().check();
        }
        // The run takes a minute of the sources' time.
        start.sourceClock.advance(60000);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY(!start.runs().hasRunsUnderWay());
        QVERIFY(!consoleHas(start.notifier, QStringLiteral("[AUTOMATION] \"Opciones\" tiene una sincronización en curso")));
        QCOMPARE(readTree(tree.path(QStringLiteral("Opciones/B"))), readTree(tree.path(QStringLiteral("Opciones/A"))));
        QCOMPARE(statusOf(start, id), JobStatus::synced);
        if (interval)
            QCOMPARE(sources.interval().nextDueMs(id), start.sourceClock.nowMs() + 3 * 60000);
    }

    // The person's own run counts as the job's last run too.
    void aManualRunsEndRestartsTheInterval()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Manual"), false);
        tree.writeFile(QStringLiteral("Manual/A/a.txt"), "a", t0);
        QCoro::waitFor(start.notifier.updateJob(start.notifier.state().jobs.last().copyWith(
            {.autoSyncOnNetwork = true, .autoSyncIntervalMinutes = {std::optional<int>(5)}})));
        IntervalRunSource& interval = start.notifier.runSources()->interval();
        const qint64 t = start.sourceClock.nowMs();
        QCOMPARE(interval.nextDueMs(id), t + 5 * 60000);

        start.sourceClock.advance(4 * 60000);
        start.notifier.selectJob(id);
        const RunOutcome outcome = QCoro::waitFor(start.notifier.run(RunRequest{id, RunOrigin::manual, {}, std::nullopt}));
        QCOMPARE(outcome.ending, RunOutcome::Ending::done);
        QCOMPARE(interval.nextDueMs(id), t + 9 * 60000);
    }

    void lostChangesStartAFullRun_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("queue overflow") << int(platform::FolderWatchProblem::Kind::queueOverflow)
                                        << "El sistema descartó avisos de cambios";
        QTest::newRow("watch limit") << int(platform::FolderWatchProblem::Kind::watchLimit)
                                     << "se alcanzó el límite de carpetas vigiladas";
    }

    void lostChangesStartAFullRun()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Desbordado"), true);
        tree.writeFile(QStringLiteral("Desbordado/A/a.txt"), "a", t0);
        start.notifier.selectJob(id);
        // The watch's own catch-up run first (through the holder's sync: the
        // job is the selected one).
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunFor(id) && !start.notifier.state().isSyncing
                                     && QFile::exists(tree.path(QStringLiteral("Desbordado/B/a.txt"))),
                                 30000);
        // Something only a full run finds (the watch looks at A alone).
        tree.remove(QStringLiteral("Desbordado/B/a.txt"));
        const qsizetype before = console(start.notifier).size();

        QSignalSpy syncEnded(&start.notifier, &SyncAppNotifier::runEnded);
        platform::FolderWatchProblem problem;
        problem.kind = platform::FolderWatchProblem::Kind(kind);
        problem.folder = tree.path(QStringLiteral("Desbordado/A"));
        problem.limit = 8192;
        start.wiring().watchOf(id)->handleProblem(problem);
        const QStringList lines = console(start.notifier).mid(before);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("[REAL-TIME - ERROR] ")) && lines.at(0).contains(reason)
                     && lines.at(0).endsWith(QStringLiteral("Iniciando sincronización completa de \"Desbordado\"...")),
                 qPrintable(lines.at(0)));
        if (problem.kind == platform::FolderWatchProblem::Kind::watchLimit)
            QVERIFY(lines.at(0).contains(QStringLiteral("fs.inotify.max_user_watches")));
        QCOMPARE(lines.at(1), QStringLiteral("[AUTOMATION] ¡DISPARADOR DISPARADO! Procesando Job: \"Desbordado\""));
        QTRY_COMPARE_WITH_TIMEOUT(syncEnded.size(), 1, 30000);
        QCOMPARE(readTree(tree.path(QStringLiteral("Desbordado/B"))), readTree(tree.path(QStringLiteral("Desbordado/A"))));
    }

    void aCronMatchStartsAnAutomaticRun()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Cada minuto"), false, QStringLiteral("* * * * *"));
        tree.writeFile(QStringLiteral("Cada minuto/A/a.txt"), "a", t0);
        QTRY_VERIFY(start.scheduler.scheduledJobIds().contains(id));

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        start.clock.setLocal(QDateTime(QDate(2026, 6, 1), QTime(10, 1, 0)));
        start.scheduler.cron().wake();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY(start.schedulerLines.contains(
            QStringLiteral("[SCHEDULER - TRIGGER] Disparando tarea cron para Job: Cada minuto (%1)").arg(id)));
        QCOMPARE(readTree(tree.path(QStringLiteral("Cada minuto/B"))), readTree(tree.path(QStringLiteral("Cada minuto/A"))));
        QCOMPARE(statusOf(start, id), JobStatus::synced);
        // The scheduler's own lines stay on standard output.
        QVERIFY(!consoleHas(start.notifier, QStringLiteral("[SCHEDULER - TRIGGER]")));
    }

    void schedulerErrorsReachTheConsole()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Mal"), false, QStringLiteral("*/0 * * * *"));
        const QString prefix = QStringLiteral("[SCHEDULER - ERROR] Expresión cron inválida en Job %1 (\"*/0 * * * *\"): ")
                                   .arg(id);
        QTRY_VERIFY(consoleHas(start.notifier, prefix));
        bool printed = false;
        for (const QString& line : std::as_const(start.schedulerLines))
            printed = printed || line.startsWith(prefix);
        QVERIFY(printed);
    }

    void insertedDrivesStartTheJobsThatNameThem()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        QVERIFY(start.usbDetector.isMonitoring());
        tree.makeDir(QStringLiteral("media/ssd"));
        SyncJobsCompanion companion = SyncJobsCompanion::insert(
            QStringLiteral("A la unidad"), tree.path(QStringLiteral("A")), tree.path(QStringLiteral("media/ssd/Respaldo")),
            SyncDirection::oneWay, ConflictRule::compareTimestamp, false, true, {},
            OptionalField<std::optional<QString>>(QStringLiteral("1a2b-3c4d")));
        tree.writeFile(QStringLiteral("A/a.txt"), "a", t0);
        QCoro::waitFor(start.notifier.createJob(companion));
        const qint64 id = start.notifier.state().jobs.last().id();
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const auto plug = [&start](const QString& root, const QString& label, std::optional<quint32> serial) {
            // A poll still reading the list (the baseline one of the start)
            // must not see the drive before it is plugged.
            QTRY_VERIFY(!start.usbDetector.isPolling());
            start.driveList.set(start.driveList.drives() << platform::MountedDrive{root, label, serial, 2});
            start.poll();
        };

        // A drive that names no job: its line and nothing else.
        const qsizetype before = console(start.notifier).size();
        plug(QStringLiteral("/media/otra/"), QStringLiteral("OTRA"), 0x11112222u);
        QTRY_COMPARE(console(start.notifier).size(), before + 1);
        QCOMPARE(console(start.notifier).last(),
                 QStringLiteral("[USB EVENT] Inserción de unidad detectada: /media/otra/ [Etiqueta: OTRA] [S/N: "
                                "1111-2222]"));

        // Labelled like the first sample job, any case: that job's folders are on
        // other drives, so it does not run; ours matches by serial with no label.
        plug(tree.path(QStringLiteral("media/ssd/")), QString(), 0x1A2B3C4Du);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY(console(start.notifier).contains(
            QStringLiteral("[USB EVENT] Inserción de unidad detectada: %1 [Etiqueta: Unlabeled] [S/N: 1A2B-3C4D]")
                .arg(tree.path(QStringLiteral("media/ssd/")))));
        QCOMPARE(readTree(tree.path(QStringLiteral("media/ssd/Respaldo"))), readTree(tree.path(QStringLiteral("A"))));
        QCOMPARE(statusOf(start, id), JobStatus::synced);

        tree.makeDir(QStringLiteral("media/ssd_ext"));
        plug(tree.path(QStringLiteral("media/ssd_ext/")), QStringLiteral("ssd_ext"), std::nullopt);
        QTRY_VERIFY(consoleHas(start.notifier,
                               QStringLiteral("[AUTOMATION - ERROR] Las carpetas de \"Sync Respaldo SSD\" no están en "
                                              "la unidad %1")
                                   .arg(tree.path(QStringLiteral("media/ssd_ext/")))));

        // Removing a drive never starts a run.
        const qsizetype whileRemoving = console(start.notifier).size();
        start.driveList.set({});
        start.poll();
        QTest::qWait(50);
        QCOMPARE(console(start.notifier).size(), whileRemoving);
        QCOMPARE(ended.size(), 2);
    }

    // corvane-cli changing a job's folders while the program runs: the
    // program notices (the store's change counter), reloads the job, and its
    // schedule and the selected job's watch follow the new folders. Neither
    // the old A's changes nor the old record reach B.
    void changesOfAnotherProcessReachTheTriggers()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Fuera"), true, QStringLiteral("* * * * *"));
        tree.writeFile(QStringLiteral("Fuera/A2/otro.txt"), "otro", t0);
        start.notifier.selectJob(id);
        QVERIFY(start.wiring().watchOf(id)->isWatching());
        const auto scheduled = [&start] {
            return start.schedulerLines.count(
                QStringLiteral("[SCHEDULER - OK] Programado exitosamente Job: Fuera [Cron: * * * * *]"));
        };
        QTRY_COMPARE(scheduled(), 1);

        // Nothing changed elsewhere: nothing is reloaded or registered again.
        QCoro::waitFor(start.notifier.checkForOutsideChanges());
        QTest::qWait(50);
        QCOMPARE(scheduled(), 1);

        AppDatabase otherProcess([dir = folders.dataFolder()] { return dir; });
        const SyncJob moved =
            start.notifier.state().jobs.last().copyWith({.sourcePath = tree.path(QStringLiteral("Fuera/A2"))});
        QVERIFY(QCoro::waitFor(otherProcess.updateJob(moved)));
        QCoro::waitFor(start.notifier.checkForOutsideChanges());
        QCOMPARE(start.notifier.state().jobs.last().sourcePath(), moved.sourcePath());
        QCOMPARE(start.notifier.state().activeJob->sourcePath(), moved.sourcePath());
        QVERIFY(console(start.notifier)
                    .contains(QStringLiteral("[CONNECT] \"Fuera\" cambió en otro proceso. Origen: %1 | Destino: %2")
                                  .arg(moved.sourcePath(), moved.targetPath())));
        QTRY_COMPARE(scheduled(), 2);
        // The watch's first start on the new source catches up with it.
        QTRY_COMPARE_WITH_TIMEOUT(readTree(tree.path(QStringLiteral("Fuera/B"))),
                                  readTree(tree.path(QStringLiteral("Fuera/A2"))), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunFor(id), 10000);

        // The watch is on the new source: a file saved in the old one stays there.
        tree.writeFile(QStringLiteral("Fuera/A/viejo.txt"), "viejo", t0);
        tree.writeFile(QStringLiteral("Fuera/A2/nuevo.txt"), "nuevo", t0);
        QTRY_VERIFY_WITH_TIMEOUT(readTree(tree.path(QStringLiteral("Fuera/B"))).contains(QStringLiteral("nuevo.txt")),
                                 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunFor(id), 10000);

        // The schedule hands over the record as stored now: the run is not
        // dropped as one for folders the job no longer has.
        const auto triggered = [&start] {
            return console(start.notifier).count(
                QStringLiteral("[AUTOMATION] ¡DISPARADOR DISPARADO! Procesando Job: \"Fuera\""));
        };
        const qsizetype before = triggered();
        start.clock.setLocal(QDateTime(QDate(2026, 6, 1), QTime(10, 1, 0)));
        start.scheduler.cron().wake();
        QTRY_COMPARE_WITH_TIMEOUT(triggered(), before + 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!start.runs().hasRunFor(id), 10000);
        QVERIFY2(!consoleHas(start.notifier, QStringLiteral("[AUTOMATION - ERROR]")),
                 qPrintable(console(start.notifier).join(QLatin1Char('\n'))));
        QCOMPARE(readTree(tree.path(QStringLiteral("Fuera/B"))), readTree(tree.path(QStringLiteral("Fuera/A2"))));
    }

    // What the settings dialog and corvane-cli store: the fields and the
    // expression they write, in one update.
    static SyncJob scheduledBy(Start& start, qint64 id, ScheduleType type, const QString& time)
    {
        SyncJob job;
        for (const SyncJob& stored : start.notifier.state().jobs) {
            if (stored.id() == id)
                job = stored;
        }
        const SyncJob edited =
            scheduleCron::applyScheduleFields(job.copyWith({.isScheduleActive = true,
                                                            .scheduleType = std::optional<ScheduleType>(type),
                                                            .scheduleStartTime = std::optional<QString>(time)}),
                                              start.clock.now());
        QCoro::waitFor(start.notifier.updateJob(edited));
        return edited;
    }

    static SyncJob stored(Start& start, qint64 id)
    {
        for (const SyncJob& job : QCoro::waitFor(start.database.getAllJobs())) {
            if (job.id() == id)
                return job;
        }
        return {};
    }

    void aDailyScheduleSetThroughTheFieldsRunsAndMissedTimesDoNot()
    {
        UserFolders folders;
        TreeFixture tree;
        qint64 id = 0;
        {
            Start first(folders);
            id = addJob(first, tree, QStringLiteral("Diario"), false);
            QCOMPARE(scheduledBy(first, id, ScheduleType::daily, QStringLiteral("09:01")).cronExpression(),
                     std::optional<QString>(QStringLiteral("1 9 * * *")));
            QVERIFY(first.scheduler.scheduledJobIds().contains(id));
        }
        tree.writeFile(QStringLiteral("Diario/A/a.txt"), "a", t0);

        // (Not on a multiple of five minutes: the sample job's "*/5 * * * *" stays quiet.)
        // Started again at 10:00:30: the 09:01 that passed while the program
        // was not running is not caught up.
        Start start(folders);
        QTRY_VERIFY(start.scheduler.scheduledJobIds().contains(id));
        const QString triggered = QStringLiteral("[SCHEDULER - TRIGGER] Disparando tarea cron para Job: Diario (%1)").arg(id);
        for (const QTime at : {QTime(10, 1, 0), QTime(10, 2, 0)}) {
            start.clock.setLocal(QDateTime(QDate(2026, 6, 1), at));
            start.scheduler.cron().wake();
        }
        QTest::qWait(100);
        QVERIFY(!start.schedulerLines.contains(triggered));
        QVERIFY(!start.runs().hasRunFor(id));

        // The next day at 09:01 it runs.
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        start.clock.setLocal(QDateTime(QDate(2026, 6, 2), QTime(9, 1, 0)));
        start.scheduler.cron().wake();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY(start.schedulerLines.contains(triggered));
        QCOMPARE(readTree(tree.path(QStringLiteral("Diario/B"))), readTree(tree.path(QStringLiteral("Diario/A"))));

        // Switched off through the same save: unscheduled.
        QCoro::waitFor(start.notifier.updateJob(stored(start, id).copyWith({.isScheduleActive = false})));
        QVERIFY(!start.scheduler.scheduledJobIds().contains(id));
    }

    void aOnceScheduleSwitchesItselfOffAfterItsRun()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Una vez"), false);
        tree.writeFile(QStringLiteral("Una vez/A/a.txt"), "a", t0);
        // 10:00:30 now: the next 10:06 is today's.
        QCOMPARE(scheduledBy(start, id, ScheduleType::once, QStringLiteral("10:06")).cronExpression(),
                 std::optional<QString>(QStringLiteral("6 10 1 6 *")));
        QTRY_VERIFY(start.scheduler.scheduledJobIds().contains(id));
        // Another process renames the job meanwhile; the switch-off keeps it.
        QVERIFY(QCoro::waitFor(start.database.updateJob(stored(start, id).copyWith({.name = QStringLiteral("Renombrado")}))));

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        start.clock.setLocal(QDateTime(QDate(2026, 6, 1), QTime(10, 6, 0)));
        start.scheduler.cron().wake();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QCOMPARE(readTree(tree.path(QStringLiteral("Una vez/B"))), readTree(tree.path(QStringLiteral("Una vez/A"))));
        QTRY_VERIFY(!stored(start, id).isScheduleActive());
        const SyncJob after = stored(start, id);
        QCOMPARE(after.name(), QStringLiteral("Renombrado"));
        QCOMPARE(after.scheduleType(), std::optional<ScheduleType>(ScheduleType::once));
        QCOMPARE(after.scheduleStartTime(), std::optional<QString>(QStringLiteral("10:06")));
        QCOMPARE(after.cronExpression(), std::optional<QString>(QStringLiteral("6 10 1 6 *")));
        QCOMPARE(after.status(), JobStatus::synced);
        QVERIFY(!start.scheduler.scheduledJobIds().contains(id));
        QVERIFY(start.schedulerLines.contains(
            QStringLiteral("[SCHEDULER - ONCE] Programación de una sola vez cumplida para Job: Una vez (%1); queda "
                           "desactivada.")
                .arg(id)));
        // The holder shows it off too.
        QTRY_VERIFY(!start.notifier.state().jobs.last().isScheduleActive());
    }

    void editingAndRemovingJobsReschedules()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        const qint64 id = addJob(start, tree, QStringLiteral("Editado"), false, QStringLiteral("* * * * *"));
        QTRY_VERIFY(start.scheduler.scheduledJobIds().contains(id));
        SyncJob job = start.notifier.state().jobs.last();
        QCoro::waitFor(start.notifier.updateJob(job.copyWith({.isScheduleActive = false})));
        QVERIFY(!start.scheduler.scheduledJobIds().contains(id));
        QCoro::waitFor(start.notifier.updateJob(job.copyWith({.isScheduleActive = true})));
        QVERIFY(start.scheduler.scheduledJobIds().contains(id));
        QCoro::waitFor(start.notifier.removeJob(id));
        QVERIFY(!start.scheduler.scheduledJobIds().contains(id));

        start.notifier.dispose();
        QTRY_VERIFY(start.scheduler.scheduledJobIds().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTriggerWiring)
#include "tst_trigger_wiring.moc"
