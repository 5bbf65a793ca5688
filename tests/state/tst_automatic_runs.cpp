/*
 * Carries out background, partial and manual runs on real temporary folders and a real job store,
 * then checks the files, the snapshot, the stored status, the console lines and the report they
 * leave. A run test opens a Start on its own UserFolders, creates jobs through the notifier,
 * changes files in A or B and calls the run a trigger would start. Such a call can return while
 * the copying is still to come, so a runEnded spy is set up beforehand and waited on before
 * results are read. Mount table and root status are process-wide, so tests that replace them
 * restore them through a scope guard.
 */
#include "platform/JobLock.h"
#include "platform/MountedVolumes.h"
#include "platform/RootStatus.h"
#include "platform/SlowRootStatus.h"
#include "platform/SystemPaths.h"
#include "platform/Volumes.h"
#include "state/JobRun.h"
#include "state/RunScheduler.h"
#include "support/TriggeredRuns.h"
#include "state/DriveRules.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "support/TreeFixture.h"
#include "support/UserFolders.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <QPointer>

using namespace corvane;
using corvane::test::readTree;
using corvane::test::TreeFixture;
using corvane::test::UserFolders;

namespace {

// Two days back leaves room for edits at t0 plus some seconds or minutes that are clearly newer
// than the base version and still lie in the past.
const QDateTime t0 = QDateTime::currentDateTime().addDays(-2);

// One program start without the triggers: the tests call the runs the
// triggers would start.
struct Start {
    // The data folder is captured by value, so the database's callback does not depend on the
    // UserFolders object. The constructor returns only when the notifier has finished
    // initialising, so the tests can use its job list at once.
    explicit Start(const UserFolders& folders)
        : database([dir = folders.dataFolder()] { return dir; }), notifier(database, {.startTriggers = false})
    {
        QCoro::waitFor(notifier.initialized());
    }
    // The order of these two members matters: the notifier is built on the database, so the
    // database must be constructed first and destroyed last.
    AppDatabase database;
    SyncAppNotifier notifier;

    test::TriggeredRuns runs() { return test::TriggeredRuns{notifier}; }
    bool hasRunFor(qint64 jobId) const { return notifier.hasRunFor(jobId); }
};

// A job of the test's own folders A and B, not selected (the first sample job stays selected).
struct Job {
    // Creates both folders on disk before the job, so that neither side is missing unless a test
    // removes it.
    Job(Start& start, TreeFixture& tree, const QString& name, bool propagateDeletions = true,
        SyncDirection direction = SyncDirection::oneWay)
    {
        tree.makeDir(name + QStringLiteral("/A"));
        tree.makeDir(name + QStringLiteral("/B"));
        source = tree.path(name + QStringLiteral("/A"));
        target = tree.path(name + QStringLiteral("/B"));
        SyncJobsCompanion companion = SyncJobsCompanion::insert(name, source, target, direction,
                                                                ConflictRule::compareTimestamp, false, false);
        companion.propagateDeletions = propagateDeletions;
        QCoro::waitFor(start.notifier.createJob(companion));
        // The new job's id is read from the end of the notifier's list, which works because a
        // created job is appended there. Creating two jobs one after the other therefore gives
        // each its own id.
        id = start.notifier.state().jobs.last().id();
    }
    QString source;
    QString target;
    qint64 id = 0;
};

// The mount table as the test sets it.
struct FakeMounts final : platform::MountedVolumes {
    // Tests assign this list anew to play a drive being unplugged or mounted elsewhere. The object
    // is registered by pointer, so it has to be declared before the scope guard that takes it out
    // again.
    QList<platform::MountedVolume> now;
    QList<platform::MountedVolume> mountedVolumes() const override { return now; }
};

// Reads the job from the store and not from the notifier's state, so it shows what a later program
// start would find. An unknown id gives a default SyncJob, whose id is 0; the removal test relies
// on that.
SyncJob stored(Start& start, qint64 id)
{
    for (const SyncJob& job : QCoro::waitFor(start.database.getAllJobs())) {
        if (job.id() == id)
            return job;
    }
    return {};
}

// relative path -> size, of the job's snapshot.
QMap<QString, qint64> snapshot(Start& start, qint64 jobId)
{
    // The map sorts by path, so keys() can be compared with a literal list whatever order the
    // store returns its rows in.
    QMap<QString, qint64> rows;
    for (const FileSnapshot& row : QCoro::waitFor(start.database.getSnapshotsForJob(jobId)))
        rows.insert(row.relativePath, row.fileSize);
    return rows;
}

// The console lines written since `before` lines were there, oldest first, without their time.
QStringList linesSince(const SyncAppNotifier& notifier, qsizetype before)
{
    QStringList lines = notifier.state().consoleLogs.newestFirst();
    // The log is newest first, so the new lines are at its front. With 9 lines before and 12 now,
    // the first 3 are taken and then reversed. This counts on the log having only grown in
    // between.
    lines = lines.mid(0, lines.size() - before);
    std::reverse(lines.begin(), lines.end());
    for (QString& line : lines)
        line = line.mid(11);  // "[HH:mm:ss] "
    return lines;
}

// The count is the total since the spy was created, not the number of further runs: a test that
// has waited for 1 asks for 2 next. Signals that have already arrived are accepted without
// waiting. The limit of 30 seconds applies to each wait, and a timeout returns false.
bool waitForRuns(QSignalSpy& ended, int count)
{
    while (ended.size() < count) {
        if (!ended.wait(30000))
            return false;
    }
    return true;
}

// A file that cannot be opened reads as an empty string, so a report that was never written fails
// the comparison that follows.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value of "label" in the last report block of the log.
QString lastReportField(const UserFolders& folders, const QString& label)
{
    // Reports are appended, so the last occurrence of the label belongs to the newest block. The
    // value runs from the label to the line break: "Archivos OK:   2" gives "2". A label that does
    // not occur gives a null string, while one that does needs a line break after its value.
    const QString log = readText(folders.reportLog());
    const qsizetype at = log.lastIndexOf(label);
    if (at < 0)
        return QString();
    const qsizetype end = log.indexOf(QLatin1Char('\n'), at);
    return log.mid(at + label.size(), end - at - label.size()).trimmed();
}

// Analysis and sync through the holder, as the run button does; waits for the
// end. The selection stays where it was.
void runByHand(Start& start, qint64 jobId)
{
    // The request goes straight to run, whose task finishes with the run itself, so no runEnded
    // spy is needed. Tests use it to create the first synced state that a later run is compared
    // with.
    RunRequest request{jobId, RunOrigin::manual, {}, std::nullopt};
    QCoro::waitFor(start.notifier.run(std::move(request)));
}

// Starts the person's run of the job, selected, and pauses it at its first
// event, before any file is copied; returns once it is paused.
void startPausedSync(Start& start, qint64 jobId)
{
    start.notifier.selectJob(jobId);
    // The flag is shared with the lambda, which Qt copies into the connection. It limits the pause
    // to the first matching state, since pausing changes the state and may call the lambda again.
    auto asked = std::make_shared<bool>(false);
    const QMetaObject::Connection pausing = QObject::connect(
        &start.notifier, &SyncAppNotifier::stateChanged, &start.notifier, [&start, asked](const SyncAppState& state) {
            // isSyncing alone is not enough: the pause waits until a file is named as active,
            // which shows that the run has got past its analysis.
            if (!*asked && state.isSyncing && !state.activeFile.isEmpty()) {
                *asked = true;
                start.notifier.pauseSync();
            }
        });
    // The run is only requested and not awaited. A paused run does not end, so waiting for its
    // task here would block the test for good.
    start.notifier.runScheduler().request(RunRequest{jobId, RunOrigin::manual, {}, std::nullopt});
    QTRY_VERIFY(start.notifier.state().isPaused);
    // Without this, the connection would outlive the helper and keep watching the states of later
    // runs.
    QObject::disconnect(pausing);
}

// QCoro::waitFor never returns from a task that throws; catch inside a coroutine instead.
template <typename Error>
QCoro::Task<bool> throwsError(QCoro::Task<> task)
{
    // True means exactly the expected exception. A task that finishes normally and one that throws
    // something else both give false, so the caller's QVERIFY fails in either case.
    try {
        co_await std::move(task);
    } catch (const Error&) {
        co_return true;
    } catch (...) {
    }
    co_return false;
}

}  // namespace

// The slots run in the order they are declared, and a slot with a _data twin runs once per row.
// Each run test builds its own folders, store and notifier, so none depends on what an earlier one
// left behind.
class TestAutomaticRuns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drivesMatchByLabelOrSerialButNeverByPlaceholder_data()
    {
        QTest::addColumn<bool>("triggerOnUsb");
        QTest::addColumn<QString>("volumeId");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("matches");

        // The stored volume id may be either a label or a serial, and upper and lower case do not
        // matter for either. The second row matches by serial although the drive has no label.
        QTest::newRow("label, other case") << true << "SSD_EXT" << "ssd_ext" << "1A2B-3C4D" << true;
        QTest::newRow("serial, other case") << true << "1a2b-3c4d" << "Unlabeled" << "1A2B-3C4D" << true;
        QTest::newRow("other drive") << true << "SSD_EXT" << "BACKUP" << "1A2B-3C4D" << false;
        QTest::newRow("trigger off") << false << "SSD_EXT" << "SSD_EXT" << "1A2B-3C4D" << false;
        // "Unlabeled" and "0000-0000" stand for values that could not be read. If they matched, a
        // job that had stored one of them would run for any drive without a label or a readable
        // serial.
        QTest::newRow("no label is not a label") << true << "Unlabeled" << "Unlabeled" << "1A2B-3C4D" << false;
        QTest::newRow("unread serial is not a serial") << true << "0000-0000" << "DATA" << "0000-0000" << false;
    }

    void drivesMatchByLabelOrSerialButNeverByPlaceholder()
    {
        QFETCH(bool, triggerOnUsb);
        QFETCH(QString, volumeId);
        QFETCH(QString, label);
        QFETCH(QString, serial);
        QFETCH(bool, matches);
        SyncJobData data;
        data.triggerOnUsb = triggerOnUsb;
        data.usbVolumeId = volumeId;
        const SyncJob job(data);
        // The rule is a plain function of the job and the two strings, so it is checked on a job
        // built in memory, without a store.
        QCOMPARE(DriveRules::jobMatchesDrive(job, label, serial), matches);
    }

    void driveLettersMoveOnlyWindowsPaths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("effective");

        // Only the letter is exchanged: "E:" becomes "H:" and the rest of the path stays. F: is
        // treated the same way, while a path on D: is kept as stored.
        QTest::newRow("target on E:") << "E:\\Respaldos\\Proyectos" << "H:\\" << "H:\\Respaldos\\Proyectos";
        QTest::newRow("F: first") << "F:\\DCIM" << "H:\\" << "H:\\DCIM";
        QTest::newRow("other drive as stored") << "D:\\Proyectos\\TrelwickApps" << "H:\\" << "D:\\Proyectos\\TrelwickApps";
        // The drive is given as a mount point and not as a letter, so there is nothing to put in
        // place of "E:" and the stored path comes back unchanged.
        QTest::newRow("mount point drive") << "E:\\Respaldos" << "/media/u/SSD_EXT/" << "E:\\Respaldos";
        QTest::newRow("path on a mount point") << "/media/u/SSD_EXT/Respaldos" << "/media/u/SSD_EXT/"
                                               << "/media/u/SSD_EXT/Respaldos";
    }

    void driveLettersMoveOnlyWindowsPaths()
    {
        QFETCH(QString, stored);
        QFETCH(QString, drive);
        QFETCH(QString, effective);
        QCOMPARE(DriveRules::remappedToDrive(stored, drive), effective);
    }

    void aFolderLiesOnAVolumeOnlyOnItsDevice()
    {
        TreeFixture tree;
        tree.makeDir(QStringLiteral("vol/Respaldos"));
        // The volume's root is passed with a trailing slash, the form the drive runs in the tests
        // below use as well.
        const QString volume = tree.path(QStringLiteral("vol")) + QLatin1Char('/');
        QVERIFY(platform::liesOnVolume(tree.path(QStringLiteral("vol/Respaldos")), volume));
        // Not created yet: where its nearest existing folder lies.
        QVERIFY(platform::liesOnVolume(tree.path(QStringLiteral("vol/Respaldos/2026/enero")), volume));
        // This folder does not exist either, but its nearest existing parent is the tree's root,
        // which lies outside "vol". A missing folder is thus not accepted just for being missing.
        QVERIFY(!platform::liesOnVolume(tree.path(QStringLiteral("other")), volume));
        // A relative path names no definite place, so it lies on no volume even though its text
        // looks right.
        QVERIFY(!platform::liesOnVolume(QStringLiteral("vol/Respaldos"), volume));
        // Below the root's path but on another device (another mount).
        if (QDir(QStringLiteral("/proc/self")).exists())
            QVERIFY(!platform::liesOnVolume(QStringLiteral("/proc/self/fd"), QStringLiteral("/")));
    }

    void scheduledRunOfIdenticalFoldersWritesAZeroReport()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Idénticos"));
        tree.writeFile(QStringLiteral("Idénticos/A/a.txt"), "uno", t0);
        // The run by hand copies a.txt and fills the snapshot, so that the scheduled run finds two
        // identical folders with a history.
        runByHand(start, job.id);
        const QMap<QString, qint64> before = snapshot(start, job.id);
        QCOMPARE(before.keys(), QStringList{QStringLiteral("a.txt")});
        // The status is set back to idle first. Otherwise the synced status checked at the end
        // could be left over from the run by hand.
        QCoro::waitFor(start.database.updateJob(stored(start, job.id).copyWith({.status = JobStatus::idle})));

        const qsizetype console = start.notifier.state().consoleLogs.size();
        // No runEnded is awaited here: with nothing to transfer, the report and the status are
        // already written when the trigger's task finishes. The nullopt means that no drive set
        // off the run.
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        QCOMPARE(linesSince(start.notifier, console),
                 QStringList({QStringLiteral("[AUTOMATION] ¡DISPARADOR DISPARADO! Procesando Job: \"Idénticos\""),
                              QStringLiteral("[AUTOMATION] Iniciando análisis consultivo silencioso..."),
                              QStringLiteral("[AUTOMATION] Todos los archivos idénticos en \"Idénticos\". Sin "
                                             "acciones necesarias.")}));
        // The report is written even without any work, with zero files copied and zero failed, so
        // the log shows that the scheduled run took place.
        QCOMPARE(lastReportField(folders, QStringLiteral("REPORTE DE SINCRONIZACIÓN:")), QStringLiteral("Idénticos"));
        QCOMPARE(lastReportField(folders, QStringLiteral("Archivos OK:")), QStringLiteral("0"));
        QCOMPARE(lastReportField(folders, QStringLiteral("Archivos Fallo:")), QStringLiteral("0"));
        QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
        QVERIFY(stored(start, job.id).lastSyncTime());
        // A run without changes must not empty the snapshot, or the next deletion in A would no
        // longer be recognised as one.
        QCOMPARE(snapshot(start, job.id), before);
    }

    void backgroundRunMirrorsWithTheManualSnapshotRule()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Fondo"));
        // After the first run both files are in B and in the snapshot. One then stays as it is and
        // the other is deleted from A, so the run has to copy, delete and keep.
        tree.writeFile(QStringLiteral("Fondo/A/same.txt"), "igual", t0);
        tree.writeFile(QStringLiteral("Fondo/A/gone.txt"), "borrar", t0);
        runByHand(start, job.id);
        // Changes since: one new, one deleted, one file untouched.
        tree.writeFile(QStringLiteral("Fondo/A/sub/new.txt"), "nuevo", t0);
        tree.remove(QStringLiteral("Fondo/A/gone.txt"));
        // Settings changed while the run goes on are not written back.
        QCoro::waitFor(start.notifier.updateJob(stored(start, job.id).copyWith({.ignoreOneHourDiff = true})));

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        // The run gets a record that says false while the store says true. If the run wrote its
        // whole record back at the end, the check on ignoreOneHourDiff below would find false.
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id).copyWith({.ignoreOneHourDiff = false}),
                                                    std::nullopt));
        QVERIFY(waitForRuns(ended, 1));

        QCOMPARE(readTree(job.target), readTree(job.source));
        // The untouched file keeps its row: the snapshot is every file known in sync.
        QCOMPARE(snapshot(start, job.id).keys(),
                 QStringList({QStringLiteral("same.txt"), platform::joinPath(QStringLiteral("sub"),
                                                                              QStringLiteral("new.txt"))}));
        // The "2 archivos" of the transfer line are one copy and one deletion: sub/new.txt is
        // brought over and gone.txt is removed. The report's count of 2 includes the deletion in
        // the same way.
        QCOMPARE(linesSince(start.notifier, console),
                 QStringList({QStringLiteral("[AUTOMATION] ¡DISPARADOR DISPARADO! Procesando Job: \"Fondo\""),
                              QStringLiteral("[AUTOMATION] Iniciando análisis consultivo silencioso..."),
                              QStringLiteral("[AUTOMATION] Iniciando transferencia de 2 archivos para Job \"Fondo\"..."),
                              QStringLiteral("[AUTOMATION - SUCCESS] Sincronización automática de \"Fondo\" "
                                             "finalizada con éxito.")}));
        QCOMPARE(lastReportField(folders, QStringLiteral("Archivos OK:")), QStringLiteral("2"));
        const SyncJob after = stored(start, job.id);
        QCOMPARE(after.status(), JobStatus::synced);
        QVERIFY(after.ignoreOneHourDiff());
        QVERIFY(!start.notifier.state().isSyncing);
    }

    // Background and partial runs settle conflicts by the job's rule as a
    // manual run does, and say so in the console and the report.
    void backgroundAndPartialRunsSettleConflicts_data()
    {
        // Both rows expect the same files and the same outcome text. Only the tag in front of the
        // console line differs.
        QTest::addColumn<bool>("partial");
        QTest::newRow("background") << false;
        QTest::newRow("partial") << true;
    }

    void backgroundAndPartialRunsSettleConflicts()
    {
        QFETCH(bool, partial);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Regla"));
        tree.writeFile(QStringLiteral("Regla/A/both.txt"), "base", t0);
        runByHand(start, job.id);
        // Both sides changed since the common base, which makes this a conflict. A's edit is 100
        // seconds newer than B's, so compareTimestamp lets A win.
        tree.writeFile(QStringLiteral("Regla/A/both.txt"), "edit A, later", t0.addSecs(200));
        tree.writeFile(QStringLiteral("Regla/B/both.txt"), "edit B", t0.addSecs(100));
        if (partial)
            start.notifier.selectJob(job.id);

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        if (partial)
            QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), {QStringLiteral("both.txt")}));
        else
            QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        QVERIFY(waitForRuns(ended, 1));

        const QMap<QString, QByteArray> target = readTree(job.target);
        // Two files are expected in B: the winning version under its own name, and B's version
        // kept aside.
        QCOMPARE(target.size(), 2);
        QCOMPARE(target.value(QStringLiteral("both.txt")), QByteArray("edit A, later"));
        // The kept copy is the first key because "both (conflicto " and "both.txt" differ first
        // after "both", where a space sorts before a dot.
        const QString kept = target.firstKey();
        QVERIFY2(kept.startsWith(QStringLiteral("both (conflicto ")), qPrintable(kept));
        QCOMPARE(target.value(kept), QByteArray("edit B"));
        const QString outcome = QStringLiteral("both.txt: gana la versión de A; la versión de B se conserva como ") + kept;
        const QString tag = partial ? QStringLiteral("[REAL-TIME - OK]") : QStringLiteral("[AUTOMATION - OK]");
        QVERIFY(linesSince(start.notifier, console).contains(tag + QStringLiteral(" Conflicto resuelto: ") + outcome));
        QVERIFY(readText(folders.reportLog()).contains(QStringLiteral("Conflicto:     ") + outcome + QLatin1Char('\n')));
        // Only the settled path is recorded. The copy kept aside exists in B alone, so it has no
        // place in the list of files known to be in sync.
        QCOMPARE(snapshot(start, job.id).keys(), QStringList{QStringLiteral("both.txt")});
        QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
    }

    void reportTimesAreTheRunsOwn()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job held(start, tree, QStringLiteral("Primero"));
        Job job(start, tree, QStringLiteral("Segundo"));
        tree.writeFile(QStringLiteral("Primero/A/a.txt"), "a", t0);
        tree.writeFile(QStringLiteral("Segundo/A/b.txt"), "b", t0);

        // A paused sync of another job keeps the engine busy: the background run waits its turn.
        start.notifier.selectJob(held.id);
        // The helper returns with this run paused, so the second job's run can be triggered and
        // still cannot begin to copy.
        startPausedSync(start, held.id);

        // The spy is created after the first run has begun but before it ends, so the wait for two
        // below covers both jobs.
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        // Report times have whole seconds. A wait of 1100 ms guarantees a difference of at least
        // 1: from 10.0 to 11.1 gives 1, and from 10.95 to 12.05 gives 2.
        QTest::qWait(1100);
        start.notifier.resumeSync();
        QVERIFY(waitForRuns(ended, 2));

        const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        // The waiting job ends last, so the last block of the log is its own. Its start has to lie
        // before the wait, that is, when it was triggered and not when the engine became free.
        const QDateTime begun = QDateTime::fromString(lastReportField(folders, QStringLiteral("Inicio:")), pattern);
        const QDateTime finished = QDateTime::fromString(lastReportField(folders, QStringLiteral("Fin:")), pattern);
        QVERIFY(readText(folders.reportLog()).contains(QStringLiteral("REPORTE DE SINCRONIZACIÓN: Segundo")));
        QVERIFY2(begun.secsTo(finished) >= 1, qPrintable(begun.toString() + QLatin1String(" / ") + finished.toString()));
        QCOMPARE(readTree(job.target), readTree(job.source));
    }

    void partialRunChangesOnlyItsPaths()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Parcial"));
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            tree.writeFile(QStringLiteral("Parcial/A/") + QLatin1String(name), "antes", t0);
        runByHand(start, job.id);
        start.notifier.selectJob(job.id);
        // The snapshot is kept as a whole, so that the check below can show that one row changed
        // and the others did not.
        const QMap<QString, qint64> before = snapshot(start, job.id);
        tree.writeFile(QStringLiteral("Parcial/A/b.txt"), "después, más largo", t0.addSecs(60));
        // A change no path names stays for the next full run.
        tree.writeFile(QStringLiteral("Parcial/A/c.txt"), "también cambiado", t0.addSecs(60));

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        // Only b.txt is named. c.txt has changed just as much, so a run that looked at the whole
        // folder would copy it too.
        QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), {QStringLiteral("b.txt")}));
        QVERIFY(waitForRuns(ended, 1));

        QCOMPARE(linesSince(start.notifier, console),
                 QStringList({QStringLiteral("[REAL-TIME] Cambios detectados en 1 archivos de \"Parcial\". Iniciando sinc parcial..."),
                              QStringLiteral("[REAL-TIME] Transfiriendo 1 archivos atómicamente..."),
                              QStringLiteral("[REAL-TIME - SUCCESS] Sincronización instantánea finalizada.")}));
        const QMap<QString, QByteArray> target = readTree(job.target);
        QCOMPARE(target.value(QStringLiteral("b.txt")), QByteArray("después, más largo"));
        QCOMPARE(target.value(QStringLiteral("c.txt")), QByteArray("antes"));
        QMap<QString, qint64> expected = before;
        // The size is counted in bytes of UTF-8, as on disk. The text has 18 characters, two of
        // them accented and two bytes long, which makes 20.
        expected.insert(QStringLiteral("b.txt"), QByteArray("después, más largo").size());
        QCOMPARE(snapshot(start, job.id), expected);
        QVERIFY(readText(folders.reportLog()).contains(QStringLiteral("REPORTE DE SINCRONIZACIÓN: Parcial (Parcial/Real-Time)\n")));
        QCOMPARE(lastReportField(folders, QStringLiteral("Archivos OK:")), QStringLiteral("1"));
        // The job is selected, so the dashboard shows the partial run's plan: the one named path
        // and nothing of c.txt.
        QCOMPARE(start.notifier.state().discoveredTasks.size(), 1);
        QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
    }

    void partialRunOfADeletedFile_data()
    {
        QTest::addColumn<bool>("propagateDeletions");
        // The same deletion is either carried over to B or left alone, depending on the job's
        // propagateDeletions.
        QTest::newRow("deletions propagated") << true;
        QTest::newRow("deletions kept") << false;
    }

    void partialRunOfADeletedFile()
    {
        QFETCH(bool, propagateDeletions);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Borrado"), propagateDeletions);
        tree.writeFile(QStringLiteral("Borrado/A/a.txt"), "a", t0);
        tree.writeFile(QStringLiteral("Borrado/A/b.txt"), "b", t0);
        runByHand(start, job.id);
        // The file was synced before and is still in the snapshot. That is how a path missing in A
        // is known to be a deletion and not a file that exists only in B.
        tree.remove(QStringLiteral("Borrado/A/a.txt"));

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), {QStringLiteral("a.txt")}));
        QVERIFY(waitForRuns(ended, 1));

        if (propagateDeletions) {
            QCOMPARE(readTree(job.target).keys(), QStringList{QStringLiteral("b.txt")});
            QCOMPARE(snapshot(start, job.id).keys(), QStringList{QStringLiteral("b.txt")});
            // The three lines are those of any partial run with work to do: changes found, files
            // transferred, run finished.
            QCOMPARE(linesSince(start.notifier, console).size(), 3);
        } else {
            QCOMPARE(readTree(job.target).keys(), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
            // The row of the deleted file stays along with B's copy, so both names are still in
            // the snapshot.
            QCOMPARE(snapshot(start, job.id).size(), 2);
            // Nothing is planned, so the opening line is the only one. runEnded is still emitted,
            // which is why the wait above also succeeds in this row.
            QCOMPARE(linesSince(start.notifier, console),
                     QStringList{QStringLiteral("[REAL-TIME] Cambios detectados en 1 archivos de \"Borrado\". Iniciando sinc "
                                                "parcial...")});
        }
    }

    // The watcher hands over paths one by one and cannot tell a few files
    // removed on purpose from a source that emptied (an unmounted drive,
    // `rm -rf A/*`): deletions that leave A without files, or that take more
    // than half of the snapshot and more than a hundred files, wait for a
    // full run, whose analysis refuses an empty source.
    // A two-way job's background and partial runs go both ways, and a side
    // that lost every file stops both before anything is deleted in A.
    void twoWayJobsRunBothWays_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::addColumn<bool>("emptyB");
        QTest::newRow("background") << false << false;
        QTest::newRow("partial") << true << false;
        // With B emptied, taking the missing files as deletions would wipe A. This row checks that
        // the partial run and the full run after it both stop.
        QTest::newRow("partial, B emptied") << true << true;
    }

    void twoWayJobsRunBothWays()
    {
        QFETCH(bool, partial);
        QFETCH(bool, emptyB);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Doble"), true, SyncDirection::biDirectional);
        // Each side starts with a file the other lacks. The run by hand copies in both directions,
        // so A and B then hold both files.
        tree.writeFile(QStringLiteral("Doble/A/uno.txt"), "uno", t0);
        tree.writeFile(QStringLiteral("Doble/B/dos.txt"), "dos", t0);
        runByHand(start, job.id);
        QCOMPARE(readTree(job.source).size(), 2);
        const QMap<QString, QByteArray> synced = readTree(job.source);
        if (emptyB) {
            tree.remove(QStringLiteral("Doble/B/uno.txt"));
            tree.remove(QStringLiteral("Doble/B/dos.txt"));
        } else {
            // One change on each side: uno.txt is edited in B and dos.txt deleted in A. A one-way
            // run would not bring the edit to A.
            tree.writeFile(QStringLiteral("Doble/B/uno.txt"), "editado en B", t0.addSecs(60));
            tree.remove(QStringLiteral("Doble/A/dos.txt"));
        }

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        if (partial)
            QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id),
                                                           {QStringLiteral("uno.txt"), QStringLiteral("dos.txt")}));
        else
            QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        // The emptied row ends twice: once for the partial run that stops, and once for the full
        // run it hands over to.
        QVERIFY(waitForRuns(ended, emptyB ? 2 : 1));
        // This is polled because the job may still be registered as running for a moment after
        // runEnded has been emitted.
        QTRY_VERIFY(!start.hasRunFor(job.id));

        const QStringList lines = linesSince(start.notifier, console);
        if (emptyB) {
            // This is the point of the row: A still has both files with their contents, after two
            // runs that saw an empty B.
            QCOMPARE(readTree(job.source), synced);
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                 [](const QString& line) {
                                     return line.contains(QStringLiteral("se detiene sin eliminar nada: el destino ya "
                                                                         "no contiene ningún archivo"));
                                 }),
                     qPrintable(lines.join(QLatin1Char('\n'))));
            // The full run stops for a reason of its own, found by its analysis, so its line has a
            // different tag and wording from the partial run's.
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                 [](const QString& line) {
                                     return line.startsWith(QStringLiteral("[AUTOMATION - FATAL]"))
                                         && line.contains(QStringLiteral("Directorio de destino vacío"));
                                 }),
                     qPrintable(lines.join(QLatin1Char('\n'))));
            QCOMPARE(stored(start, job.id).status(), JobStatus::error);
            return;
        }
        // The edit went from B to A and the deletion from A to B, so both sides end with the
        // single edited file.
        const QMap<QString, QByteArray> expected{{QStringLiteral("uno.txt"), "editado en B"}};
        QCOMPARE(readTree(job.source), expected);
        QCOMPARE(readTree(job.target), expected);
        QCOMPARE(snapshot(start, job.id).keys(), QStringList{QStringLiteral("uno.txt")});
        QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
    }

    // A path that is a file on one side and a folder on the other takes
    // both trees to settle: the partial run plans nothing and hands over to
    // a full run, which keeps B's file aside and brings A's folder.
    void partialRunsLeaveAFileAgainstAFolderToAFullRun()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Tipos"));
        // The anchor file gives the job a first sync and a snapshot, and keeps A from being empty
        // in the runs that follow.
        tree.writeFile(QStringLiteral("Tipos/A/ancla.txt"), "ancla", t0);
        runByHand(start, job.id);
        tree.writeFile(QStringLiteral("Tipos/A/datos/uno.txt"), "uno", t0);
        tree.writeFile(QStringLiteral("Tipos/B/datos"), "el archivo de B", t0);

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        // The trigger names only "datos", which is a folder in A. The partial run looks inside it,
        // which is why the console line below speaks of datos/uno.txt.
        QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), {QStringLiteral("datos")}));
        QVERIFY(waitForRuns(ended, 2));
        QTRY_VERIFY(!start.hasRunFor(job.id));

        const QStringList lines = linesSince(start.notifier, console);
        QVERIFY2(lines.contains(QStringLiteral("[REAL-TIME] En \"Tipos\", datos/uno.txt está donde un lado tiene un "
                                               "archivo y el otro una carpeta. Iniciando sincronización completa, que "
                                               "lo resolverá...")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QMap<QString, QByteArray> b = readTree(job.target);
        // The kept copy's name contains more than is known here, so it is found by its beginning.
        // Exactly one is expected.
        const QStringList kept = b.keys().filter(QStringLiteral("datos (conflicto "));
        QCOMPARE(kept.size(), 1);
        // take removes the kept copy from the map while its content is checked. What remains must
        // then equal A's tree.
        QCOMPARE(b.take(kept.first()), QByteArray("el archivo de B"));
        QCOMPARE(b, readTree(job.source));
        QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
    }

    void partialRunsLeaveLargeDeletionsToAFullRun_data()
    {
        QTest::addColumn<int>("files");    // synced before the partial run
        QTest::addColumn<int>("removed");  // then removed from A, and handed over
        QTest::addColumn<bool>("onlyHiddenLeft");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("sourceEmpty");

        // Refusal needs both limits to be passed. 10 of 150 passes neither; 110 of 240 is over a
        // hundred but below the half of 120; 101 of 150 is over a hundred and over 75.
        QTest::newRow("a few removed") << 150 << 10 << false << false << false;
        QTest::newRow("over a hundred, under half") << 240 << 110 << false << false << false;
        QTest::newRow("over a hundred and half") << 150 << 101 << false << true << false;
        // Five files are far below a hundred, but nothing is left in A, and that is reason enough
        // to refuse. In the next row a hidden file and an empty folder do not count as content
        // either.
        QTest::newRow("source emptied") << 5 << 5 << false << true << true;
        QTest::newRow("only a hidden file and an empty folder left") << 5 << 5 << true << true << true;
    }

    void partialRunsLeaveLargeDeletionsToAFullRun()
    {
        QFETCH(int, files);
        QFETCH(int, removed);
        QFETCH(bool, onlyHiddenLeft);
        QFETCH(bool, refused);
        QFETCH(bool, sourceEmpty);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Vaciado"));
        QStringList paths;
        for (int i = 0; i < files; ++i) {
            // The files are spread over five folders, d0 to d4: number 7 becomes "d2/f7.txt".
            paths.append(QStringLiteral("d%1/f%2.txt").arg(i % 5).arg(i));
            tree.writeFile(QStringLiteral("Vaciado/A/") + paths.last(), QByteArray::number(i), t0);
        }
        runByHand(start, job.id);
        const QMap<QString, QByteArray> synced = readTree(job.target);
        QCOMPARE(synced.size(), files);
        // When everything goes, the folders are removed as well, so that A is really empty.
        // Deleting the files alone would leave d0 to d4 behind.
        if (removed == files) {
            for (int d = 0; d < 5; ++d)
                QVERIFY(QDir(job.source + QStringLiteral("/d%1").arg(d)).removeRecursively());
        } else {
            for (int i = 0; i < removed; ++i)
                tree.remove(QStringLiteral("Vaciado/A/") + paths[i]);
        }
        if (onlyHiddenLeft) {
            tree.writeFile(QStringLiteral("Vaciado/A/.oculto"), "h", t0);
            tree.makeDir(QStringLiteral("Vaciado/A/vacia"));
        }

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        // The paths handed over are exactly the removed ones, as a watcher would report them.
        QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), paths.mid(0, removed)));
        // A refused partial run, then the full run it hands over to.
        QVERIFY(waitForRuns(ended, refused ? 2 : 1));
        QTRY_VERIFY(!start.hasRunFor(job.id));

        const QStringList lines = linesSince(start.notifier, console);
        const QString refusal = QStringLiteral("[REAL-TIME - ERROR] La sincronización parcial de \"Vaciado\" se detiene "
                                               "sin eliminar nada: ");
        // The index of the first refusal line, or lines.size() when there is none. The comparison
        // below therefore says whether the partial run was refused.
        const qsizetype at = std::find_if(lines.cbegin(), lines.cend(),
                                          [&](const QString& line) { return line.startsWith(refusal); })
            - lines.cbegin();
        QCOMPARE(at < lines.size(), refused);
        if (!refused) {
            QCOMPARE(readTree(job.target), readTree(job.source));
            QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
            return;
        }
        QVERIFY(lines[at].endsWith(QStringLiteral("Iniciando sincronización completa, que lo comprobará...")));
        // The full run's opening line must come directly after the refusal. value() returns an
        // empty string when there is no such line, so the test fails instead of reading past the
        // end.
        QCOMPARE(lines.value(at + 1), QStringLiteral("[AUTOMATION] ¡DISPARADOR DISPARADO! Procesando Job: \"Vaciado\""));
        // The transfer line with this count would mean that the partial run had gone on to delete
        // in spite of the refusal.
        QVERIFY(!lines.contains(QStringLiteral("[REAL-TIME] Transfiriendo %1 archivos atómicamente...").arg(removed)));
        if (sourceEmpty) {
            // The full run's guard holds too: B keeps every file, and the tab shows the failure.
            QCOMPARE(readTree(job.target), synced);
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                                 [](const QString& line) {
                                     return line.startsWith(QStringLiteral("[AUTOMATION - FATAL]"))
                                         && line.contains(QStringLiteral("Directorio de origen vacío"));
                                 }),
                     qPrintable(lines.join(QLatin1Char('\n'))));
            QCOMPARE(stored(start, job.id).status(), JobStatus::error);
        } else {
            // A source that still has files is the person's to shape: the full run mirrors it.
            QCOMPARE(readTree(job.target), readTree(job.source));
            QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
        }
    }

    // Every run marks its job as syncing before it touches a file, so one
    // the process did not live to finish is found at the next start.
    void backgroundAndPartialRunsStoreSyncing_data()
    {
        QTest::addColumn<bool>("partial");
        // The two rows take different ways into a run: one goes through triggerAutoSync for a job
        // that is not selected, the other through triggerPartialSync.
        QTest::newRow("automatic, not selected") << false;
        QTest::newRow("partial") << true;
    }

    void backgroundAndPartialRunsStoreSyncing()
    {
        QFETCH(bool, partial);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Marcado"));
        tree.writeFile(QStringLiteral("Marcado/A/a.txt"), "a", t0);
        // The run carries the record it was given; a setting changed in the
        // store since must survive its status writes.
        const SyncJob given = stored(start, job.id);
        // The store now has another name than the record the run will carry. If a status write
        // stored the whole record, it would bring the old name back.
        QCoro::waitFor(start.database.updateJob(given.copyWith({.name = QStringLiteral("Marcado y renombrado")})));

        // Syncing is a passing state and is already replaced by synced when the run has ended. It
        // is therefore noted as the states go by, and once seen it stays noted.
        bool sawSyncing = false;
        const QMetaObject::Connection watching = QObject::connect(
            &start.notifier, &SyncAppNotifier::stateChanged, &start.notifier,
            [&sawSyncing, id = job.id](const SyncAppState& state) {
                for (const SyncJob& j : state.jobs)
                    sawSyncing = sawSyncing || (j.id() == id && j.status() == JobStatus::syncing);
            });
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        if (partial)
            QCoro::waitFor(start.runs().triggerPartialSync(given, {QStringLiteral("a.txt")}));
        else
            QCoro::waitFor(start.runs().triggerAutoSync(given, std::nullopt));
        QVERIFY(waitForRuns(ended, 1));
        // The lambda refers to a local variable that is destroyed before the notifier, so the
        // connection must not outlive this point.
        QObject::disconnect(watching);

        QVERIFY(sawSyncing);
        QCOMPARE(readTree(job.target), readTree(job.source));
        QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
        // The status was written at least twice, as syncing and as synced, and the new name
        // survived both.
        QCOMPARE(stored(start, job.id).name(), QStringLiteral("Marcado y renombrado"));
    }

    void scheduledRunOfTheSelectedJobDuringAnotherSyncWaitsItsTurn()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job busy(start, tree, QStringLiteral("Ocupado"));
        Job job(start, tree, QStringLiteral("Elegido"));
        tree.writeFile(QStringLiteral("Ocupado/A/a.txt"), "a", t0);
        tree.writeFile(QStringLiteral("Elegido/A/b.txt"), "b", t0);

        start.notifier.selectJob(busy.id);
        // The first job's run is now held before its first copy, so the second job has to wait
        // behind it.
        startPausedSync(start, busy.id);
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        // The selection moves to the second job while the first is paused, so the dashboard has to
        // show one job's plan and another job's progress.
        start.notifier.selectJob(job.id);

        // The dashboard goes on showing the paused run; the selected job's
        // automatic run shows its plan and is carried out after it.
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        QCOMPARE(start.notifier.state().discoveredTasks.size(), 1);
        QCOMPARE(start.notifier.state().discoveredTasks[0]->taskId, QStringLiteral("b.txt"));
        QVERIFY(start.notifier.state().isPaused);
        // The run is registered although it has not begun to copy, as the empty target on the next
        // line shows.
        QVERIFY(start.hasRunFor(job.id));
        QVERIFY(readTree(job.target).isEmpty());

        start.notifier.resumeSync();
        // Resuming releases both: the paused run finishes and the waiting one follows without a
        // new trigger.
        QVERIFY(waitForRuns(ended, 2));
        QCOMPARE(readTree(job.target), readTree(job.source));
        QCOMPARE(readTree(busy.target), readTree(busy.source));
    }

    void automaticRunOfTheSelectedJobShowsItsConflicts()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Conflictos"));
        tree.writeFile(QStringLiteral("Conflictos/A/both.txt"), "base", t0);
        runByHand(start, job.id);
        tree.writeFile(QStringLiteral("Conflictos/A/both.txt"), "edit A", t0.addSecs(100));
        // Here B's edit is the newer one, by 100 seconds, so compareTimestamp lets B's version
        // stand in B.
        tree.writeFile(QStringLiteral("Conflictos/B/both.txt"), "edit B!", t0.addSecs(200));
        // A plain new file gives the run something to copy, which shows that a conflict does not
        // hold up the rest of the plan.
        tree.writeFile(QStringLiteral("Conflictos/A/new.txt"), "new", t0);
        start.notifier.selectJob(job.id);

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        // This line is looked for before the run's end is awaited, because it comes from the
        // analysis and is already there when the trigger's task finishes.
        QVERIFY(linesSince(start.notifier, console)
                    .contains(QStringLiteral("[WARNING] ¡Atención! Se detectaron 1 conflictos de edición paralela.")));
        QVERIFY(waitForRuns(ended, 1));
        const QList<SyncTaskPtr> incidents = start.notifier.state().incidents;
        QCOMPARE(incidents.size(), 1);
        QCOMPARE(incidents[0]->taskId, QStringLiteral("both.txt"));
        // B's text is unchanged, so the older edit from A was not copied over it. The conflict
        // remains listed among the incidents after the run.
        QCOMPARE(readTree(job.target).value(QStringLiteral("both.txt")), QByteArray("edit B!"));
        QCOMPARE(readTree(job.target).value(QStringLiteral("new.txt")), QByteArray("new"));
    }

    void failedAutomaticRunsShowAsErrors_data()
    {
        QTest::addColumn<QString>("broken");  // what is wrong with the job's folders
        QTest::addColumn<QString>("error");   // part of the console line
        // The two rows break different ends of the job, and each expects a message that names the
        // end that is missing.
        QTest::newRow("source missing") << "source" << "Directorio de origen no encontrado";
        QTest::newRow("target root missing after a sync") << "target" << "Carpeta de destino no encontrada";
    }

    void failedAutomaticRunsShowAsErrors()
    {
        QFETCH(QString, broken);
        QFETCH(QString, error);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Roto"));
        tree.writeFile(QStringLiteral("Roto/A/a.txt"), "a", t0);
        // This first sync matters for the second row: a target that has been synced before and is
        // now gone counts as an error, not as a folder still to be created.
        runByHand(start, job.id);
        QVERIFY(QDir(broken == QLatin1String("source") ? job.source : job.target).removeRecursively());

        const qsizetype console = start.notifier.state().consoleLogs.size();
        // The run fails before any copying, so its line and its status can be checked as soon as
        // the trigger's task finishes.
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        const QStringList lines = linesSince(start.notifier, console);
        QVERIFY2(lines.last().startsWith(QStringLiteral("[AUTOMATION - FATAL] Error al ejecutar disparador: "))
                     && lines.last().contains(error),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(stored(start, job.id).status(), JobStatus::error);
        // An unplugged backup disk is not recreated on the disk beneath it.
        QVERIFY(!QDir(job.target).exists() || broken == QLatin1String("source"));
        // A failed run must not stay registered, or later triggers for the job would wait for a
        // run that never ends.
        QVERIFY(!start.hasRunFor(job.id));
    }

    void aDriveRunNeedsTheJobsFolderOnTheDrive()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Unidad"));
        tree.writeFile(QStringLiteral("Unidad/A/a.txt"), "a", t0);
        // This folder exists but holds neither A nor B. The refusal is thus about where the job's
        // folders lie and not about a missing drive.
        tree.makeDir(QStringLiteral("elsewhere"));

        const qsizetype console = start.notifier.state().consoleLogs.size();
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), tree.path(QStringLiteral("elsewhere/"))));
        QCOMPARE(linesSince(start.notifier, console).last(),
                 QStringLiteral("[AUTOMATION - ERROR] Las carpetas de \"Unidad\" no están en la unidad %1: no se "
                                "sincroniza.")
                     .arg(tree.path(QStringLiteral("elsewhere/"))));
        QVERIFY(readTree(job.target).isEmpty());

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        // Now the drive is the folder that contains both A and B, so the same job and the same
        // call go through.
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), tree.path(QStringLiteral("Unidad/"))));
        QVERIFY(waitForRuns(ended, 1));
        QCOMPARE(readTree(job.target), readTree(job.source));
    }

    // A USB disk auto-mounted under a new folder name: the run goes to the
    // job's folder on the disk, not to the old mount point's folder on the
    // disk beneath; a disk of the same label that is another volume gets
    // nothing.
    void aDriveRunFollowsItsVolumeToItsNewMountPoint()
    {
        UserFolders folders;
        TreeFixture tree;
        const QString oldMount = tree.path(QStringLiteral("media/BACKUP"));
        const QString newMount = tree.path(QStringLiteral("media/BACKUP1"));
        // The system volume stays in the table throughout, so that folders outside the stick, such
        // as the source, still belong to some volume.
        const platform::MountedVolume system{QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/dev/sda1"),
                                             QStringLiteral("aaaa-root"), QString()};
        FakeMounts mounts;
        mounts.now = {system, {oldMount, QStringLiteral("/"), QStringLiteral("/dev/sdb1"), QStringLiteral("1A2B-3C4D"),
                               QStringLiteral("BACKUP")}};
        platform::replaceMountedVolumes(&mounts);
        // Start is created after this guard and so is destroyed before it. The notifier is gone by
        // the time the real mount table comes back, and the fake table outlives both.
        const auto restore = qScopeGuard([] { platform::replaceMountedVolumes(nullptr); });

        Start start(folders);
        tree.writeFile(QStringLiteral("A/a.txt"), "a", t0);
        tree.writeFile(QStringLiteral("A/sub/b.txt"), "bb", t0);
        // The target folder is there and its volume is in the table when the job is created, so
        // the volume can be recorded with the job.
        tree.makeDir(QStringLiteral("media/BACKUP/Respaldo"));
        const QString source = tree.path(QStringLiteral("A"));
        const QString target = oldMount + QStringLiteral("/Respaldo");
        QCoro::waitFor(start.notifier.createJob(SyncJobsCompanion::insert(
            QStringLiteral("Llave"), source, target, SyncDirection::oneWay, ConflictRule::compareTimestamp, false, true,
            {}, std::optional<QString>(QStringLiteral("BACKUP")))));
        const qint64 id = start.notifier.state().jobs.last().id();

        // Unplugged and plugged in again: the disk's folders move to BACKUP1.
        QVERIFY(QDir(oldMount).removeRecursively());
        // The old mount point comes back as an empty folder, as on the disk beneath. A run that
        // used the stored path could write there without an error.
        tree.makeDir(QStringLiteral("media/BACKUP"));
        tree.makeDir(QStringLiteral("media/BACKUP1/Respaldo"));
        // The same volume now appears under BACKUP1, with its UUID in lower case. It must still be
        // recognised, so the comparison cannot depend on case.
        mounts.now = {system, {newMount, QStringLiteral("/"), QStringLiteral("/dev/sdb1"), QStringLiteral("1a2b-3c4d"),
                               QStringLiteral("BACKUP")}};
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        qsizetype console = start.notifier.state().consoleLogs.size();
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, id), newMount + QLatin1Char('/')));
        QVERIFY(waitForRuns(ended, 1));
        // The console says where the folder is now, because the path differs from the one the job
        // was given.
        QVERIFY2(linesSince(start.notifier, console)
                     .contains(QStringLiteral("[AUTOMATION] La carpeta %1 de \"Llave\" está ahora en %2.")
                                   .arg(target, newMount + QStringLiteral("/Respaldo"))),
                 qPrintable(linesSince(start.notifier, console).join(QLatin1Char('\n'))));
        QCOMPARE(readTree(newMount + QStringLiteral("/Respaldo")), readTree(source));
        QVERIFY(readTree(oldMount).isEmpty());
        // The folder under the old mount point was not created again, not even empty, which
        // readTree alone would not show.
        QVERIFY(!QDir(target).exists());
        // The snapshot belongs to the job's folders as stored.
        QCOMPARE(snapshot(start, id).size(), 2);

        // Another disk labelled BACKUP, while the job's disk is away.
        tree.writeFile(QStringLiteral("A/c.txt"), "c", t0);
        tree.makeDir(QStringLiteral("media/OTRO"));
        // The label is the same and the UUID is not. The label is enough to set off the job, so
        // the volume has to be told apart by its UUID.
        mounts.now = {system, {tree.path(QStringLiteral("media/OTRO")), QStringLiteral("/"), QStringLiteral("/dev/sdc1"),
                               QStringLiteral("5555-6666"), QStringLiteral("BACKUP")}};
        console = start.notifier.state().consoleLogs.size();
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, id), tree.path(QStringLiteral("media/OTRO/"))));
        // The message gives the UUID in the upper case of the first mount: it names the volume
        // recorded for the job and not the one just plugged in.
        QCOMPARE(linesSince(start.notifier, console).last(),
                 QStringLiteral("[AUTOMATION - ERROR] El volumen de la carpeta %1 de \"Llave\" (UUID 1A2B-3C4D, "
                                "etiqueta BACKUP) no está montado: no se sincroniza.")
                     .arg(target));
        QVERIFY(readTree(tree.path(QStringLiteral("media/OTRO"))).isEmpty());
        QVERIFY(readTree(oldMount).isEmpty());
        QVERIFY(!start.hasRunFor(id));
    }

    // A job given its folder while the drive was away has the disk beneath
    // recorded for it; its first run on the drive records the drive's
    // volume, and the next time the drive comes back elsewhere it follows.
    void aFolderGivenWhileTheDriveWasAwayLearnsItsVolumeOnTheDrive()
    {
        UserFolders folders;
        TreeFixture tree;
        const platform::MountedVolume system{QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/dev/sda1"),
                                             QStringLiteral("aaaa-root"), QString()};
        FakeMounts mounts;
        // Only the system volume is mounted when the job is created, so the drive's path appears
        // to lie on the system disk.
        mounts.now = {system};
        platform::replaceMountedVolumes(&mounts);
        const auto restore = qScopeGuard([] { platform::replaceMountedVolumes(nullptr); });

        Start start(folders);
        tree.writeFile(QStringLiteral("A/a.txt"), "a", t0);
        const QString source = tree.path(QStringLiteral("A"));
        const QString drive = tree.path(QStringLiteral("mnt"));
        QCoro::waitFor(start.notifier.createJob(SyncJobsCompanion::insert(
            QStringLiteral("Tarde"), source, drive + QStringLiteral("/Respaldo"), SyncDirection::oneWay,
            ConflictRule::compareTimestamp, false, true, {}, std::optional<QString>(QStringLiteral("CVTEST")))));
        const qint64 id = start.notifier.state().jobs.last().id();

        // Creating the folder and adding the stick to the table together stand for mounting the
        // drive at the path the job already has.
        tree.makeDir(QStringLiteral("mnt/Respaldo"));
        const platform::MountedVolume stick{drive, QStringLiteral("/"), QStringLiteral("/dev/sdb1"),
                                            QStringLiteral("00AB-12CD"), QStringLiteral("CVTEST")};
        mounts.now = {system, stick};
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, id), drive + QLatin1Char('/')));
        QVERIFY(waitForRuns(ended, 1));
        QCOMPARE(readTree(drive + QStringLiteral("/Respaldo")), readTree(source));
        // The expected record ties the job's folder to the stick's UUID and label and to its mount
        // point, with "Respaldo" as the path below it. These parts let the folder be found again
        // under another mount point.
        const FolderVolume learned{drive + QStringLiteral("/Respaldo"), stick.uuid, stick.label, drive,
                                   QStringLiteral("/"), QStringLiteral("Respaldo")};
        // The record may be stored after the run has ended, so the store is asked repeatedly.
        // contains is used because the list may also have an entry for the source folder.
        QTRY_VERIFY(QCoro::waitFor(start.database.getFolderVolumes(id)).contains(learned));

        tree.writeFile(QStringLiteral("A/b.txt"), "b", t0);
        const QString moved = tree.path(QStringLiteral("mnt1"));
        tree.makeDir(QStringLiteral("mnt1/Respaldo"));
        // The UUID and label are the same and the mount point is new. The job still has the old
        // path, so only the learned record can lead the run to mnt1.
        mounts.now = {system, {moved, QStringLiteral("/"), QStringLiteral("/dev/sdb1"), stick.uuid, stick.label}};
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, id), moved + QLatin1Char('/')));
        QVERIFY(waitForRuns(ended, 2));
        // The folder on mnt1 started empty, so a.txt has to be copied again along with b.txt.
        QCOMPARE(readTree(moved + QStringLiteral("/Respaldo")), readTree(source));
    }

    void aRootThatDoesNotAnswerHoldsUpNeitherTheWindowNorOtherJobs_data()
    {
        QTest::addColumn<QString>("trigger");
        // The three triggers ask about the folders at different points: two about the target root,
        // and the drive run about whether its folders lie on the drive.
        QTest::newRow("scheduled run: its target root") << "scheduled";
        QTest::newRow("partial run: its target root") << "partial";
        QTest::newRow("drive run: its folders on the drive") << "drive";
    }

    void aRootThatDoesNotAnswerHoldsUpNeitherTheWindowNorOtherJobs()
    {
        QFETCH(QString, trigger);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job slow(start, tree, QStringLiteral("Lento"));
        Job quick(start, tree, QStringLiteral("Rapido"));
        tree.writeFile(QStringLiteral("Lento/A/a.txt"), "a", t0);
        tree.writeFile(QStringLiteral("Rapido/A/b.txt"), "b", t0);
        // Synced once, so that both runs ask whether their target root is there.
        runByHand(start, slow.id);
        runByHand(start, quick.id);
        tree.writeFile(QStringLiteral("Lento/A/nuevo.txt"), "n", t0);
        tree.writeFile(QStringLiteral("Rapido/A/nuevo.txt"), "n", t0);

        // Every question about the slow job's folders takes 300 ms to answer.
        const platform::SlowRootStatus slowRoots(platform::rootStatus(), tree.path(QStringLiteral("Lento")), 300);
        platform::replaceRootStatus(&slowRoots);
        const auto restore = qScopeGuard([] { platform::replaceRootStatus(nullptr); });
        // The ticker counts how often the event loop gets its turn. If a question about a folder
        // were asked on this thread, the count would stand still meanwhile.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
        ticker.start(10);

        QList<qint64> endedJobs;
        QObject::connect(&start.notifier, &SyncAppNotifier::runEnded, &ticker,
                         [&endedJobs](qint64 jobId) { endedJobs.append(jobId); });
        QElapsedTimer held;
        held.start();
        // The tasks are deliberately not awaited: each call runs up to its first suspension and
        // returns, and it is this part that is timed.
        if (trigger == QLatin1String("partial"))
            start.runs().triggerPartialSync(stored(start, slow.id), {QStringLiteral("nuevo.txt")});
        else if (trigger == QLatin1String("drive"))
            start.runs().triggerAutoSync(stored(start, slow.id), tree.path(QStringLiteral("Lento/")));
        else
            start.runs().triggerAutoSync(stored(start, slow.id), std::nullopt);
        start.runs().triggerAutoSync(stored(start, quick.id), std::nullopt);
        // One slow answer takes 300 ms, so two calls that return within 150 ms cannot have waited
        // for it.
        QVERIFY2(held.elapsed() < 150, qPrintable(QString::number(held.elapsed())));

        // The other job's run does not wait for the slow answer.
        QTRY_COMPARE_WITH_TIMEOUT(endedJobs.size(), 2, 30000);
        // The slow job was triggered first and still ends last, so the quick one did not queue
        // behind the unanswered question.
        QCOMPARE(endedJobs, (QList<qint64>{quick.id, slow.id}));
        // At 10 ms per tick, a delay of 300 ms leaves room for about 30. Asking for 10 allows for
        // a busy machine and still shows that the loop kept running.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QCOMPARE(readTree(slow.target), readTree(slow.source));
        QCOMPARE(readTree(quick.target), readTree(quick.source));
    }

    void aTriggerForABusyJobWaitsAndIsAnalysedAfresh()
    {
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Turno"));
        tree.writeFile(QStringLiteral("Turno/A/a.txt"), "a", t0);

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        // The trigger's task has finished and the run has not, so the triggers that follow reach a
        // job that is busy.
        QVERIFY(start.hasRunFor(job.id));
        // While the run goes on: a changed file, and the same file's path again.
        tree.writeFile(QStringLiteral("Turno/A/late.txt"), "late", t0);
        QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), {QStringLiteral("late.txt")}));
        QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id),
                                                       {QStringLiteral("a.txt"), QStringLiteral("late.txt")}));
        // Three triggers give two runs: the two partial ones arrive while the job is busy and are
        // joined into one that follows.
        QVERIFY(waitForRuns(ended, 2));
        // A third run would start shortly after the second. The short wait gives it time to appear
        // before the count is checked again.
        QTest::qWait(50);
        QCOMPARE(ended.size(), 2);

        const QStringList lines = linesSince(start.notifier, console);
        const QString held = QStringLiteral("[REAL-TIME] \"Turno\" tiene una sincronización en curso: los cambios se "
                                            "sincronizarán cuando termine.");
        // Each held trigger writes its own line, even though their paths end up in one run.
        QCOMPARE(lines.count(held), 2);
        // The held paths were analysed after the first run ended: a.txt was then in sync.
        const qsizetype firstEnd = lines.indexOf(
            QStringLiteral("[AUTOMATION - SUCCESS] Sincronización automática de \"Turno\" finalizada con éxito."));
        // The joined run has two paths, a.txt and late.txt, but transfers only one, because the
        // first run had already copied a.txt.
        const qsizetype partial = lines.indexOf(QStringLiteral("[REAL-TIME] Transfiriendo 1 archivos atómicamente..."));
        QVERIFY2(firstEnd >= 0 && partial > firstEnd, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(readTree(job.target), readTree(job.source));
        QCOMPARE(snapshot(start, job.id).keys(), QStringList({QStringLiteral("a.txt"), QStringLiteral("late.txt")}));
    }

    // A folder change during a background or partial run empties the
    // snapshot; the run's end must not bring the old pair's rows back, or the
    // next run of the new pair would delete in B every old file the new A
    // lacks. The program refuses the change itself while the run goes on; a
    // change that gets past it (a program that ignores the run lock) finds the
    // store refusing the old pair's rows.
    void aFolderChangeDuringARunKeepsTheOldPairOutOfTheSnapshot_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::newRow("background full run") << false;
        QTest::newRow("real-time partial run") << true;
    }

    void aFolderChangeDuringARunKeepsTheOldPairOutOfTheSnapshot()
    {
        QFETCH(bool, partial);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job busy(start, tree, QStringLiteral("Ocupado"));
        Job job(start, tree, QStringLiteral("Par"));
        tree.writeFile(QStringLiteral("Ocupado/A/a.txt"), "a", t0);
        tree.writeFile(QStringLiteral("Par/A/viejo.txt"), "viejo", t0);
        runByHand(start, job.id);
        QCOMPARE(snapshot(start, job.id).keys(), QStringList{QStringLiteral("viejo.txt")});
        tree.writeFile(QStringLiteral("Par/A/cambio.txt"), "cambio", t0);
        // The new source holds only nuevo.txt. viejo.txt is missing there, so a leftover snapshot
        // row for it would look like a deletion.
        tree.writeFile(QStringLiteral("Par/A2/nuevo.txt"), "nuevo", t0);
        // This is the edited record: the same job with A2 as its source. It is tried first through
        // the notifier and then directly on the store.
        const SyncJob moved = stored(start, job.id).copyWith({.sourcePath = tree.path(QStringLiteral("Par/A2"))});

        // Another job's paused sync keeps the engine busy: the run waits its turn.
        start.notifier.selectJob(busy.id);
        startPausedSync(start, busy.id);
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        if (partial)
            QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), {QStringLiteral("cambio.txt")}));
        else
            QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        QVERIFY(start.hasRunFor(job.id));
        QVERIFY(start.notifier.hasRunFor(job.id));
        // The set contains the paused run and the one waiting behind it, so a job counts as
        // running from the moment its run is accepted.
        QCOMPARE(start.notifier.state().runningJobIds, QSet<qint64>({busy.id, job.id}));

        // The notifier refuses with an exception, and the store still has the old source
        // afterwards.
        QVERIFY(QCoro::waitFor(throwsError<JobBusyError>(start.notifier.updateJob(moved))));
        QCOMPARE(start.notifier.state().consoleLogs.newest().mid(11),
                 QStringLiteral("[JOB - ERROR] No se pueden cambiar las carpetas de \"Par\": se está sincronizando en "
                                "este momento. Espere a que termine."));
        QCOMPARE(stored(start, job.id).sourcePath(), job.source);
        // Writing to the database directly goes past the notifier's check, as another program
        // could. The update succeeds, and the change of folders empties the snapshot at once.
        QVERIFY(QCoro::waitFor(start.database.updateJob(moved)));
        QVERIFY(snapshot(start, job.id).isEmpty());

        const qsizetype console = start.notifier.state().consoleLogs.size();
        start.notifier.resumeSync();
        QVERIFY(waitForRuns(ended, 2));
        const QString tag = partial ? QStringLiteral("[REAL-TIME - ERROR] ") : QStringLiteral("[AUTOMATION - ERROR] ");
        const QString refused = tag
            + QStringLiteral("Las carpetas de \"Par\" cambiaron durante la sincronización: no se guarda el "
                             "snapshot de las carpetas anteriores.");
        QVERIFY2(linesSince(start.notifier, console).contains(refused),
                 qPrintable(linesSince(start.notifier, console).join(QLatin1Char('\n'))));
        // The run did its work on the old pair; none of it is recorded for the new one.
        QCOMPARE(readTree(job.target).value(QStringLiteral("cambio.txt")), QByteArray("cambio"));
        QVERIFY(snapshot(start, job.id).isEmpty());
        // The run ends as an error because its result could not be saved, although its files were
        // transferred.
        QCOMPARE(stored(start, job.id).status(), JobStatus::error);
        QVERIFY(start.notifier.state().runningJobIds.isEmpty());

        // The next run of the new pair deletes nothing it has not seen.
        runByHand(start, job.id);
        const QMap<QString, QByteArray> expected{{QStringLiteral("viejo.txt"), "viejo"},
                                                 {QStringLiteral("cambio.txt"), "cambio"},
                                                 {QStringLiteral("nuevo.txt"), "nuevo"}};
        QCOMPARE(readTree(job.target), expected);
    }

    // A trigger carries the record it was registered with (the scheduler's,
    // the watcher's). Once another process has given the job other folders,
    // the run reads the job, says so and does nothing: a new file of the old
    // A copied into B and recorded would be deleted by the next run.
    void aTriggerForFoldersTheJobNoLongerHasIsDropped_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::addColumn<QString>("changed");  // sourcePath or targetPath
        // Either folder may have changed, and both kinds of run have to notice it, which gives
        // four rows.
        QTest::newRow("automatic, other source") << false << "sourcePath";
        QTest::newRow("automatic, other target") << false << "targetPath";
        QTest::newRow("partial, other source") << true << "sourcePath";
        QTest::newRow("partial, other target") << true << "targetPath";
    }

    void aTriggerForFoldersTheJobNoLongerHasIsDropped()
    {
        QFETCH(bool, partial);
        QFETCH(QString, changed);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Movido"));
        tree.writeFile(QStringLiteral("Movido/A/a.txt"), "a", t0);
        runByHand(start, job.id);
        tree.writeFile(QStringLiteral("Movido/A/nuevo.txt"), "nuevo", t0);
        tree.makeDir(QStringLiteral("Movido/A2"));
        tree.makeDir(QStringLiteral("Movido/B2"));
        // The record is taken before the edit and handed to the run afterwards, so the run starts
        // with folders that are out of date.
        const SyncJob triggered = stored(start, job.id);
        const SyncJob edited = changed == QLatin1String("sourcePath")
            ? triggered.copyWith({.sourcePath = tree.path(QStringLiteral("Movido/A2"))})
            : triggered.copyWith({.targetPath = tree.path(QStringLiteral("Movido/B2"))});
        // A second AppDatabase on the same data folder plays the other process. The notifier is
        // not told of the change made through it.
        AppDatabase otherProcess([dir = folders.dataFolder()] { return dir; });
        QVERIFY(QCoro::waitFor(otherProcess.updateJob(edited)));

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        if (partial)
            QCoro::waitFor(start.runs().triggerPartialSync(triggered, {QStringLiteral("nuevo.txt")}));
        else
            QCoro::waitFor(start.runs().triggerAutoSync(triggered, std::nullopt));
        // A dropped run also emits runEnded, so whoever waits for the signal is not left waiting.
        QVERIFY(waitForRuns(ended, 1));

        const QString tag = partial ? QStringLiteral("REAL-TIME - ERROR") : QStringLiteral("AUTOMATION - ERROR");
        QCOMPARE(linesSince(start.notifier, console).last(),
                 QStringLiteral("[%1] Las carpetas de \"Movido\" cambiaron (Origen: %2, Destino: %3); esta ejecución "
                                "de las carpetas anteriores se omite.")
                     .arg(tag, edited.sourcePath(), edited.targetPath()));
        // nuevo.txt was in the old A when the trigger came. It is missing from B, so nothing was
        // copied for the outdated pair.
        QCOMPARE(readTree(job.target).keys(), QStringList{QStringLiteral("a.txt")});
        QVERIFY(readTree(tree.path(QStringLiteral("Movido/B2"))).isEmpty());
        // The snapshot was emptied by the change of folders, and the dropped run has not put any
        // rows back.
        QVERIFY(snapshot(start, job.id).isEmpty());
        // The program's copy of the job follows the store.
        QTRY_COMPARE(start.notifier.state().jobs.last().toMap().value(changed).toString(),
                     edited.toMap().value(changed).toString());
    }

    // The finishing steps of a run write the job's report, snapshot and
    // status: removing the job under it is refused, with a line that says
    // why, until the run has ended.
    void aJobCannotBeRemovedWhileItRuns_data()
    {
        QTest::addColumn<bool>("here");
        QTest::newRow("background run in this program") << true;
        QTest::newRow("run of another process") << false;
    }

    void aJobCannotBeRemovedWhileItRuns()
    {
        QFETCH(bool, here);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job busy(start, tree, QStringLiteral("Ocupado"));
        Job job(start, tree, QStringLiteral("Quitar"));
        tree.writeFile(QStringLiteral("Ocupado/A/a.txt"), "a", t0);
        tree.writeFile(QStringLiteral("Quitar/A/q.txt"), "q", t0);
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        // Stays empty in the first row. In the second it holds the job's lock until it is reset,
        // which ends the pretended run.
        std::optional<platform::JobLock> otherProcess;
        if (here) {
            start.notifier.selectJob(busy.id);
            startPausedSync(start, busy.id);
            QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
            QVERIFY(start.hasRunFor(job.id));
        } else {
            // The lock is taken directly, past the notifier, so to the program it looks like
            // another process's run. The process number in the message is this test's own, since
            // this process holds the lock.
            otherProcess = std::move(platform::JobLock::tryAcquire(platform::applicationSupportDir(), job.id).lock);
            QVERIFY(otherProcess);
        }

        QVERIFY(QCoro::waitFor(throwsError<JobBusyError>(start.notifier.removeJob(job.id))));
        const QString why = here ? QStringLiteral("se está sincronizando en este momento")
                                 : QStringLiteral("se está sincronizando en el proceso %1")
                                       .arg(QCoreApplication::applicationPid());
        QCOMPARE(start.notifier.state().consoleLogs.newest().mid(11),
                 QStringLiteral("[JOB - ERROR] No se puede eliminar \"Quitar\": %1. Espere a que termine.").arg(why));
        // The refused removal has left the job in the store.
        QCOMPARE(stored(start, job.id).id(), job.id);

        if (here) {
            start.notifier.resumeSync();
            QVERIFY(waitForRuns(ended, 2));
            // The run could write its final status because its job was still there.
            QCOMPARE(stored(start, job.id).status(), JobStatus::synced);
            QCOMPARE(readTree(job.target), readTree(job.source));
        } else {
            otherProcess.reset();
        }
        // The same call that was refused now succeeds, so the refusal lasted only as long as the
        // run or the lock.
        QCoro::waitFor(start.notifier.removeJob(job.id));
        // stored() returns a default job for an id it does not find, so 0 means that the job is
        // gone.
        QCOMPARE(stored(start, job.id).id(), 0);
    }

    // Another process (corvane-cli) running the job: a background or partial
    // run of it is dropped with a line, touches nothing and leaves the status
    // to that process.
    void aJobRunByAnotherProcessIsLeftAlone_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::newRow("automatic") << false;
        QTest::newRow("partial") << true;
    }

    void aJobRunByAnotherProcessIsLeftAlone()
    {
        QFETCH(bool, partial);
        UserFolders folders;
        TreeFixture tree;
        Start start(folders);
        Job job(start, tree, QStringLiteral("Ocupado"));
        tree.writeFile(QStringLiteral("Ocupado/A/a.txt"), "a", t0);
        // Takes the job's lock as another process would. The returned structure owns it, so the
        // job stays locked until held.lock is reset.
        platform::JobLock::Taken held = platform::JobLock::tryAcquire(platform::applicationSupportDir(), job.id);
        QVERIFY(held.lock);

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        const qsizetype console = start.notifier.state().consoleLogs.size();
        if (partial)
            QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), {QStringLiteral("a.txt")}));
        else
            QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        // The skipped run ends as well, once, so the console can be read after this wait.
        QVERIFY(waitForRuns(ended, 1));

        const QString tag = partial ? QStringLiteral("REAL-TIME - ERROR") : QStringLiteral("AUTOMATION - ERROR");
        const QString refused = QStringLiteral("[%1] \"Ocupado\" ya se está sincronizando en el proceso %2; esta "
                                               "ejecución se omite.")
                                    .arg(tag)
                                    .arg(QCoreApplication::applicationPid());
        QVERIFY2(linesSince(start.notifier, console).contains(refused),
                 qPrintable(linesSince(start.notifier, console).join(QLatin1Char('\n'))));
        QVERIFY(readTree(job.target).isEmpty());
        // The job has never been synced, so idle shows that the skipped run wrote neither syncing
        // nor error into the status.
        QCOMPARE(stored(start, job.id).status(), JobStatus::idle);

        // Once the other process is done, the next trigger runs.
        held.lock.reset();
        if (partial)
            QCoro::waitFor(start.runs().triggerPartialSync(stored(start, job.id), {QStringLiteral("a.txt")}));
        else
            QCoro::waitFor(start.runs().triggerAutoSync(stored(start, job.id), std::nullopt));
        QVERIFY(waitForRuns(ended, 2));
        QCOMPARE(readTree(job.target), readTree(job.source));
    }
};

// The main function creates a QCoreApplication, which supplies the event loop for the coroutines,
// timers and spies without needing a display.
QTEST_GUILESS_MAIN(TestAutomaticRuns)
#include "tst_automatic_runs.moc"
