/*
 * Checks how a job's source and target folders, together with the rows of its last snapshot, are
 * turned into a plan of copies, updates, deletes and conflicts. The tests write small trees with
 * chosen sizes and times, run ChangeAnalyzer directly or through SyncEngine's coroutine, and
 * compare the outcome with hand-built tasks. Both sides of a comparison pass through the describe
 * functions, so plans are matched as ordered lists of text. Whole-tree runs report what needs
 * doing, while runs over given paths also return completed results for files with nothing to do.
 * Failures surface as FileSystemError, and the logged lines are checked as well.
 */
#include "ScriptedFileSystem.h"
#include "engine/ChangeAnalyzer.h"
#include "engine/SyncEngine.h"
#include "platform/SystemPaths.h"
#include "support/TreeFixture.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTest>
#include <QThread>

using namespace corvane;
using corvane::test::TreeFixture;

namespace {

// The tests state file times and recorded times as offsets from this moment. It falls on a whole
// second, so an offset of 1900 ms is a gap of exactly 1.9 s, which matters to the cases sitting
// right at the edge of the time tolerance.
const QDateTime t0(QDate(2024, 3, 1), QTime(12, 0, 0));

// A job's two folders side by side: <tmp>/A (source) and <tmp>/B (target).
struct Folders {
    // Holds the temporary tree that both folders live in. Neither A nor B exists until something
    // is written or made below it, and the tests of a missing source or a missing target depend on
    // that.
    TreeFixture tree;
    QString source() const { return tree.path(QStringLiteral("A")); }
    QString target() const { return tree.path(QStringLiteral("B")); }
    void writeSource(const QString& relative, qint64 size, const QDateTime& modified)
    {
        tree.writeSizedFile(QStringLiteral("A/") + relative, size, 1, modified);
    }
    // The target's files are filled from 2 and the source's from 1, so two files of equal size and
    // time still differ in their bytes. The comparison tests expect such files to be in sync,
    // which holds only while a one-way run decides by size and time.
    void writeTarget(const QString& relative, qint64 size, const QDateTime& modified)
    {
        tree.writeSizedFile(QStringLiteral("B/") + relative, size, 2, modified);
    }
    // The defaults, 10 bytes at t0, are what the rows for keep.txt record. A file written this way
    // with such a row is unchanged on both sides, so it adds no task and ends up among the in-sync
    // files.
    void writeBoth(const QString& relative, qint64 size = 10, const QDateTime& modified = t0)
    {
        writeSource(relative, size, modified);
        writeTarget(relative, size, modified);
    }
};

// Builds a row of the last snapshot. The id and job are the same in each row, so a row is told
// apart by its path, which must use the platform's separator: callers wrap nested paths in
// native(). The size defaults to 1, so a test whose outcome depends on the recorded size has to
// pass it.
FileSnapshot snapshotRow(const QString& relativePath, const QDateTime& lastModified, qint64 fileSize = 1)
{
    FileSnapshot row;
    row.id = 1;
    row.jobId = 7;
    row.relativePath = relativePath;
    row.fileSize = fileSize;
    row.lastModified = lastModified;
    return row;
}

// Takes its argument by value because QString::replace edits the string in place; the caller's
// '/'-separated name stays usable for writing fixture files. Names without a folder part come back
// unchanged, which is why some tests pass them straight through.
QString native(QString relative)
{
    return relative.replace(QLatin1Char('/'), platform::separator());
}

// Tasks and in-sync entries carry times in microseconds, while QDateTime counts milliseconds. A
// time of t0 plus 123 ms therefore appears as t0's value plus 123000.
qint64 us(const QDateTime& when) { return when.toMSecsSinceEpoch() * 1000; }

// Every field of a task in one line, so a mismatch shows what differs.
QString describe(const SyncTask& task)
{
    // The form of arg that takes several strings fills the placeholders in one pass, so a path or
    // message holding something like "%1" is not filled in again. The two flags are added only
    // when set; a task without them gives the short line, and a wrongly set flag makes the lines
    // differ.
    return QStringLiteral("%1 | %2 | %3 | size %4 | time %5 | %6 | %7 | %8")
        .arg(task.taskId, valueName(task.action), valueName(task.status), QString::number(task.fileSize),
             task.lastModifiedSourceUs ? QString::number(*task.lastModifiedSourceUs) : QStringLiteral("none"),
             task.sourceFullPath, task.targetFullPath,
             task.errorMessage ? *task.errorMessage : QStringLiteral("no error"))
        + (task.emptyFolder ? QStringLiteral(" | empty folder") : QString())
        + (task.keepTargetVersion ? QStringLiteral(" | keeps the target's version") : QString());
}

// Keeps the plan's order, so comparing two of these lists also checks the order of the tasks.
// Tests that do not want to fix an order by hand derive the expected one from a scan.
QStringList describe(const SyncPlan& plan)
{
    QStringList lines;
    for (const SyncTaskPtr& task : plan)
        lines.append(describe(*task));
    return lines;
}

// Keeps the order of the list, as for a plan. A test whose files span several folders has to sort
// the lines first if it does not derive the order from a scan.
QStringList describe(const QList<InSyncFile>& files)
{
    QStringList lines;
    for (const InSyncFile& file : files)
        lines.append(QStringLiteral("%1 | size %2 | time %3").arg(file.relativePath).arg(file.size).arg(file.modifiedUs));
    return lines;
}

// Builds the task the analysis should give for one '/'-separated path. The id is the native
// relative path, and both full paths are filled in even when the file is on one side only, so a
// copy already names its future place. Size and time describe the source's file: a delete, or a
// conflict over a file gone from the source, passes 0 and no time. The status is pending unless a
// partial run's completed result is expected.
SyncTask expectedTask(const Folders& folders, const QString& relative, SyncAction action, qint64 size,
                      std::optional<qint64> modifiedUs, SyncStatus status = SyncStatus::pending)
{
    SyncTask task;
    task.taskId = native(relative);
    task.sourceFullPath = folders.source() + platform::separator() + native(relative);
    task.targetFullPath = folders.target() + platform::separator() + native(relative);
    task.action = action;
    task.fileSize = size;
    task.lastModifiedSourceUs = modifiedUs;
    task.status = status;
    return task;
}

// The delete of a target folder that holds no file.
SyncTask expectedFolderTask(const Folders& folders, const QString& relative)
{
    SyncTask task = expectedTask(folders, relative, SyncAction::deleteInTarget, 0, std::nullopt);
    // Apart from this flag the task looks just like the delete of a file: the same action, size 0
    // and no time. The id is the folder's own relative path.
    task.emptyFolder = true;
    return task;
}

// The result of one whole-tree analysis and the lines it logged, in the order they arrived.
struct FullRun {
    ChangeAnalysis analysis;
    QStringList lines;
};

// Runs a whole-tree analysis directly on the calling thread and collects its log. An empty
// override stands for the usual folder B. The logger writes into the local result by reference,
// which works because the analysis runs to its end before the function returns. A failed analysis
// throws out of here, so tests that expect an error call the analyzer themselves.
FullRun analyzeFull(const Folders& folders, const QList<FileSnapshot>& snapshots, AnalysisOptions options,
                    const QString& targetOverride = QString())
{
    FullRun run;
    run.analysis = ChangeAnalyzer(systemFileSystem(), options)
                       .analyze(snapshots, AnalysisScope::wholeTrees(), folders.source(),
                                targetOverride.isEmpty() ? folders.target() : targetOverride,
                                [&run](const QString& line) { run.lines.append(line); });
    return run;
}

// Analyses just the given paths, which must be relative to the two roots and use the platform's
// separator. No logger is passed, as these tests look at the result alone.
ChangeAnalysis analyzePaths(const Folders& folders, const QList<FileSnapshot>& snapshots, AnalysisOptions options,
                            const QStringList& paths)
{
    return ChangeAnalyzer(systemFileSystem(), options)
        .analyze(snapshots, AnalysisScope::paths(paths), folders.source(), folders.target());
}

// Completes with the number of logger lines seen at the moment the analysis
// completed, to prove none arrive afterwards.
QCoro::Task<qsizetype> linesSeenAtCompletion(QCoro::Task<ChangeAnalysis> analysis, const QStringList* lines,
                                             ChangeAnalysis* result)
{
    *result = co_await analysis;
    // The count is taken straight after the await resumes, before control goes back to the event
    // loop. A line still waiting as a queued event would arrive later and make the list longer
    // than this number. Both pointers must outlive the coroutine; callers ensure this by blocking
    // in QCoro::waitFor while their locals are alive.
    co_return lines->size();
}

// QCoro::waitFor never returns when the awaited task throws, so the error is
// caught inside a coroutine and handed out as a value.
QCoro::Task<std::optional<FileSystemError>> failureOf(QCoro::Task<ChangeAnalysis> analysis, const QStringList* lines,
                                                       QStringList* linesAtFailure)
{
    // An empty result means the analysis succeeded, so callers check that there is an error before
    // reading it. Only FileSystemError is turned into a value here; an exception of another type
    // would still leave the coroutine and run into the endless wait described above.
    try {
        co_await analysis;
    } catch (const FileSystemError& error) {
        *linesAtFailure = *lines;
        // The lines were copied just before this, at the moment the error surfaced. A line
        // delivered after the error would be missing from that copy, which lets a test prove that
        // the log comes first.
        co_return error;
    }
    co_return std::nullopt;
}

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, to fill its table of rows. A test that is not declared here does not run. The class has
// no fields, and the tests create their own temporary trees, so rows and tests do not see each
// other's files.
class ChangeAnalysisTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void comparisonRules_data();
    void comparisonRules();
    void identicalTreesGiveAnEmptyPlan();
    void twoEmptyTreesGiveAnEmptyPlan();
    void missingTargetCopiesEverySourceFile();
    void targetOnlyFiles_data();
    void targetOnlyFiles();
    void targetEditedSinceSnapshotIsAConflict_data();
    void targetEditedSinceSnapshotIsAConflict();
    void conflictRuleSettlesConflicts_data();
    void conflictRuleSettlesConflicts();
    void changedSinceTheLastRunEitherWay_data();
    void changedSinceTheLastRunEitherWay();
    void examinedFilesCountSourceAndTargetOnlyPaths();
    void missingSource_data();
    void missingSource();
    void refusedRoots_data();
    void refusedRoots();
    void siblingWithCommonPrefixIsNotNested();
    void unreadableRoots_data();
    void unreadableRoots();
    void loggerLinesVerbatim();
    void progressLinesInEachScan();
    void partialAnalysis_data();
    void partialAnalysis();
    void partialAnalysisKeepsInputOrder();
    void partialRunPathRules_data();
    void partialRunPathRules();
    void asyncDeliversLinesOnCallerThreadBeforeCompletion();
    void asyncMissingSourceFailsAfterItsLines();
    void asyncPartialAnalysis();
    void wholeTreesThroughTheEngine_data();
    void wholeTreesThroughTheEngine();
};

void ChangeAnalysisTest::comparisonRules_data()
{
    // Offsets are added to t0, both for the two files and for the snapshot rows. The rows are read
    // as one table for full and partial runs alike, because the two must reach the same decision
    // on a path.
    QTest::addColumn<qint64>("sourceSize");
    QTest::addColumn<qint64>("sourceOffsetMs");
    QTest::addColumn<qint64>("targetSize");
    QTest::addColumn<qint64>("targetOffsetMs");
    QTest::addColumn<QList<int>>("snapshotOffsetsS");  // rows for the path, in list order
    QTest::addColumn<bool>("ignoreOneHourDiff");
    QTest::addColumn<bool>("propagateModifications");
    QTest::addColumn<QString>("expected");  // "none", "updateInTarget" or "conflict"
    // Kept apart from the expected action because "none" covers two situations: the files are
    // alike, or they differ but call for no task, as when the target is the newer one. Only the
    // first may be listed as in sync.
    QTest::addColumn<bool>("inSync");

    const QList<int> none;
    const QList<int> atT0{0};
    // Time tolerance: whole seconds truncated toward zero, "differ" above 1 s.
    QTest::newRow("same size, source 1.9 s newer") << 100LL << 1900LL << 100LL << 0LL << none << false << true << "none" << true;
    // 1900 ms counts as 1 s, and 1 is not above 1, so the times are equal; 2000 ms counts as 2 s
    // and differs. Truncating toward zero makes this hold in both directions: rounding down would
    // turn a gap of -1.9 s into -2 s and report a change.
    QTest::newRow("same size, target 1.9 s newer") << 100LL << 0LL << 100LL << 1900LL << none << false << true << "none" << true;
    QTest::newRow("same size, source 2 s newer") << 100LL << 2000LL << 100LL << 0LL << none << false << true << "updateInTarget" << false;
    // Switching modifications off takes away the task but not the difference, so the file must
    // stay out of the in-sync list.
    QTest::newRow("source 2 s newer, modifications off") << 100LL << 2000LL << 100LL << 0LL << none << false << false << "none" << false;
    // Changes flow from source to target. Without a snapshot row, a newer target is left as it is:
    // there is no update and no conflict, yet the files are not in sync either.
    QTest::newRow("same size, target 2 s newer") << 100LL << 0LL << 100LL << 2000LL << none << false << true << "none" << false;
    QTest::newRow("3600 s apart, one-hour option") << 100LL << 3600000LL << 100LL << 0LL << none << true << true << "none" << true;
    QTest::newRow("target 3600 s newer, one-hour option") << 100LL << 0LL << 100LL << 3600000LL << none << true << true << "none" << true;
    // 3601.9 s truncates to 3601, which is 1 s from a full hour and still accepted. 3602 is 2 s
    // away and counts as a difference.
    QTest::newRow("3601.9 s apart, one-hour option") << 100LL << 3601900LL << 100LL << 0LL << none << true << true << "none" << true;
    QTest::newRow("3602 s apart, one-hour option") << 100LL << 3602000LL << 100LL << 0LL << none << true << true << "updateInTarget" << false;
    // The option forgives a shift of one hour, not any edit within the hour.
    QTest::newRow("40 min apart, one-hour option") << 100LL << 2400000LL << 100LL << 0LL << none << true << true << "updateInTarget" << false;
    // 3598.9 s truncates to 3598, 2 s short of the hour, so it differs although the true distance
    // is 1.1 s. With 3599 s the distance is 1 s and the files are equal. The accepted shift thus
    // runs from 3599 s up to, but not including, 3602 s.
    QTest::newRow("3598.9 s apart, one-hour option") << 100LL << 3598900LL << 100LL << 0LL << none << true << true << "updateInTarget" << false;
    QTest::newRow("3599 s apart, one-hour option") << 100LL << 3599000LL << 100LL << 0LL << none << true << true << "none" << true;
    // The option adds the one-hour shift to the ordinary tolerance and does not replace it: gaps
    // below 2 s remain equal, and 2 s already differs.
    QTest::newRow("1.9 s apart, one-hour option") << 100LL << 1900LL << 100LL << 0LL << none << true << true << "none" << true;
    QTest::newRow("2 s apart, one-hour option") << 100LL << 2000LL << 100LL << 0LL << none << true << true << "updateInTarget" << false;
    QTest::newRow("3600 s apart, no option") << 100LL << 3600000LL << 100LL << 0LL << none << false << true << "updateInTarget" << false;
    // Size.
    QTest::newRow("size differs, target newer") << 100LL << 0LL << 200LL << 5000LL << none << false << true << "none" << false;
    // Without a snapshot row an update needs a newer source. Here the times are the same, so
    // nothing tells which size is the right one and the target is left alone.
    QTest::newRow("size differs, same time") << 100LL << 0LL << 200LL << 0LL << none << false << true << "none" << false;
    QTest::newRow("size differs, source newer") << 200LL << 5000LL << 100LL << 0LL << none << false << true << "updateInTarget" << false;
    QTest::newRow("size differs, source newer, modifications off") << 200LL << 5000LL << 100LL << 0LL << none << false << false << "none" << false;
    // Half a second is within the tolerance, so the times alone would count as equal. Since the
    // sizes differ, the plain order of the two times decides, and the source being 500 ms ahead is
    // enough for an update.
    QTest::newRow("size differs within the time tolerance, source newer") << 200LL << 500LL << 100LL << 0LL << none << false << true << "updateInTarget" << false;
    // The snapshot tells parallel edits from one-sided ones.
    QTest::newRow("both changed after snapshot, target newer") << 200LL << 10000LL << 300LL << 20000LL << atT0 << false << true << "conflict" << false;
    // The row says t0, the target was written 10 s later and the source 20 s later, so both sides
    // were edited. Which one is newer makes no difference to it being a conflict here, because the
    // options leave the conflict rule at its default.
    QTest::newRow("both changed after snapshot, source newer") << 200LL << 20000LL << 300LL << 10000LL << atT0 << false << true << "conflict" << false;
    QTest::newRow("both changed after snapshot, modifications off") << 200LL << 20000LL << 300LL << 10000LL << atT0 << false << false << "conflict" << false;
    // Both files moved away from the recorded time, but they have the same size and are 1 s apart.
    // Being equal to each other outweighs having changed, so no conflict is raised.
    QTest::newRow("both changed after snapshot but still equal") << 100LL << 10000LL << 100LL << 11000LL << atT0 << false << true << "none" << true;
    QTest::newRow("only the source changed after snapshot") << 200LL << 10000LL << 100LL << 0LL << atT0 << false << true << "updateInTarget" << false;
    // The same tolerance applies between a file and its row: 1000 ms is 1 s and not above 1, so
    // the target counts as untouched and the newer source may replace it. From 2 s on, in either
    // direction, it counts as edited and the outcome is a conflict.
    QTest::newRow("target changed exactly 1 s after snapshot") << 200LL << 10000LL << 100LL << 1000LL << atT0 << false << true << "updateInTarget" << false;
    QTest::newRow("target 1.9 s after snapshot: within the tolerance") << 200LL << 10000LL << 100LL << 1900LL << atT0 << false << true << "updateInTarget" << false;
    QTest::newRow("target changed 2 s after snapshot") << 200LL << 10000LL << 100LL << 2000LL << atT0 << false << true << "conflict" << false;
    QTest::newRow("target changed 2 s before snapshot") << 200LL << 10000LL << 100LL << -2000LL << atT0 << false << true << "conflict" << false;
    // The same files as in the first case of parallel edits, but without a row. Nothing shows that
    // the source was edited as well, so the target simply counts as newer.
    QTest::newRow("both changed, no snapshot row, target newer") << 200LL << 10000LL << 300LL << 20000LL << none << false << true << "none" << false;
    // The last row in the list, 5 s, equals the target's time, so the target is unchanged and gets
    // updated. With the order turned round, as in the next row, the recorded time is 20 s; the
    // target is then 15 s off and the result is a conflict.
    QTest::newRow("a later snapshot row replaces an earlier one") << 200LL << 10000LL << 100LL << 5000LL << QList<int>{20, 5} << false << true << "updateInTarget" << false;
    QTest::newRow("the earlier row does not win") << 200LL << 10000LL << 100LL << 5000LL << QList<int>{5, 20} << false << true << "conflict" << false;
}

void ChangeAnalysisTest::comparisonRules()
{
    QFETCH(qint64, sourceSize);
    QFETCH(qint64, sourceOffsetMs);
    QFETCH(qint64, targetSize);
    QFETCH(qint64, targetOffsetMs);
    QFETCH(QList<int>, snapshotOffsetsS);
    QFETCH(bool, ignoreOneHourDiff);
    QFETCH(bool, propagateModifications);
    QFETCH(QString, expected);
    QFETCH(bool, inSync);

    Folders folders;
    // The file lies in a subfolder so that ids, snapshot rows and full paths are also checked for
    // the platform's separator.
    const QString file = QStringLiteral("sub/f.bin");
    const QDateTime sourceTime = t0.addMSecs(sourceOffsetMs);
    folders.writeSource(file, sourceSize, sourceTime);
    folders.writeTarget(file, targetSize, t0.addMSecs(targetOffsetMs));
    // A row records the target's size: the size it had after the last run,
    // so only its time tells whether it changed since.
    QList<FileSnapshot> snapshots;
    for (int offset : snapshotOffsetsS)
        snapshots.append(snapshotRow(native(file), t0.addSecs(offset), targetSize));
    // The values go by position: the one-hour option, then deletions, then modifications. All
    // three are bools, so swapping two of them would still compile and silently test something
    // else.
    const AnalysisOptions options{ignoreOneHourDiff, true, propagateModifications};

    // An in-sync entry carries the source's size and time, not the target's. For the case with the
    // source 1.9 s newer, the expected time is t0's value plus 1900000 microseconds, although the
    // target stands at t0.
    const QStringList expectedInSync =
        inSync ? describe(QList<InSyncFile>{{native(file), sourceSize, us(sourceTime)}}) : QStringList();
    // Stays empty for "none". A conflict describes the source's file just like an update does, so
    // the two expected tasks differ in the action alone.
    std::optional<SyncTask> expectedAction;
    if (expected == QLatin1String("updateInTarget"))
        expectedAction = expectedTask(folders, file, SyncAction::updateInTarget, sourceSize, us(sourceTime));
    else if (expected == QLatin1String("conflict"))
        expectedAction = expectedTask(folders, file, SyncAction::conflict, sourceSize, us(sourceTime));

    // Full analysis: the task, or nothing; the one path is counted either way.
    const FullRun full = analyzeFull(folders, snapshots, options);
    QCOMPARE(describe(full.analysis.plan), expectedAction ? QStringList{describe(*expectedAction)} : QStringList());
    QCOMPARE(full.analysis.examinedFiles, 1);
    QCOMPARE(describe(full.analysis.inSyncFiles), expectedInSync);

    // Partial analysis: the same task, or a completed identical result with
    // the source's size and time.
    const ChangeAnalysis partial = analyzePaths(folders, snapshots, options, {native(file)});
    // The identical result is expected for each "none" row, even where the files differ, as with a
    // target that is 2 s newer. The action therefore says that nothing is to be done, not that the
    // files are equal; for that, the in-sync list is the one to read.
    const SyncTask partialExpected = expectedAction.value_or(expectedTask(
        folders, file, SyncAction::identical, sourceSize, us(sourceTime), SyncStatus::completed));
    QCOMPARE(describe(partial.plan), QStringList{describe(partialExpected)});
    QCOMPARE(describe(partial.inSyncFiles), expectedInSync);
}

void ChangeAnalysisTest::identicalTreesGiveAnEmptyPlan()
{
    Folders folders;
    folders.writeBoth(QStringLiteral("a.txt"), 5, t0);
    folders.writeBoth(QStringLiteral("x/b.txt"), 6, t0.addSecs(-100));
    // An empty file is compared like any other. Its time has a fraction of a second, and the 123
    // ms must reach the in-sync list without being cut to whole seconds.
    folders.writeBoth(QStringLiteral("x/y/c.txt"), 0, t0.addMSecs(123));

    const FullRun run = analyzeFull(folders, {}, AnalysisOptions{});
    QVERIFY(run.analysis.plan.isEmpty());
    QCOMPARE(run.analysis.examinedFiles, 3);
    QCOMPARE(run.lines.last(), QStringLiteral("Comparación finalizada. Generados 0 SyncTasks."));

    QStringList inSync = describe(run.analysis.inSyncFiles);
    // The order in which the scan finds files across folders is not part of this test. The
    // expected entries below must then be written in the sorted order of their text lines, so a
    // new file has to be inserted at the right place.
    inSync.sort();
    QCOMPARE(inSync, describe(QList<InSyncFile>{
                         {QStringLiteral("a.txt"), 5, us(t0)},
                         {native(QStringLiteral("x/b.txt")), 6, us(t0.addSecs(-100))},
                         {native(QStringLiteral("x/y/c.txt")), 0, us(t0.addMSecs(123))},
                     }));
}

void ChangeAnalysisTest::twoEmptyTreesGiveAnEmptyPlan()
{
    Folders folders;
    // Both folders have to be made by hand. Without A the analysis fails, and without B the run
    // would be the missing-target case instead of two empty trees.
    folders.tree.makeDir(QStringLiteral("A"));
    folders.tree.makeDir(QStringLiteral("B"));
    // Without a snapshot: with one, an empty source stops the analysis.
    const FullRun run = analyzeFull(folders, {}, AnalysisOptions{});
    QVERIFY(run.analysis.plan.isEmpty());
    QCOMPARE(run.analysis.examinedFiles, 0);
    QVERIFY(run.analysis.inSyncFiles.isEmpty());
}

void ChangeAnalysisTest::missingTargetCopiesEverySourceFile()
{
    Folders folders;
    const QStringList files = {"top.txt", "d1/a.bin", "d1/d2/b.bin", "d3/c.bin"};
    // Each file gets its own size and time, 0, 10, 20 and 30 bytes at one-second steps, so a task
    // that carries another file's data is noticed. The first one is empty on purpose: size 0 must
    // still lead to a copy.
    for (int i = 0; i < files.size(); ++i)
        folders.writeSource(files[i], 10 * i, t0.addSecs(i));

    // Every source file, in the scan's discovery order.
    QStringList expected;
    // The expected order comes from the same scanner the analysis reads folders with, so the test
    // does not depend on how a file system lists its entries. Taking entries empties the scan
    // until takeNext gives nothing.
    ScannedFiles scanned = FolderScanner(systemFileSystem()).scan(folders.source());
    while (auto entry = scanned.takeNext()) {
        const QString relative = QString(entry->relativePath).replace(platform::separator(), QLatin1Char('/'));
        // Finds the file's place in the list again, from which its size and time follow:
        // d1/d2/b.bin is at index 2, so 20 bytes at t0 plus 2 s.
        const qsizetype i = files.indexOf(relative);
        expected.append(describe(expectedTask(folders, relative, SyncAction::copyToTarget, 10 * i, us(t0.addSecs(i)))));
    }
    // The expected list was itself built from a scan. Without this check, a scan that overlooked a
    // file would shorten both lists and the comparison below would still pass.
    QCOMPARE(expected.size(), files.size());

    // The row says that top.txt was synced before. It is missing from the target now, yet it still
    // gets copied like the others: a loss on the target's side is repaired and not taken for a
    // deletion.
    const FullRun run = analyzeFull(folders, {snapshotRow(QStringLiteral("top.txt"), t0)}, AnalysisOptions{});
    QCOMPARE(describe(run.analysis.plan), expected);
    QVERIFY(run.analysis.inSyncFiles.isEmpty());
}

void ChangeAnalysisTest::targetOnlyFiles_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("propagateDeletions");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("recorded, deletions propagated") << true << true << true;
    QTest::newRow("recorded, deletions not propagated") << true << false << false;
    // A file that is on the target only and has no row was not put there by an earlier run, so
    // nothing says it was deleted in the source. It stays, whatever the deletion option says.
    QTest::newRow("never recorded, deletions propagated") << false << true << false;
}

void ChangeAnalysisTest::targetOnlyFiles()
{
    QFETCH(bool, recorded);
    QFETCH(bool, propagateDeletions);
    QFETCH(bool, deleted);

    Folders folders;
    folders.writeBoth(QStringLiteral("common.txt"));
    folders.writeSource(QStringLiteral("new.txt"), 3, t0);
    folders.writeTarget(QStringLiteral("orphan.txt"), 4, t0);
    folders.writeTarget(QStringLiteral("sub/orphan2.txt"), 4, t0);
    // The row records 1 byte while both files have 10. The two sides agree with each other, which
    // is enough for in sync; the row is not needed to settle that.
    QList<FileSnapshot> snapshots = {snapshotRow(QStringLiteral("common.txt"), t0)};
    if (recorded) {
        // The recorded size and time match the target's file. Otherwise the file would count as
        // edited since the last run, and its delete would become a conflict.
        snapshots.append(snapshotRow(QStringLiteral("orphan.txt"), t0, 4));
        snapshots.append(snapshotRow(native(QStringLiteral("sub/orphan2.txt")), t0, 4));
    }

    const FullRun run = analyzeFull(folders, snapshots, AnalysisOptions{false, propagateDeletions, true});
    // Source tasks first, then the deletes in target discovery order.
    QStringList expected = {describe(expectedTask(folders, QStringLiteral("new.txt"), SyncAction::copyToTarget, 3, us(t0)))};
    if (deleted) {
        // The deletes are expected in the order in which the target's scan finds the files, so
        // that order is read from a scan here too. The file present on both sides is left out, as
        // it gives no task.
        ScannedFiles targetFiles = FolderScanner(systemFileSystem()).scan(folders.target());
        while (auto entry = targetFiles.takeNext()) {
            const QString relative = QString(entry->relativePath).replace(platform::separator(), QLatin1Char('/'));
            if (relative != QLatin1String("common.txt"))
                expected.append(describe(expectedTask(folders, relative, SyncAction::deleteInTarget, 0, std::nullopt)));
        }
        // One copy and two deletes. This guards against a scan that misses an orphan, which would
        // otherwise shorten the expected list unnoticed.
        QCOMPARE(expected.size(), 3);
        // The folder its only file leaves empty goes after it.
        expected.append(describe(expectedFolderTask(folders, QStringLiteral("sub"))));
    }
    QCOMPARE(describe(run.analysis.plan), expected);
    QCOMPARE(describe(run.analysis.inSyncFiles),
             describe(QList<InSyncFile>{{QStringLiteral("common.txt"), 10, us(t0)}}));
}

void ChangeAnalysisTest::targetEditedSinceSnapshotIsAConflict_data()
{
    // The file is gone from the source in each row. The table varies the target's file against a
    // record of 10 bytes at t0 to see whether it may be deleted or has been edited and must be
    // kept as a conflict.
    QTest::addColumn<qint64>("targetSize");
    QTest::addColumn<qint64>("targetOffsetMs");  // against the recorded time
    QTest::addColumn<bool>("ignoreOneHourDiff");
    QTest::addColumn<bool>("conflict");

    QTest::newRow("as recorded") << 10LL << 0LL << false << false;
    QTest::newRow("newer within the second") << 10LL << 1900LL << false << false;
    // An older time is a change just like a newer one: putting an old copy back also means that
    // someone touched the file after the last run. 60 s is well beyond the tolerance, while -1.9 s
    // in the next row truncates to -1 and is not.
    QTest::newRow("edited: older than recorded") << 10LL << -60000LL << false << true;
    QTest::newRow("older within the second") << 10LL << -1900LL << false << false;
    QTest::newRow("edited: 2 s newer") << 10LL << 2000LL << false << true;
    QTest::newRow("edited: other size") << 11LL << 0LL << false << true;
    QTest::newRow("edited: other size, older") << 9LL << -60000LL << false << true;
    // The one-hour option also applies between the target's file and its row. A shift of 3600 s
    // leaves the file unedited, so the delete goes ahead; 2400 s is neither near zero nor near an
    // hour, so the file counts as edited.
    QTest::newRow("shifted one hour, one-hour option") << 10LL << 3600000LL << true << false;
    QTest::newRow("edited 40 min later, one-hour option") << 10LL << 2400000LL << true << true;
}

void ChangeAnalysisTest::targetEditedSinceSnapshotIsAConflict()
{
    QFETCH(qint64, targetSize);
    QFETCH(qint64, targetOffsetMs);
    QFETCH(bool, ignoreOneHourDiff);
    QFETCH(bool, conflict);

    Folders folders;
    // Keeps the source from being empty. With rows in the snapshot and no file in the source, the
    // analysis would stop with an error before it looked at the file under test.
    folders.writeBoth(QStringLiteral("keep.txt"));
    const QString file = QStringLiteral("sub/report.txt");
    folders.writeTarget(file, targetSize, t0.addMSecs(targetOffsetMs));
    const QList<FileSnapshot> snapshots = {snapshotRow(QStringLiteral("keep.txt"), t0, 10),
                                           snapshotRow(native(file), t0, 10)};
    const AnalysisOptions options{ignoreOneHourDiff, true, true};

    const SyncTask expected = expectedTask(folders, file, conflict ? SyncAction::conflict : SyncAction::deleteInTarget,
                                           0, std::nullopt);
    // A deleted file's folder goes with it in a full run; a partial run of
    // the file alone leaves that to the run's tidying.
    QStringList full{describe(expected)};
    // A conflict leaves the file where it is, so its folder is not empty and gets no task of its
    // own.
    if (!conflict)
        full.append(describe(expectedFolderTask(folders, QStringLiteral("sub"))));
    QCOMPARE(describe(analyzeFull(folders, snapshots, options).analysis.plan), full);
    QCOMPARE(describe(analyzePaths(folders, snapshots, options, {native(file)}).plan), QStringList{describe(expected)});
}

void ChangeAnalysisTest::conflictRuleSettlesConflicts_data()
{
    QTest::addColumn<ConflictRule>("rule");
    QTest::addColumn<qint64>("sourceOffsetMs");  // after the recorded time; -1: deleted in the source
    QTest::addColumn<qint64>("targetOffsetMs");
    QTest::addColumn<bool>("ignoreOneHourDiff");
    QTest::addColumn<bool>("propagateModifications");
    QTest::addColumn<bool>("propagateDeletions");
    QTest::addColumn<QString>("expected");  // "conflict", "source wins" or "none"

    using R = ConflictRule;
    QTest::newRow("newer wins: source newer") << R::compareTimestamp << 20000LL << 10000LL << false << true << true << "source wins";
    QTest::newRow("newer wins: target newer") << R::compareTimestamp << 10000LL << 20000LL << false << true << true << "conflict";
    // 11.9 s and 10 s are 1900 ms apart, which truncates to 1 s, so neither side counts as newer
    // and the conflict stays open. At 12 s the gap is 2 s and the source wins.
    QTest::newRow("newer wins: 1.9 s apart is equal") << R::compareTimestamp << 11900LL << 10000LL << false << true << true << "conflict";
    QTest::newRow("newer wins: 2 s apart") << R::compareTimestamp << 12000LL << 10000LL << false << true << true << "source wins";
    // 3610 s and 10 s are exactly one hour apart. With the option on, the times count as equal, so
    // the comparison finds no winner.
    QTest::newRow("newer wins: one hour apart, one-hour option") << R::compareTimestamp << 3610000LL << 10000LL << true << true << true << "conflict";
    QTest::newRow("newer wins: modifications off") << R::compareTimestamp << 20000LL << 10000LL << false << false << true << "conflict";
    // A file deleted in the source has no time to compare, so this rule cannot pick a side and the
    // edited target is left as a conflict. Overwriting always does settle it, as a delete that
    // keeps the target's version.
    QTest::newRow("newer wins: deleted in the source") << R::compareTimestamp << -1LL << 10000LL << false << true << true << "conflict";
    QTest::newRow("always overwrite: target newer") << R::overwriteAlways << 10000LL << 20000LL << false << true << true << "source wins";
    QTest::newRow("always overwrite: modifications off") << R::overwriteAlways << 10000LL << 20000LL << false << false << true << "conflict";
    QTest::newRow("always overwrite: deleted in the source") << R::overwriteAlways << -1LL << 10000LL << false << true << true << "source wins";
    // With deletions off, a file gone from the source asks for nothing on the target, so there is
    // no task and no conflict. This differs from switching modifications off, where two edited
    // versions remain and the conflict is still reported.
    QTest::newRow("always overwrite: deletions off") << R::overwriteAlways << -1LL << 10000LL << false << true << false << "none";
    QTest::newRow("skip: source newer") << R::skipIfExists << 20000LL << 10000LL << false << true << true << "conflict";
    QTest::newRow("skip: deleted in the source") << R::skipIfExists << -1LL << 10000LL << false << true << true << "conflict";
}

void ChangeAnalysisTest::conflictRuleSettlesConflicts()
{
    QFETCH(ConflictRule, rule);
    QFETCH(qint64, sourceOffsetMs);
    QFETCH(qint64, targetOffsetMs);
    QFETCH(bool, ignoreOneHourDiff);
    QFETCH(bool, propagateModifications);
    QFETCH(bool, propagateDeletions);
    QFETCH(QString, expected);

    Folders folders;
    folders.writeBoth(QStringLiteral("keep.txt"));
    const QString file = QStringLiteral("sub/f.bin");
    // The sentinel -1 in the table means that the source file is not written at all. The time
    // computed from it is then not used, since the expected task carries none.
    const bool deleted = sourceOffsetMs < 0;
    const QDateTime sourceTime = t0.addMSecs(sourceOffsetMs);
    if (!deleted)
        folders.writeSource(file, 200, sourceTime);
    folders.writeTarget(file, 300, t0.addMSecs(targetOffsetMs));
    // Both files differ from the row in size as well, 200 and 300 bytes against 10, so each
    // existing side counts as changed whatever its time. The rule is thus tested on true
    // conflicts.
    const QList<FileSnapshot> snapshots = {snapshotRow(QStringLiteral("keep.txt"), t0, 10), snapshotRow(native(file), t0, 10)};
    AnalysisOptions options{ignoreOneHourDiff, propagateDeletions, propagateModifications};
    options.conflictRule = rule;

    QStringList plan;
    if (expected != QLatin1String("none")) {
        const bool sourceWins = expected == QLatin1String("source wins");
        SyncTask task = deleted ? expectedTask(folders, file, sourceWins ? SyncAction::deleteInTarget : SyncAction::conflict, 0,
                                               std::nullopt)
                                : expectedTask(folders, file, sourceWins ? SyncAction::updateInTarget : SyncAction::conflict,
                                               200, us(sourceTime));
        // A source that wins over an edited target sets this flag, for updates and deletes alike,
        // so that the run keeps the target's version. An open conflict does not set it.
        task.keepTargetVersion = sourceWins;
        plan.append(describe(task));
    }
    const ChangeAnalysis full = analyzeFull(folders, snapshots, options).analysis;
    QCOMPARE(describe(full.plan), plan);
    QCOMPARE(full.examinedFiles, 2);
    // Only a conflict left alone is an incident.
    QCOMPARE(full.conflicts.size(), expected == QLatin1String("conflict") ? 1 : 0);
    // A partial run settles it the same way.
    const ChangeAnalysis partial = analyzePaths(folders, snapshots, options, {native(file)});
    // For "none" a partial run still returns a completed identical result in its plan. The list of
    // changes leaves such results out, so that is the one to be empty.
    if (!plan.isEmpty())
        QCOMPARE(describe(partial.plan), plan);
    else
        QVERIFY(partial.changes.isEmpty());
}

// A file changed since the last run when its size or its time differs from
// the row, whichever way the time moved; an edit of the target is never
// overwritten without the rule's say and its conflict copy.
void ChangeAnalysisTest::changedSinceTheLastRunEitherWay_data()
{
    // Sizes and offsets are read against a row of 100 bytes at t0, and either of the two may show
    // a change. The rows pair one state of the source with one state of the target to see which
    // side counts as edited.
    QTest::addColumn<qint64>("sourceSize");
    QTest::addColumn<int>("sourceOffsetS");  // against the recorded time
    QTest::addColumn<qint64>("targetSize");
    QTest::addColumn<int>("targetOffsetS");
    QTest::addColumn<ConflictRule>("rule");
    QTest::addColumn<bool>("propagateModifications");
    QTest::addColumn<QString>("expected");  // "update", "source wins" (keeping the target's version), "conflict", "none"

    using R = ConflictRule;
    // The row: 100 bytes at t0.
    QTest::newRow("target edited with an older time, source as recorded")
        << 100LL << 0 << 150LL << -3600 << R::compareTimestamp << true << "source wins";
    // The source is as recorded and an hour newer than the target, so by time alone this would be
    // a plain update. The target's edit makes it a conflict, which this rule leaves open.
    QTest::newRow("target edited with an older time, source as recorded, skip")
        << 100LL << 0 << 150LL << -3600 << R::skipIfExists << true << "conflict";
    // The source has not changed and may not be written to the target, so nothing threatens the
    // target's edit and no conflict is raised. When both sides were edited, switching
    // modifications off does not hide the conflict.
    QTest::newRow("target edited with an older time, modifications off")
        << 100LL << 0 << 150LL << -3600 << R::compareTimestamp << false << "none";
    // The size is the recorded 100 bytes, so only the time, a day earlier, shows that the target
    // was touched. The update must therefore keep the target's version instead of simply replacing
    // it.
    QTest::newRow("target restored: recorded size, older time")
        << 100LL << 0 << 100LL << -86400 << R::overwriteAlways << true << "source wins";
    QTest::newRow("target edited with an older time, source edited")
        << 120LL << 60 << 150LL << -3600 << R::compareTimestamp << true << "source wins";
    QTest::newRow("target edited with an older time, source edited, skip")
        << 120LL << 60 << 150LL << -3600 << R::skipIfExists << true << "conflict";
    // The target's 150 bytes differ from the recorded 100, but the source is unchanged and not
    // newer, so there is nothing to bring over. Once the source is edited too, as in the next
    // case, the rule decides and the newer source wins.
    QTest::newRow("target size changed at the recorded time, source as recorded")
        << 100LL << 0 << 150LL << 0 << R::compareTimestamp << true << "none";
    QTest::newRow("target size changed at the recorded time, source edited")
        << 120LL << 60 << 150LL << 0 << R::compareTimestamp << true << "source wins";
    // Even the rule that always overwrites does nothing here. A conflict rule is applied to
    // conflicts only, and a newer target facing an unchanged source is not one.
    QTest::newRow("target edited and newer, source as recorded")
        << 100LL << 0 << 150LL << 60 << R::overwriteAlways << true << "none";
    // The source is an hour older than the target, yet it is the only side that differs from the
    // row, so its version goes over. The target matches the record, so no copy of it needs to be
    // kept.
    QTest::newRow("source edited with an older time, target as recorded")
        << 120LL << -3600 << 100LL << 0 << R::skipIfExists << true << "update";
    QTest::newRow("source restored: recorded size, older time")
        << 100LL << -86400 << 100LL << 0 << R::skipIfExists << true << "update";
    QTest::newRow("source size changed at the recorded time")
        << 120LL << 0 << 100LL << 0 << R::skipIfExists << true << "update";
    QTest::newRow("source edited with an older time, modifications off")
        << 120LL << -3600 << 100LL << 0 << R::skipIfExists << false << "none";
}

void ChangeAnalysisTest::changedSinceTheLastRunEitherWay()
{
    QFETCH(qint64, sourceSize);
    QFETCH(int, sourceOffsetS);
    QFETCH(qint64, targetSize);
    QFETCH(int, targetOffsetS);
    QFETCH(ConflictRule, rule);
    QFETCH(bool, propagateModifications);
    QFETCH(QString, expected);

    Folders folders;
    folders.writeBoth(QStringLiteral("keep.txt"));
    const QString file = QStringLiteral("sub/f.bin");
    const QDateTime sourceTime = t0.addSecs(sourceOffsetS);
    folders.writeSource(file, sourceSize, sourceTime);
    folders.writeTarget(file, targetSize, t0.addSecs(targetOffsetS));
    const QList<FileSnapshot> snapshots = {snapshotRow(QStringLiteral("keep.txt"), t0, 10),
                                           snapshotRow(native(file), t0, 100)};
    AnalysisOptions options{false, true, propagateModifications};
    options.conflictRule = rule;

    QStringList plan;
    if (expected != QLatin1String("none")) {
        const bool sourceWins = expected == QLatin1String("source wins");
        // "update" and "source wins" both expect the same action. What separates them is the flag
        // set below, which says whether an edited version on the target has to be kept.
        SyncTask task = expectedTask(folders, file,
                                     expected == QLatin1String("conflict") ? SyncAction::conflict
                                                                            : SyncAction::updateInTarget,
                                     sourceSize, us(sourceTime));
        task.keepTargetVersion = sourceWins;
        plan.append(describe(task));
    }
    const ChangeAnalysis full = analyzeFull(folders, snapshots, options).analysis;
    QCOMPARE(describe(full.plan), plan);
    QCOMPARE(full.examinedFiles, 2);
    // Files that differ are never recorded as in sync.
    QCOMPARE(full.inSyncFiles.size(), 1);
    const ChangeAnalysis partial = analyzePaths(folders, snapshots, options, {native(file)});
    if (!plan.isEmpty())
        QCOMPARE(describe(partial.plan), plan);
    else
        QVERIFY(partial.changes.isEmpty());
    // The file under test differs between the two sides in each row of the table, so a partial run
    // may not list it either, even when it returns an identical result for it.
    QVERIFY(partial.inSyncFiles.isEmpty());
}

void ChangeAnalysisTest::examinedFilesCountSourceAndTargetOnlyPaths()
{
    Folders folders;
    folders.writeBoth(QStringLiteral("a"));
    folders.writeBoth(QStringLiteral("b/c"));
    folders.writeTarget(QStringLiteral("x"), 1, t0);  // never recorded: left alone
    folders.writeTarget(QStringLiteral("y/z"), 1, t0.addSecs(-5));
    // Changed on the target only: no task, but one path examined.
    folders.writeSource(QStringLiteral("w"), 1, t0);
    folders.writeTarget(QStringLiteral("w"), 2, t0.addSecs(60));

    // The row names a file that exists on neither side. It must not produce a task and must not be
    // counted.
    const FullRun run = analyzeFull(folders, {snapshotRow(QStringLiteral("nowhere"), t0)}, AnalysisOptions{});
    QVERIFY(run.analysis.plan.isEmpty());
    // Three source paths, a, b/c and w, plus the two that are on the target only, x and y/z. A
    // path present on both sides counts once.
    QCOMPARE(run.analysis.examinedFiles, 5);
    QCOMPARE(run.analysis.inSyncFiles.size(), 2);
}

void ChangeAnalysisTest::missingSource_data()
{
    QTest::addColumn<bool>("isFile");
    QTest::newRow("source does not exist") << false;
    QTest::newRow("source is a file") << true;
}

void ChangeAnalysisTest::missingSource()
{
    QFETCH(bool, isFile);
    Folders folders;
    // The target exists and holds a file, so the error can only stem from the source.
    folders.writeTarget(QStringLiteral("t.txt"), 1, t0);
    if (isFile)
        folders.tree.writeFile(QStringLiteral("A"), "not a folder");

    QStringList lines;
    try {
        ChangeAnalyzer(systemFileSystem(), AnalysisOptions{})
            .analyze(SnapshotTable(), AnalysisScope::wholeTrees(), folders.source(), folders.target(),
                     [&lines](const QString& line) { lines.append(line); });
        // Reached only if no exception came. Qt Test's failure macro records the failure and
        // returns from the test.
        QFAIL("the analysis of a missing source must fail");
    } catch (const FileSystemError& error) {
        // The error's text has no closing period, while the logged line has the prefix "ERROR: "
        // and a period. The path travels in the error separately and is not part of the message.
        QCOMPARE(error.message(), QStringLiteral("Directorio de origen no encontrado"));
        QCOMPARE(error.path(), folders.source());
    }
    // The log ends with the error: the source is checked before the snapshot is mapped and before
    // either folder is read.
    QCOMPARE(lines, QStringList({QStringLiteral("Verificando existencia del directorio de origen..."),
                                 QStringLiteral("ERROR: Directorio de origen no encontrado.")}));
}

void ChangeAnalysisTest::refusedRoots_data()
{
    QTest::addColumn<QString>("source");  // relative to the fixture; "rel:" marks a path left as written
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");

    QTest::newRow("relative source") << "rel:A" << "B" << "La ruta del directorio de origen no es absoluta";
    QTest::newRow("relative target") << "A" << "rel:B" << "La ruta del directorio de destino no es absoluta";
    QTest::newRow("same folder") << "A" << "A" << "Origen y destino son el mismo directorio";
    // The roots have to be compared by the folder they lead to, not by their text. This spelling
    // and the link in the next row both name A itself.
    QTest::newRow("same folder, spelled differently") << "A" << "A/./" << "Origen y destino son el mismo directorio";
    QTest::newRow("target is a link to the source") << "A" << "linkToA" << "Origen y destino son el mismo directorio";
    QTest::newRow("target inside source") << "A" << "A/backup" << "El directorio de destino está dentro del directorio de origen";
    // The target does not exist yet, so the nesting has to be recognised from the part of the path
    // that does exist.
    QTest::newRow("target inside source, not there yet") << "A" << "A/new/backup" << "El directorio de destino está dentro del directorio de origen";
    QTest::newRow("source inside target") << "A/inner" << "A" << "El directorio de origen está dentro del directorio de destino";
    // The marker is used here for an absolute path as well: what is left after removing it is "/",
    // whereas a plain entry would be placed below the fixture.
    QTest::newRow("target is the root") << "A" << "rel:/" << "El directorio de destino es la raíz del sistema de archivos";
    QTest::newRow("target is a link to the root") << "A" << "linkToRoot" << "El directorio de destino es la raíz del sistema de archivos";
}

void ChangeAnalysisTest::refusedRoots()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, message);

    Folders folders;
    folders.writeSource(QStringLiteral("inner/a.txt"), 3, t0);
    folders.writeSource(QStringLiteral("b.txt"), 3, t0);
    QVERIFY(QFile::link(folders.source(), folders.tree.path(QStringLiteral("linkToA"))));
    QVERIFY(QFile::link(QStringLiteral("/"), folders.tree.path(QStringLiteral("linkToRoot"))));
    const auto resolve = [&folders](const QString& path) {
        // Drops the four characters of the marker and leaves the rest untouched, so "rel:A"
        // becomes the relative path "A". Other entries become absolute paths inside the fixture.
        return path.startsWith(QLatin1String("rel:")) ? path.mid(4) : folders.tree.path(path);
    };
    // Taken after the files and links are in place and compared once both analyses have failed: a
    // refused run must leave the disk as it was.
    const QMap<QString, QByteArray> before = corvane::test::readTree(folders.tree.root());

    QStringList lines;
    try {
        ChangeAnalyzer(systemFileSystem(), AnalysisOptions{})
            .analyze({snapshotRow(QStringLiteral("b.txt"), t0)}, AnalysisScope::wholeTrees(), resolve(source),
                     resolve(target), [&lines](const QString& line) { lines.append(line); });
        QFAIL("the full analysis must refuse these folders");
    } catch (const FileSystemError& error) {
        QCOMPARE(error.message(), message);
    }
    QCOMPARE(lines.last(), QStringLiteral("ERROR: ") + message + QLatin1Char('.'));
    // The same folders are refused when only given paths are analysed, with the same message. The
    // path handed over is an ordinary source file, so the refusal comes from the roots and not
    // from the path.
    try {
        ChangeAnalyzer(systemFileSystem(), AnalysisOptions{})
            .analyze(SnapshotTable(), AnalysisScope::paths({QStringLiteral("b.txt")}), resolve(source),
                     resolve(target));
        QFAIL("the partial analysis must refuse these folders");
    } catch (const FileSystemError& error) {
        QCOMPARE(error.message(), message);
    }
    QCOMPARE(corvane::test::readTree(folders.tree.root()), before);
}

void ChangeAnalysisTest::unreadableRoots_data()
{
    QTest::addColumn<QString>("unlistable");  // "A", "B" or "AB"
    QTest::addColumn<bool>("sourceEmpty");    // A holds no file while the snapshot lists one
    QTest::addColumn<QString>("error");

    const QString source = QStringLiteral("No se puede leer el directorio de origen");
    const QString target = QStringLiteral("No se puede leer el directorio de destino");
    QTest::newRow("source") << "A" << false << source;
    QTest::newRow("target") << "B" << false << target;
    QTest::newRow("both: the source's error") << "AB" << false << source;
    // Two things are wrong at once: the source holds no files although the snapshot has one row,
    // and the target cannot be listed. The source's problem has to be the one reported, with the
    // number of rows in its text.
    QTest::newRow("empty source and unreadable target: the source's error")
        << "B" << true << QStringLiteral("Directorio de origen vacío: el último snapshot registra 1 archivos");
}

void ChangeAnalysisTest::unreadableRoots()
{
    QFETCH(QString, unlistable);
    QFETCH(bool, sourceEmpty);
    QFETCH(QString, error);
    Folders folders;
    // Made in each case, so that an empty source is an existing folder and not a missing one,
    // which would fail earlier with another error.
    folders.tree.makeDir(QStringLiteral("A"));
    if (!sourceEmpty)
        folders.writeBoth(QStringLiteral("f.txt"));
    folders.writeTarget(QStringLiteral("sub/t.txt"), 1, t0);
    test::ScriptedFileSystem fileSystem;
    // Each letter of the column is the name of a folder whose listing is scripted to fail, so "AB"
    // blocks both roots.
    for (const QChar side : unlistable)
        fileSystem.fail(test::ScriptedFileSystem::Op::List, folders.tree.path(QString(side)), QStringLiteral("Permiso denegado"));

    QStringList lines;
    try {
        ChangeAnalyzer(fileSystem, AnalysisOptions{})
            .analyze({snapshotRow(QStringLiteral("f.txt"), t0)}, AnalysisScope::wholeTrees(), folders.source(),
                     folders.target(), [&lines](const QString& line) { lines.append(line); });
        QFAIL("the analysis must fail");
    } catch (const FileSystemError& failure) {
        QCOMPARE(failure.message(), error);
    }
    QVERIFY2(lines.last().startsWith(QStringLiteral("ERROR: ")), qPrintable(lines.last()));
    // The target's lines come only once the source has passed its checks,
    // right where the target's scan is reported.
    const qsizetype targetStart = lines.indexOf(
        QStringLiteral("Iniciando lectura asíncrona del Destino (%1)...").arg(folders.target()));
    // Of the expected messages, only the target's contains this word. The target's opening line
    // must therefore be logged exactly when the target is what failed.
    QCOMPARE(targetStart >= 0, error.contains(QStringLiteral("destino")));
    if (targetStart >= 0) {
        // After the target's opening line comes nothing but the error line, hence two lines from
        // that index on. The line before it must be the source's completed scan.
        QCOMPARE(lines.size(), targetStart + 2);
        QVERIFY(lines[targetStart - 1].startsWith(QStringLiteral("Lectura del Origen completada.")));
    }
}

void ChangeAnalysisTest::siblingWithCommonPrefixIsNotNested()
{
    Folders folders;
    folders.writeSource(QStringLiteral("a.txt"), 3, t0);
    // The target's path continues the source's text, "A" against "AB", but is a folder beside it.
    // A nesting check that compared plain string prefixes would refuse it. The folder does not
    // exist either, so the one source file becomes a copy.
    const FullRun run = analyzeFull(folders, {}, AnalysisOptions{}, folders.tree.path(QStringLiteral("AB")));
    QCOMPARE(run.analysis.plan.size(), 1);
    QCOMPARE(run.analysis.plan.first()->action, SyncAction::copyToTarget);
}

void ChangeAnalysisTest::loggerLinesVerbatim()
{
    TreeFixture tree;
    // A "%1" in a folder name must come through the line templates untouched.
    const QString source = tree.path(QStringLiteral("origen %1 A"));
    const QString target = tree.path(QStringLiteral("B"));
    tree.writeFile(QStringLiteral("origen %1 A/a.txt"), "a", t0);
    tree.writeFile(QStringLiteral("origen %1 A/sub/b.txt"), "b", t0);
    tree.writeFile(QStringLiteral("B/a.txt"), "a", t0);
    tree.writeFile(QStringLiteral("B/orphan.txt"), "o", t0);

    QStringList lines;
    // Three rows are passed although x and y exist nowhere, since the line about the snapshot
    // counts rows and not files. The file orphan.txt has no row: it gives no task but is still
    // counted among the target's leftover paths.
    const ChangeAnalysis analysis =
        ChangeAnalyzer(systemFileSystem(), AnalysisOptions{})
            .analyze({snapshotRow("a.txt", t0), snapshotRow("x", t0), snapshotRow("y", t0)},
                     AnalysisScope::wholeTrees(), source, target,
                     [&lines](const QString& line) { lines.append(line); });
    QCOMPARE(analysis.plan.size(), 1);  // the copy of sub/b.txt
    // The two lines that name a folder are joined with plus signs, since filling a template here
    // would put the "%1" of the folder's name at risk. The list also fixes the order: the source's
    // scan is reported in full before the target's begins.
    QCOMPARE(lines, QStringList({
                        QStringLiteral("Verificando existencia del directorio de origen..."),
                        QStringLiteral("Mapeando snapshots históricos (3 registros)..."),
                        QStringLiteral("Iniciando lectura asíncrona del Origen (") + source + QStringLiteral(")..."),
                        QStringLiteral("Lectura del Origen completada. Se encontraron 2 archivos."),
                        QStringLiteral("Iniciando lectura asíncrona del Destino (") + target + QStringLiteral(")..."),
                        QStringLiteral("Lectura del Destino completada. Se encontraron 2 archivos."),
                        QStringLiteral("Iniciando comparación de archivos (Drenaje de RAM)..."),
                        QStringLiteral("Procesando Origen (2 rutas)..."),
                        QStringLiteral("Procesando Destino huérfanos (1 rutas)..."),
                        QStringLiteral("Comparación finalizada. Generados 1 SyncTasks."),
                    }));
}

void ChangeAnalysisTest::progressLinesInEachScan()
{
    // 1,200 folders on each side (the root and 1,199 below it).
    Folders folders;
    for (int i = 0; i < 1199; ++i) {
        const QString name = QStringLiteral("d%1").arg(i);
        folders.tree.makeDir(QStringLiteral("A/") + name);
        folders.tree.makeDir(QStringLiteral("B/") + name);
    }
    // Uses one of the folders already made, so the folder count stays at 1,200 while each scan has
    // exactly one file to report.
    folders.writeBoth(QStringLiteral("d5/f.txt"));

    const FullRun run = analyzeFull(folders, {}, AnalysisOptions{});
    QStringList progress;
    for (const QString& line : run.lines) {
        if (line.startsWith(QStringLiteral("Explorando carpeta #")))
            progress.append(line);
    }
    // A progress line is expected at folder 500 and at folder 1000. With 1,200 folders that makes
    // two for each side.
    QCOMPARE(progress.size(), 4);
    const auto section = [&run](const QString& line) { return run.lines.indexOf(line); };
    const qsizetype sourceStart = section(QStringLiteral("Iniciando lectura asíncrona del Origen (%1)...").arg(folders.source()));
    const qsizetype sourceEnd = section(QStringLiteral("Lectura del Origen completada. Se encontraron 1 archivos."));
    const qsizetype targetEnd = section(QStringLiteral("Lectura del Destino completada. Se encontraron 1 archivos."));
    const QString sourcePrefix = folders.source() + platform::separator();
    const QString targetPrefix = folders.target() + platform::separator();
    // The first progress line must follow the source's opening line directly, and further down the
    // second must stand right before its closing line. The target's progress lines must not slip
    // in between, even if both folders are read at the same time.
    QCOMPARE(run.lines.indexOf(progress[0]), sourceStart + 1);
    QVERIFY(progress[0].startsWith(QStringLiteral("Explorando carpeta #500: ") + sourcePrefix));
    QVERIFY(progress[1].startsWith(QStringLiteral("Explorando carpeta #1000: ") + sourcePrefix));
    QCOMPARE(run.lines.indexOf(progress[1]), sourceEnd - 1);
    QVERIFY(progress[2].startsWith(QStringLiteral("Explorando carpeta #500: ") + targetPrefix));
    QVERIFY(progress[3].startsWith(QStringLiteral("Explorando carpeta #1000: ") + targetPrefix));
    QCOMPARE(run.lines.indexOf(progress[3]), targetEnd - 1);
}

void ChangeAnalysisTest::partialAnalysis_data()
{
    // Says what stands at the one tested path on each side. The last two columns describe the
    // expected result: whether it is already completed, and whether it carries the source file's
    // size and time.
    QTest::addColumn<QString>("source");  // "file", "folder" or "none"
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("propagateDeletions");
    QTest::addColumn<QString>("expected");  // action name, or "no task"
    QTest::addColumn<bool>("completed");
    QTest::addColumn<bool>("withSourceFile");

    QTest::newRow("source only") << "file" << "none" << false << true << "copyToTarget" << false << true;
    // A folder at the place of a file counts as no file, so the source's file is planned as a
    // copy.
    QTest::newRow("source file, target folder") << "file" << "folder" << true << true << "copyToTarget" << false << true;
    QTest::newRow("target only, recorded, deletions propagated") << "none" << "file" << true << true << "deleteInTarget" << false << false;
    // In a partial run a path with nothing to do still gives a completed identical result, here
    // with size 0 and no time because there is no source file. Only a path with no file on either
    // side gives no task at all.
    QTest::newRow("target only, recorded, deletions not propagated") << "none" << "file" << true << false << "identical" << true << false;
    QTest::newRow("target only, never recorded") << "none" << "file" << false << true << "identical" << true << false;
    QTest::newRow("source folder counts as missing") << "folder" << "file" << false << true << "identical" << true << false;
    QTest::newRow("source folder, recorded target file") << "folder" << "file" << true << true << "deleteInTarget" << false << false;
    QTest::newRow("neither side") << "none" << "none" << true << true << "no task" << false << false;
    // Both folders are empty. A folder stands for the files below it, and there are none, so the
    // result is the same as for a path that does not exist.
    QTest::newRow("folders on both sides") << "folder" << "folder" << true << true << "no task" << false << false;
    QTest::newRow("identical on both sides") << "file" << "file" << true << true << "identical" << true << true;
}

void ChangeAnalysisTest::partialAnalysis()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, recorded);
    QFETCH(bool, propagateDeletions);
    QFETCH(QString, expected);
    QFETCH(bool, completed);
    QFETCH(bool, withSourceFile);

    Folders folders;
    const QString path = QStringLiteral("dir/item");
    const auto make = [&folders, &path](const QString& side, const QString& kind) {
        if (kind == QLatin1String("file"))
            folders.tree.writeFile(side + QLatin1Char('/') + path, "same", t0);
        else if (kind == QLatin1String("folder"))
            folders.tree.makeDir(side + QLatin1Char('/') + path);
    };
    make(QStringLiteral("A"), source);
    make(QStringLiteral("B"), target);
    QList<FileSnapshot> snapshots;
    // The recorded 4 bytes are the length of the text written above, so the target counts as
    // unedited and its delete does not turn into a conflict.
    if (recorded)
        snapshots.append(snapshotRow(native(path), t0, 4));

    const ChangeAnalysis analysis =
        analyzePaths(folders, snapshots, AnalysisOptions{false, propagateDeletions, true}, {native(path)});
    QStringList expectedPlan;
    if (expected != QLatin1String("no task")) {
        SyncAction action = SyncAction::identical;
        for (SyncAction candidate : {SyncAction::copyToTarget, SyncAction::deleteInTarget, SyncAction::identical}) {
            if (valueName(candidate) == expected)
                action = candidate;
        }
        expectedPlan.append(describe(expectedTask(folders, path, action, withSourceFile ? 4 : 0,
                                                  withSourceFile ? std::optional<qint64>(us(t0)) : std::nullopt,
                                                  completed ? SyncStatus::completed : SyncStatus::pending)));
    }
    QCOMPARE(describe(analysis.plan), expectedPlan);

    // Only a file present and equal on both sides is in sync.
    const bool inSync = source == QLatin1String("file") && target == QLatin1String("file");
    QCOMPARE(describe(analysis.inSyncFiles),
             inSync ? describe(QList<InSyncFile>{{native(path), 4, us(t0)}}) : QStringList());
}

void ChangeAnalysisTest::partialAnalysisKeepsInputOrder()
{
    // The paths are handed over as c, a, gone, b, which is not sorted. The tasks must come back as
    // c, a, b, so neither sorting nor grouping by action may take place.
    Folders folders;
    folders.writeSource(QStringLiteral("c"), 1, t0);
    folders.writeBoth(QStringLiteral("a"), 2, t0);
    folders.writeSource(QStringLiteral("b"), 3, t0.addSecs(10));
    folders.writeTarget(QStringLiteral("b"), 3, t0);

    // The target root itself is missing for none of them; a path on neither side gives nothing.
    const ChangeAnalysis analysis = analyzePaths(folders, {}, AnalysisOptions{},
                                                 {QStringLiteral("c"), QStringLiteral("a"),
                                                  QStringLiteral("gone"), QStringLiteral("b")});
    QCOMPARE(describe(analysis.plan),
             QStringList({describe(expectedTask(folders, "c", SyncAction::copyToTarget, 1, us(t0))),
                          describe(expectedTask(folders, "a", SyncAction::identical, 2, us(t0), SyncStatus::completed)),
                          describe(expectedTask(folders, "b", SyncAction::updateInTarget, 3, us(t0.addSecs(10))))}));

    // With the whole target folder missing every source file is a copy.
    Folders noTarget;
    // Only the source is written, so folder B does not exist at all. This is not an error: the
    // target is treated as holding no files.
    noTarget.writeSource(QStringLiteral("x/y"), 5, t0);
    const ChangeAnalysis copies = analyzePaths(noTarget, {}, AnalysisOptions{}, {native(QStringLiteral("x/y"))});
    QCOMPARE(describe(copies.plan),
             QStringList{describe(expectedTask(noTarget, "x/y", SyncAction::copyToTarget, 5, us(t0)))});
}

void ChangeAnalysisTest::partialRunPathRules_data()
{
    QTest::addColumn<QStringList>("handedOver");  // '/'-separated; "@outside" is the absolute path of a file outside
    QTest::addColumn<QStringList>("expected");    // "path action" of each task

    QTest::newRow("ordinary file") << QStringList{"keep.txt"} << QStringList{"keep.txt copyToTarget"};
    QTest::newRow("names the scan skips")
        << QStringList{".hidden", "desktop.ini", "thumbs.db", "x.corvanetmp", ".git/config", "$RECYCLE.BIN/f",
                       "System Volume Information/f", "newdir/.dot/f3"}
        << QStringList();
    // The scan skips "desktop.ini" by its exact spelling. With another capital letter it is a file
    // like any other and gets copied.
    QTest::newRow("shell names in another case are ordinary files")
        << QStringList{"Desktop.ini"} << QStringList{"Desktop.ini copyToTarget"};
    // Such paths are dropped and not tidied up. "newdir/../keep.txt" and "./keep.txt" would both
    // lead to an existing file inside the source, and still no task is expected.
    QTest::newRow("empty, absolute and escaping paths")
        << QStringList{"", "@outside", "/keep.txt", "../outside/f", "newdir/../keep.txt", "newdir//f1", "./keep.txt"}
        << QStringList();
    // f1 is reached twice, through its folder and by its own path, but may appear only once. The
    // hidden entries below the folder are left out, just as in a scan.
    QTest::newRow("a new folder stands for the files below it")
        << QStringList{"newdir", "newdir/f1"} << QStringList{"newdir/f1 copyToTarget", "newdir/sub/f2 copyToTarget"};
    // The folder also holds never-synced, which has no row and is therefore left alone. The folder
    // itself gets no task here.
    QTest::newRow("a folder gone from the source stands for the target's files below it")
        << QStringList{"olddir"} << QStringList{"olddir/recorded deleteInTarget"};
    QTest::newRow("no link followed in the source") << QStringList{"srclink", "srclink/f"} << QStringList();
    QTest::newRow("no link followed in the target") << QStringList{"tlink", "tlink/f"} << QStringList();
}

void ChangeAnalysisTest::partialRunPathRules()
{
    QFETCH(QStringList, handedOver);
    QFETCH(QStringList, expected);

    Folders folders;
    for (const char* name : {"keep.txt", ".hidden", "desktop.ini", "Desktop.ini", "thumbs.db", "x.corvanetmp",
                             ".git/config", "$RECYCLE.BIN/f", "System Volume Information/f", "newdir/f1",
                             "newdir/sub/f2", "newdir/.hidden", "newdir/.dot/f3"})
        folders.writeSource(QString::fromUtf8(name), 3, t0);
    // One byte at t0 matches the defaults of the snapshot row, so the file counts as unedited and
    // can be deleted.
    folders.writeTarget(QStringLiteral("olddir/recorded"), 1, t0);  // as its snapshot row recorded it
    folders.writeTarget(QStringLiteral("olddir/never-synced"), 3, t0);
    // A file outside both roots that a followed link, or an escaping path, would reach.
    folders.tree.writeFile(QStringLiteral("outside/f"), "theirs", t0);
    const QString outside = folders.tree.path(QStringLiteral("outside"));
    QVERIFY(QFile::link(outside, folders.tree.path(QStringLiteral("A/srclink"))));
    QVERIFY(QFile::link(outside, folders.tree.path(QStringLiteral("B/tlink"))));
    // The rows for the two links make the file behind them look like one that was synced before.
    // If the analysis followed a link, it would then plan a task for it and the empty expectation
    // would fail.
    const QList<FileSnapshot> snapshots = {snapshotRow(native(QStringLiteral("olddir/recorded")), t0),
                                           snapshotRow(native(QStringLiteral("tlink/f")), t0),
                                           snapshotRow(native(QStringLiteral("srclink/f")), t0)};

    QStringList paths;
    for (const QString& path : std::as_const(handedOver))
        paths.append(path == QLatin1String("@outside") ? folders.tree.path(QStringLiteral("outside/f")) : native(path));
    const ChangeAnalysis analysis = analyzePaths(folders, snapshots, AnalysisOptions{}, paths);

    QStringList planned;
    for (const SyncTaskPtr& task : analysis.plan) {
        // Paths with nothing to do come back as completed identical results. The table lists real
        // changes only, so those are left out here, while the check of full paths further down
        // covers them too.
        if (task->action != SyncAction::identical)
            planned.append(task->taskId + QLatin1Char(' ') + valueName(task->action));
    }
    QStringList expectedNative;
    for (const QString& line : std::as_const(expected))
        expectedNative.append(native(line));
    QCOMPARE(planned, expectedNative);
    // Whatever the input was, both ends of a task must lie below their own root. The separator is
    // part of the prefix, so a neighbouring folder whose name merely starts the same does not
    // pass.
    for (const SyncTaskPtr& task : analysis.plan) {
        QVERIFY2(task->sourceFullPath.startsWith(folders.source() + platform::separator()), qPrintable(task->taskId));
        QVERIFY2(task->targetFullPath.startsWith(folders.target() + platform::separator()), qPrintable(task->taskId));
    }
}

void ChangeAnalysisTest::asyncDeliversLinesOnCallerThreadBeforeCompletion()
{
    // Enough folders for progress lines to be sent while the scan runs.
    Folders folders;
    // 1,100 folders below the root are enough for the progress lines at 500 and 1000, so lines are
    // produced in the middle of the scan and not just around it.
    for (int i = 0; i < 1100; ++i)
        folders.tree.makeDir(QStringLiteral("A/d%1").arg(i));
    folders.writeSource(QStringLiteral("d1/new.txt"), 3, t0);
    folders.writeBoth(QStringLiteral("same.txt"));
    const QList<FileSnapshot> snapshots = {snapshotRow(QStringLiteral("same.txt"), t0)};

    QStringList lines;
    bool allOnCallerThread = true;
    QThread* const caller = QThread::currentThread();
    SyncEngine::Logger logger = [&](const QString& line) {
        lines.append(line);
        // One call from another thread turns this false for good. The logger writes to a plain
        // local list without a lock, so delivery on the caller's thread is what makes such a
        // logger valid.
        allOnCallerThread = allOnCallerThread && QThread::currentThread() == caller;
    };
    ChangeAnalysis analysis;
    // Waiting runs an event loop on this thread, so lines sent over from a worker can be delivered
    // while the analysis is still going on. The logger's references stay valid because this call
    // blocks until the coroutine has finished.
    const qsizetype seenAtCompletion = QCoro::waitFor(linesSeenAtCompletion(
        SyncEngine::analyze(SnapshotTable::of(snapshots), folders.source(), folders.target(), AnalysisScope::wholeTrees(),
                            AnalysisOptions{}, logger),
        &lines, &analysis));

    // The direct run serves as the reference: the engine must deliver the same lines in the same
    // order and reach the same plan and in-sync list.
    const FullRun direct = analyzeFull(folders, snapshots, AnalysisOptions{});
    QCOMPARE(lines, direct.lines);
    QCOMPARE(seenAtCompletion, lines.size());
    QVERIFY(allOnCallerThread);
    QCOMPARE(describe(analysis.plan), describe(direct.analysis.plan));
    QCOMPARE(describe(analysis.inSyncFiles), describe(direct.analysis.inSyncFiles));

    // No line may trickle in after completion.
    QCoreApplication::processEvents();
    QCOMPARE(lines.size(), seenAtCompletion);
}

void ChangeAnalysisTest::asyncMissingSourceFailsAfterItsLines()
{
    Folders folders;
    QStringList lines;
    QStringList linesAtFailure;
    const std::optional<FileSystemError> error = QCoro::waitFor(failureOf(
        SyncEngine::analyze({}, folders.source(), folders.target(), AnalysisScope::wholeTrees(), AnalysisOptions{},
                            [&lines](const QString& line) { lines.append(line); }),
        &lines, &linesAtFailure));
    QVERIFY(error);
    QCOMPARE(error->message(), QStringLiteral("Directorio de origen no encontrado"));
    QCOMPARE(error->path(), folders.source());
    // Compares the copy taken when the error arrived, not the final list, so both lines must have
    // been delivered before the failure reached the caller.
    QCOMPARE(linesAtFailure, QStringList({QStringLiteral("Verificando existencia del directorio de origen..."),
                                          QStringLiteral("ERROR: Directorio de origen no encontrado.")}));
}

void ChangeAnalysisTest::asyncPartialAnalysis()
{
    Folders folders;
    folders.writeSource(QStringLiteral("s/new"), 2, t0);
    folders.writeTarget(QStringLiteral("old"), 1, t0);
    // The row matches the target's file, 1 byte at t0, so its absence from the source becomes a
    // delete. The test thus sees both a copy and a delete pass through the engine, in the order of
    // the paths given.
    const QList<FileSnapshot> snapshots = {snapshotRow(QStringLiteral("old"), t0)};
    const QStringList paths = {native(QStringLiteral("s/new")), QStringLiteral("old")};

    const ChangeAnalysis analysis = QCoro::waitFor(
        SyncEngine::analyze(SnapshotTable::of(snapshots), folders.source(), folders.target(), AnalysisScope::paths(paths),
                            AnalysisOptions{}));
    QCOMPARE(describe(analysis.plan),
             QStringList({describe(expectedTask(folders, "s/new", SyncAction::copyToTarget, 2, us(t0))),
                          describe(expectedTask(folders, "old", SyncAction::deleteInTarget, 0, std::nullopt))}));
}

void ChangeAnalysisTest::wholeTreesThroughTheEngine_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<bool>("sourceThere");
    QTest::newRow("one-way, trees alike") << SyncDirection::oneWay << true;
    QTest::newRow("two-way, trees alike") << SyncDirection::biDirectional << true;
    QTest::newRow("one-way, no source") << SyncDirection::oneWay << false;
    QTest::newRow("two-way, no source") << SyncDirection::biDirectional << false;
}

// Nothing to do is an empty plan that still tells how many files were gone
// through; a failed analysis is an error, never such an empty plan.
void ChangeAnalysisTest::wholeTreesThroughTheEngine()
{
    QFETCH(SyncDirection, direction);
    QFETCH(bool, sourceThere);
    Folders folders;
    // The same bytes on both sides: a two-way job's first run reads them.
    const QStringList sides = sourceThere ? QStringList{QStringLiteral("A/"), QStringLiteral("B/")}
                                          : QStringList{QStringLiteral("B/")};
    for (const QString& side : sides) {
        // The same fill value is used for both sides, unlike in writeSource and writeTarget, so
        // equal paths have equal bytes. The two-way cases would not find the trees alike
        // otherwise.
        folders.tree.writeSizedFile(side + QStringLiteral("a.txt"), 5, 7, t0);
        folders.tree.writeSizedFile(side + QStringLiteral("x/b.txt"), 6, 7, t0);
        folders.tree.writeSizedFile(side + QStringLiteral("x/y/c.txt"), 0, 7, t0);
    }
    AnalysisOptions options;
    options.direction = direction;
    QStringList lines;

    if (!sourceThere) {
        QStringList linesAtFailure;
        // No logger is passed, so the list of lines stays empty and serves only to satisfy the
        // helper. What counts is that the error comes through the coroutine in both directions of
        // sync.
        const std::optional<FileSystemError> error = QCoro::waitFor(
            failureOf(SyncEngine::analyze({}, folders.source(), folders.target(), AnalysisScope::wholeTrees(), options),
                      &lines, &linesAtFailure));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Directorio de origen no encontrado"));
        // The checks further down expect a successful analysis, so the cases without a source must
        // end here.
        return;
    }
    ChangeAnalysis analysis;
    // The helper is used just to bring the result out of the coroutine; the number of lines it
    // returns is ignored.
    QCoro::waitFor(linesSeenAtCompletion(
        SyncEngine::analyze({}, folders.source(), folders.target(), AnalysisScope::wholeTrees(), options), &lines,
        &analysis));
    QVERIFY(analysis.plan.isEmpty());
    QVERIFY(analysis.changes.isEmpty());
    // Two empty lists could also come from a run that looked at nothing. The counts of 3 prove
    // that the files were read and found alike.
    QCOMPARE(analysis.examinedFiles, 3);
    QCOMPARE(analysis.inSyncFiles.size(), 3);
}

// Creates a QCoreApplication without any GUI, which the event loop behind QCoro::waitFor and
// processEvents needs. The moc file is included after it because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ChangeAnalysisTest)
#include "tst_change_analysis.moc"
