/*
 * Runs whole synchronizations on real temporary trees and compares what they leave behind: files,
 * task statuses, the stream of events and the diagnostic trace. A plan comes from makeTask,
 * copyPlan or a real analysis, goes to executeSync, and a Recorder collects the events while
 * waitEnded turns the event loop; the results are compared mostly once the run has ended.
 * Failures, held transfers and cache answers are scripted in a ScriptedFileSystem, and time can
 * come from a SteppingClock. Both reach the single shared engine as bare pointers in its seams, so
 * init installs them before a test and cleanup waits for an idle engine before it withdraws them.
 * The trace file is shared by the whole process and is therefore cleared before each test.
 */
#include "ScriptedFileSystem.h"

#include "engine/ChangeAnalyzer.h"
#include "engine/DiagnosticLog.h"
#include "engine/SyncEngine.h"
#include "support/EngineRuns.h"
#include "support/TreeFixture.h"

#include <QDir>
#include <QDirIterator>
#include <cerrno>
#include <cstring>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace corvane;
using namespace corvane::test;

namespace {

// A fixed local time with no fraction of a second, so toMSecsSinceEpoch() * 1000 gives an exact
// microsecond value that a test can compare with the time found on a copied file.
const QDateTime sourceTime = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58));

// The id serves as the path below both roots. The size is dropped for a delete, which moves no
// bytes, but kept for identical and conflict tasks, so a test can check that such sizes stay out
// of the byte totals.
SyncTaskPtr makeTask(SyncAction action, const QString& id, const TreeFixture& source, const TreeFixture& target,
                     qint64 size = 0)
{
    auto task = std::make_shared<SyncTask>();
    task->taskId = id;
    task->sourceFullPath = source.path(id);
    task->targetFullPath = target.path(id);
    task->action = action;
    task->fileSize = action == SyncAction::deleteInTarget ? 0 : size;
    // Milliseconds become microseconds here. Deletes and identical tasks carry no source time;
    // copies and conflicts do.
    if (action != SyncAction::deleteInTarget && action != SyncAction::identical)
        task->lastModifiedSourceUs = sourceTime.toMSecsSinceEpoch() * 1000;
    // Comes last because the task is all this call is given: its paths and action have to be
    // filled in by then.
    seenOnDisk(*task);
    return task;
}

// `count` files named by `pattern` with the number filled in, all of `size` bytes.
QList<std::pair<QString, qint64>> numberedFiles(const QString& pattern, int count, qint64 size)
{
    // Numbers run from 0 to count - 1: "a%1.txt" with a count of 30 gives a0.txt to a29.txt. The
    // pattern needs its %1, or the names would all be the same.
    QList<std::pair<QString, qint64>> files;
    for (int i = 0; i < count; ++i)
        files.append({pattern.arg(i), size});
    return files;
}

// A plan of copies for every file written into `source` with sizes given.
SyncPlan copyPlan(TreeFixture& source, const TreeFixture& target, const QList<std::pair<QString, qint64>>& files)
{
    // Tasks stand in the plan in the order of `files`, which lets tests address them by position.
    SyncPlan plan;
    // Each file gets the next seed, starting at 1, so two files of the same size are not written
    // from the same seed.
    int seed = 0;
    for (const auto& [id, size] : files) {
        // Written before its task is made, so the source file is already there when makeTask
        // passes the task to seenOnDisk.
        source.writeSizedFile(id, size, ++seed, sourceTime);
        plan.append(makeTask(SyncAction::copyToTarget, id, source, target, size));
    }
    return plan;
}

// Fixes the worker count and chunk sizes so that tests can count chunks. With the default large
// chunk of 524288 bytes, ten chunks make 5242880 bytes. Tests that stop a small file halfway pass
// 4096 as the small chunk, so a file of 16 * 4096 bytes spans 16 chunks.
EnvironmentProfile testProfile(int workers = 4, int chunkSmall = 65536, int chunkLarge = 524288)
{
    EnvironmentProfile profile = EnvironmentProfile::workstationLocal(8);
    profile.workers = workers;
    profile.chunkSmall = chunkSmall;
    profile.chunkLarge = chunkLarge;
    return profile;
}

// Everything one run's stream delivers, in order.
class Recorder : public QObject {
public:
    // Has to be built before the event loop turns again after executeSync, otherwise early events
    // would be missed; the tests create it right after the call. The shared pointer it holds keeps
    // the run alive as long as the recorder. It declares no signals or slots of its own, so it
    // needs no Q_OBJECT.
    explicit Recorder(QSharedPointer<SyncRun> run) : m_run(std::move(run))
    {
        // Uses m_run, because `run` has been moved from and is null by now. With `this` as the
        // context, the lambdas run in the recorder's own thread, even for a signal emitted
        // elsewhere, so the fields below need no lock.
        connect(m_run.data(), &SyncRun::progress, this, [this](const SyncProgress& event) {
            // Stored before the callback runs, so inside onEvent the event at hand is already the
            // last of `events`.
            events.append(event);
            if (onEvent)
                onEvent(event);
        });
        connect(m_run.data(), &SyncRun::failed, this, [this](const QString& error) { failures.append(error); });
        connect(m_run.data(), &SyncRun::ended, this, [this] { ended = true; });
        connect(m_run.data(), &SyncRun::waiting, this, [this](int ahead) { waitingSignals.append(ahead); });
    }

    // Turns the event loop while waiting, which is what lets queued signals and timers arrive.
    // Returns at once if the run has already ended, and false when the time runs out, so callers
    // wrap it in QVERIFY.
    bool waitEnded(int timeoutMs = 60000) { return QTest::qWaitFor([this] { return ended; }, timeoutMs); }

    // Leaves out events without text, such as the progress steps within a large file; silentFor()
    // finds those.
    QStringList lines() const
    {
        QStringList out;
        for (const SyncProgress& event : events) {
            if (!event.logMessage.isEmpty())
                out.append(event.logMessage);
        }
        return out;
    }
    // Returns whole events, so status, fraction and speed can be checked along with the text. The
    // prefix separates stages: "[DELETE] Removiendo: " does not match "[DELETE - OK] Removido",
    // since the bracket has to close right after the word.
    QList<SyncProgress> withLine(const QString& prefix) const
    {
        QList<SyncProgress> out;
        for (const SyncProgress& event : events) {
            if (event.logMessage.startsWith(prefix))
                out.append(event);
        }
        return out;
    }
    // The counterpart of withLine(): events that name a file but carry no text, which is how a
    // large copy tells of its progress between its first and last line.
    QList<SyncProgress> silentFor(const QString& currentFile) const
    {
        QList<SyncProgress> out;
        for (const SyncProgress& event : events) {
            if (event.logMessage.isEmpty() && event.currentFile == currentFile)
                out.append(event);
        }
        return out;
    }
    // Needs at least one event, so it is meant for use after waitEnded() has succeeded.
    const SyncProgress& last() const { return events.last(); }

    QSharedPointer<SyncRun> m_run;
    QList<SyncProgress> events;
    // Errors of the run as a whole, such as a refused root folder. A single file that cannot be
    // copied or deleted is told by an event with its own status instead.
    QStringList failures;
    // One number for each waiting signal: how many runs were ahead in the queue at that moment.
    QList<int> waitingSignals;
    bool ended = false;
    // Optional hook, set after construction. It runs inside the delivery of the event, so it can
    // steer the engine or look at its state while the run is still going.
    std::function<void(const SyncProgress&)> onEvent;
};

QString traceFile()
{
    return DiagnosticLog::path(QDir::tempPath());
}

// The trace texts written since the last clearTrace(), prefix removed.
QStringList traceTexts()
{
    // Without this, the last lines might not have reached the file yet and the read below would
    // miss them.
    DiagnosticLog::flush();
    QFile file(traceFile());
    QStringList texts;
    // No file counts as an empty trace and not as an error; a test that expects lines then fails
    // on its own comparison.
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    // Captures what follows the stamp: a line "[EMERGENCY] 12:00:00 - State cleared" gives "State
    // cleared". The stamp has to be free of spaces to match.
    static const QRegularExpression shape(QStringLiteral(R"(^\[EMERGENCY\] \S+ - (.*)$)"));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = shape.match(line);
        // A line of another shape is kept whole, so unexpected text shows up in a comparison and
        // does not vanish.
        texts.append(match.hasMatch() ? match.captured(1) : line);
    }
    return texts;
}

// Some tests compare the complete trace, so one line left from an earlier test would make them
// fail.
void clearTrace()
{
    DiagnosticLog::remove(traceFile());
    DiagnosticLog::flush();
}

// Gives -1 when no line matches. Callers that ask for a position greater than a known valid one
// therefore also fail when the line is absent.
qsizetype firstStartingWith(const QStringList& lines, const QString& prefix)
{
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const QString& line) { return line.startsWith(prefix); });
    return found == lines.end() ? -1 : qsizetype(found - lines.begin());
}

// The copy worker threads alive in this process, by the name they run under.
int copyWorkerThreads()
{
    // Linux shows each thread of the process as a folder under /proc/self/task, with its name and
    // a line break in `comm`, hence the trimming. The kernel keeps at most 15 characters of a
    // name, and "CopyWorker" fits. A thread that ends between the listing and the opening is
    // simply not counted. Without /proc the result is 0, so the tests relying on it skip other
    // systems.
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "CopyWorker")
            ++count;
    }
    return count;
}

// Goes by the suffix of the paths readTree reports, whatever the rest of the name is, so a
// leftover is found without knowing which file it belonged to.
bool hasTemporaryFiles(const QString& root)
{
    const QMap<QString, QByteArray> tree = readTree(root);
    return std::any_of(tree.keyBegin(), tree.keyEnd(),
                       [](const QString& path) { return path.endsWith(QStringLiteral(".corvanetmp")); });
}

// Every entry below `root`, sorted: a file as its path, a folder as its
// path and "/", a symbolic link as its path and "@".
QStringList treeEntries(const QString& root)
{
    QStringList entries;
    // Hidden brings in dot files, and System brings in links that lead nowhere, which would
    // otherwise be missing. Subdirectories alone does not follow links, so a linked folder is
    // listed as one entry without its contents.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        // The link test has to come first: isDir() looks through a link, so a link to a folder
        // would otherwise be marked "/" like a real one.
        const QString mark = info.isSymLink() ? QStringLiteral("@") : info.isDir() ? QStringLiteral("/") : QString();
        entries.append(relative + mark);
    }
    // The iterator promises no order, while the expected lists are written sorted.
    entries.sort();
    return entries;
}

// Builds entries written as treeEntries lists them: files hold "x" with
// sourceTime, a file marked "*" holds other bytes (edited since recorded),
// links lead to `linkTarget`.
void buildEntries(TreeFixture& tree, const QStringList& entries, const QString& linkTarget)
{
    // Takes each entry as a copy because the link branch cuts the mark off in place.
    for (QString entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            tree.makeDir(entry.chopped(1));
        } else if (entry.endsWith(QLatin1Char('@'))) {
            entry.chop(1);
            // For "top/l" the cut is at 3 and the folder "top" is made first, since QFile::link
            // does not create parents. For "x" it is -1 and nothing needs making.
            const qsizetype cut = entry.lastIndexOf(QLatin1Char('/'));
            if (cut > 0)
                tree.makeDir(entry.left(cut));
            // In a helper, QVERIFY marks the test as failed but returns from this function only;
            // the calling test goes on.
            QVERIFY(QFile::link(linkTarget, tree.path(entry)));
        } else if (entry.endsWith(QLatin1Char('*'))) {
            // Twelve bytes where a plain entry has one, under the same modification time, so size
            // and content are what tell the two apart.
            tree.writeFile(entry.chopped(1), "edited since", sourceTime);
        } else {
            tree.writeFile(entry, "x", sourceTime);
        }
    }
}

}  // namespace

// All tests work on the one engine instance, one after another, and shape its behavior through its
// seams. A function with a matching _data slot runs once for each row, and init and cleanup
// enclose each of these runs.
class SyncEngineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void identicalOnlyPlanEmitsZeroWork();
    void deletesNeverFollowLinks();
    void tasksSkippedByTheAnalysisAreReportedNotRun();
    void refusesRootsThatAreRelativeOrNested_data();
    void refusesRootsThatAreRelativeOrNested();
    void traceLinesOfARun();
    void tenMebibyteBoundary_data();
    void tenMebibyteBoundary();
    void startsOnlyTheWorkersNeeded_data();
    void startsOnlyTheWorkersNeeded();
    void workersStartedAheadServeTheRun_data();
    void workersStartedAheadServeTheRun();
    void unusedWorkersStartedAheadEnd_data();
    void unusedWorkersStartedAheadEnd();
    void completionEventsAreThrottled_data();
    void completionEventsAreThrottled();
    void copyFailuresSkipOrFailTheFile_data();
    void copyFailuresSkipOrFailTheFile();
    void failuresInsideBatchesAreEachReported();
    void aRefusedDeleteIsReportedWithItsReason();
    void conflictsStayPending();
    void pauseHoldsTheParallelPhase();
    void cancelDuringParallelCopy();
    void pauseAndCancelDuringLargeCopy_data();
    void pauseAndCancelDuringLargeCopy();
    void cancelWhilePausedInDeletePhase();
    void manyDeletesWithThrottledEvents();
    void secondRunWaitsForTheFirst();
    void perRunControlsLeaveOtherRunsAlone();
    void backslashesAreOrdinaryNameCharacters();
    void targetFoldersFollowTheSource_data();
    void targetFoldersFollowTheSource();
    void manyTargetFoldersAreMadeButNoneThroughALink();

private:
    // Stands in for the user's profile folder during the whole test program and is deleted
    // together with the test object.
    QTemporaryDir m_home;
    // New for each test, so failures, holds and counters scripted by one test cannot reach the
    // next. The engine sees it through a bare pointer and must be idle before it goes.
    std::unique_ptr<ScriptedFileSystem> m_fs;
    // Null unless a test calls useClock(); the engine then keeps the clock its seams have by
    // default.
    std::unique_ptr<SteppingClock> m_clock;
    SyncEngine& engine() { return SyncEngine::instance(); }
    void useClock(qint64 stepMs);
    // A plan copying `files` small files, with widely spaced worker starts
    // (a worker that got work before the last one started would show up in
    // the trace) and every source's opening traced.
    SyncPlan tracedCopies(TreeFixture& source, const TreeFixture& target, int files, int processors,
                          std::optional<bool> sourcesInMemory);
};

void SyncEngineTest::initTestCase()
{
    // The engine's trace goes to the desktop of the user profile; keep it here.
    QVERIFY(m_home.isValid());
    // A fresh temporary profile has no such folder, so it is made before anything is traced.
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Desktop")));
    // HOME names the profile on Unix systems, USERPROFILE on Windows. Both are set before init()
    // first asks for the trace file.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("USERPROFILE", QFile::encodeName(m_home.path()));
}

void SyncEngineTest::init()
{
    m_fs = std::make_unique<ScriptedFileSystem>();
    // Can go here because cleanup() has already emptied the seams that pointed to it.
    m_clock.reset();
    // Starts from the defaults, so a worker spacing, processor count or clock set by an earlier
    // test does not carry over.
    SyncEngine::Seams seams;
    seams.fileSystem = m_fs.get();
    seams.workerStartSpacing = std::chrono::milliseconds(1);
    // Short enough that the waits of 40 and 100 ms in the pause tests span several polls.
    seams.pausePoll = std::chrono::milliseconds(10);
    engine().setSeams(seams);
    clearTrace();
}

void SyncEngineTest::cleanup()
{
    // A test that failed halfway may leave its run going, still using the file system object;
    // nothing may be taken from under it. The wait turns the event loop, which a run needs to
    // finish.
    QVERIFY(QTest::qWaitFor([this] { return !engine().isBusy(); }, 30000));
    // The seams are emptied before the object they point to is destroyed.
    engine().setSeams({});
    m_fs.reset();
}

SyncPlan SyncEngineTest::tracedCopies(TreeFixture& source, const TreeFixture& target, int files, int processors,
                                      std::optional<bool> sourcesInMemory)
{
    // Changes a copy of the seams in force, so the file system installed by init() stays in place.
    SyncEngine::Seams seams = engine().seams();
    seams.workerStartSpacing = std::chrono::milliseconds(30);
    seams.processors = processors;
    engine().setSeams(seams);
    // No value means that the system cannot tell whether the sources are in memory.
    m_fs->setContentCached(sourcesInMemory);
    // Writes into the same trace as the engine. The position of an "open" line among the engine's
    // own lines then shows whether a file was opened before or after the workers had started.
    m_fs->onOpenRead([](const QString& path) { DiagnosticLog::emergencyLog(QStringLiteral("open ") + path); });
    QList<std::pair<QString, qint64>> specs;
    for (int i = 0; i < files; ++i)
        specs.append({QStringLiteral("f%1.txt").arg(i), 100 + i});
    return copyPlan(source, target, specs);
}

// Replaces real time by steps the test chooses. With 0 time stands still and the 50 ms throttle
// holds events back; with 100 each one is past it. Call it before executeSync.
void SyncEngineTest::useClock(qint64 stepMs)
{
    m_clock = std::make_unique<SteppingClock>(1'000'000, stepMs);
    // Again a copy of the current seams: starting from empty ones would drop the scripted file
    // system.
    SyncEngine::Seams seams = engine().seams();
    seams.clock = m_clock.get();
    engine().setSeams(seams);
}

void SyncEngineTest::identicalOnlyPlanEmitsZeroWork()
{
    TreeFixture source, target;
    // same.txt is written to neither tree, so a successful end also shows that an identical task
    // needs nothing on disk.
    SyncPlan plan{makeTask(SyncAction::identical, QStringLiteral("same.txt"), source, target)};

    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());

    // With no active task the run passes over the delete, folder and copy stages and sends its
    // closing event alone.
    QCOMPARE(run.events.size(), 1);
    QCOMPARE(run.last().currentFile, QStringLiteral("Finalizado"));
    QCOMPARE(run.last().logMessage, QStringLiteral("[SUCCESS] Nada por sincronizar. Todos los archivos idénticos."));
    QCOMPARE(run.last().fractionDone, 1.0);
    QCOMPARE(run.last().status, SyncStatus::completed);
    QVERIFY(run.failures.isEmpty());
    QVERIFY(QDir(target.root()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(traceTexts(), (QStringList{QStringLiteral("START _runAsyncSync"), QStringLiteral("YIELD zero completed"),
                                        QStringLiteral("State cleared"), QStringLiteral("Active tasks calculated: 0"),
                                        QStringLiteral("Total bytes to copy: 0"),
                                        QStringLiteral("Zero files, exiting")}));
}

void SyncEngineTest::tasksSkippedByTheAnalysisAreReportedNotRun()
{
    TreeFixture source, target;
    SyncPlan plan = copyPlan(source, target, {{QStringLiteral("unread.txt"), 5}, {QStringLiteral("ok.txt"), 6}});
    // Set before the run, as an analysis would leave it. The source file exists and can be read,
    // so what keeps it out of the target is this status and nothing on disk.
    plan.first()->status = SyncStatus::skippedLocked;
    plan.first()->errorMessage = QStringLiteral("No se pudo leer en el origen: Permission denied");

    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());
    // Not "locked": the line says what kept the file out.
    QVERIFY(run.withLine(QStringLiteral("[SKIP - File Locked]")).isEmpty());
    QCOMPARE(run.withLine(QStringLiteral("[SKIP - ERROR]")).size(), 1);
    QCOMPARE(run.withLine(QStringLiteral("[SKIP - ERROR]")).first().logMessage,
             QStringLiteral("[SKIP - ERROR] No se pudo copiar unread.txt: No se pudo leer en el origen: Permission denied"));
    QCOMPARE(run.last().currentFile, QStringLiteral("Finalizado"));
    // The skipped task counts as dealt with, so the run still ends at the full fraction.
    QCOMPARE(run.last().fractionDone, 1.0);
    // The run must leave the status the analysis gave, not turn it back to pending or mark it
    // done.
    QCOMPARE(plan.first()->status, SyncStatus::skippedLocked);
    QCOMPARE(plan.last()->status, SyncStatus::completed);
    QCOMPARE(readTree(target.root()).keys(), QStringList{QStringLiteral("ok.txt")});
}

void SyncEngineTest::refusesRootsThatAreRelativeOrNested_data()
{
    QTest::addColumn<QString>("targetRoot");  // relative to the source fixture; "rel:" leaves it relative
    QTest::addColumn<QString>("message");
    // "backup" becomes a folder below the source fixture, while "rel:B" is cut to plain "B".
    QTest::newRow("target inside source") << "backup" << "El directorio de destino está dentro del directorio de origen";
    QTest::newRow("relative target") << "rel:B" << "La ruta del directorio de destino no es absoluta";
}

void SyncEngineTest::refusesRootsThatAreRelativeOrNested()
{
    QFETCH(QString, targetRoot);
    QFETCH(QString, message);
    TreeFixture source;
    source.writeFile(QStringLiteral("old.txt"), "keep me");
    source.writeFile(QStringLiteral("a.txt"), "new");
    // mid(4) removes the four characters of "rel:". Any other value is joined to the source root,
    // which is how the nested target comes about.
    const QString root = targetRoot.startsWith(QLatin1String("rel:")) ? targetRoot.mid(4) : source.path(targetRoot);
    // One target lies inside the source, so a run that started in spite of the refusal would show
    // up as a change in this tree.
    const QMap<QString, QByteArray> before = readTree(source.root());

    // A delete first: the refusal must come before the delete phase.
    SyncPlan plan;
    for (const auto& [action, id] : {std::pair{SyncAction::deleteInTarget, QStringLiteral("old.txt")},
                                     std::pair{SyncAction::copyToTarget, QStringLiteral("a.txt")}}) {
        auto task = std::make_shared<SyncTask>();
        task->taskId = id;
        task->sourceFullPath = source.path(id);
        task->targetFullPath = root + QLatin1Char('/') + id;
        task->action = action;
        task->fileSize = action == SyncAction::copyToTarget ? 3 : 0;
        seenOnDisk(*task);
        plan.append(task);
    }

    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());
    // A refused run reports through the failed signal, once, and still sends its ended signal, on
    // which waitEnded() depends.
    QCOMPARE(run.failures.size(), 1);
    QVERIFY2(run.failures.first().contains(message), qPrintable(run.failures.first()));
    QCOMPARE(readTree(source.root()), before);
    // Not even the root folder may have been made. For the relative row this looks in the working
    // directory.
    QVERIFY(!QFileInfo::exists(root));
    for (const SyncTaskPtr& task : plan)
        QCOMPARE(task->status, SyncStatus::pending);
}

void SyncEngineTest::deletesNeverFollowLinks()
{
    TreeFixture source, target, outside;
    outside.writeFile(QStringLiteral("keep.txt"), "outside file");
    outside.writeFile(QStringLiteral("dir/inner.txt"), "outside folder");
    target.writeFile(QStringLiteral("gone.txt"), "1");
    target.writeFile(QStringLiteral("folder/a.txt"), "2");
    target.writeFile(QStringLiteral("folder/sub/b.txt"), "3");
    target.writeFile(QStringLiteral("locked.txt"), "4");
    QVERIFY(QFile::link(outside.path(QStringLiteral("keep.txt")), target.path(QStringLiteral("file-link"))));
    QVERIFY(QFile::link(outside.path(QStringLiteral("dir")), target.path(QStringLiteral("dir-link"))));
    QVERIFY(QFile::link(outside.path(QStringLiteral("dir")), target.path(QStringLiteral("folder/inner-link"))));
    // This link leads to a name that does not exist, so a test of existence that follows links
    // would take its path for empty.
    QVERIFY(QFile::link(outside.path(QStringLiteral("nothing")), target.path(QStringLiteral("dangling"))));
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());
    m_fs->fail(ScriptedFileSystem::Op::RemoveFile, QStringLiteral("locked.txt"), QStringLiteral("Acceso denegado"));
    useClock(100);  // every delete past the 50 ms event throttle

    SyncPlan plan;
    // The checks below use these positions: 0 gone.txt, 1 folder, 2 file-link, 3 locked.txt, 4
    // dir-link, 5 dangling, 6 never-there.txt.
    for (const QString& id : {QStringLiteral("gone.txt"), QStringLiteral("folder"), QStringLiteral("file-link"),
                             QStringLiteral("locked.txt"), QStringLiteral("dir-link"), QStringLiteral("dangling"),
                             QStringLiteral("never-there.txt")})
        plan.append(makeTask(SyncAction::deleteInTarget, id, source, target));
    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());

    QCOMPARE(readTree(outside.root()), outsideBefore);
    // A delete planned for a file removes only that file: a folder, a link
    // (dangling or not) found at its path stays and is reported.
    const QStringList left = QDir(target.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // Only gone.txt has left. The System filter is needed for the dangling link to appear in the
    // listing.
    QCOMPARE(left, (QStringList{QStringLiteral("dangling"), QStringLiteral("dir-link"), QStringLiteral("file-link"),
                                QStringLiteral("folder"), QStringLiteral("locked.txt")}));
    // The two files a.txt and sub/b.txt; the link beside them does not add to the count.
    QCOMPARE(readTree(target.path(QStringLiteral("folder"))).size(), 2);

    // A file whose removal is refused has failed, whereas something of another kind found at the
    // path is skipped, as the tasks at 1, 2, 4 and 5 show.
    QCOMPARE(plan[3]->status, SyncStatus::failed);
    QVERIFY2(plan[3]->errorMessage.value_or(QString()).contains(QStringLiteral("Acceso denegado")),
             qPrintable(plan[3]->errorMessage.value_or(QString())));
    // The quote right behind the path shows that the message names the file as the user knows it,
    // with nothing added to the name.
    QVERIFY2(plan[3]->errorMessage.value_or(QString()).contains(target.path(QStringLiteral("locked.txt")) + QLatin1Char('\'')),
             qPrintable(plan[3]->errorMessage.value_or(QString())));
    // A file that is already absent counts as deleted: the target is as the plan wants it.
    for (int i : {0, 6})
        QCOMPARE(plan[i]->status, SyncStatus::completed);
    for (int i : {1, 2, 4, 5}) {
        QCOMPARE(plan[i]->status, SyncStatus::skippedLocked);
        QVERIFY(!plan[i]->errorMessage.value_or(QString()).isEmpty());
    }

    // Two events per delete, and a line with the reason for each one left.
    QCOMPARE(run.withLine(QStringLiteral("[DELETE] Removiendo: ")).size(), 7);
    const QList<SyncProgress> done = run.withLine(QStringLiteral("[DELETE - OK] Removido con éxito: "));
    QCOMPARE(done.size(), 2);
    // The first of seven tasks is done at this point, hence a fraction of 1/7. The second success
    // is never-there.txt.
    QCOMPARE(done.first().currentFile, QStringLiteral("gone.txt"));
    QCOMPARE(done.first().fractionDone, 1.0 / 7.0);
    QCOMPARE(done.first().status, SyncStatus::completed);
    QCOMPARE(run.withLine(QStringLiteral("[DELETE] Removiendo: locked.txt")).first().status, SyncStatus::deleting);
    QVERIFY(run.withLine(QStringLiteral("[SYNC]")).isEmpty());
    // No bytes were copied, so the average speed is exactly 0.00 and the whole line can be
    // compared.
    QCOMPARE(run.last().logMessage,
             QStringLiteral("[DONE] Proceso global de sincronización concluido. Velocidad promedio: 0.00 MB/s."));
    QCOMPARE(run.last().fractionDone, 1.0);
    const QStringList trace = traceTexts();
    // The trace numbers deletes from 1, so plan[3] appears as "Delete 4" in the check after this
    // one.
    QVERIFY(trace.contains(QStringLiteral("Deleting file 1")));
    QVERIFY(std::any_of(trace.begin(), trace.end(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Delete 4 error: FileSystemError: Acceso denegado"));
    }));
    // Without copies no worker is started.
    QVERIFY(!trace.contains(QStringLiteral("Spawning 1 workers")));
}

void SyncEngineTest::traceLinesOfARun()
{
    TreeFixture source, target;
    target.writeFile(QStringLiteral("old.txt"), "x");
    SyncPlan plan = copyPlan(source, target, {{QStringLiteral("sub/new.txt"), 10}});
    plan.prepend(makeTask(SyncAction::deleteInTarget, QStringLiteral("old.txt"), source, target));
    // Its 5 bytes must not be counted: the trace below has 2 active tasks and 10 bytes to copy.
    plan.append(makeTask(SyncAction::identical, QStringLiteral("same.txt"), source, target, 5));

    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());

    const QString old = target.path(QStringLiteral("old.txt"));
    // Compares the complete trace, so order and wording are both fixed here: a new, missing or
    // moved trace line in the engine fails this test.
    QCOMPARE(traceTexts(), (QStringList{
                               QStringLiteral("START _runAsyncSync"),
                               QStringLiteral("YIELD zero completed"),
                               QStringLiteral("State cleared"),
                               QStringLiteral("Active tasks calculated: 2"),
                               QStringLiteral("Total bytes to copy: 10"),
                               QStringLiteral("Filtering delete tasks"),
                               QStringLiteral("Delete tasks count: 1"),
                               QStringLiteral("Deleting task 1: ") + old,
                               QStringLiteral("Checking type for 1"),
                               QStringLiteral("Deleting file 1"),
                               QStringLiteral("Delete 1 completed natively"),
                               QStringLiteral("Delete tasks loop completed"),
                               QStringLiteral("Copy tasks: 1, Small: 1, Large: 0"),
                               QStringLiteral("Spawning 1 workers"),
                               QStringLiteral("Spawning worker 0"),
                               QStringLiteral("Worker 0 spawned"),
                               QStringLiteral("All workers spawned, setting up queues"),
                           }));
    // The last line holds a measured speed that differs from run to run, so it is taken from the
    // run itself; the comparison then covers the number of lines and the text of those before it.
    QCOMPARE(run.lines(),
             (QStringList{QStringLiteral("[DELETE] Removiendo: old.txt"),
                          QStringLiteral("[DELETE - OK] Removido con éxito: old.txt"),
                          QStringLiteral("[SYNC] [Estación de Trabajo → Disco Local] Creando árbol de directorios "
                                         "asincronamente..."),
                          QStringLiteral("[COPY - OK] Transferencia: sub/new.txt"), run.last().logMessage}));
    QCOMPARE(run.withLine(QStringLiteral("[SYNC]")).first().currentFile, QStringLiteral("Preparando directorios..."));
    QCOMPARE(run.last().totalBytesCopied, qint64(10));
    // Every event names what the copied bytes run up to: the copies' sizes,
    // not the identical file's.
    for (const SyncProgress& event : std::as_const(run.events))
        QCOMPARE(event.totalBytesToCopy, qint64(10));
    QCOMPARE(readTree(target.root()), readTree(source.root()));
}

void SyncEngineTest::tenMebibyteBoundary_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sequential");
    QTest::addColumn<QList<qint64>>("chunkEventBytes");

    // 10485760 is 10 * 1024 * 1024 and still belongs to the workers, so the limit is inclusive. A
    // worker's copy sends no progress steps, hence the empty list.
    QTest::newRow("10 MiB goes to a worker") << qint64(10485760) << false << QList<qint64>{};
    // One byte more changes the path. Twenty chunks of 524288 bytes bring steps at 5242880 and
    // 10485760, and the remaining byte brings a third at 10485761.
    QTest::newRow("10 MiB + 1 is copied sequentially")
        << qint64(10485761) << true << QList<qint64>{5242880, 10485760, 10485761};
    // 2.5 x 10 chunks of 512 KiB: events after 10 and 20 chunks and at the end.
    QTest::newRow("two and a half progress steps")
        << qint64(13107200) << true << QList<qint64>{5242880, 10485760, 13107200};
}

void SyncEngineTest::tenMebibyteBoundary()
{
    QFETCH(qint64, size);
    QFETCH(bool, sequential);
    QFETCH(QList<qint64>, chunkEventBytes);

    TreeFixture source, target;
    const SyncPlan plan = copyPlan(source, target, {{QStringLiteral("deep/er/file.bin"), size}});
    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());

    QCOMPARE(plan.first()->status, SyncStatus::completed);
    QCOMPARE(readTreeSizes(target.root()), readTreeSizes(source.root()));
    QCOMPARE(readTree(target.root()), readTree(source.root()));
    // The copy carries the source's modification time, compared to the microsecond.
    QCOMPARE(modifiedUs(target.path(QStringLiteral("deep/er/file.bin"))), sourceTime.toMSecsSinceEpoch() * 1000);
    QCOMPARE(run.last().totalBytesCopied, size);
    // The trace shows which path was taken: a file copied in sequence starts no worker.
    QCOMPARE(traceTexts().contains(QStringLiteral("Spawning 1 workers")), !sequential);

    const QList<SyncProgress> start =
        run.withLine(QStringLiteral("[COPY] Iniciando copia secuencial optimizada de: deep/er/file.bin"));
    QCOMPARE(start.size(), sequential ? 1 : 0);
    if (sequential) {
        QCOMPARE(start.first().status, SyncStatus::copying);
        QCOMPARE(run.withLine(QStringLiteral("[COPY - OK] Transferencia segura exitosa: deep/er/file.bin (%1 Bytes)")
                                  .arg(size))
                     .size(),
                 1);
    } else {
        QCOMPARE(run.withLine(QStringLiteral("[COPY - OK] Transferencia: deep/er/file.bin")).size(), 1);
    }
    // The running byte totals of the events without text, in order of arrival; comparing the list
    // checks both their number and their values.
    QList<qint64> chunkEvents;
    for (const SyncProgress& event : run.silentFor(QStringLiteral("deep/er/file.bin")))
        chunkEvents.append(event.totalBytesCopied);
    QCOMPARE(chunkEvents, chunkEventBytes);
}

// The rows follow one rule. The smaller of files and profile workers is wanted; if that exceeds
// the processors, the cache is probed, and sources in memory lower the number to the processors.
// For 10 files, 4 workers and 2 processors, 4 is above 2, so the probe decides between 2 and 4.
// With 8 processors the answer could change nothing and no probe is made.
void SyncEngineTest::startsOnlyTheWorkersNeeded_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("profileWorkers");
    QTest::addColumn<int>("processors");
    QTest::addColumn<std::optional<bool>>("sourcesInMemory");
    QTest::addColumn<int>("started");
    QTest::addColumn<bool>("probed");

    const std::optional<bool> unknown;
    QTest::newRow("3 files, 7 workers") << 3 << 7 << 8 << unknown << 3 << false;
    QTest::newRow("10 files, 4 workers") << 10 << 4 << 8 << unknown << 4 << false;
    QTest::newRow("1 file, 8 workers") << 1 << 8 << 1 << unknown << 1 << false;
    // Sources in memory: the copy is bound by the processors.
    QTest::newRow("in memory, 2 processors") << 10 << 4 << 2 << std::optional<bool>(true) << 2 << true;
    // The files limit the wish to 3, still above 2 processors, so the probe takes place and the
    // result is 2.
    QTest::newRow("in memory, 3 files on 2") << 3 << 4 << 2 << std::optional<bool>(true) << 2 << true;
    QTest::newRow("in memory, more processors") << 10 << 4 << 8 << std::optional<bool>(true) << 4 << false;
    // Sources on the disk: more reads in flight keep it busy.
    QTest::newRow("on the disk, 2 processors") << 10 << 4 << 2 << std::optional<bool>(false) << 4 << true;
    // An unknown answer is treated like sources on the disk: the number is not lowered.
    QTest::newRow("cannot tell, 2 processors") << 10 << 4 << 2 << unknown << 4 << true;
}

void SyncEngineTest::startsOnlyTheWorkersNeeded()
{
    QFETCH(int, files);
    QFETCH(int, profileWorkers);
    QFETCH(int, processors);
    QFETCH(std::optional<bool>, sourcesInMemory);
    QFETCH(int, started);
    QFETCH(bool, probed);

    TreeFixture source, target;
    const SyncPlan plan = tracedCopies(source, target, files, processors, sourcesInMemory);
    Recorder run(engine().executeSync(plan, testProfile(profileWorkers)));
    QVERIFY(run.waitEnded());

    QCOMPARE(readTree(target.root()), readTree(source.root()));
    const QStringList trace = traceTexts();
    QVERIFY(trace.contains(QStringLiteral("Spawning %1 workers").arg(started)));
    // The anchors keep "Spawning 4 workers" and "Worker 0 spawned" out of the count.
    QCOMPARE(trace.filter(QRegularExpression(QStringLiteral("^Spawning worker \\d+$"))).size(), qsizetype(started));
    const qsizetype allStarted = trace.indexOf(QStringLiteral("All workers spawned, setting up queues"));
    const qsizetype firstOpen = firstStartingWith(trace, QStringLiteral("open "));
    QVERIFY(allStarted >= 0);
    // Both positions come from one trace, so comparing them compares time. If no file had been
    // opened, the -1 would fail here too.
    QVERIFY2(firstOpen > allStarted, "a copy began before every worker had started");
    // As many openings as files: no source is read a second time.
    QCOMPARE(trace.filter(QRegularExpression(QStringLiteral("^open "))).size(), qsizetype(files));
    QCOMPARE(m_fs->cacheProbes() > 0, probed);
}

// With two processors, the smaller of 2 and the profile's workers starts ahead. "sources on the
// disk add two" wants 4, so the run adds 2 to the 2 it finds. "one file needs one" keeps one of
// two and ends the other. Under other copy rules the 2 are ended and the run starts 2 of its own,
// 4 starts in all.
void SyncEngineTest::workersStartedAheadServeTheRun_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("profileWorkers");
    QTest::addColumn<std::optional<bool>>("sourcesInMemory");
    QTest::addColumn<bool>("otherRules");
    QTest::addColumn<int>("spawned");   // every start, ahead and by the run
    QTest::addColumn<int>("unneeded");  // ahead, then ended unused by the run

    const std::optional<bool> inMemory(true);
    const std::optional<bool> onDisk(false);
    // Two processors: two start ahead.
    QTest::newRow("taken over") << 10 << 4 << inMemory << false << 2 << 0;
    QTest::newRow("one file needs one") << 1 << 4 << inMemory << false << 2 << 1;
    QTest::newRow("profile of one") << 10 << 1 << inMemory << false << 1 << 0;
    QTest::newRow("sources on the disk add two") << 10 << 4 << onDisk << false << 4 << 0;
    QTest::newRow("other copy rules") << 10 << 4 << inMemory << true << 4 << 0;
}

void SyncEngineTest::workersStartedAheadServeTheRun()
{
    QFETCH(int, files);
    QFETCH(int, profileWorkers);
    QFETCH(std::optional<bool>, sourcesInMemory);
    QFETCH(bool, otherRules);
    QFETCH(int, spawned);
    QFETCH(int, unneeded);
#ifndef Q_OS_LINUX
    // QSKIP leaves the function, so nothing below runs on other systems.
    QSKIP("counts the worker threads by their names in /proc");
#endif
    TreeFixture source, target;
    const SyncPlan plan = tracedCopies(source, target, files, 2, sourcesInMemory);

    // executeSync below gets no rules and uses its defaults. Setting copyLockedFiles makes the
    // waiting workers differ from them, and the run then cannot take them over.
    CopyRules aheadRules;
    aheadRules.copyLockedFiles = otherRules;
    engine().startWorkersAhead(testProfile(profileWorkers), aheadRules);
    QVERIFY(engine().hasWorkersAhead());
    // All of them started, as while a long analysis runs.
    QVERIFY(QTest::qWaitFor([&] { return copyWorkerThreads() == qMin(profileWorkers, 2); }, 5000));
    Recorder run(engine().executeSync(plan, testProfile(profileWorkers)));
    QVERIFY(run.waitEnded());
    // Once the run is over nothing is left waiting: the workers were either taken over or ended.
    QVERIFY(!engine().hasWorkersAhead());

    QCOMPARE(readTree(target.root()), readTree(source.root()));
    QVERIFY(std::all_of(plan.cbegin(), plan.cend(), [](const SyncTaskPtr& task) { return task->status == SyncStatus::completed; }));
    const QStringList trace = traceTexts();
    QCOMPARE(trace.filter(QRegularExpression(QStringLiteral("^Spawning worker \\d+$"))).size(), qsizetype(spawned));
    // For rows with 0 unneeded workers the line must be missing; the engine does not write "Ending
    // 0 workers".
    QCOMPARE(trace.contains(QStringLiteral("Ending %1 workers not needed").arg(unneeded)), unneeded > 0);
    QCOMPARE(trace.contains(QStringLiteral("Ending the workers started ahead")), otherRules);
    const qsizetype allStarted = trace.indexOf(QStringLiteral("All workers spawned, setting up queues"));
    QVERIFY(allStarted >= 0);
    QVERIFY2(firstStartingWith(trace, QStringLiteral("open ")) > allStarted, "a copy began before every worker had started");
    // None outlives the run, used or not.
    QVERIFY(QTest::qWaitFor([] { return copyWorkerThreads() == 0; }, 5000));
}

void SyncEngineTest::unusedWorkersStartedAheadEnd_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("dropped") << QStringLiteral("drop");
    QTest::newRow("lifetime passed") << QStringLiteral("lifetime");
    QTest::newRow("run with nothing to copy") << QStringLiteral("nothing to copy");
    QTest::newRow("run cancelled before its copies") << QStringLiteral("cancel");
}

void SyncEngineTest::unusedWorkersStartedAheadEnd()
{
    QFETCH(QString, end);
#ifndef Q_OS_LINUX
    QSKIP("counts the worker threads by their names in /proc");
#endif
    SyncEngine::Seams seams = engine().seams();
    seams.workerStartSpacing = std::chrono::milliseconds(20);
    seams.processors = 2;
    // Only the lifetime row may end its workers by time. The others get 60 seconds, far longer
    // than the 5 seconds waited at the end, so their workers can only have ended for the reason
    // under test.
    seams.workersAheadLifetime = std::chrono::milliseconds(end == QLatin1String("lifetime") ? 200 : 60000);
    engine().setSeams(seams);

    engine().startWorkersAhead(testProfile(4), {});
    // Four workers in the profile but two processors: two start. Waiting for both makes sure there
    // is something to end.
    QVERIFY(QTest::qWaitFor([] { return copyWorkerThreads() == 2; }, 5000));

    TreeFixture source, target;
    target.writeFile(QStringLiteral("old.txt"), "old");
    // The lifetime row matches none of these branches; it goes straight to the wait at the end.
    if (end == QLatin1String("drop")) {
        engine().dropWorkersAhead();
    } else if (end == QLatin1String("nothing to copy")) {
        // A delete only: the run has no file for a worker.
        SyncPlan plan{makeTask(SyncAction::deleteInTarget, QStringLiteral("old.txt"), source, target)};
        Recorder run(engine().executeSync(plan, testProfile(4)));
        QVERIFY(run.waitEnded());
        QVERIFY(!QFile::exists(target.path(QStringLiteral("old.txt"))));
    } else if (end == QLatin1String("cancel")) {
        const SyncPlan plan = copyPlan(source, target, {{QStringLiteral("a.txt"), 10}});
        QSharedPointer<SyncRun> stream = engine().executeSync(plan, testProfile(4));
        Recorder run(stream);
        // Called before the event loop has turned since executeSync, so the cancel arrives ahead
        // of any copy.
        engine().cancel(stream);
        QVERIFY(run.waitEnded());
        QVERIFY(!QFile::exists(target.path(QStringLiteral("a.txt"))));
    }
    // The threads themselves have to be gone, not just the engine's record of them, which the next
    // check covers.
    QVERIFY(QTest::qWaitFor([] { return copyWorkerThreads() == 0; }, 5000));
    QVERIFY(!engine().hasWorkersAhead());
}

void SyncEngineTest::completionEventsAreThrottled_data()
{
    QTest::addColumn<qint64>("clockStep");
    QTest::addColumn<bool>("everyFile");

    QTest::newRow("within 50 ms of each other") << qint64(0) << false;
    QTest::newRow("100 ms apart") << qint64(100) << true;
}

void SyncEngineTest::completionEventsAreThrottled()
{
    QFETCH(qint64, clockStep);
    QFETCH(bool, everyFile);
    useClock(clockStep);

    TreeFixture source, target;
    QList<std::pair<QString, qint64>> specs;
    // 200 files of 1024 bytes spread over seven folders, d0 to d6.
    for (int i = 0; i < 200; ++i)
        specs.append({QStringLiteral("d%1/s%2.txt").arg(i % 7).arg(i), 1024});
    // Placed in the middle, so that its line is owed to its size and not to being the first or
    // last of the plan.
    specs.insert(57, {QStringLiteral("big.bin"), 1000000});
    const SyncPlan plan = copyPlan(source, target, specs);
    Recorder run(engine().executeSync(plan, testProfile(4)));
    QVERIFY(run.waitEnded());

    QCOMPARE(readTree(target.root()), readTree(source.root()));
    const QList<SyncProgress> completions = run.withLine(QStringLiteral("[COPY - OK] Transferencia: "));
    if (everyFile) {
        QCOMPARE(completions.size(), 201);
    } else {
        // Room for three: one let through at the start, big.bin, and the last of the run.
        QVERIFY2(completions.size() <= 3, qPrintable(QString::number(completions.size())));
        // Files of 1000000 bytes or more always get their line.
        QVERIFY(std::any_of(completions.begin(), completions.end(),
                            [](const SyncProgress& e) { return e.currentFile == QStringLiteral("big.bin"); }));
    }
    // The last completion of the run always gets its line.
    QCOMPARE(completions.last().fractionDone, 1.0);
    QCOMPARE(completions.last().status, SyncStatus::completed);
    // 200 * 1024 + 1000000 = 1204800 bytes: the throttle holds back events, not what they count.
    QCOMPARE(run.last().totalBytesCopied, qint64(200 * 1024 + 1000000));
}

void SyncEngineTest::copyFailuresSkipOrFailTheFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("osCode");  // 0: an error that is not the file system's
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QString>("expectedLine");

    // Takes the wording from the system, as the engine's message does, so the test does not depend
    // on the language or C library.
    const auto reason = [](int code) { return QString::fromLocal8Bit(std::strerror(code)); };
    // Only a busy file is "locked"; every other refusal says what it was.
    const QString busy = QStringLiteral("[SKIP - File Locked] El archivo está siendo usado por otro proceso o no "
                                        "tiene permisos: bad.bin (%1)")
                             .arg(reason(EBUSY));
    const QString full = QStringLiteral("[SKIP - ERROR] No se pudo copiar bad.bin: ") + reason(ENOSPC);
    const QString readOnly = QStringLiteral("[SKIP - ERROR] No se pudo copiar bad.bin: ") + reason(EROFS);
    const QString fail = QStringLiteral("[COPY - ERROR] Excepción general en bad.bin: Acceso denegado");
    const int skipped = int(SyncStatus::skippedLocked);
    // 5000 bytes go to a worker, while 11 << 20 = 11534336 bytes exceed the 10 MiB limit and are
    // copied in sequence. Both paths have to give the same status and the same line.
    for (const auto& [size, name] : {std::pair{qint64(5000), "small"}, std::pair{qint64(11 << 20), "large"}}) {
        QTest::addRow("%s, busy", name) << size << EBUSY << skipped << busy;
        QTest::addRow("%s, disk full", name) << size << ENOSPC << skipped << full;
        QTest::addRow("%s, read-only", name) << size << EROFS << skipped << readOnly;
        QTest::addRow("%s, other error", name) << size << 0 << int(SyncStatus::failed) << fail;
    }
}

void SyncEngineTest::copyFailuresSkipOrFailTheFile()
{
    QFETCH(qint64, size);
    QFETCH(int, osCode);
    QFETCH(int, expectedStatus);
    QFETCH(QString, expectedLine);

    TreeFixture source, target;
    const SyncPlan plan =
        copyPlan(source, target, {{QStringLiteral("bad.bin"), size}, {QStringLiteral("good.bin"), size}});
    // An older target makes it visible whether a failed copy damages what was there.
    target.writeFile(QStringLiteral("bad.bin"), "old");
    // The failure hits the transfer, once the temporary file exists.
    if (osCode != 0)
        m_fs->failWithSystemError(ScriptedFileSystem::Op::Transfer, QStringLiteral("bad.bin"), osCode);
    else
        m_fs->fail(ScriptedFileSystem::Op::Transfer, QStringLiteral("bad.bin"), QStringLiteral("Acceso denegado"),
                   ScriptedFileSystem::Failure::Other);
    Recorder run(engine().executeSync(plan, testProfile(2, 4096)));
    QVERIFY(run.waitEnded());

    // Refusals with a system error code end as skipped, the error of another kind as failed.
    // Compared as int because that is the type of the column.
    QCOMPARE(int(plan[0]->status), expectedStatus);
    QVERIFY(!plan[0]->errorMessage.value_or(QString()).isEmpty());
    // The task keeps the reason alone, the event wraps it in a full line; the first has to be part
    // of the second.
    QVERIFY(expectedLine.contains(*plan[0]->errorMessage));
    QCOMPARE(plan[1]->status, SyncStatus::completed);
    const QList<SyncProgress> lines = run.withLine(expectedLine);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().logMessage, expectedLine);
    QCOMPARE(int(lines.first().status), expectedStatus);
    QCOMPARE(lines.first().speedBytesPerSecond, 0.0);
    QCOMPARE(run.last().currentFile, QStringLiteral("Finalizado"));
    // The transfer writes to a temporary file, so its failure leaves the old content in place.
    QCOMPARE(readTree(target.root()).value(QStringLiteral("bad.bin")), QByteArray("old"));
    QCOMPARE(readTree(target.root()).value(QStringLiteral("good.bin")),
             readTree(source.root()).value(QStringLiteral("good.bin")));
    QVERIFY(!hasTemporaryFiles(target.root()));
}

// Enough files for the workers to take them in batches: files that fail in
// the middle of a batch are each reported with their reason, every other
// file of the batch (and after it) is done, and the figures the listener
// sees never go back.
void SyncEngineTest::failuresInsideBatchesAreEachReported()
{
    TreeFixture source, target;
    // The first list has a single file, d0/f.txt with 10 bytes; the second has 120 files of 700
    // bytes.
    const SyncPlan plan = copyPlan(source, target, numberedFiles(QStringLiteral("d%1/f.txt"), 1, 10)
                                                       + numberedFiles(QStringLiteral("many/f%1.txt"), 120, 700));
    // f13 and f14 are neighbors, so one failure may follow directly on another; f77 stands alone
    // further on.
    const QStringList failing{QStringLiteral("many/f13.txt"), QStringLiteral("many/f14.txt"),
                              QStringLiteral("many/f77.txt")};
    for (const QString& id : failing)
        m_fs->failWithSystemError(ScriptedFileSystem::Op::Transfer, id, ENOSPC);

    Recorder run(engine().executeSync(plan, testProfile(2, 4096)));
    QVERIFY(run.waitEnded());

    // Starts from the source and loses the failing files, so a failed file that appears in the
    // target is noticed as much as a good one that is missing.
    QMap<QString, QByteArray> expected = readTree(source.root());
    for (const SyncTaskPtr& task : plan) {
        const bool fails = failing.contains(task->taskId);
        QCOMPARE(task->status, fails ? SyncStatus::skippedLocked : SyncStatus::completed);
        if (fails)
            expected.remove(task->taskId);
    }
    QCOMPARE(readTree(target.root()), expected);
    QVERIFY(!hasTemporaryFiles(target.root()));
    for (const QString& id : failing) {
        const QString line = QStringLiteral("[SKIP - ERROR] No se pudo copiar %1: %2")
                                 .arg(id, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QCOMPARE(run.withLine(line).size(), 1);
    }
    // Two workers finish files in an order that can vary, so the figures are checked for never
    // falling and not for exact values.
    double fraction = 0;
    qint64 bytes = 0;
    for (const SyncProgress& event : std::as_const(run.events)) {
        QVERIFY(event.fractionDone >= fraction);
        QVERIFY(event.totalBytesCopied >= bytes);
        fraction = event.fractionDone;
        bytes = event.totalBytesCopied;
    }
    QCOMPARE(run.last().currentFile, QStringLiteral("Finalizado"));
    // Three of the 120 files fail: 10 + 117 * 700 = 81910 bytes. Failed files add nothing.
    QCOMPARE(run.last().totalBytesCopied, qint64(10 + 117 * 700));
}

// A delete the system refuses leaves the file and says why, in a line of its own.
void SyncEngineTest::aRefusedDeleteIsReportedWithItsReason()
{
    TreeFixture source, target;
    target.writeFile(QStringLiteral("old.txt"), "keep");
    auto task = std::make_shared<SyncTask>();
    task->taskId = QStringLiteral("old.txt");
    task->sourceFullPath = source.path(QStringLiteral("old.txt"));
    task->targetFullPath = target.path(QStringLiteral("old.txt"));
    task->action = SyncAction::deleteInTarget;
    seenOnDisk(*task);
    // The plan shares this task, so the status set by the run can be read through `task`
    // afterwards.
    const SyncPlan plan{task};
    m_fs->failWithSystemError(ScriptedFileSystem::Op::RemoveFile, QStringLiteral("old.txt"), EROFS);

    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());
    QCOMPARE(task->status, SyncStatus::failed);
    const QList<SyncProgress> lines = run.withLine(QStringLiteral("[DELETE - ERROR] No se pudo eliminar old.txt: "));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().logMessage.contains(QString::fromLocal8Bit(std::strerror(EROFS))),
             qPrintable(lines.first().logMessage));
    QCOMPARE(lines.first().status, SyncStatus::failed);
    QCOMPARE(readTree(target.root()).value(QStringLiteral("old.txt")), QByteArray("keep"));
}

void SyncEngineTest::conflictsStayPending()
{
    TreeFixture source, target;
    SyncPlan plan = copyPlan(source, target, {{QStringLiteral("a.txt"), 10}, {QStringLiteral("b.txt"), 20}});
    // Placed at index 1, between the copies, so the run has to pass over it and still reach b.txt.
    plan.insert(1, makeTask(SyncAction::conflict, QStringLiteral("c.txt"), source, target, 30));
    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());

    QCOMPARE(plan[1]->status, SyncStatus::pending);
    QCOMPARE(plan[0]->status, SyncStatus::completed);
    QCOMPARE(plan[2]->status, SyncStatus::completed);
    // The conflict is part of the total but is never worked on, so the fraction stays below 1
    // until the closing event.
    for (int i = 0; i < run.events.size() - 1; ++i)
        QVERIFY(run.events[i].fractionDone < 1.0);
    QCOMPARE(run.last().currentFile, QStringLiteral("Finalizado"));
    QCOMPARE(run.last().fractionDone, 1.0);
    // The last small file gets its line although processed never reaches the total.
    const QList<SyncProgress> completions = run.withLine(QStringLiteral("[COPY - OK] Transferencia: "));
    QVERIFY(!completions.isEmpty());
    // Two of three tasks are done when the last copy reports: a.txt and b.txt, without the
    // conflict.
    QCOMPARE(completions.last().fractionDone, 2.0 / 3.0);
}

void SyncEngineTest::pauseHoldsTheParallelPhase()
{
    TreeFixture source, target;
    // Sixteen chunks at the chunk size of 4096 used below, so there is plenty left to copy when
    // the pause comes.
    QList<std::pair<QString, qint64>> specs{{QStringLiteral("slow.bin"), 16 * 4096}};
    for (int i = 0; i < 6; ++i)
        specs.append({QStringLiteral("quick%1.txt").arg(i), 100});
    const SyncPlan plan = copyPlan(source, target, specs);
    m_fs->holdTransfer(QStringLiteral("slow.bin"), 2);

    Recorder run(engine().executeSync(plan, testProfile(2, 4096)));
    QVERIFY(QTest::qWaitFor([this] { return m_fs->isHeld(); }, 10000));
    engine().pause();
    // Released after the pause is set, so the held worker meets the pause when it goes on to its
    // next chunk.
    m_fs->release();
    QTest::qWait(40);  // copies in flight reach their next chunk
    // Taken after the short wait, since a chunk already under way may still finish. From here on
    // neither number may grow: no further chunk and no further file opened.
    const int opened = int(m_fs->opened().size());
    const int slowChunks = m_fs->transfers(QStringLiteral("slow.bin"));
    QTest::qWait(100);
    QCOMPARE(m_fs->transfers(QStringLiteral("slow.bin")), slowChunks);
    QCOMPARE(int(m_fs->opened().size()), opened);
    QVERIFY(!run.ended);

    engine().resume();
    QVERIFY(run.waitEnded());
    QCOMPARE(run.last().currentFile, QStringLiteral("Finalizado"));
    QCOMPARE(readTree(target.root()), readTree(source.root()));
}

void SyncEngineTest::cancelDuringParallelCopy()
{
    TreeFixture source, target;
    const SyncPlan plan = copyPlan(source, target, numberedFiles(QStringLiteral("f%1.bin"), 8, 16 * 4096));
    for (int i = 0; i < 8; ++i)
        target.writeFile(QStringLiteral("f%1.bin").arg(i), "old");
    // The eight old files; afterwards each target is compared with both its old and its new
    // content.
    const QMap<QString, QByteArray> before = readTree(target.root());
    m_fs->holdTransfer(QStringLiteral("f0.bin"), 3);

    Recorder run(engine().executeSync(plan, testProfile(2, 4096)));
    QVERIFY(QTest::qWaitFor([this] { return m_fs->isHeld(); }, 10000));
    // The cancel precedes the release, so f0.bin, held partway through, cannot finish before the
    // cancel is known.
    engine().cancel();
    m_fs->release();
    QVERIFY(run.waitEnded());

    QCOMPARE(run.last().currentFile, QStringLiteral("Cancelado"));
    QCOMPARE(run.last().logMessage, QStringLiteral("[CANCEL] Sincronización cancelada por el usuario."));
    QCOMPARE(run.last().status, SyncStatus::failed);
    QCOMPARE(run.last().speedBytesPerSecond, 0.0);
    QVERIFY(run.failures.isEmpty());
    // The copy in flight was told to stop and its reply no longer counts;
    // every target is old or complete, and no temporary file is left.
    const QMap<QString, QByteArray> after = readTree(target.root());
    const QMap<QString, QByteArray> wanted = readTree(source.root());
    QCOMPARE(after.value(QStringLiteral("f0.bin")), QByteArray("old"));
    QCOMPARE(plan.first()->status, SyncStatus::pending);
    // Eight entries, as before: nothing was removed and no temporary file was added.
    QCOMPARE(after.size(), 8);
    for (const SyncTaskPtr& task : plan) {
        const QByteArray content = after.value(task->taskId);
        QVERIFY(content == before.value(task->taskId) || content == wanted.value(task->taskId));
        // The status has to match the disk in both directions: completed exactly where the new
        // content is in place. The sources are larger than "old", so the two cannot be confused.
        QCOMPARE(task->status == SyncStatus::completed, content == wanted.value(task->taskId));
    }
}

void SyncEngineTest::pauseAndCancelDuringLargeCopy_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("pause, resume") << false;
    QTest::newRow("cancel") << true;
}

void SyncEngineTest::pauseAndCancelDuringLargeCopy()
{
    QFETCH(bool, cancel);

    TreeFixture source, target;
    target.writeFile(QStringLiteral("large.bin"), "old");
    // 12582917 bytes, above the 10 MiB limit, so this takes the sequential path and not a worker.
    const SyncPlan plan = copyPlan(source, target, {{QStringLiteral("large.bin"), (12 << 20) + 5}});
    // The held transfer still completes after the release, which is why both branches below expect
    // four transfers.
    m_fs->holdTransfer(QStringLiteral("large.bin"), 3);

    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(QTest::qWaitFor([this] { return m_fs->isHeld(); }, 10000));
    if (cancel)
        engine().cancel();
    else
        engine().pause();
    m_fs->release();

    if (cancel) {
        QVERIFY(run.waitEnded());
        // A large copy stopped midway is marked as skipped and given a reason, unlike the worker's
        // file in cancelDuringParallelCopy, which stays pending.
        QCOMPARE(plan.first()->status, SyncStatus::skippedLocked);
        QCOMPARE(plan.first()->errorMessage.value_or(QString()), QStringLiteral("Copia cancelada por el usuario"));
        // The file's own event comes just before the closing one.
        QCOMPARE(run.events[run.events.size() - 2].status, SyncStatus::skippedLocked);
        QCOMPARE(run.last().currentFile, QStringLiteral("Cancelado"));
        // The stopped file counts as dealt with, and as the only task it brings the fraction to 1
        // although the run was cancelled.
        QCOMPARE(run.last().fractionDone, 1.0);
        QCOMPARE(m_fs->transfers(QStringLiteral("large.bin")), 4);
        const QMap<QString, QByteArray> expected{{QStringLiteral("large.bin"), QByteArray("old")}};
        QCOMPARE(readTree(target.root()), expected);
    } else {
        QTest::qWait(100);
        QCOMPARE(m_fs->transfers(QStringLiteral("large.bin")), 4);
        // A pause leaves the run open; it has to be resumed before it can end.
        QVERIFY(!run.ended);
        engine().resume();
        QVERIFY(run.waitEnded());
        QCOMPARE(plan.first()->status, SyncStatus::completed);
        QCOMPARE(readTree(target.root()), readTree(source.root()));
    }
}

void SyncEngineTest::cancelWhilePausedInDeletePhase()
{
    TreeFixture source, target;
    SyncPlan plan;
    for (int i = 1; i <= 5; ++i) {
        target.writeFile(QStringLiteral("d%1.txt").arg(i), "x");
        plan.append(makeTask(SyncAction::deleteInTarget, QStringLiteral("d%1.txt").arg(i), source, target));
    }
    // The pause comes while d1 is being deleted, off this thread.
    m_fs->onRemoveFile([this](const QString& path) {
        // The file goes from its name moved aside in its folder.
        if (path.contains(QStringLiteral("d1.txt")))
            engine().pause();
    });
    // With 100 ms between readings, the line for d1.txt is past the throttle and arrives; the
    // callback below waits for it.
    useClock(100);
    Recorder run(engine().executeSync(plan, testProfile()));
    // The cancel comes from a timer on this thread 50 ms later, when the pause has already taken
    // hold. This checks that a paused run still hears a cancel.
    run.onEvent = [this](const SyncProgress& event) {
        if (event.logMessage == QStringLiteral("[DELETE - OK] Removido con éxito: d1.txt"))
            QTimer::singleShot(50, [this] { engine().cancel(); });
    };
    QVERIFY(run.waitEnded());

    // At most one more delete after the cancel.
    QCOMPARE(plan[0]->status, SyncStatus::completed);
    // d2.txt may be deleted or not, depending on timing. All checks below are worked out from
    // `done`, so both outcomes are accepted.
    const int done = plan[1]->status == SyncStatus::completed ? 2 : 1;
    for (int i = done; i < 5; ++i)
        QCOMPARE(plan[i]->status, SyncStatus::pending);
    QCOMPARE(QDir(target.root()).entryList(QDir::Files).size(), 5 - done);
    QCOMPARE(run.last().currentFile, QStringLiteral("Cancelado"));
    // 0.2 after one delete, 0.4 after two: a cancel does not lift the fraction to 1.
    QCOMPARE(run.last().fractionDone, done / 5.0);
    QVERIFY(run.withLine(QStringLiteral("[SYNC]")).isEmpty());
}

void SyncEngineTest::manyDeletesWithThrottledEvents()
{
    // Many files in a few folders with time standing still: every file goes,
    // two events tell of the first and the last, the trace still has every
    // delete, and a file the plan does not name keeps its folder.
    TreeFixture source, target;
    SyncPlan plan;
    for (int i = 0; i < 600; ++i) {
        // The whole-number division puts 0 to 199 in f0, 200 to 399 in f1 and 400 to 599 in f2.
        const QString id = QStringLiteral("f%1/%2.txt").arg(i / 200).arg(i);
        target.writeFile(id, "x");
        plan.append(makeTask(SyncAction::deleteInTarget, id, source, target));
    }
    target.writeFile(QStringLiteral("f0/own.txt"), "stays");
    useClock(0);
    Recorder run(engine().executeSync(plan, testProfile()));
    QVERIFY(run.waitEnded());

    // f1 and f2 are gone because their last file was deleted; own.txt, which no task names, keeps
    // f0.
    QCOMPARE(treeEntries(target.root()), (QStringList{QStringLiteral("f0/"), QStringLiteral("f0/own.txt")}));
    for (const SyncTaskPtr& task : plan)
        QCOMPARE(task->status, SyncStatus::completed);
    QCOMPARE(run.lines(), (QStringList{QStringLiteral("[DELETE] Removiendo: f0/0.txt"),
                                       QStringLiteral("[DELETE - OK] Removido con éxito: f0/0.txt"),
                                       QStringLiteral("[DELETE] Removiendo: f2/599.txt"),
                                       QStringLiteral("[DELETE - OK] Removido con éxito: f2/599.txt"),
                                       run.last().logMessage}));
    QCOMPARE(run.withLine(QStringLiteral("[DELETE - OK]")).first().fractionDone, 1.0 / 600.0);
    QCOMPARE(run.withLine(QStringLiteral("[DELETE - OK]")).last().fractionDone, 1.0);
    const QStringList trace = traceTexts();
    QVERIFY(trace.contains(QStringLiteral("Delete 600 completed natively")));
    // The throttle applies to the events; the trace still has one such line for each of the 600
    // deletes.
    QCOMPARE(trace.filter(QStringLiteral(" completed natively")).size(), 600);
}

void SyncEngineTest::secondRunWaitsForTheFirst()
{
    TreeFixture sourceA, targetA, sourceB, targetB, sourceC, targetC;
    const SyncPlan planA = copyPlan(sourceA, targetA, numberedFiles(QStringLiteral("a%1.txt"), 30, 2000));
    const SyncPlan planB = copyPlan(sourceB, targetB, {{QStringLiteral("b.txt"), 10}});
    const SyncPlan planC = copyPlan(sourceC, targetC, {{QStringLiteral("c.txt"), 10}});
    const EnvironmentProfile profileA = testProfile(3, 4096);
    const EnvironmentProfile profileB = testProfile(2, 8192);

    QStringList order;
    // The first run takes the engine at once; the next two queue behind it in the order of these
    // calls.
    Recorder a(engine().executeSync(planA, profileA));
    Recorder b(engine().executeSync(planB, profileB));
    Recorder c(engine().executeSync(planC, profileB));
    QVERIFY(!a.m_run->isWaiting());
    QVERIFY(b.m_run->isWaiting());
    // Collected in a flag because QCOMPARE inside a callback would return from the callback and
    // not from the test. The profile has to be read during the events, as it changes when the next
    // run takes over.
    bool profilesRight = true;
    a.onEvent = [&](const SyncProgress& e) {
        order.append(QStringLiteral("A ") + e.currentFile);
        profilesRight = profilesRight && engine().currentProfile() == profileA;
    };
    b.onEvent = [&](const SyncProgress& e) {
        order.append(QStringLiteral("B ") + e.currentFile);
        profilesRight = profilesRight && engine().currentProfile() == profileB;
    };
    QVERIFY(a.waitEnded());
    QVERIFY(b.waitEnded());
    QVERIFY(c.waitEnded());

    // One run is ahead of B and two are ahead of C. Each is told once: C gets no new number when A
    // ends.
    QCOMPARE(b.waitingSignals, QList<int>{1});
    QCOMPARE(c.waitingSignals, QList<int>{2});
    QVERIFY(a.waitingSignals.isEmpty());
    QVERIFY(!b.m_run->isWaiting());
    QVERIFY(profilesRight);
    const qsizetype endOfA = order.indexOf(QStringLiteral("A Finalizado"));
    const qsizetype startOfB = firstStartingWith(order, QStringLiteral("B "));
    // B's first event of any kind must follow A's last one, so the runs do not overlap.
    QVERIFY(endOfA >= 0 && startOfB > endOfA);
    QCOMPARE(readTree(targetA.root()), readTree(sourceA.root()));
    QCOMPARE(readTree(targetB.root()), readTree(sourceB.root()));
    QCOMPARE(readTree(targetC.root()), readTree(sourceC.root()));
    QCOMPARE(c.last().currentFile, QStringLiteral("Finalizado"));
}

void SyncEngineTest::perRunControlsLeaveOtherRunsAlone()
{
    TreeFixture sourceA, targetA, sourceB, targetB, sourceC, targetC;
    const SyncPlan planA = copyPlan(sourceA, targetA, numberedFiles(QStringLiteral("a%1.txt"), 30, 2000));
    const SyncPlan planB = copyPlan(sourceB, targetB, {{QStringLiteral("b.txt"), 10}});
    const SyncPlan planC = copyPlan(sourceC, targetC, {{QStringLiteral("c1.txt"), 10}, {QStringLiteral("c2.txt"), 10}});

    Recorder a(engine().executeSync(planA, testProfile(2)));
    Recorder b(engine().executeSync(planB, testProfile(2)));
    Recorder c(engine().executeSync(planC, testProfile(2)));
    // B is withdrawn while it waits; C is paused while it waits, so it starts paused.
    engine().cancel(b.m_run);
    engine().pause(c.m_run);
    QVERIFY(a.waitEnded());
    QVERIFY(b.waitEnded());
    QCOMPARE(a.last().currentFile, QStringLiteral("Finalizado"));
    QCOMPARE(readTree(targetA.root()), readTree(sourceA.root()));
    // A run withdrawn from the queue sends its closing event and nothing else, at fraction 0
    // because none of its tasks was touched.
    QCOMPARE(b.events.size(), 1);
    QCOMPARE(b.last().currentFile, QStringLiteral("Cancelado"));
    QCOMPARE(b.last().fractionDone, 0.0);
    QVERIFY(readTree(targetB.root()).isEmpty());
    QCOMPARE(planB[0]->status, SyncStatus::pending);

    // A and B have ended, so C has its turn during this wait; that nothing is written shows that
    // the pause set while waiting still holds.
    QTest::qWait(300);
    QVERIFY(!c.ended);
    QVERIFY(readTree(targetC.root()).isEmpty());
    engine().resume(c.m_run);
    QVERIFY(c.waitEnded());
    QCOMPARE(c.last().currentFile, QStringLiteral("Finalizado"));
    QCOMPARE(readTree(targetC.root()), readTree(sourceC.root()));
}

void SyncEngineTest::backslashesAreOrdinaryNameCharacters()
{
    // On Linux "a\\b.txt" is one file name; the target folders are those of the
    // source and nothing else.
    TreeFixture source, target;
    // In C++ source "\\" is a single backslash. The small file goes through a worker, the one of
    // 20 MiB through the sequential copy, so both ways of naming the target are covered.
    const SyncPlan plan = copyPlan(source, target, {{QStringLiteral("dir/a\\b.txt"), 10},
                                                    {QStringLiteral("c\\d.txt"), 20 * 1024 * 1024}});
    Recorder run(engine().executeSync(plan, testProfile(2)));
    QVERIFY(run.waitEnded());
    QCOMPARE(run.last().currentFile, QStringLiteral("Finalizado"));
    QCOMPARE(readTree(target.root()), readTree(source.root()));
    // Had a backslash been taken as a separator, a folder "c" would appear here, or "a" inside
    // "dir".
    QCOMPARE(QDir(target.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("dir")});
    QCOMPARE(QDir(target.path(QStringLiteral("dir"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

void SyncEngineTest::targetFoldersFollowTheSource_data()
{
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<QStringList>("target");
    QTest::addColumn<QStringList>("recorded");    // snapshot rows: the target's files as the last run left them
    QTest::addColumn<QString>("unlistable");      // a target folder whose listing fails
    QTest::addColumn<QStringList>("handedOver");  // the changes a partial run gets; empty: a full run
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("problems");    // "taskId: status" of the tasks not done

    // Each case as a full run and as the partial run of the changes that
    // lead to it; `keep.txt` keeps the source from looking unmounted.
    const auto add = [](const char* name, const QStringList& source, const QStringList& target,
                        const QStringList& recorded, const QString& unlistable, const QStringList& handedOver,
                        const QStringList& expected, const QStringList& fullProblems,
                        const QStringList& partialProblems) {
        // Added to the source, the target and the records alike, so it is identical on both sides
        // and adds no work.
        const QStringList kept{QStringLiteral("keep.txt")};
        QStringList expectedTree = kept + expected;
        // treeEntries() returns a sorted list, so the expected one has to be sorted after the
        // join.
        expectedTree.sort();
        QTest::addRow("full: %s", name) << kept + source << kept + target << kept + recorded << unlistable
                                        << QStringList() << expectedTree << fullProblems;
        QTest::addRow("partial: %s", name) << kept + source << kept + target << kept + recorded << unlistable
                                           << handedOver << expectedTree << partialProblems;
    };
    // After the name come source, target, recorded files, the folder that cannot be listed, the
    // changes handed over, the expected tree, and the problems of the full and of the partial run.
    add("emptied folder holding an empty one", {}, {"top/f.txt", "top/sub/"}, {"top/f.txt"}, {}, {"top"}, {}, {}, {});
    add("folder that only ever held folders", {}, {"top/sub/deeper/"}, {}, {}, {"top"}, {}, {}, {});
    // The file and the subfolder leave but "top" stays, since the source still has it as an empty
    // folder.
    add("the source keeps the folder, not its subfolder", {"top/"}, {"top/f.txt", "top/sub/"}, {"top/f.txt"}, {},
        {"top/f.txt", "top/sub"}, {"top/"}, {}, {});
    add("folder replaced by a file", {"x"}, {"x/", "x/sub/"}, {}, {}, {"x"}, {"x"}, {}, {});
    add("folder with recorded files replaced by a file", {"x"}, {"x/f.txt", "x/sub/"}, {"x/f.txt"}, {}, {"x"}, {"x"},
        {}, {});
    // A full run reports it as a conflict of a file and a folder, which this
    // job's rule (skipIfExists) leaves alone; a partial run's copy fails.
    add("folder in the way holds a file of its own", {"x"}, {"x/own.txt", "x/sub/"}, {}, {}, {"x"},
        {"x/", "x/own.txt"}, {}, {"x: failed"});
    // A link is never replaced: it stays, reported.
    add("link in the way of a file", {"x"}, {"x@"}, {}, {}, {"x"}, {"x@"}, {"x: skippedLocked"},
        {"x: skippedLocked"});
    // The recorded file goes and the link stays, and with it the folder that holds it.
    add("link in an emptied folder", {}, {"top/f.txt", "top/l@"}, {"top/f.txt"}, {}, {"top"}, {"top/", "top/l@"}, {},
        {});
    // What cannot be listed cannot be known to be empty, so the folder and its parent stay. The
    // full run names it as a problem; the partial run, which was handed only "top", does not.
    add("unreadable folder in an emptied folder", {}, {"top/f.txt", "top/locked/"}, {"top/f.txt"}, "top/locked",
        {"top"}, {"top/", "top/locked/"}, {"top/locked: skippedLocked"}, {});
    add("file of its own keeps the folder, not the empty subfolder", {}, {"top/f.txt", "top/own.txt", "top/empty/"},
        {"top/f.txt"}, {}, {"top"}, {"top/", "top/own.txt"}, {}, {});
    // The star is only an instruction to buildEntries; on disk and in the expected tree the file
    // is plain top/f.txt. Its changed content must not be lost, so file and folder stay.
    add("conflict keeps the folder", {}, {"top/f.txt*"}, {"top/f.txt"}, {}, {"top"}, {"top/", "top/f.txt"}, {}, {});
    add("file the scan leaves out keeps the folder", {}, {"top/f.txt", "top/.hidden"}, {"top/f.txt"}, {}, {"top"},
        {"top/", "top/.hidden"}, {}, {});
}

void SyncEngineTest::targetFoldersFollowTheSource()
{
    QFETCH(QStringList, source);
    QFETCH(QStringList, target);
    QFETCH(QStringList, recorded);
    QFETCH(QString, unlistable);
    QFETCH(QStringList, handedOver);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, problems);

    TreeFixture sourceTree, targetTree, outside;
    // The links in the trees lead to this folder. Following one, to delete or to write, would
    // change it, which the later comparison would show.
    outside.writeFile(QStringLiteral("dir/inner.txt"), "outside");
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());
    buildEntries(sourceTree, source, outside.path(QStringLiteral("dir")));
    buildEntries(targetTree, target, outside.path(QStringLiteral("dir")));
    // Recorded files get the size and time that buildEntries gives a plain entry, so an unmarked
    // file counts as unchanged since the last run.
    QList<FileSnapshot> snapshot;
    for (const QString& path : recorded)
        snapshot.append(FileSnapshot{0, 1, path, 1, sourceTime, std::nullopt});
    if (!unlistable.isEmpty())
        m_fs->fail(ScriptedFileSystem::Op::List, unlistable, QStringLiteral("Permiso denegado"));

    // Works on the same scripted file system as the engine, so a listing made to fail above fails
    // for the analysis too.
    const ChangeAnalyzer analyzer(*m_fs, AnalysisOptions{});
    const ChangeAnalysis analysis =
        analyzer.analyze(snapshot, handedOver.isEmpty() ? AnalysisScope::wholeTrees() : AnalysisScope::paths(handedOver),
                         sourceTree.root(), targetTree.root());
    Recorder run(engine().executeSync(analysis.plan, testProfile(2)));
    QVERIFY(run.waitEnded());
    QCOMPARE(run.last().currentFile, QStringLiteral("Finalizado"));

    QCOMPARE(treeEntries(targetTree.root()), expected);
    QCOMPARE(readTree(outside.root()), outsideBefore);
    QStringList notDone;
    for (const SyncTaskPtr& task : analysis.plan) {
        // Pending tasks are left out on purpose: a conflict that nobody has decided is not a
        // problem of the run.
        if (task->status == SyncStatus::failed || task->status == SyncStatus::skippedLocked)
            notDone.append(task->taskId + QStringLiteral(": ") + valueName(task->status));
    }
    QCOMPARE(notDone, problems);
    // Every task not done says why, in words.
    for (const SyncTaskPtr& task : analysis.plan) {
        if (task->status == SyncStatus::failed)
            QVERIFY2(task->errorMessage.value_or(QString()).contains(QStringLiteral("carpeta con contenido")),
                     qPrintable(task->errorMessage.value_or(QString())));
    }
    // A second full run finds nothing left to do about folders.
    const ChangeAnalysis again =
        analyzer.analyze(snapshot, AnalysisScope::wholeTrees(), sourceTree.root(), targetTree.root());
    for (const SyncTaskPtr& task : again.plan)
        QVERIFY2(!task->emptyFolder, qPrintable(task->taskId));
}

// Enough folders to be made from two threads: all of them are there for
// their copies, and a link among them still leads nowhere.
void SyncEngineTest::manyTargetFoldersAreMadeButNoneThroughALink()
{
    TreeFixture source, target, outside;
    outside.writeFile(QStringLiteral("keep.txt"), "outside");
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());
    QList<std::pair<QString, qint64>> specs;
    // Twelve groups, g0 to g11, with 100 files each, and a folder of its own for each file: 1212
    // folders to make.
    for (int i = 0; i < 1200; ++i)
        specs.append({QStringLiteral("g%1/f%2/file.txt").arg(i / 100).arg(i), 10 + i % 7});
    const SyncPlan plan = copyPlan(source, target, specs);
    // In the second half of the list.
    QVERIFY(QFile::link(outside.root(), target.path(QStringLiteral("g9"))));

    Recorder run(engine().executeSync(plan, testProfile(2)));
    QVERIFY(run.waitEnded());

    QCOMPARE(readTree(outside.root()), outsideBefore);
    QMap<QString, QByteArray> expected = readTree(source.root());
    // The slash in "g9/" limits this to the files numbered 900 to 999, whose folders would lie
    // behind the link.
    expected.removeIf([](const auto& entry) { return entry.key().startsWith(QLatin1String("g9/")); });
    QCOMPARE(readTree(target.root()), expected);
    for (const SyncTaskPtr& task : plan) {
        const bool throughLink = task->taskId.startsWith(QLatin1String("g9/"));
        // Exactly the 100 files behind the link remain undone; the other 1100 are copied in spite
        // of them.
        QCOMPARE(task->status != SyncStatus::completed, throughLink);
        if (throughLink)
            QVERIFY2(task->errorMessage.value_or(QString()).contains(QStringLiteral("enlace")),
                     qPrintable(task->errorMessage.value_or(QString())));
    }
    QVERIFY(!hasTemporaryFiles(target.root()));
}

// Provides main() with a QCoreApplication, which gives the tests their event loop without needing
// a display.
QTEST_GUILESS_MAIN(SyncEngineTest)
#include "tst_sync_engine.moc"
