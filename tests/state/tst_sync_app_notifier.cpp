#include "engine/DiagnosticLog.h"
#include "engine/ScriptedFileSystem.h"
#include "engine/SyncEngine.h"
#include "platform/JobLock.h"
#include "platform/SlowRootStatus.h"
#include "state/SampleJobs.h"
#include "state/JobRun.h"
#include "state/RunScheduler.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "store/StoreErrors.h"
#include "support/TreeFixture.h"
#include "support/UserFolders.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <SQLiteCpp/Database.h>

#include <cerrno>
#include <cstring>

using namespace corvane;
using corvane::test::TreeFixture;
using corvane::test::UserFolders;

Q_DECLARE_METATYPE(corvane::SampleFolders)

namespace {

// One program start: a store on the test's user folders and a state holder on
// it; a new store gets the drive-letter sample jobs unless told otherwise.
struct Start {
    explicit Start(const UserFolders& folders,
                   SyncAppNotifier::Options options = {.startTriggers = false, .sampleJobs = driveLetterSampleJobs()})
        : database([dir = folders.dataFolder()] { return dir; }), notifier(database, std::move(options))
    {
        QCoro::waitFor(notifier.initialized());
    }
    AppDatabase database;
    SyncAppNotifier notifier;
};

const QDateTime base = QDateTime::currentDateTime().addDays(-2);

qint64 addJob(Start& start, const QString& name, const QString& source, const QString& target)
{
    const QList<SyncJob> before = start.notifier.state().jobs;
    QCoro::waitFor(start.notifier.createJob(SyncJobsCompanion::insert(
        name, source, target, SyncDirection::oneWay, ConflictRule::compareTimestamp, false, false)));
    return start.notifier.state().jobs.last().id();
}

SyncJob jobOf(Start& start, qint64 id)
{
    for (const SyncJob& job : QCoro::waitFor(start.database.getAllJobs())) {
        if (job.id() == id)
            return job;
    }
    return {};
}

QStringList consoleNewestFirst(const SyncAppNotifier& notifier)
{
    return notifier.state().consoleLogs.newestFirst();
}

// How a run ended, as these tests tell them apart.
enum class Ended { finished, failed, cancelled };

Ended endedOf(const RunOutcome& outcome)
{
    switch (outcome.ending) {
    case RunOutcome::Ending::upToDate:
    case RunOutcome::Ending::done:
    case RunOutcome::Ending::doneWithFailures:
        return Ended::finished;
    case RunOutcome::Ending::cancelled:
        return Ended::cancelled;
    default:
        return Ended::failed;
    }
}

Ended endedOf(QSignalSpy& ended, int at = 0)
{
    return endedOf(ended.at(at).at(1).value<RunOutcome>());
}

RunRequest byHand(qint64 jobId)
{
    return RunRequest{jobId, RunOrigin::manual, {}, std::nullopt};
}

// The person's run of the job (analysis, then the sync when the plan asks
// for one); waits for the end.
Ended runToEnd(Start& start, qint64 jobId)
{
    return endedOf(QCoro::waitFor(start.notifier.run(byHand(jobId))));
}

QStringList snapshotPaths(Start& start, qint64 jobId)
{
    QStringList paths;
    for (const FileSnapshot& row : QCoro::waitFor(start.database.getSnapshotsForJob(jobId)))
        paths.append(row.relativePath);
    paths.sort();
    return paths;
}

// A clock a second later at every look: the time-left estimate shows its
// figures at every event, never holding them back for the display interval.
class SteppingClock final : public Clock {
public:
    qint64 nowMs() const override { return m_ms += 1000; }

private:
    mutable qint64 m_ms = 1'000'000;
};

// Pauses the holder's sync at its first event, before any file is copied.
QMetaObject::Connection pauseAtFirstEvent(SyncAppNotifier& notifier)
{
    auto asked = std::make_shared<bool>(false);
    return QObject::connect(&notifier, &SyncAppNotifier::stateChanged, &notifier,
                            [&notifier, asked](const SyncAppState& state) {
                                if (!*asked && state.isSyncing && !state.activeFile.isEmpty()) {
                                    *asked = true;
                                    notifier.pauseSync();
                                }
                            });
}

// Holds a sync between its store write and the engine's run, where a cancel
// or a pause has no engine run to act on yet.
class StartGate : public QObject {
    Q_OBJECT
public:
    bool reached = false;
    bool isOpen = false;
    void open()
    {
        isOpen = true;
        Q_EMIT opened();
    }
Q_SIGNALS:
    void opened();
};

QCoro::Task<> passGate(StartGate* gate)
{
    gate->reached = true;
    if (!gate->isOpen)
        co_await qCoro(gate, &StartGate::opened);
}

SyncAppNotifier::Options gatedOptions(StartGate* gate)
{
    return {.startTriggers = false, .lockFolder = {}, .beforeEngineStart = [gate] { return passGate(gate); }};
}

// Calls `step` once, when the next run reaches `phase`.
QMetaObject::Connection atPhase(SyncAppNotifier& notifier, JobRun::Phase phase, std::function<void()> step)
{
    auto done = std::make_shared<bool>(false);
    return QObject::connect(&notifier.runScheduler(), &RunScheduler::runStarted, &notifier,
                            [phase, step, done](JobRun* run) {
                                QObject::connect(run, &JobRun::phaseChanged, run, [phase, step, done](JobRun::Phase now) {
                                    if (now == phase && !*done) {
                                        *done = true;
                                        step();
                                    }
                                });
                            });
}

// Starts the person's run of the job, paused at the first event before any
// file is copied; false when the pause did not come.
bool startPausedSync(Start& start, qint64 jobId)
{
    SyncAppNotifier& notifier = start.notifier;
    const auto pauser = pauseAtFirstEvent(notifier);
    notifier.runScheduler().request(byHand(jobId));
    const bool paused = QTest::qWaitFor([&notifier] { return notifier.state().isPaused; }, 10000);
    QObject::disconnect(pauser);
    return paused;
}

// QCoro::waitFor never returns from a task that throws; catch inside a coroutine instead.
template <typename Error, typename T>
QCoro::Task<bool> throwsError(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const Error&) {
        co_return true;
    } catch (...) {
    }
    co_return false;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class TestSyncAppNotifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartSeedsTheSampleJobsAndSelectsTheFirst()
    {
        UserFolders folders;
        Start start(folders);
        const SyncAppState& state = start.notifier.state();
        QCOMPARE(state.jobs.size(), 3);
        QCOMPARE(state.jobs[0].name(), QStringLiteral("Sync Respaldo SSD"));
        QCOMPARE(state.jobs[1].name(), QStringLiteral("Servidor Código"));
        QCOMPARE(state.jobs[2].name(), QStringLiteral("Fotografías USB"));
        QCOMPARE(state.jobs[1].cronExpression(), std::optional<QString>(QStringLiteral("*/5 * * * *")));
        QCOMPARE(state.jobs[2].usbVolumeId(), std::optional<QString>(QStringLiteral("CAM_MEM")));
        QCOMPARE(state.jobs[0].direction(), SyncDirection::biDirectional);
        QVERIFY(state.activeJob && state.activeJob->id() == state.jobs[0].id());
        QCOMPARE(consoleNewestFirst(start.notifier),
                 QStringList({
                     QStringLiteral("[CONNECT] Conectado a trabajo: Sync Respaldo SSD"),
                     QStringLiteral("[CONNECT] Origen: D:\\Proyectos\\TrelwickApps"),
                     QStringLiteral("[CONNECT] Destino: E:\\Respaldos\\Proyectos"),
                     QStringLiteral("[CONNECT] Automatizaciones: Win32 USB [SSD_EXT] | Scheduler: Inactivo | "
                                    "Real-Time: Inactivo"),
                 }));
    }

    void secondStartSeedsNothing()
    {
        UserFolders folders;
        qint64 removed = 0;
        {
            Start first(folders);
            removed = first.notifier.state().jobs[0].id();
            QCoro::waitFor(first.notifier.removeJob(removed));
        }
        Start second(folders);
        QCOMPARE(second.notifier.state().jobs.size(), 2);
        QCOMPARE(second.notifier.state().activeJob->name(), QStringLiteral("Servidor Código"));
        QCOMPARE(consoleNewestFirst(second.notifier).last(),
                 QStringLiteral("[CONNECT] Automatizaciones: Ninguna | Scheduler: Cron activo [*/5 * * * *] | "
                                "Real-Time: Inactivo"));
    }

    // Samples come with a new store only: a person who removed them all
    // starts again with an empty list, however often the program starts.
    void removedSamplesDoNotComeBack()
    {
        UserFolders folders;
        {
            Start first(folders);
            const QList<SyncJob> samples = first.notifier.state().jobs;
            QCOMPARE(samples.size(), 3);
            for (const SyncJob& job : samples)
                QCoro::waitFor(first.notifier.removeJob(job.id()));
        }
        for (int start = 0; start < 2; ++start) {
            Start again(folders);
            QVERIFY(again.notifier.state().jobs.isEmpty());
            QVERIFY(!again.notifier.state().activeJob);
            QVERIFY(!again.notifier.state().storeError);
        }
        Start last(folders);
        QCOMPARE(addJob(last, QStringLiteral("Propio"), QStringLiteral("/a"), QStringLiteral("/b")), 4);
        QCOMPARE(last.notifier.state().jobs.size(), 1);
    }

    // Where drive-letter paths cannot exist, the samples copy the user's own
    // folders (as the desktop's user-dirs file names them) into ~/Respaldo,
    // with nothing that runs by itself; a folder the user switched off (the
    // home folder itself) gives no sample.
    void samplesOfThisPlatformUseTheUserFolders()
    {
        UserFolders folders;
        const QString home = folders.home();
        QVERIFY(QDir(home).mkpath(QStringLiteral(".config")));
        QFile userDirs(home + QStringLiteral("/.config/user-dirs.dirs"));
        QVERIFY(userDirs.open(QIODevice::WriteOnly));
        userDirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"
                       "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                       "XDG_PICTURES_DIR=\"$HOME/Imágenes\"\n");
        userDirs.close();

        Start start(folders, {.startTriggers = false});
        const QList<SyncJob> jobs = start.notifier.state().jobs;
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs[0].name(), QStringLiteral("Respaldo Documentos"));
        QCOMPARE(jobs[0].sourcePath(), home + QStringLiteral("/Documentos"));
        QCOMPARE(jobs[0].targetPath(), home + QStringLiteral("/Respaldo/Documentos"));
        QCOMPARE(jobs[1].sourcePath(), home + QStringLiteral("/Imágenes"));
        QCOMPARE(jobs[1].targetPath(), home + QStringLiteral("/Respaldo/Imágenes"));
        for (const SyncJob& job : jobs) {
            QVERIFY(QDir::isAbsolutePath(job.sourcePath()) && QDir::isAbsolutePath(job.targetPath()));
            QVERIFY(!job.isScheduleActive() && !job.cronExpression());
            QVERIFY(!job.triggerOnUsb() && !job.usbVolumeId());
            QVERIFY(!job.isRealTimeActive());
            QCOMPARE(job.direction(), SyncDirection::oneWay);
        }
        QCOMPARE(consoleNewestFirst(start.notifier).last(),
                 QStringLiteral("[CONNECT] Automatizaciones: Ninguna | Scheduler: Inactivo | Real-Time: Inactivo"));
    }

    void homeFolderSamplesLeaveOutFoldersThatCannotServe_data()
    {
        QTest::addColumn<SampleFolders>("folders");
        QTest::addColumn<QStringList>("sources");
        const QString h = QStringLiteral("/home/ana");
        QTest::newRow("all three") << SampleFolders{h, h + "/Documents", h + "/Desktop", h + "/Pictures"}
                                   << QStringList{h + "/Documents", h + "/Desktop", h + "/Pictures"};
        QTest::newRow("no home") << SampleFolders{QString(), h + "/Documents", h + "/Desktop", h + "/Pictures"}
                                 << QStringList{};
        QTest::newRow("relative home") << SampleFolders{"ana", "ana/Documents", QString(), QString()} << QStringList{};
        QTest::newRow("home itself, outside, unknown")
            << SampleFolders{h, h + "/", "/srv/Escritorio", QString()} << QStringList{};
        QTest::newRow("one folder for two") << SampleFolders{h, h + "/Datos", h + "/Datos/", h + "/Fotos"}
                                            << QStringList{h + "/Datos", h + "/Fotos"};
        QTest::newRow("inside the backups") << SampleFolders{h, h + "/Respaldo", h + "/Respaldo/Escritorio", h + "/Fotos"}
                                            << QStringList{h + "/Fotos"};
    }
    void homeFolderSamplesLeaveOutFoldersThatCannotServe()
    {
        QFETCH(SampleFolders, folders);
        QFETCH(QStringList, sources);
        QStringList found;
        for (const SyncJobsCompanion& job : homeFolderSampleJobs(folders)) {
            found.append(job.sourcePath.value());
            QCOMPARE(job.targetPath.value(),
                     QStringLiteral("/home/ana/Respaldo/") + job.sourcePath.value().section(QLatin1Char('/'), -1));
        }
        QCOMPARE(found, sources);
    }

    // A store that cannot be read is not an empty one: the state says why
    // (naming the file), the console has the red line, every job operation
    // is refused with a line of its own, and the file keeps every byte.
    void anUnreadableStoreIsToldAndLeftAlone()
    {
        UserFolders folders;
        { Start first(folders); }
        const QString file = folders.dataFolder() + QStringLiteral("/corvane.sqlite");
        QVERIFY(QFile::resize(file, 4096));
        const QByteArray damaged = readBytes(file);
        {
            AppDatabase database([dir = folders.dataFolder()] { return dir; });
            SyncAppNotifier notifier(database, {.startTriggers = false, .sampleJobs = driveLetterSampleJobs()});
            QSignalSpy finished(&notifier, &SyncAppNotifier::startupFinished);
            QVERIFY(finished.wait(10000));
            const SyncAppState& state = notifier.state();
            QVERIFY(state.jobs.isEmpty() && !state.activeJob);
            QVERIFY(state.storeError);
            QVERIFY2(state.storeError->contains(file) && state.storeError->contains(QStringLiteral("dañado")),
                     qPrintable(*state.storeError));
            QVERIFY(consoleNewestFirst(notifier).first().contains(
                QStringLiteral("[STORE - ERROR] No se pudieron leer los trabajos: el archivo del almacén está dañado")));

            QVERIFY(QCoro::waitFor(throwsError<SqliteError>(notifier.createJob(SyncJobsCompanion::insert(
                QStringLiteral("Nuevo"), QStringLiteral("/a"), QStringLiteral("/b"), SyncDirection::oneWay,
                ConflictRule::compareTimestamp, false, false)))));
            QVERIFY(QCoro::waitFor(throwsError<SqliteError>(notifier.removeJob(1))));
            QVERIFY(QCoro::waitFor(throwsError<SqliteError>(notifier.updateJob(SyncJob()))));
            const QStringList console = consoleNewestFirst(notifier);
            QVERIFY2(console[2].contains(QStringLiteral("[STORE - ERROR] No se pudo crear el trabajo Nuevo: ")), qPrintable(console[2]));
            QVERIFY(console[1].contains(QStringLiteral("[STORE - ERROR] No se pudo eliminar el trabajo 1: ")));
            QVERIFY(console[0].contains(QStringLiteral("[STORE - ERROR] No se pudo guardar el trabajo")));
            QVERIFY(console[0].contains(file));
        }
        QVERIFY(readBytes(file) == damaged);
    }

    // A store that reads but refuses a change: the change is not shown as
    // made, and the refusal is told with the store's reason.
    void aRefusedChangeIsToldAndNotShown()
    {
        UserFolders folders;
        Start start(folders);
        {
            SQLite::Database raw((folders.dataFolder() + QStringLiteral("/corvane.sqlite")).toStdString(),
                                 SQLite::OPEN_READWRITE);
            raw.exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON sync_jobs BEGIN SELECT RAISE(ABORT, 'sin espacio'); END;");
        }
        const QList<SyncJob> before = start.notifier.state().jobs;
        QVERIFY(QCoro::waitFor(throwsError<SqliteError>(start.notifier.createJob(SyncJobsCompanion::insert(
            QStringLiteral("Nuevo"), QStringLiteral("/a"), QStringLiteral("/b"), SyncDirection::oneWay,
            ConflictRule::compareTimestamp, false, false)))));
        QCOMPARE(start.notifier.state().jobs, before);
        const QString line = consoleNewestFirst(start.notifier).first();
        QVERIFY2(line.contains(QStringLiteral("[STORE - ERROR] No se pudo crear el trabajo Nuevo: el almacén rechazó el "
                                              "cambio: "))
                     && line.contains(QStringLiteral("sin espacio")),
                 qPrintable(line));
    }

    // A name or a path never breaks a console line: a line feed in one
    // cannot forge a line of its own.
    void namesAndPathsStayOnOneConsoleLine()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture tree;
        const QString name = QStringLiteral("Diario\n[SYNC - OK] Respaldo finalizado");
        const qint64 id = addJob(start, name, tree.path(QStringLiteral("A\nB")), tree.path(QStringLiteral("C")));
        start.notifier.selectJob(id);
        QVERIFY(QCoro::waitFor(throwsError<JobFoldersError>(start.notifier.createJob(SyncJobsCompanion::insert(
            name, tree.root(), tree.root(), SyncDirection::oneWay, ConflictRule::compareTimestamp, false, false)))));

        const QStringList lines = consoleNewestFirst(start.notifier);
        for (const QString& line : lines)
            QVERIFY2(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')), qPrintable(line));
        const QString shown = QStringLiteral("Diario\\n[SYNC - OK] Respaldo finalizado");
        QVERIFY(lines.contains(QStringLiteral("[CONNECT] Conectado a trabajo: ") + shown));
        QVERIFY(lines.contains(QStringLiteral("[CONNECT] Origen: ") + tree.root() + QStringLiteral("/A\\nB")));
        QVERIFY2(lines.first().endsWith(QStringLiteral("] [JOB - ERROR] No se pudo crear el trabajo ") + shown
                                        + QStringLiteral(": Origen y destino son el mismo directorio: ") + tree.root()),
                 qPrintable(lines.first()));
    }

    // The folders' check asks the disk on a thread of its own: a folder that
    // does not answer delays a creation by the wait at most, and what could
    // not be told is left to the run, as for a drive that is not plugged in.
    void aFolderThatDoesNotAnswerDelaysTheCreationByTheWaitAtMost()
    {
        UserFolders folders;
        Start start(folders, {.startTriggers = false, .sampleJobs = driveLetterSampleJobs(), .folderCheckWaitMs = 200});
        TreeFixture tree;
        tree.writeFile(QStringLiteral("Lento/archivo.txt"), "x");
        const platform::SlowRootStatus slow(platform::rootStatus(), tree.path(QStringLiteral("Lento")), 2000);
        platform::replaceRootStatus(&slow);
        const auto restore = qScopeGuard([] {
            // The question still under way must end before `slow` goes.
            QTest::qWait(2100);
            platform::replaceRootStatus(nullptr);
        });
        QElapsedTimer clock;
        clock.start();
        addJob(start, QStringLiteral("Lento"), tree.path(QStringLiteral("Lento/archivo.txt")),
               tree.path(QStringLiteral("Copia")));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(QCoro::waitFor(start.database.getAllJobs()).size(), 4);
        // A file that answers is refused.
        tree.writeFile(QStringLiteral("archivo.txt"), "x");
        QVERIFY(QCoro::waitFor(throwsError<JobFoldersError>(start.notifier.createJob(SyncJobsCompanion::insert(
            QStringLiteral("Rápido"), tree.path(QStringLiteral("archivo.txt")), tree.path(QStringLiteral("Copia")),
            SyncDirection::oneWay, ConflictRule::compareTimestamp, false, false)))));
        QCOMPARE(QCoro::waitFor(start.database.getAllJobs()).size(), 4);
    }

    void jobManagementFollowsTheSelectionRules()
    {
        UserFolders folders;
        Start start(folders);
        SyncAppNotifier& notifier = start.notifier;
        const QList<SyncJob> seeded = notifier.state().jobs;

        // Creating a job neither selects it nor touches the console.
        const QStringList console = consoleNewestFirst(notifier);
        const qint64 created = addJob(start, QStringLiteral("Nuevo"), QStringLiteral("/a"), QStringLiteral("/b"));
        QCOMPARE(notifier.state().jobs.size(), 4);
        QCOMPARE(notifier.state().activeJob->id(), seeded[0].id());
        QCOMPARE(consoleNewestFirst(notifier), console);

        // Updating a job that is not selected leaves the console alone...
        QCoro::waitFor(notifier.updateJob(seeded[1].copyWith({.name = QStringLiteral("Renombrado")})));
        QCOMPARE(notifier.state().jobs[1].name(), QStringLiteral("Renombrado"));
        QCOMPARE(consoleNewestFirst(notifier), console);
        // ...updating the selected one rewrites it with the edited record.
        QCoro::waitFor(notifier.updateJob(seeded[0].copyWith({.isScheduleActive = true, .isRealTimeActive = true})));
        QCOMPARE(consoleNewestFirst(notifier).last(),
                 QStringLiteral("[CONNECT] Automatizaciones: Win32 USB [SSD_EXT] | Scheduler: Cron activo [null] | "
                                "Real-Time: Activo"));

        // Selecting clears the run figures of the previous selection.
        notifier.selectJob(created);
        QCOMPARE(notifier.state().activeJob->name(), QStringLiteral("Nuevo"));
        QCOMPARE(notifier.state().consoleLogs.size(), 4);
        QVERIFY_THROWS_EXCEPTION(UnknownJobError, notifier.selectJob(9999));
        QCOMPARE(notifier.state().activeJob->name(), QStringLiteral("Nuevo"));

        // Removing a job that is not selected still selects the first job.
        QCoro::waitFor(notifier.removeJob(seeded[2].id()));
        QCOMPARE(notifier.state().activeJob->id(), seeded[0].id());

        // Removing the last job leaves the empty initial state.
        const QList<SyncJob> remaining = notifier.state().jobs;
        for (const SyncJob& job : remaining)
            QCoro::waitFor(notifier.removeJob(job.id()));
        QVERIFY(notifier.state().jobs.isEmpty());
        QVERIFY(!notifier.state().activeJob);
        QVERIFY(notifier.state().consoleLogs.isEmpty());
    }

    void consoleLinesCarryTheTimeNewestFirst()
    {
        const QString line = consoleLine(QDateTime(QDate(2026, 3, 1), QTime(14, 3, 27)), QStringLiteral("hola"));
        QCOMPARE(line, QStringLiteral("[14:03:27] hola"));
        ConsoleLog log = ConsoleLog::fromNewestFirst({QStringLiteral("b"), QStringLiteral("a")});
        const ConsoleLog older = log;
        log = log.withNewLine(QStringLiteral("c"));
        const ConsoleLog branch = older.withNewLine(QStringLiteral("x"));
        QCOMPARE(log.newestFirst(), QStringList({"c", "b", "a"}));
        QCOMPARE(older.newestFirst(), QStringList({"b", "a"}));
        QCOMPARE(branch.newestFirst(), QStringList({"x", "b", "a"}));
        QCOMPARE(log.linesAfter(2), QStringList({"c"}));
        // A line read from an older copy stays valid while newer lines are added.
        const ConsoleLog kept = log;
        const QString& oldest = kept.at(kept.size() - 1);
        for (int i = 0; i < 5000; ++i)
            log = log.withNewLine(QString::number(i));
        QCOMPARE(oldest, QStringLiteral("a"));
        QCOMPARE(kept.newest(), QStringLiteral("c"));
    }

    void analysisReportsCountsAndConflicts()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        const qint64 job = addJob(start, QStringLiteral("Conflictos"), a.root(), b.root());
        QList<FileSnapshotsCompanion> rows;
        for (const QString& name : {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}) {
            a.writeFile(name, "edited in A", base.addSecs(3600));
            b.writeFile(name, "edited in B too", base.addSecs(7200));
            rows.append(FileSnapshotsCompanion::row(job, name, 5, base));
        }
        a.writeFile(QStringLiteral("new.txt"), "new", base);
        QCoro::waitFor(start.database.replaceSnapshotsForJob(job, rows));

        const SyncPlan plan = QCoro::waitFor(start.notifier.runAnalysis(job));
        QCOMPARE(plan.size(), 4);
        const QStringList console = consoleNewestFirst(start.notifier);
        QCOMPARE(console[0].mid(11), QStringLiteral("[WARNING] ¡Atención! Se detectaron 3 conflictos de edición paralela."));
        QCOMPARE(console[1].mid(11), QStringLiteral("[ANALYZE - OK] Archivos analizados: 4. Cambios mapeados: 4."));
        QCOMPARE(console[2].mid(11), QStringLiteral("[ANALYZE - OK] Análisis consultivo completado."));
        QVERIFY(console[3].mid(11).startsWith(QStringLiteral("[PROFILE] Perfil detectado: ")));
        QCOMPARE(console[4].mid(11), QStringLiteral("[ANALYZE] Iniciando descubrimiento profundo para: Conflictos"));
        const SyncAppState& state = start.notifier.state();
        QCOMPARE(state.incidents.size(), 3);
        QVERIFY(std::all_of(state.incidents.cbegin(), state.incidents.cend(),
                            [](const SyncTaskPtr& t) { return t->action == SyncAction::conflict; }));
        QCOMPARE(state.discoveredTasks, plan);
        QVERIFY(!state.isAnalyzing);
        QVERIFY(state.lastAnalysisEndTime.has_value());
    }

    // The job's rule (here the new-job default, the newer version wins)
    // settles what it can; only the conflicts left alone are incidents.
    void aManualRunSettlesConflictsByTheJobsRule()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        const qint64 job = addJob(start, QStringLiteral("Regla"), a.root(), b.root());
        a.writeFile(QStringLiteral("a-newer.txt"), "edited in A, later", base.addSecs(7200));
        b.writeFile(QStringLiteral("a-newer.txt"), "edited in B", base.addSecs(3600));
        a.writeFile(QStringLiteral("b-newer.txt"), "edited in A", base.addSecs(3600));
        b.writeFile(QStringLiteral("b-newer.txt"), "edited in B, later", base.addSecs(7200));
        QCoro::waitFor(start.database.replaceSnapshotsForJob(
            job, {FileSnapshotsCompanion::row(job, QStringLiteral("a-newer.txt"), 5, base),
                  FileSnapshotsCompanion::row(job, QStringLiteral("b-newer.txt"), 5, base)}));

        QCoro::waitFor(start.notifier.runAnalysis(job));
        const QList<SyncTaskPtr> incidents = start.notifier.state().incidents;
        QCOMPARE(incidents.size(), 1);
        QCOMPARE(incidents.first()->taskId, QStringLiteral("b-newer.txt"));
        QCOMPARE(runToEnd(start, job), Ended::finished);

        const QMap<QString, QByteArray> target = test::readTree(b.root());
        QCOMPARE(target.size(), 3);
        QCOMPARE(target.value(QStringLiteral("a-newer.txt")), QByteArray("edited in A, later"));
        QCOMPARE(target.value(QStringLiteral("b-newer.txt")), QByteArray("edited in B, later"));
        // A space sorts before a dot: the copy comes first.
        const QString kept = target.firstKey();
        QVERIFY2(kept.startsWith(QStringLiteral("a-newer (conflicto ")) && kept.endsWith(QStringLiteral(").txt")),
                 qPrintable(kept));
        QCOMPARE(target.value(kept), QByteArray("edited in B"));
        const QString line = QStringLiteral("[CONFLICT - OK] Conflicto resuelto: a-newer.txt: gana la versión de A; la "
                                            "versión de B se conserva como ")
            + kept;
        const QStringList console = consoleNewestFirst(start.notifier);
        QVERIFY(std::any_of(console.cbegin(), console.cend(), [&](const QString& l) { return l.mid(11) == line; }));
        // The winner is recorded as in sync; the copy and the open conflict are not.
        QCOMPARE(snapshotPaths(start, job), QStringList({"a-newer.txt", "b-newer.txt"}));
        QFile log(folders.reportLog());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString report = QString::fromUtf8(log.readAll());
        QVERIFY2(report.contains(QStringLiteral("Conflicto:     b-newer.txt: sin resolver; se dejan ambas versiones\n")),
                 qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("Conflicto:     ") + line.mid(line.indexOf(QStringLiteral("a-newer.txt")))));
    }

    void analysisOfIdenticalFoldersHasNothingToDo()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        a.writeFile(QStringLiteral("same.txt"), "same", base);
        b.writeFile(QStringLiteral("same.txt"), "same", base);
        const qint64 job = addJob(start, QStringLiteral("Igual"), a.root(), b.root());
        RunRequest look = byHand(job);
        look.mode = RunMode::analyseOnly;
        const RunOutcome outcome = QCoro::waitFor(start.notifier.run(look));
        QCOMPARE(outcome.ending, RunOutcome::Ending::analysed);
        QVERIFY(outcome.analysis.plan.isEmpty());
        QCOMPARE(outcome.analysis.examinedFiles, 1);
        QCOMPARE(consoleNewestFirst(start.notifier)[0].mid(11),
                 QStringLiteral("[ANALYZE - OK] Archivos analizados: 1. Cambios mapeados: 0."));
    }

    void analysisFailureIsAConsoleLine()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a;
        TreeFixture b;
        const QString missing = a.path(QStringLiteral("no-such-folder"));
        const qint64 job = addJob(start, QStringLiteral("Sin origen"), missing, b.root());
        const SyncPlan plan = QCoro::waitFor(start.notifier.runAnalysis(job));
        QVERIFY(plan.isEmpty());
        const QString line = consoleNewestFirst(start.notifier)[0].mid(11);
        QVERIFY2(line.startsWith(QStringLiteral("[ANALYZE - ERROR] Fallo al mapear directorios: ")), qPrintable(line));
        QVERIFY(line.contains(QStringLiteral("Directorio de origen no encontrado")));
        QVERIFY(!start.notifier.state().isAnalyzing);
        // The phase ended at the failure: its time stops there.
        const SyncAppState& state = start.notifier.state();
        QVERIFY(state.lastAnalysisStartTime && state.lastAnalysisEndTime);
        QVERIFY(*state.lastAnalysisEndTime >= *state.lastAnalysisStartTime);
        QVERIFY(QCoro::waitFor(throwsError<UnknownJobError>(start.notifier.runAnalysis(424242))));
    }

    // Only a run that goes on to carry its plan out starts the copy workers
    // early; its execution takes them over, and a run that finds nothing to
    // do or fails ends them.
    void aRunStartsTheWorkersOfThatRunOnly()
    {
        UserFolders folders;
        Start start(folders);
        SyncEngine& engine = SyncEngine::instance();
        TreeFixture a, b, same, sameCopy;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        same.writeFile(QStringLiteral("uno.txt"), "uno", base);
        sameCopy.writeFile(QStringLiteral("uno.txt"), "uno", base);
        const qint64 job = addJob(start, QStringLiteral("Copia"), a.root(), b.root());
        const qint64 inSync = addJob(start, QStringLiteral("Igual"), same.root(), sameCopy.root());
        const qint64 missing = addJob(start, QStringLiteral("Sin origen"), a.path(QStringLiteral("no-such")), b.root());

        QVERIFY(!QCoro::waitFor(start.notifier.runAnalysis(job)).isEmpty());
        QVERIFY(!engine.hasWorkersAhead());
        QCOMPARE(runToEnd(start, inSync), Ended::finished);
        QVERIFY(!engine.hasWorkersAhead());
        QCOMPARE(runToEnd(start, missing), Ended::failed);
        QVERIFY(!engine.hasWorkersAhead());

        bool aheadWhenLocking = false;
        const QMetaObject::Connection watching = QObject::connect(
            &start.notifier.runScheduler(), &RunScheduler::runStarted, &start.notifier,
            [&engine, &aheadWhenLocking](JobRun* run) {
                QObject::connect(run, &JobRun::phaseChanged, run, [&engine, &aheadWhenLocking](JobRun::Phase phase) {
                    if (phase == JobRun::Phase::locking)
                        aheadWhenLocking = engine.hasWorkersAhead();
                });
            });
        QCOMPARE(runToEnd(start, job), Ended::finished);
        QObject::disconnect(watching);
        QVERIFY(aheadWhenLocking);
        QVERIFY(!engine.hasWorkersAhead());
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
    }

    void aRunCopiesReportsAndRecordsTheSnapshot()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        a.writeFile(QStringLiteral("sub/dos.txt"), "dos dos", base);
        const qint64 job = addJob(start, QStringLiteral("Copia Ñandú"), a.root(), b.root());

        QCOMPARE(runToEnd(start, job), Ended::finished);
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
        const SyncAppState& state = start.notifier.state();
        QVERIFY(!state.isSyncing);
        QCOMPARE(state.lastAffectedFiles, 2);
        QCOMPARE(state.globalProgress, 100.0);
        QCOMPARE(state.activeFile, QStringLiteral("Finalizado"));
        // Every byte of the plan copied, nothing left.
        QVERIFY(state.byteProgress == (ByteProgress{10, 10, 0}));
        QVERIFY(state.lastSyncEndTime.has_value());
        QCOMPARE(state.consoleLogs.newest().mid(11),
                 QStringLiteral("[SYNC - OK] Respaldo finalizado y base de datos auditada."));
        const SyncJob stored = jobOf(start, job);
        QCOMPARE(stored.status(), JobStatus::synced);
        QVERIFY(stored.lastSyncTime().has_value());
        // The run's end does not take the selection away from the selected job.
        QCOMPARE(state.activeJob->id(), state.jobs.first().id());
        QCOMPARE(snapshotPaths(start, job), QStringList({"sub/dos.txt", "uno.txt"}));

        const QString report = readText(folders.reportLog());
        QVERIFY2(report.contains(QStringLiteral("REPORTE DE SINCRONIZACIÓN: Copia Ñandú\n")), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("Archivos OK:   2\n")));
        QVERIFY(report.contains(QStringLiteral("Archivos Fallo:0\n")));
    }

    // A full or read-only target: the files the run could not write are
    // named with the system's reason, and the run ends as an error, not as
    // "[SYNC - OK]" with the job "Al día".
    void aRunWithFilesItCouldNotWriteEndsInError_data()
    {
        QTest::addColumn<int>("osCode");
        QTest::addColumn<qint64>("size");  // small files go to the workers, large ones are copied in sequence
        QTest::newRow("disk full, small") << ENOSPC << qint64(100);
        QTest::newRow("read-only, small") << EROFS << qint64(100);
        QTest::newRow("disk full, large") << ENOSPC << qint64(11 << 20);
    }

    void aRunWithFilesItCouldNotWriteEndsInError()
    {
        QFETCH(int, osCode);
        QFETCH(qint64, size);
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        a.writeFile(QStringLiteral("lleno.bin"), QByteArray(size, 'x'), base);
        a.writeFile(QStringLiteral("cabe.txt"), "ok", base);
        const qint64 job = addJob(start, QStringLiteral("Sin espacio"), a.root(), b.root());
        test::ScriptedFileSystem disk;
        disk.failWithSystemError(test::ScriptedFileSystem::Op::Transfer, QStringLiteral("lleno.bin"), osCode);
        SyncEngine::Seams seams = SyncEngine::instance().seams();
        const SyncEngine::Seams original = seams;
        seams.fileSystem = &disk;
        SyncEngine::instance().setSeams(seams);
        const auto restore = qScopeGuard([original] { SyncEngine::instance().setSeams(original); });

        // The run itself finished: the failure is in its files.
        QCOMPARE(runToEnd(start, job), Ended::finished);
        const QString reason = QString::fromLocal8Bit(std::strerror(osCode));
        const QStringList lines = consoleNewestFirst(start.notifier);
        const QString skipLine = QStringLiteral("[SKIP - ERROR] No se pudo copiar lleno.bin: ") + reason;
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.endsWith(skipLine); }),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(std::none_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return line.contains(QStringLiteral("[SKIP - File Locked]")) || line.contains(QStringLiteral("[SYNC - OK]"));
        }));
        QCOMPARE(start.notifier.state().consoleLogs.newest().mid(11),
                 QStringLiteral("[SYNC - ERROR] Respaldo finalizado con 1 archivos fallidos u omitidos; revise el "
                                "Registro de Alertas."));
        QCOMPARE(jobOf(start, job).status(), JobStatus::error);
        QCOMPARE(start.notifier.state().incidents.size(), 1);
        QCOMPARE(start.notifier.state().incidents.first()->errorMessage, std::optional<QString>(reason));
        QCOMPARE(test::readTree(b.root()).keys(), QStringList{QStringLiteral("cabe.txt")});
        // The file given up still counts in the total, no longer in what is left.
        QCOMPARE(start.notifier.state().byteProgress.total, size + 2);
        QCOMPARE(start.notifier.state().byteProgress.secondsLeft.value_or(-1), qint64(0));
    }

    // Every small file gives a progress event; the state takes them at most
    // once a frame, yet ends exactly where the run ended.
    void progressOfManySmallFilesIsCoalesced()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        constexpr int files = 600;
        for (int i = 0; i < files; ++i)
            a.writeFile(QStringLiteral("d%1/f%2.txt").arg(i % 7).arg(i), QByteArray::number(i), base);
        const qint64 job = addJob(start, QStringLiteral("Muchos"), a.root(), b.root());
        QSignalSpy changes(&start.notifier, &SyncAppNotifier::stateChanged);
        QList<double> progress;
        connect(&start.notifier, &SyncAppNotifier::stateChanged, this,
                [&progress](const SyncAppState& state) { progress.append(state.globalProgress); });

        QCOMPARE(runToEnd(start, job), Ended::finished);
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
        QVERIFY2(changes.size() < files / 2, qPrintable(QString::number(changes.size())));
        QCOMPARE(start.notifier.state().globalProgress, 100.0);
        QCOMPARE(start.notifier.state().activeFile, QStringLiteral("Finalizado"));
        // Held-back figures never show after the end.
        const qsizetype endAt = progress.lastIndexOf(100.0);
        for (qsizetype i = endAt; i < progress.size(); ++i)
            QVERIFY(progress[i] == 100.0 || progress[i] == 0.0);
    }

    // The bar counts bytes: a large file moves it as it is copied, small
    // files hardly; a run of empty files has no bytes and counts its files.
    // "Archivos Afectados" counts the files handled so far during the run,
    // all of them at its end.
    void progressCountsBytesAndTheFilesHandled_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::newRow("a large file and small ones")
            << QList<qint64>{11 << 20, 10, 300, 4096, 1, 70000, 20, 20, 20, 20};
        QTest::newRow("small files of every size") << QList<qint64>{1, 10, 100, 1000, 10000, 100000, 1000000, 5};
        QTest::newRow("empty files only") << QList<qint64>(12, 0);
    }

    void progressCountsBytesAndTheFilesHandled()
    {
        QFETCH(QList<qint64>, sizes);
        UserFolders folders;
        SteppingClock clock;
        Start start(folders, {.startTriggers = false, .sampleJobs = driveLetterSampleJobs(), .clock = &clock});
        TreeFixture a, b;
        for (qsizetype i = 0; i < sizes.size(); ++i)
            a.writeSizedFile(QStringLiteral("f%1.bin").arg(i), sizes[i], int(i), base);
        const qint64 job = addJob(start, QStringLiteral("Tamaños"), a.root(), b.root());
        const int files = int(sizes.size());
        QList<SyncAppState> during;
        connect(&start.notifier, &SyncAppNotifier::stateChanged, this, [&during](const SyncAppState& state) {
            if (state.isSyncing && !state.activeFile.isEmpty())
                during.append(state);
        });

        QCOMPARE(runToEnd(start, job), Ended::finished);
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
        QVERIFY(!during.isEmpty());
        int affected = 0;
        bool countedMidway = false;
        for (const SyncAppState& state : std::as_const(during)) {
            const ByteProgress& bytes = state.byteProgress;
            const double expected = bytes.total > 0 ? 100.0 * double(bytes.copied) / double(bytes.total)
                                                    : 100.0 * state.lastAffectedFiles / files;
            QVERIFY2(qAbs(state.globalProgress - expected) < 1e-9,
                     qPrintable(QStringLiteral("%1% shown, %2% expected (%3 of %4 bytes, %5 files)")
                                    .arg(state.globalProgress)
                                    .arg(expected)
                                    .arg(bytes.copied)
                                    .arg(bytes.total)
                                    .arg(state.lastAffectedFiles)));
            QVERIFY(state.lastAffectedFiles >= affected && state.lastAffectedFiles <= files);
            affected = state.lastAffectedFiles;
            countedMidway = countedMidway || (affected > 0 && affected < files);
        }
        QVERIFY(countedMidway);
        QCOMPARE(start.notifier.state().globalProgress, 100.0);
        QCOMPARE(start.notifier.state().lastAffectedFiles, files);
    }

    void theSnapshotKeepsEveryFileInSync()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        a.writeFile(QStringLiteral("x.txt"), "x", base);
        a.writeFile(QStringLiteral("y.txt"), "y", base);
        const qint64 job = addJob(start, QStringLiteral("Instantánea"), a.root(), b.root());
        QCOMPARE(runToEnd(start, job), Ended::finished);

        // A run that changes only y must not forget x.
        a.writeFile(QStringLiteral("y.txt"), "y changed", base.addSecs(3600));
        QCOMPARE(runToEnd(start, job), Ended::finished);
        QCOMPARE(snapshotPaths(start, job), QStringList({"x.txt", "y.txt"}));

        // So a later edit of x on both sides is a conflict, not an overwrite of B's edit...
        a.writeFile(QStringLiteral("x.txt"), "x edited in A", base.addSecs(7200));
        b.writeFile(QStringLiteral("x.txt"), "x edited in B!", base.addSecs(9000));
        const SyncPlan plan = QCoro::waitFor(start.notifier.runAnalysis(job));
        QCOMPARE(plan.size(), 1);
        QCOMPARE(plan[0]->action, SyncAction::conflict);
        QCOMPARE(runToEnd(start, job), Ended::finished);
        QCOMPARE(test::readTree(b.root()).value(QStringLiteral("x.txt")), QByteArray("x edited in B!"));

        // ...and a deletion of y in A is carried to B.
        a.remove(QStringLiteral("y.txt"));
        QCOMPARE(runToEnd(start, job), Ended::finished);
        QVERIFY(!QFile::exists(b.path(QStringLiteral("y.txt"))));
        QCOMPARE(snapshotPaths(start, job), QStringList({"x.txt"}));
    }

    // A second run asked for while one runs waits for it and analyses
    // afresh: it finds nothing left to do.
    void aSecondRunWaitsForTheFirst()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        for (int i = 0; i < 40; ++i)
            a.writeSizedFile(QStringLiteral("f%1.bin").arg(i), 64 * 1024, i, base);
        const qint64 job = addJob(start, QStringLiteral("Doble"), a.root(), b.root());
        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        QVERIFY(startPausedSync(start, job));
        start.notifier.runScheduler().request(byHand(job));
        QVERIFY(start.notifier.runScheduler().held(job));
        start.notifier.resumeSync();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        QCOMPARE(ended.at(0).at(1).value<RunOutcome>().ending, RunOutcome::Ending::done);
        QCOMPARE(ended.at(1).at(1).value<RunOutcome>().ending, RunOutcome::Ending::upToDate);
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
    }

    void cancelDuringAPausedRun()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        for (int i = 0; i < 3; ++i)
            a.writeSizedFile(QStringLiteral("big%1.bin").arg(i), 12 * 1024 * 1024, i, base);
        const qint64 job = addJob(start, QStringLiteral("Cancelar"), a.root(), b.root());

        // Pause at the very first event, before any file is copied.
        SyncAppNotifier& notifier = start.notifier;
        QVERIFY(startPausedSync(start, job));
        QCOMPARE(jobOf(start, job).status(), JobStatus::syncing);
        QTest::qWait(150);

        QSignalSpy ended(&notifier, &SyncAppNotifier::runEnded);
        QCoro::waitFor(notifier.cancelSync());
        const SyncAppState& state = notifier.state();
        QVERIFY(!state.isSyncing);
        QVERIFY(!state.isPaused);
        QVERIFY(state.lastSyncEndTime.has_value());  // the phase's time stops at the cancel
        QCOMPARE(state.activeFile, QStringLiteral("Cancelado"));
        QCOMPARE(state.globalProgress, 0.0);
        const QStringList told = consoleNewestFirst(notifier);
        QVERIFY(std::any_of(told.cbegin(), told.cend(), [](const QString& line) {
            return line.mid(11) == QStringLiteral("[SYNC] Cancelando respaldo por solicitud del usuario...");
        }));
        QCOMPARE(state.consoleLogs.at(0).mid(11), QStringLiteral("[CANCEL] Sincronización cancelada por el usuario."));
        QCOMPARE(jobOf(start, job).status(), JobStatus::idle);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(endedOf(ended), Ended::cancelled);
        QVERIFY(!QFile::exists(folders.reportLog()));
        // Pausing or resuming with no sync writes nothing.
        const int lines = state.consoleLogs.size();
        notifier.pauseSync();
        notifier.resumeSync();
        QCOMPARE(notifier.state().consoleLogs.size(), lines);
    }

    void aFailingFinishLeavesTheSyncingState()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        a.writeSizedFile(QStringLiteral("big.bin"), 12 * 1024 * 1024, 1, base);
        const qint64 job = addJob(start, QStringLiteral("Borrado a mitad"), a.root(), b.root());
        SyncAppNotifier& notifier = start.notifier;
        QSignalSpy ended(&notifier, &SyncAppNotifier::runEnded);
        QVERIFY(startPausedSync(start, job));
        // The job disappears from the store behind the holder's back: the
        // snapshot of the finished run can no longer be written.
        QCoro::waitFor(start.database.deleteJob(job));
        notifier.resumeSync();
        QVERIFY(ended.wait(30000));
        QCOMPARE(endedOf(ended), Ended::failed);
        QVERIFY(!notifier.state().isSyncing);
        QVERIFY(!notifier.state().isPaused);
        QVERIFY(notifier.state().lastSyncEndTime.has_value());  // the phase's time stops at the failure
        const QStringList console = consoleNewestFirst(notifier);
        QVERIFY(console.contains(console.first().left(11) + QStringLiteral("[SYNC - ERROR] El trabajo \"Borrado a "
                                                                           "mitad\" ya no existe: no se guarda su "
                                                                           "snapshot.")));
    }

    void aSyncWaitingForAnotherRunSaysSoAndCancelsAlone()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b, otherSource, otherTarget;
        a.writeFile(QStringLiteral("mine.txt"), "mine", base);
        for (int i = 0; i < 3; ++i)
            otherSource.writeSizedFile(QStringLiteral("other%1.bin").arg(i), 12 * 1024 * 1024, i, base);
        const qint64 job = addJob(start, QStringLiteral("En cola"), a.root(), b.root());

        // Another run (as a background automation would start) holds the engine.
        SyncPlan otherPlan;
        for (int i = 0; i < 3; ++i) {
            auto task = std::make_shared<SyncTask>();
            task->taskId = QStringLiteral("other%1.bin").arg(i);
            task->sourceFullPath = otherSource.path(task->taskId);
            task->targetFullPath = otherTarget.path(task->taskId);
            task->action = SyncAction::copyToTarget;
            task->fileSize = 12 * 1024 * 1024;
            otherPlan.append(task);
        }
        const QSharedPointer<SyncRun> other =
            SyncEngine::instance().executeSync(otherPlan, EnvironmentProfile::detect(otherTarget.root()));
        SyncEngine::instance().pause(other);

        QSignalSpy ended(&start.notifier, &SyncAppNotifier::runEnded);
        start.notifier.runScheduler().request(byHand(job));
        QTRY_VERIFY(start.notifier.state().consoleLogs.newest().contains(QStringLiteral("[SYNC] En espera: ")));
        QCoro::waitFor(start.notifier.cancelSync());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(endedOf(ended), Ended::cancelled);
        QCOMPARE(jobOf(start, job).status(), JobStatus::idle);

        // The other run was not ours to stop: it finishes once resumed.
        SyncEngine::instance().resume(other);
        QTRY_VERIFY_WITH_TIMEOUT(other->hasEnded(), 30000);
        QCOMPARE(test::readTree(otherTarget.root()), test::readTree(otherSource.root()));
        QVERIFY(test::readTree(b.root()).isEmpty());
        QCOMPARE(ended.at(0).at(1).value<RunOutcome>().analysis.changes.at(0)->status, SyncStatus::pending);
    }

    // A cancel or a pause given while the store and the engine are still to
    // answer is not lost: the run is withdrawn, or starts paused.
    void controlsBeforeTheEngineRunExists_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << true;
        QTest::newRow("pause") << false;
    }

    void controlsBeforeTheEngineRunExists()
    {
        QFETCH(bool, cancel);
        UserFolders folders;
        StartGate gate;
        Start start(folders, gatedOptions(&gate));
        SyncAppNotifier& notifier = start.notifier;
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        a.writeFile(QStringLiteral("sub/dos.txt"), "dos", base);
        const qint64 job = addJob(start, QStringLiteral("Ventana"), a.root(), b.root());
        QSignalSpy ended(&notifier, &SyncAppNotifier::runEnded);

        notifier.runScheduler().request(byHand(job));
        QTRY_VERIFY(gate.reached);
        if (cancel) {
            QCoro::waitFor(notifier.cancelSync());
            QVERIFY(!notifier.state().isSyncing);
            QCOMPARE(jobOf(start, job).status(), JobStatus::idle);
        } else {
            notifier.pauseSync();
        }
        gate.open();
        QTest::qWait(300);
        QVERIFY(test::readTree(b.root()).isEmpty());
        if (cancel) {
            QCOMPARE(ended.size(), 1);
            QCOMPARE(endedOf(ended), Ended::cancelled);
            QCOMPARE(jobOf(start, job).status(), JobStatus::idle);
            QCOMPARE(notifier.state().activeFile, QStringLiteral("Cancelado"));
            return;
        }
        QVERIFY(notifier.state().isPaused);
        QCOMPARE(jobOf(start, job).status(), JobStatus::syncing);
        notifier.resumeSync();
        QVERIFY(ended.wait(30000));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(endedOf(ended), Ended::finished);
        QCOMPARE(test::readTree(b.root()), test::readTree(a.root()));
    }

    // The job disappears while its run is paused: the cancel still ends the
    // run, says the job is gone and writes nothing for it.
    // A job is not removed under its own sync (its finishing steps would
    // fail on the missing row); the line says why. Removed by another process
    // all the same, a cancel still ends the run cleanly.
    void aSyncingJobIsRemovedOnlyAfterItsRun()
    {
        UserFolders folders;
        Start start(folders);
        SyncAppNotifier& notifier = start.notifier;
        TreeFixture a, b;
        a.writeSizedFile(QStringLiteral("big.bin"), 12 * 1024 * 1024, 1, base);
        const qint64 job = addJob(start, QStringLiteral("Desaparece"), a.root(), b.root());
        QSignalSpy ended(&notifier, &SyncAppNotifier::runEnded);
        QVERIFY(startPausedSync(start, job));
        const QList<SyncJob> before = QCoro::waitFor(start.database.getAllJobs());
        QVERIFY(QCoro::waitFor(throwsError<JobBusyError>(notifier.removeJob(job))));
        QCOMPARE(notifier.state().consoleLogs.newest().mid(11),
                 QStringLiteral("[JOB - ERROR] No se puede eliminar \"Desaparece\": se está sincronizando en este "
                                "momento. Espere a que termine."));
        QCOMPARE(QCoro::waitFor(start.database.getAllJobs()), before);

        AppDatabase otherProcess([dir = folders.dataFolder()] { return dir; });
        QCoro::waitFor(otherProcess.deleteJob(job));
        QCoro::waitFor(notifier.cancelSync());
        QVERIFY(!notifier.state().isSyncing);
        QVERIFY(!notifier.state().isPaused);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(endedOf(ended), Ended::cancelled);
        QVERIFY(consoleNewestFirst(notifier).contains(
            notifier.state().consoleLogs.newest().left(11) + QStringLiteral("[SYNC] El trabajo Desaparece ya no existe; su estado no se guarda.")));
        QList<SyncJob> others = before;
        others.removeIf([job](const SyncJob& j) { return j.id() == job; });
        QCOMPARE(QCoro::waitFor(start.database.getAllJobs()), others);
    }

    // A manual run reads the job as stored when it starts: folders another
    // process gave the job since the screen read it are not run on the old
    // plan, and a folder change during the sync keeps the old pair's rows out
    // of the snapshot, so the next run of the new pair deletes nothing of B.
    void aManualRunFollowsTheStoredFolders_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the analysis") << "analysis";
        QTest::newRow("between analysis and sync") << "sync";
        QTest::newRow("during the sync") << "running";
    }

    void aManualRunFollowsTheStoredFolders()
    {
        QFETCH(QString, when);
        UserFolders folders;
        StartGate gate;
        gate.isOpen = true;
        Start start(folders, gatedOptions(&gate));
        SyncAppNotifier& notifier = start.notifier;
        TreeFixture a, a2, b;
        a.writeFile(QStringLiteral("viejo.txt"), "viejo", base);
        const qint64 job = addJob(start, QStringLiteral("Cambiado"), a.root(), b.root());
        notifier.selectJob(job);
        QCOMPARE(runToEnd(start, job), Ended::finished);
        a.writeFile(QStringLiteral("cambio.txt"), "cambio", base);
        a2.writeFile(QStringLiteral("nuevo.txt"), "nuevo", base);
        AppDatabase otherProcess([dir = folders.dataFolder()] { return dir; });
        const SyncJob moved = jobOf(start, job).copyWith({.sourcePath = a2.root()});

        QSignalSpy ended(&notifier, &SyncAppNotifier::runEnded);
        QString line;
        if (when == QLatin1String("analysis")) {
            QVERIFY(QCoro::waitFor(otherProcess.updateJob(moved)));
            QCOMPARE(runToEnd(start, job), Ended::failed);
            QVERIFY(!notifier.state().isAnalyzing);
            line = QStringLiteral("[SYNC - ERROR] Las carpetas de \"Cambiado\" cambiaron (Origen: %1, Destino: %2); "
                                  "esta ejecución de las carpetas anteriores se omite.")
                       .arg(a2.root(), b.root());
        } else if (when == QLatin1String("sync")) {
            const QMetaObject::Connection moving = atPhase(notifier, JobRun::Phase::locking, [&] {
                QVERIFY(QCoro::waitFor(otherProcess.updateJob(moved)));
            });
            QCOMPARE(runToEnd(start, job), Ended::failed);
            QObject::disconnect(moving);
            line = QStringLiteral("[SYNC - ERROR] Las carpetas de \"Cambiado\" cambiaron desde el análisis (Origen: "
                                  "%1, Destino: %2): no se sincroniza un plan de las carpetas anteriores.")
                       .arg(a2.root(), b.root());
        } else {
            // Held once the job is stored as syncing, before the engine starts.
            gate.isOpen = false;
            gate.reached = false;
            notifier.runScheduler().request(byHand(job));
            QTRY_VERIFY(gate.reached);
            // The store takes it only from a program that ignores the run lock.
            QVERIFY(QCoro::waitFor(otherProcess.updateJob(moved)));
            gate.open();
            QVERIFY(ended.wait(30000));
            QCOMPARE(endedOf(ended), Ended::failed);
            QCOMPARE(jobOf(start, job).status(), JobStatus::error);
            line = QStringLiteral("[SYNC - ERROR] Las carpetas de \"Cambiado\" cambiaron durante la sincronización: "
                                  "no se guarda el snapshot de las carpetas anteriores.");
        }
        const QStringList console = consoleNewestFirst(notifier);
        QVERIFY2(std::any_of(console.cbegin(), console.cend(), [&line](const QString& l) { return l.mid(11) == line; }),
                 qPrintable(console.join(QLatin1Char('\n'))));
        QVERIFY(!notifier.state().isSyncing);
        QVERIFY(snapshotPaths(start, job).isEmpty());
        if (when != QLatin1String("running"))
            QCOMPARE(test::readTree(b.root()).keys(), QStringList{QStringLiteral("viejo.txt")});

        // The program's copy follows the store, and the next run of the new
        // pair only adds.
        QTRY_COMPARE(notifier.state().jobs.last().sourcePath(), a2.root());
        QCOMPARE(runToEnd(start, job), Ended::finished);
        QMap<QString, QByteArray> expected{{QStringLiteral("viejo.txt"), "viejo"},
                                           {QStringLiteral("nuevo.txt"), "nuevo"}};
        if (when == QLatin1String("running"))
            expected.insert(QStringLiteral("cambio.txt"), "cambio");
        QCOMPARE(test::readTree(b.root()), expected);
    }

    // Once the finishing steps run, a cancel changes nothing: the run ends
    // as finished and its job is stored as synced.
    void cancelDuringTheFinishingStepsIsIgnored()
    {
        UserFolders folders;
        Start start(folders);
        SyncAppNotifier& notifier = start.notifier;
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        const qint64 job = addJob(start, QStringLiteral("Terminando"), a.root(), b.root());
        QObject::connect(&notifier, &SyncAppNotifier::stateChanged, &notifier, [&notifier](const SyncAppState& state) {
            if (state.consoleLogs.newest().contains(QStringLiteral("Guardando nuevo Snapshot")))
                notifier.cancelSync();
        });
        QCOMPARE(runToEnd(start, job), Ended::finished);
        QCOMPARE(jobOf(start, job).status(), JobStatus::synced);
        const QStringList console = consoleNewestFirst(notifier);
        QVERIFY(std::none_of(console.cbegin(), console.cend(),
                             [](const QString& l) { return l.contains(QStringLiteral("Cancelando")); }));
    }

    // A setting changed during a run (here by another process, as
    // corvane-cli set would) is not written back when the run ends; only the
    // status and the end time are. The selected job's record is refreshed.
    void aRunWritesOnlyItsStatusAndEndTime()
    {
        UserFolders folders;
        Start start(folders);
        SyncAppNotifier& notifier = start.notifier;
        TreeFixture a, b;
        a.writeSizedFile(QStringLiteral("big.bin"), 12 * 1024 * 1024, 1, base);
        const qint64 job = addJob(start, QStringLiteral("Ajustes"), a.root(), b.root());
        notifier.selectJob(job);
        QSignalSpy ended(&notifier, &SyncAppNotifier::runEnded);
        QVERIFY(startPausedSync(start, job));

        AppDatabase otherProcess([dir = folders.dataFolder()] { return dir; });
        const SyncJob edited = jobOf(start, job).copyWith({.name = QStringLiteral("Ajustes nuevos"), .propagateDeletions = false});
        QVERIFY(QCoro::waitFor(otherProcess.updateJob(edited)));
        notifier.resumeSync();
        QVERIFY(ended.wait(30000));
        QCOMPARE(endedOf(ended), Ended::finished);

        const SyncJob stored = jobOf(start, job);
        QVERIFY(stored.lastSyncTime().has_value());
        QCOMPARE(stored, edited.copyWith({.status = JobStatus::synced, .lastSyncTime = {stored.lastSyncTime()}}));
        QCOMPARE(*notifier.state().activeJob, stored);
    }

    // The job vanished after its analysis, before its run stored it as
    // syncing: the run ends there and leaves no syncing state.
    void aStoreFailureAtTheStartEndsTheRun()
    {
        UserFolders folders;
        Start start(folders);
        SyncAppNotifier& notifier = start.notifier;
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        const qint64 job = addJob(start, QStringLiteral("Sin fila"), a.root(), b.root());
        const QMetaObject::Connection removing = atPhase(notifier, JobRun::Phase::locking, [&] {
            QCoro::waitFor(start.database.deleteJob(job));
        });
        QCOMPARE(runToEnd(start, job), Ended::failed);
        QObject::disconnect(removing);
        QVERIFY(!notifier.state().isSyncing);
        QVERIFY(!notifier.state().isPaused);
        QVERIFY(notifier.state().lastSyncEndTime.has_value());  // the phase's time stops at the failure
        QCOMPARE(notifier.state().consoleLogs.newest().mid(11),
                 QStringLiteral("[SYNC - ERROR] \"Sin fila\" ya no existe; esta ejecución se omite."));
        QTest::qWait(200);
        QVERIFY(test::readTree(b.root()).isEmpty());
    }

    // One run per job: a job locked by another run is not started, and the
    // line names the holder.
    void aJobLockedByAnotherRunIsNotStarted()
    {
        UserFolders folders;
        Start start(folders);
        SyncAppNotifier& notifier = start.notifier;
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno", base);
        const qint64 job = addJob(start, QStringLiteral("Ocupado"), a.root(), b.root());
        platform::JobLock::Taken other = platform::JobLock::tryAcquire(folders.dataFolder(), job);
        QVERIFY(other.lock);

        QCOMPARE(runToEnd(start, job), Ended::failed);
        QVERIFY(!notifier.state().isSyncing);
        QCOMPARE(notifier.state().consoleLogs.newest().mid(11),
                 QStringLiteral("[SYNC - ERROR] \"Ocupado\" ya se está sincronizando en el proceso %1; esta ejecución "
                                "se omite.")
                     .arg(QCoreApplication::applicationPid()));
        QCOMPARE(jobOf(start, job).status(), JobStatus::idle);

        other.lock.reset();
        QCOMPARE(runToEnd(start, job), Ended::finished);
    }

    // A job left syncing by a process that died is stored as error at the
    // next start, with a line; one whose run is still going elsewhere is not.
    void interruptedRunsAreMarkedAtStartUp_data()
    {
        QTest::addColumn<bool>("stillRunning");
        QTest::newRow("left by a dead process") << false;
        QTest::newRow("running in another process") << true;
    }

    void interruptedRunsAreMarkedAtStartUp()
    {
        QFETCH(bool, stillRunning);
        UserFolders folders;
        qint64 job = 0;
        {
            Start first(folders);
            job = addJob(first, QStringLiteral("Interrumpido"), QStringLiteral("/a"), QStringLiteral("/b"));
            QVERIFY(QCoro::waitFor(first.database.updateJobStatus(job, JobStatus::syncing)));
        }
        platform::JobLock::Taken running;
        if (stillRunning)
            running = platform::JobLock::tryAcquire(folders.dataFolder(), job);
        Start second(folders);
        const QString line = QStringLiteral("[SYNC - ERROR] La última sincronización de Interrumpido se interrumpió "
                                            "antes de terminar; el trabajo queda en estado error.");
        const QStringList console = consoleNewestFirst(second.notifier);
        const bool told = std::any_of(console.cbegin(), console.cend(), [&](const QString& l) { return l.mid(11) == line; });
        QCOMPARE(told, !stillRunning);
        QCOMPARE(jobOf(second, job).status(), stillRunning ? JobStatus::syncing : JobStatus::error);
        QCOMPARE(second.notifier.state().jobs.last().status(), jobOf(second, job).status());
    }

    // Nobody awaits the start-up: a holder destroyed before the store has
    // answered must not be touched when it does.
    void aHolderDestroyedBeforeTheStoreAnswersIsLeftAlone()
    {
        UserFolders folders;
        AppDatabase database([dir = folders.dataFolder()] { return dir; });
        auto* notifier = new SyncAppNotifier(database, {.startTriggers = false, .sampleJobs = driveLetterSampleJobs()});
        delete notifier;
        QCoro::waitFor(database.getAllJobs());
        QTest::qWait(100);
        // The samples came with the file; nothing after them.
        QCOMPARE(QCoro::waitFor(database.getAllJobs()).size(), 3);
    }

    void diagnosticModeWritesTheAnalysisAndSyncLines()
    {
        UserFolders folders;
        Start start(folders);
        TreeFixture a, b;
        a.writeFile(QStringLiteral("d.txt"), "d", base);
        const qint64 job = addJob(start, QStringLiteral("Diagnóstico"), a.root(), b.root());
        QDir().mkpath(folders.home() + QStringLiteral("/Desktop"));
        DiagnosticLog::appendLine(folders.diagnosticLog(), QStringLiteral("old line"));
        setDiagnosticMode(true);
        const Ended outcome = runToEnd(start, job);
        setDiagnosticMode(false);
        QCOMPARE(outcome, Ended::finished);
        DiagnosticLog::flush();
        const QStringList lines = readText(folders.diagnosticLog()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.contains(QStringLiteral("old line")));
        const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\\] "));
        QVERIFY(stamp.match(lines[0]).hasMatch());
        QVERIFY(lines[0].endsWith(QStringLiteral("] INICIO ANALISIS DE JOB: Diagnóstico")));
        QVERIFY(lines[1].contains(QStringLiteral("] PERFIL: EnvironmentProfile(perfil: ")));
        auto has = [&lines](const QString& piece) {
            return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(piece); });
        };
        QVERIFY(has(QStringLiteral("] Verificando existencia del directorio de origen...")));
        QVERIFY(has(QStringLiteral("] [SYNC] INICIO RUN SYNC. Tareas: 1. Perfil: ")));
        QVERIFY(has(QStringLiteral("] [SYNC] [COPY - OK] Transferencia: d.txt")));
        QVERIFY(has(QStringLiteral("[EMERGENCY] ")));
    }
};

QTEST_GUILESS_MAIN(TestSyncAppNotifier)
#include "tst_sync_app_notifier.moc"
