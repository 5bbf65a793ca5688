// Whole runs of two-way jobs on real folders: analysis, execution, the new
// snapshot and the next run on top of it, in both directions.

#include "engine/ScriptedFileSystem.h"

#include "engine/ChangeAnalyzer.h"
#include "engine/ConflictOutcome.h"
#include "engine/DeletionGuard.h"
#include "engine/SyncEngine.h"
#include "platform/SystemPaths.h"
#include "state/SnapshotUpdate.h"
#include "support/EngineRuns.h"
#include "support/TreeFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace corvane;
using namespace corvane::test;

namespace {

// A whole second with no milliseconds, so the offsets added to it stay exact when times are kept
// in seconds.
const QDateTime t0(QDate(2024, 5, 2), QTime(9, 0, 0));
// One id serves every job here because each TwoWayJob holds its rows in a list of its own, so rows
// of two jobs never meet.
constexpr qint64 jobId = 1;

// Taken by value because QString::replace edits in place. Task ids and snapshot rows are matched
// in this form, while the fixture's paths and the keys of readTree are written with '/'.
QString native(QString relative)
{
    return relative.replace(QLatin1Char('/'), platform::separator());
}

// One two-way job: folders <tmp>/A and <tmp>/B and its snapshot, carried from
// one run to the next as the program does.
struct TwoWayJob {
    TreeFixture tree;
    // Empty for a job that never ran. Analyses read it and only finish() replaces it, so a test
    // can analyze several times against the same rows, or clear it to get a first join again.
    QList<FileSnapshot> snapshot;
    // A new ChangeAnalyzer is built from these for each analysis, so a test can sync under the
    // defaults first and then change the rule, the direction or a propagate flag for its next run.
    AnalysisOptions options{false, true, true, ConflictRule::compareTimestamp, SyncDirection::biDirectional};
    // Holds the lines of the latest analyze() only; analyzePaths() neither clears nor fills it.
    QStringList analysisLines;
    // Handed to every execution and not cleared by this struct, so a test that looks for the lines
    // of one run clears it just before that run.
    QStringList consoleLines;

    TwoWayJob()
    {
        tree.makeDir(QStringLiteral("A"));
        tree.makeDir(QStringLiteral("B"));
    }

    QString a() const { return tree.path(QStringLiteral("A")); }
    QString b() const { return tree.path(QStringLiteral("B")); }

    // A whole-tree analysis that leaves the snapshot and both folders as they are until finish()
    // is called. Tests pass a ScriptedFileSystem to make an operation fail or to see which files
    // were compared.
    ChangeAnalysis analyze(FileSystem& fileSystem = systemFileSystem())
    {
        // Cleared before the analyzer starts, so that the lines belong to this analysis even when
        // it ends in an exception.
        analysisLines.clear();
        return ChangeAnalyzer(fileSystem, options)
            .analyze(snapshot, AnalysisScope::wholeTrees(), a(), b(),
                     [this](const QString& line) { analysisLines.append(line); });
    }

    // The paths are relative to the two roots, and a folder may stand for the files in it. It uses
    // the real file system and passes no line callback; tests that need a scripted one build the
    // analyzer themselves.
    ChangeAnalysis analyzePaths(const QStringList& paths)
    {
        return ChangeAnalyzer(systemFileSystem(), options).analyze(snapshot, AnalysisScope::paths(paths), a(), b());
    }

    // Carries a plan out and keeps its console lines; true once it has ended.
    bool execute(const SyncPlan& plan) { return executePlan(plan, &consoleLines); }

    // Executes the analysis' plan and writes the snapshot the run leaves.
    SyncPlan finish(const ChangeAnalysis& analysis)
    {
        // QVERIFY returns without a value, which does not compile in a function that returns a
        // plan. A run that hangs would also make every later check meaningless, so the process
        // ends here.
        if (!execute(analysis.plan))
            qFatal("the run did not end");
        // The store keeps whole seconds.
        snapshot = snapshotAfterRun(analysis, snapshot, jobId);
        // The list is copied but its tasks are shared, so callers read on them the status, the
        // error message and the name of the kept copy as execution left them.
        return analysis.plan;
    }

    // Each call analyzes the folders afresh against the snapshot the previous call left, so
    // calling it twice gives a run and the next run on top of it.
    SyncPlan run() { return finish(analyze()); }
    SyncPlan runPaths(const QStringList& paths) { return finish(analyzePaths(paths)); }

    // The recorded size of a path, -1 without a row.
    qint64 recordedSize(const QString& path) const
    {
        // Callers write paths with '/', and native() turns them into the form of the rows. A row
        // of an empty file would give 0, which is why a missing row gives -1.
        for (const FileSnapshot& row : snapshot) {
            if (row.relativePath == native(path))
                return row.fileSize;
        }
        return -1;
    }
};

// Matches the part put into a conflict copy's name, leading space included, such as " (conflicto
// 2024-05-02 090000)", or " (conflicto 2024-05-02 090000 2)" with a counter. Built once, on first
// use.
const QRegularExpression& conflictCopyStamp()
{
    static const QRegularExpression stamp(QStringLiteral(" \\(conflicto \\d{4}-\\d{2}-\\d{2} \\d{6}( \\d+)?\\)"));
    return stamp;
}

// The tree with each conflict copy's stamp replaced by "…".
QMap<QString, QByteArray> unstamped(const QMap<QString, QByteArray>& tree)
{
    // The stamp depends on the moment of the run, so expected trees could not name it: "sub/f
    // (conflicto 2024-05-02 090000).txt" becomes "sub/f (conflicto …).txt". Two copies of one file
    // on the same side would share a key here, and the later one in key order would replace the
    // other.
    QMap<QString, QByteArray> result;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        result.insert(QString(it.key()).replace(conflictCopyStamp(), QStringLiteral(" (conflicto …)")), it.value());
    return result;
}

// Gives a null pointer when the list has no task for the path. Tests use that to show that a path
// was left alone, so check the result first wherever a task is not certain.
SyncTaskPtr taskOf(const SyncPlan& plan, const QString& path)
{
    for (const SyncTaskPtr& task : plan) {
        if (task->taskId == native(path))
            return task;
    }
    return nullptr;
}

// --- the reference model of the random rounds -------------------------------

// One version of a file: its content is unique to it and so is its size, so
// two versions never look the same to a comparison of size and time.
struct Version {
    // Ids come from one counter in the random test. Up to id 96 the size grows with each id:
    // version 9 is "v9" and 9 dots, 11 bytes, and version 10 is "v10" and 10 dots, 13 bytes.
    int id = 0;
    qint64 seconds = 0;  // after t0
    QByteArray content() const { return QByteArray("v") + QByteArray::number(id) + QByteArray(id % 97, '.'); }
    // The time is left out on purpose: two versions written at the same second are still different
    // ones. Comparisons of optionals rely on this too, where two empty ones are equal and an empty
    // one differs from any version.
    bool operator==(const Version& other) const { return id == other.id; }
};

// What the model knows of one path: the version each side holds and the version last recorded as
// in sync. An empty optional means no file on that side, or no row. reconcile() moves all of them
// to where a run should leave them.
struct ModelPath {
    std::optional<Version> a, b, row;
    bool leftInConflict = false;
};

// The two-way table as a person states it, on versions rather than on sizes
// and times. Returns the version that a won conflict put aside, and on
// which side ('A' or 'B').
std::optional<std::pair<char, Version>> reconcile(ModelPath& path, ConflictRule rule)
{
    // A conflict is judged anew in each run; one that was left open may have been settled by an
    // edit or a deletion since.
    path.leftInConflict = false;
    // Without a row, a file that exists counts as changed, which makes new files and edits one
    // case. A missing file is never "changed"; the branches below read a deletion from which side
    // is empty.
    const bool aChanged = path.a && path.a != path.row;
    const bool bChanged = path.b && path.b != path.row;
    if (path.a && path.b) {
        // Equal versions come first, even when both sides wrote them, and only the row has to
        // follow. It also takes the case where neither side changed, so the last branch below is
        // reached only when both did.
        if (*path.a == *path.b) {
            path.row = path.a;
        } else if (aChanged && !bChanged) {
            path.b = path.row = path.a;
        } else if (bChanged && !aChanged) {
            path.a = path.row = path.b;
        } else {
            // Stays 0 when nobody wins: under skipIfExists, and under compareTimestamp when both
            // versions carry the same second.
            char winner = 0;
            if (rule == ConflictRule::overwriteAlways)
                winner = 'A';
            else if (rule == ConflictRule::compareTimestamp && path.a->seconds != path.b->seconds)
                winner = path.a->seconds > path.b->seconds ? 'A' : 'B';
            if (winner == 0) {
                // Both files and the old row stay untouched, so the next run finds both sides
                // changed again and meets the same conflict.
                path.leftInConflict = true;
                return std::nullopt;
            }
            // Copied before the next statement overwrites the losing side. With A at 110 s and B
            // at 100 s under compareTimestamp, A's version goes to both sides and the row, and the
            // result is 'B' with B's old version.
            const Version loser = winner == 'A' ? *path.b : *path.a;
            path.a = path.b = path.row = (winner == 'A' ? path.a : path.b);
            return std::pair{winner == 'A' ? 'B' : 'A', loser};
        }
    } else if (path.a) {
        // B has no file here. If A still holds the recorded version, B deleted it, so A's file and
        // the row go as well; any other version in A goes to B.
        if (aChanged)
            path.b = path.row = path.a;  // new, or an edit that beats B's deletion
        else
            path.a = path.row = std::nullopt;
    } else if (path.b) {
        if (bChanged)
            path.a = path.row = path.b;
        else
            path.b = path.row = std::nullopt;
    } else {
        // Gone from both sides, so the row goes too. Otherwise the model would keep a row that the
        // snapshot is expected to have dropped.
        path.row = std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Qt Test calls each private slot in the order declared, and a slot ending in _data fills the
// table for its namesake. Every case builds its own TwoWayJob, so cases share no folders or rows;
// what they share is the home folder and the engine settings from initTestCase().
class TwoWayRunsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void reconciliationTable_data();
    void reconciliationTable();
    void firstRunJoinsTheTrees();
    void editsWithAnOlderTime_data();
    void editsWithAnOlderTime();
    void alikeFilesAreReadBeforeTheyCountAsInSync_data();
    void alikeFilesAreReadBeforeTheyCountAsInSync();
    void alikeFileThatCannotBeReadIsReported_data();
    void alikeFileThatCannotBeReadIsReported();
    void linesAndOutcomesNameTheDirection();
    void guardsOnBothSides_data();
    void guardsOnBothSides();
    void unreadableFolderInA();
    void nothingIsWrittenThroughALinkInA();
    void partialRunReconcilesPathsOfEitherSide();
    void partialDeletionGuardJudgesEachSide();
    void randomRoundsAgreeWithTheModel_data();
    void randomRoundsAgreeWithTheModel();
    void oneWayJobsNeverWriteIntoA();

private:
    // A member rather than a local, because the environment points at this folder for as long as
    // the tests run. It is removed with the test object.
    QTemporaryDir m_home;
};

void TwoWayRunsTest::initTestCase()
{
    // The engine's trace goes to the desktop of the user profile; keep it here.
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Desktop")));
    // Both variables are set, as Unix systems look up the home folder in HOME and Windows in
    // USERPROFILE. This has to come before the first run of the engine.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("USERPROFILE", QFile::encodeName(m_home.path()));
    // Many short runs: the spacing of worker starts would be most of their time.
    SyncEngine::Seams seams;
    // The other seams keep the values of a default Seams. The engine is a single instance, so the
    // setting holds for every test function after this one.
    seams.workerStartSpacing = std::chrono::milliseconds(1);
    SyncEngine::instance().setSeams(seams);
}

// Each row starts from "f.txt" in sync on both sides ("base"), unless it has
// no row (the path never synced), then changes the sides and runs once.
// Contents of distinct lengths tell which version a row records.
void TwoWayRunsTest::reconciliationTable_data()
{
    // The values of each row below are matched to these columns by position and type, so a column
    // that is added or moved needs the same change in every row. A plain string literal is taken
    // as a QString.
    QTest::addColumn<bool>("synced");        // f.txt synced ("base") before the changes
    QTest::addColumn<QString>("aChange");    // "=" unchanged, "-" deleted or absent, else content@seconds
    QTest::addColumn<QString>("bChange");
    QTest::addColumn<ConflictRule>("rule");
    QTest::addColumn<bool>("deletions");
    QTest::addColumn<bool>("modifications");
    QTest::addColumn<QString>("expectedA");  // content of f.txt, "-" for none
    QTest::addColumn<QString>("expectedB");
    QTest::addColumn<QString>("keptCopy");   // "A: content" / "B: content": the conflict copy, "" for none
    QTest::addColumn<QString>("recorded");   // the content whose size the row has, "-" for no row

    const auto ts = ConflictRule::compareTimestamp;
    const auto ow = ConflictRule::overwriteAlways;
    const auto skip = ConflictRule::skipIfExists;
    const QString a = QStringLiteral("version A");           // 9 bytes
    const QString b = QStringLiteral("version B, longer");   // 17 bytes
    // 4 bytes, against 9 and 17 above, so the size in the row tells which of the three versions it
    // records.
    const QString base = QStringLiteral("base");
    const QString none = QStringLiteral("-");
    const QString same = QStringLiteral("=");
    // The number after '@' is seconds after t0, so a1 and b1 are both from 10:00 and a2 and b2
    // from 11:00. The rule that compares times sees a tie in the pairs with the same digit.
    const QString a1 = a + QStringLiteral("@3600"), a2 = a + QStringLiteral("@7200");
    const QString b1 = b + QStringLiteral("@3600"), b2 = b + QStringLiteral("@7200");

    QTest::newRow("unchanged on both") << true << same << same << ts << true << true << base << base << "" << base;
    QTest::newRow("changed in A") << true << a1 << same << ts << true << true << a << a << "" << a;
    QTest::newRow("changed in B") << true << same << b1 << ts << true << true << b << b << "" << b;
    QTest::newRow("new in A") << false << a1 << none << ts << true << true << a << a << "" << a;
    QTest::newRow("new in B") << false << none << b1 << ts << true << true << b << b << "" << b;
    // Both sides made the same edit. Even skipIfExists has nothing to skip, and the row must move
    // on from "base" to the new version.
    QTest::newRow("changed on both, equal") << true << a1 << a1 << skip << true << true << a << a << "" << a;
    QTest::newRow("compareTimestamp, A newer") << true << a2 << b1 << ts << true << true << a << a << "B: " + b << a;
    QTest::newRow("compareTimestamp, B newer") << true << a1 << b2 << ts << true << true << b << b << "A: " + a << b;
    // No side is newer, so each keeps its own file. The row stays at "base", which lets the next
    // run see the conflict again.
    QTest::newRow("compareTimestamp, equal times")
        << true << a1 << b1 << ts << true << true << a << b << "" << base;
    // A wins although B is an hour newer; this rule does not look at the times.
    QTest::newRow("overwriteAlways, B newer") << true << a1 << b2 << ow << true << true << a << a << "B: " + b << a;
    QTest::newRow("skipIfExists, A newer") << true << a2 << b1 << skip << true << true << a << b << "" << base;
    QTest::newRow("new on both, different") << false << a2 << b1 << ts << true << true << a << a << "B: " + b << a;
    // Alike in size and time, written on both sides: only the bytes tell.
    const QString c = QStringLiteral("version C");  // as long as A's
    // Same length and same second as a1, so size and time cannot tell the two apart.
    const QString c1 = c + QStringLiteral("@3600");
    QTest::newRow("changed on both, alike, other bytes, newer wins")
        << true << a1 << c1 << ts << true << true << a << c << "" << base;
    QTest::newRow("changed on both, alike, other bytes, overwriteAlways")
        << true << a1 << c1 << ow << true << true << a << a << "B: " + c << a;
    QTest::newRow("new on both, alike, other bytes, overwriteAlways")
        << false << a1 << c1 << ow << true << true << a << a << "B: " + c << a;
    // Left as it was found, and since the path was never in sync it gets no row. The same outcome
    // after an earlier sync would keep the "base" row instead.
    QTest::newRow("new on both, alike, other bytes, skip")
        << false << a1 << c1 << skip << true << true << a << c << "" << none;
    QTest::newRow("new on both, alike, same bytes") << false << a1 << a1 << skip << true << true << a << a << "" << a;
    QTest::newRow("deleted in A") << true << none << same << ts << true << true << none << none << "" << none;
    QTest::newRow("deleted in B") << true << same << none << ts << true << true << none << none << "" << none;
    // An edit beats a deletion under any rule. Were this treated as a conflict, overwriteAlways
    // would side with A and B's edit would be deleted.
    QTest::newRow("deleted in A, changed in B") << true << none << b1 << ow << true << true << b << b << "" << b;
    QTest::newRow("changed in A, deleted in B") << true << a1 << none << ts << true << true << a << a << "" << a;
    QTest::newRow("deleted on both") << true << none << none << ts << true << true << none << none << "" << none;
    // B's file is missing, A's is as recorded, and the deletion may not travel, so the run copies
    // A's file back and the row stays.
    QTest::newRow("deletions off: deleted in B comes back")
        << true << same << none << ts << false << true << base << base << "" << base;
    // The row must stay at "base": with the new size recorded, A's edit would no longer look like
    // one and the difference between the sides would be forgotten.
    QTest::newRow("modifications off: a change stays")
        << true << a1 << same << ts << true << false << a << base << "" << base;
    // The flag comes before the rule: overwriteAlways would give this to A, but neither side may
    // be replaced.
    QTest::newRow("modifications off: a conflict stays")
        << true << a1 << b2 << ow << true << false << a << b << "" << base;
    // A file without a row and without a counterpart is new, not modified, so the flag does not
    // hold it back.
    QTest::newRow("modifications off: new files travel")
        << false << none << b1 << ts << true << false << b << b << "" << b;
}

void TwoWayRunsTest::reconciliationTable()
{
    QFETCH(bool, synced);
    QFETCH(QString, aChange);
    QFETCH(QString, bChange);
    QFETCH(ConflictRule, rule);
    QFETCH(bool, deletions);
    QFETCH(bool, modifications);
    QFETCH(QString, expectedA);
    QFETCH(QString, expectedB);
    QFETCH(QString, keptCopy);
    QFETCH(QString, recorded);

    TwoWayJob job;
    // Neither side may end up empty: that stops a run.
    job.tree.writeFile(QStringLiteral("A/other.txt"), "other", t0);
    // Written in A only; the first run below carries it to B and records it. Without this file the
    // first run syncs just other.txt, and the path has no row.
    if (synced)
        job.tree.writeFile(QStringLiteral("A/sub/f.txt"), "base", t0);
    job.run();
    // The changes only mean what the table says if both sides really start out equal.
    QCOMPARE(readTree(job.b()), readTree(job.a()));

    // Splits a value at '@': "version A@3600" writes "version A" with the time t0 plus 3600
    // seconds. Removing a file that is not there does nothing, so "-" serves for a deletion and
    // for a path that never existed. Contents must not hold an '@'.
    const auto change = [&job](const QString& side, const QString& how) {
        const QString path = side + QStringLiteral("/sub/f.txt");
        if (how == QStringLiteral("-"))
            QFile::remove(job.tree.path(path));
        else if (how != QStringLiteral("="))
            job.tree.writeFile(path, how.section(QLatin1Char('@'), 0, 0).toUtf8(),
                               t0.addSecs(how.section(QLatin1Char('@'), 1).toInt()));
    };
    change(QStringLiteral("A"), aChange);
    change(QStringLiteral("B"), bChange);
    // Set only after the first run, so every row starts from a sync made under the same defaults.
    job.options.conflictRule = rule;
    job.options.propagateDeletions = deletions;
    job.options.propagateModifications = modifications;
    const SyncPlan plan = job.run();
    // An open conflict is a valid result of some rows and passes here. A task that failed or was
    // skipped is not, and its text says more than the tree comparison would.
    for (const SyncTaskPtr& task : plan)
        QVERIFY2(task->status != SyncStatus::failed && task->status != SyncStatus::skippedLocked,
                 qPrintable(task->toString()));

    // Builds the whole tree of one side, so an unexpected file fails the comparison too. The copy
    // is added only on the side named before the colon, as the losing version is put aside where
    // it was; mid(3) drops the "B: ".
    const auto expectedTree = [&](const QString& side, const QString& content) {
        QMap<QString, QByteArray> tree{{QStringLiteral("other.txt"), "other"}};
        if (content != QStringLiteral("-"))
            tree.insert(QStringLiteral("sub/f.txt"), content.toUtf8());
        if (keptCopy.startsWith(side + QStringLiteral(": ")))
            tree.insert(QStringLiteral("sub/f (conflicto …).txt"), keptCopy.mid(3).toUtf8());
        return tree;
    };
    QCOMPARE(unstamped(readTree(job.a())), expectedTree(QStringLiteral("A"), expectedA));
    QCOMPARE(unstamped(readTree(job.b())), expectedTree(QStringLiteral("B"), expectedB));
    // The row must be that of the version now in sync, or the old one while a conflict is open.
    // For "version B, longer" that is 17, and a missing row reads as -1.
    QCOMPARE(job.recordedSize(QStringLiteral("sub/f.txt")),
             recorded == QStringLiteral("-") ? qint64(-1) : qint64(recorded.toUtf8().size()));
    // A copy that arrives keeps the time of its version.
    if (expectedA == expectedB && expectedA != QStringLiteral("-")) {
        QCOMPARE(QFileInfo(job.tree.path(QStringLiteral("A/sub/f.txt"))).lastModified().toSecsSinceEpoch(),
                 QFileInfo(job.tree.path(QStringLiteral("B/sub/f.txt"))).lastModified().toSecsSinceEpoch());
    }

    // The next run settles what is left: a conflict copy travels to the other
    // side, the rest stays as it is.
    const QMap<QString, QByteArray> aBefore = readTree(job.a());
    // Taken after the checked run, to show that repeating the run moves nothing, not even in a
    // conflict that stays open.
    const QMap<QString, QByteArray> bBefore = readTree(job.b());
    job.run();
    if (keptCopy.isEmpty()) {
        QCOMPARE(readTree(job.a()), aBefore);
        QCOMPARE(readTree(job.b()), bBefore);
    } else {
        QCOMPARE(readTree(job.a()), readTree(job.b()));
        // other.txt, f.txt and the conflict copy. The copy has no row and exists on one side only,
        // so the next run takes it for a new file and carries it across.
        QCOMPARE(readTree(job.a()).size(), 3);
    }
}

// Without rows a file found on one side only can't be a deletion of the other, so both trees must
// grow into their union. Only the file that differs stays apart, as the rule is to skip.
void TwoWayRunsTest::firstRunJoinsTheTrees()
{
    TwoWayJob job;
    job.tree.writeFile(QStringLiteral("A/only-a/uno.txt"), "uno", t0);
    job.tree.writeFile(QStringLiteral("B/only-b/dos.txt"), "dos", t0);
    job.tree.writeFile(QStringLiteral("A/both/igual.txt"), "igual", t0);
    job.tree.writeFile(QStringLiteral("B/both/igual.txt"), "igual", t0);
    job.tree.writeFile(QStringLiteral("A/both/distinto.txt"), "de A", t0.addSecs(60));
    job.tree.writeFile(QStringLiteral("B/both/distinto.txt"), "de B!", t0);
    job.options.conflictRule = ConflictRule::skipIfExists;

    const SyncPlan plan = job.run();
    QCOMPARE(taskOf(plan, QStringLiteral("only-b/dos.txt"))->direction, TaskDirection::bToA);
    QCOMPARE(taskOf(plan, QStringLiteral("only-a/uno.txt"))->direction, TaskDirection::aToB);
    // An open conflict still appears in the plan as a task, so it can be reported, although
    // neither file is replaced.
    QCOMPARE(taskOf(plan, QStringLiteral("both/distinto.txt"))->action, SyncAction::conflict);
    QMap<QString, QByteArray> a = readTree(job.a());
    QMap<QString, QByteArray> b = readTree(job.b());
    // Taking the conflicting file out of both maps leaves two trees that must be equal, with three
    // files each: uno, dos and igual.
    QCOMPARE(a.take(QStringLiteral("both/distinto.txt")), QByteArray("de A"));
    QCOMPARE(b.take(QStringLiteral("both/distinto.txt")), QByteArray("de B!"));
    QCOMPARE(a, b);
    QCOMPARE(a.size(), 3);
    // The snapshot holds exactly the paths equal on both sides.
    QStringList recorded;
    for (const FileSnapshot& row : job.snapshot)
        recorded.append(row.relativePath);
    recorded.sort();
    QCOMPARE(recorded, QStringList({native(QStringLiteral("both/igual.txt")), native(QStringLiteral("only-a/uno.txt")),
                                    native(QStringLiteral("only-b/dos.txt"))}));
}

// A file restored from a backup, or copied with its time kept, carries a
// time older than its row: an edit all the same, never overwritten without
// its conflict copy, in either kind of job.
void TwoWayRunsTest::editsWithAnOlderTime_data()
{
    QTest::addColumn<SyncDirection>("direction");
    QTest::addColumn<QString>("aChange");  // "=" unchanged, else content@seconds after t0
    QTest::addColumn<QString>("bChange");
    QTest::addColumn<ConflictRule>("rule");
    QTest::addColumn<QString>("expectedA");
    QTest::addColumn<QString>("expectedB");
    QTest::addColumn<QString>("keptCopy");  // "A: content" / "B: content", "" for none

    const auto one = SyncDirection::oneWay;
    const auto two = SyncDirection::biDirectional;
    const auto ts = ConflictRule::compareTimestamp;
    const auto ow = ConflictRule::overwriteAlways;
    const auto skip = ConflictRule::skipIfExists;
    const QString a = QStringLiteral("version A");
    const QString b = QStringLiteral("version B, longer");
    const QString base = QStringLiteral("base");
    const QString same = QStringLiteral("=");
    const QString aNewer = a + QStringLiteral("@3600");
    // toInt() and addSecs() both take negative numbers, so this is an hour before the recorded
    // time.
    const QString aOlder = a + QStringLiteral("@-3600");
    const QString bOlder = b + QStringLiteral("@-3600");
    const QString bResized = b + QStringLiteral("@0");  // the recorded time, another size

    // The one-way counterpart of the first two-way row below. A's recorded version is put back
    // over B's edit, but only after that edit is kept as a copy in B.
    QTest::newRow("one-way: B older, A as recorded") << one << same << bOlder << ts << base << base << "B: " + b;
    QTest::newRow("one-way: B older, A edited") << one << aNewer << bOlder << ts << a << a << "B: " + b;
    QTest::newRow("one-way: B older, A edited, overwriteAlways") << one << aNewer << bOlder << ow << a << a << "B: " + b;
    // The rule to skip leaves both versions where they are, so nothing is put aside.
    QTest::newRow("one-way: B older, skip") << one << aNewer << bOlder << skip << a << b << "";
    QTest::newRow("one-way: B resized at its time, A edited") << one << aNewer << bResized << ts << a << a << "B: " + b;
    // Size differs but the time is the recorded one, and A has nothing new to send: the one-way
    // job leaves B's content alone. Once A is edited, as in the row above, B's version is replaced
    // and kept.
    QTest::newRow("one-way: B resized at its time, A as recorded") << one << same << bResized << ts << base << b << "";
    QTest::newRow("one-way: A older, B as recorded") << one << aOlder << same << skip << a << a << "";
    // Only B changed, so its edit goes to A whatever its time says. There is no conflict and
    // therefore no copy.
    QTest::newRow("two-way: B older, A as recorded") << two << same << bOlder << ts << b << b << "";
    QTest::newRow("two-way: B older, A edited") << two << aNewer << bOlder << ts << a << a << "B: " + b;
    QTest::newRow("two-way: B resized at its time") << two << same << bResized << skip << b << b << "";
    QTest::newRow("two-way: A older, B as recorded") << two << aOlder << same << skip << a << a << "";
    // Both sides changed, so the times decide: A is at -3600 and B at 60. B wins, and A's version
    // is kept in A.
    QTest::newRow("two-way: A older, B edited") << two << aOlder << b + QStringLiteral("@60") << ts << b << b
                                                << "A: " + a;
}

void TwoWayRunsTest::editsWithAnOlderTime()
{
    QFETCH(SyncDirection, direction);
    QFETCH(QString, aChange);
    QFETCH(QString, bChange);
    QFETCH(ConflictRule, rule);
    QFETCH(QString, expectedA);
    QFETCH(QString, expectedB);
    QFETCH(QString, keptCopy);

    TwoWayJob job;
    job.options.direction = direction;
    job.options.conflictRule = rule;
    job.tree.writeFile(QStringLiteral("A/other.txt"), "other", t0);
    job.tree.writeFile(QStringLiteral("A/f.txt"), "base", t0);
    job.run();
    // The rows come from the run above, so these writes are edits of a synced file. An "=" side is
    // not touched at all and keeps its recorded time.
    for (const auto& [side, how] : {std::pair{QStringLiteral("A"), aChange}, std::pair{QStringLiteral("B"), bChange}}) {
        if (how != QStringLiteral("="))
            job.tree.writeFile(side + QStringLiteral("/f.txt"), how.section(QLatin1Char('@'), 0, 0).toUtf8(),
                               t0.addSecs(how.section(QLatin1Char('@'), 1).toInt()));
    }
    const SyncPlan plan = job.run();
    for (const SyncTaskPtr& task : plan)
        QVERIFY2(task->status != SyncStatus::failed && task->status != SyncStatus::skippedLocked,
                 qPrintable(task->toString()));

    const auto expectedTree = [&keptCopy](const QString& side, const QString& content) {
        // f.txt exists on both sides in every row of this table, so unlike in the reconciliation
        // table there is no "-" to handle.
        QMap<QString, QByteArray> tree{{QStringLiteral("other.txt"), "other"}, {QStringLiteral("f.txt"), content.toUtf8()}};
        if (keptCopy.startsWith(side + QStringLiteral(": ")))
            tree.insert(QStringLiteral("f (conflicto …).txt"), keptCopy.mid(3).toUtf8());
        return tree;
    };
    QCOMPARE(unstamped(readTree(job.a())), expectedTree(QStringLiteral("A"), expectedA));
    QCOMPARE(unstamped(readTree(job.b())), expectedTree(QStringLiteral("B"), expectedB));
}

// Files alike in size and time that both sides wrote (or that met at the
// first join) are read before they count as in sync: other bytes are a
// conflict, whose rule here gives it to A with B's version kept. A large
// file differs only in its last chunk.
void TwoWayRunsTest::alikeFilesAreReadBeforeTheyCountAsInSync_data()
{
    QTest::addColumn<bool>("firstJoin");  // no row; else both sides rewrote a synced file
    QTest::addColumn<bool>("partial");
    QTest::addColumn<bool>("sameBytes");
    QTest::addColumn<qint64>("size");

    for (const bool firstJoin : {true, false}) {
        for (const bool partial : {false, true}) {
            // Eight combinations with a small file, and the large one only for whole-tree runs,
            // which makes twelve rows.
            for (const bool sameBytes : {true, false}) {
                const QString name = QStringLiteral("%1, %2, %3")
                                         .arg(firstJoin ? QStringLiteral("first join") : QStringLiteral("later run"),
                                              partial ? QStringLiteral("partial") : QStringLiteral("full"),
                                              sameBytes ? QStringLiteral("same bytes") : QStringLiteral("other bytes"));
                QTest::newRow(qPrintable(name + QStringLiteral(", small"))) << firstJoin << partial << sameBytes << 100LL;
                // 3145745 bytes, 17 more than three full MiB, so the differing last byte lies
                // beyond the third of them. A comparison that stopped early would call the files
                // equal.
                if (!partial)
                    QTest::newRow(qPrintable(name + QStringLiteral(", 3 MiB")))
                        << firstJoin << partial << sameBytes << 3LL * 1024 * 1024 + 17;
            }
        }
    }
}

void TwoWayRunsTest::alikeFilesAreReadBeforeTheyCountAsInSync()
{
    QFETCH(bool, firstJoin);
    QFETCH(bool, partial);
    QFETCH(bool, sameBytes);
    QFETCH(qint64, size);

    TwoWayJob job;
    // The times are equal, so compareTimestamp would leave the conflict open. With this rule A
    // wins, and the test can follow B's version into its copy.
    job.options.conflictRule = ConflictRule::overwriteAlways;
    job.tree.writeFile(QStringLiteral("A/other.txt"), "other", t0);
    const QString path = QStringLiteral("d/f.bin");
    if (!firstJoin) {
        job.tree.writeSizedFile(QStringLiteral("A/") + path, size, 9, t0);
        job.run();
        // Shows that the path has a row before both sides rewrite it. Without one the case would
        // be the same as a first join.
        QCOMPARE(job.recordedSize(path), size);
    }
    // Both sides rewrite it with the same size and time.
    const QDateTime written = t0.addSecs(3600);
    job.tree.writeSizedFile(QStringLiteral("A/") + path, size, 1, written);
    job.tree.writeSizedFile(QStringLiteral("B/") + path, size, 1, written);
    const QByteArray aVersion = readTree(job.a()).value(path);
    QByteArray bVersion = aVersion;
    if (!sameBytes) {
        // XOR with a non-zero value always changes the byte, whatever it was. The length stays,
        // and the file is written again with the same time, so only the bytes differ.
        bVersion[bVersion.size() - 1] = char(bVersion.back() ^ 0x5a);
        job.tree.writeFile(QStringLiteral("B/") + path, bVersion, written);
    }

    // Nothing is scripted to fail; it is used here for its list of the files whose contents were
    // compared.
    ScriptedFileSystem fs;
    const ChangeAnalysis analysis =
        partial ? ChangeAnalyzer(fs, job.options)
                      .analyze(job.snapshot, AnalysisScope::paths({native(path)}), job.a(), job.b())
                : job.analyze(fs);
    // Exactly this one file is read. other.txt is either missing in B or as recorded on both
    // sides, so it needs no reading.
    QCOMPARE(fs.compared(), QStringList{native(path)});
    job.finish(analysis);
    QMap<QString, QByteArray> expectedB{{path, aVersion}};
    if (sameBytes) {
        // Equal bytes need no task at all, yet the snapshot must still gain the row, or get the
        // new time in place of the old.
        QVERIFY(!taskOf(analysis.changes, path));
        QCOMPARE(job.recordedSize(path), size);
    } else {
        const SyncTaskPtr task = taskOf(analysis.plan, path);
        QVERIFY(task);
        // A wins, so the target is B. The plan must already ask for B's version to be kept, as the
        // copy is made during execution.
        QCOMPARE(task->action, SyncAction::updateInTarget);
        QVERIFY(task->keepTargetVersion);
        expectedB.insert(QStringLiteral("d/f (conflicto …).bin"), bVersion);
    }
    QCOMPARE(readTree(job.a()).value(path), aVersion);
    QMap<QString, QByteArray> bTree = unstamped(readTree(job.b()));
    // Whether B has this file depends on the case: a partial run of a first join was not given its
    // path and leaves it in A only.
    bTree.remove(QStringLiteral("other.txt"));
    QCOMPARE(bTree, expectedB);

    // Files as the last run left them are not read again.
    job.run();  // what the run above left: a conflict copy, a file outside a partial run
    ScriptedFileSystem again;
    const ChangeAnalysis unchanged = job.analyze(again);
    QVERIFY(unchanged.changes.isEmpty());
    // Reading every file in each run would be slow on large folders, so files that match their row
    // on both sides must pass on size and time alone.
    QVERIFY2(again.compared().isEmpty(), qPrintable(again.compared().join(QLatin1Char(' '))));
}

// A file that cannot be read for the comparison is reported with the
// system's reason, and nothing is copied or recorded for it.
void TwoWayRunsTest::alikeFileThatCannotBeReadIsReported_data()
{
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("side");
    QTest::newRow("full, A") << false << "A";
    QTest::newRow("full, B") << false << "B";
    QTest::newRow("partial, B") << true << "B";
}

void TwoWayRunsTest::alikeFileThatCannotBeReadIsReported()
{
    QFETCH(bool, partial);
    QFETCH(QString, side);

    TwoWayJob job;
    job.options.conflictRule = ConflictRule::overwriteAlways;
    // Both contents are 11 bytes long and have the same time, and there is no row. Only reading
    // them can tell that they differ, which is what fails below.
    job.tree.writeFile(QStringLiteral("A/f.txt"), "one version", t0);
    job.tree.writeFile(QStringLiteral("B/f.txt"), "another one", t0);
    job.tree.writeFile(QStringLiteral("A/g.txt"), "same", t0);
    job.tree.writeFile(QStringLiteral("B/g.txt"), "same", t0);
    ScriptedFileSystem fs;
    // Only opening this one file for reading fails. Listing it still works, so its size and time
    // are known on both sides.
    fs.failWithSystemError(ScriptedFileSystem::Op::OpenRead, side + QStringLiteral("/f.txt"), EACCES);
    const ChangeAnalysis analysis =
        partial ? ChangeAnalyzer(fs, job.options)
                      .analyze(job.snapshot, AnalysisScope::paths({QStringLiteral("f.txt"), QStringLiteral("g.txt")}),
                               job.a(), job.b())
                : job.analyze(fs);
    const SyncTaskPtr skipped = taskOf(analysis.plan, QStringLiteral("f.txt"));
    QVERIFY(skipped);
    QCOMPARE(skipped->status, SyncStatus::skippedLocked);
    // The message calls A "origen" and B "destino". The reason comes from strerror() in the
    // encoding of the system, as the engine's text is expected to carry it.
    const QString expected = QStringLiteral("No se pudo leer en el %1: %2")
                                 .arg(side == QStringLiteral("A") ? QStringLiteral("origen") : QStringLiteral("destino"),
                                      QString::fromLocal8Bit(std::strerror(EACCES)));
    QCOMPARE(skipped->errorMessage.value_or(QString()), expected);
    // The partial analysis above is built without a line callback, so only the full one has lines
    // to check.
    if (!partial)
        QVERIFY2(job.analysisLines.join(QLatin1Char('\n')).contains(QStringLiteral("para comparar su contenido")),
                 qPrintable(job.analysisLines.join(QLatin1Char('\n'))));
    job.finish(analysis);
    QCOMPARE(readTree(job.a()).value(QStringLiteral("f.txt")), QByteArray("one version"));
    QCOMPARE(readTree(job.b()).value(QStringLiteral("f.txt")), QByteArray("another one"));
    // Just f.txt and g.txt: a conflict copy would be a third file, though nothing is known yet
    // about the contents of f.txt.
    QCOMPARE(readTree(job.b()).size(), 2);
    // Without a row the next run takes the file up again. A row would declare two files in sync
    // that nobody could compare, while g.txt beside it is recorded as usual.
    QCOMPARE(job.recordedSize(QStringLiteral("f.txt")), qint64(-1));
    QCOMPARE(job.recordedSize(QStringLiteral("g.txt")), qint64(4));
}

void TwoWayRunsTest::linesAndOutcomesNameTheDirection()
{
    TwoWayJob job;
    job.tree.writeFile(QStringLiteral("A/keep.txt"), "keep", t0);
    job.tree.writeFile(QStringLiteral("A/gone.txt"), "gone", t0);
    job.tree.writeFile(QStringLiteral("A/doc.txt"), "base", t0);
    job.tree.writeFile(QStringLiteral("A/large.bin"), "base", t0);
    job.run();

    // New files of a megabyte: their completions are never left out of the console.
    job.tree.writeSizedFile(QStringLiteral("B/nuevo.bin"), 1000000, 1, t0);
    job.tree.remove(QStringLiteral("B/gone.txt"));
    job.tree.writeFile(QStringLiteral("A/doc.txt"), "version A", t0.addSecs(60));
    job.tree.writeFile(QStringLiteral("B/doc.txt"), "version B, longer", t0.addSecs(120));
    // 11534336 bytes. A file of this size is expected to report its completion with a different
    // line, which also gives the number of bytes.
    job.tree.writeSizedFile(QStringLiteral("B/large.bin"), 11 * 1024 * 1024, 3, t0.addSecs(60));
    job.tree.writeSizedFile(QStringLiteral("A/a-nuevo.bin"), 1000000, 2, t0);
    // Drops the lines of the first run, which copied files from A to B and could otherwise satisfy
    // a check meant for the second.
    job.consoleLines.clear();
    const SyncPlan plan = job.run();

    const QStringList& lines = job.consoleLines;
    // Only the direction into A is spelled out. A copy from A to B has the plain line that is
    // checked next.
    QVERIFY2(lines.contains(QStringLiteral("[COPY - OK] Transferencia (B → A): nuevo.bin")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(lines.contains(QStringLiteral("[COPY - OK] Transferencia: a-nuevo.bin")));
    QVERIFY(lines.contains(QStringLiteral("[DELETE - OK] Removido con éxito (en A): gone.txt")));
    QVERIFY(lines.contains(QStringLiteral("[COPY - OK] Transferencia segura exitosa (B → A): large.bin (%1 Bytes)")
                               .arg(11 * 1024 * 1024)));
    const SyncTaskPtr conflict = taskOf(plan, QStringLiteral("doc.txt"));
    QVERIFY(conflict->keptTargetAs.has_value());
    // The kept name is relative to the side that lost. B is newer here, 120 seconds against 60, so
    // the target of the task and the home of the copy is A.
    QVERIFY(QFileInfo(platform::joinPath(job.a(), *conflict->keptTargetAs)).isFile());
    const QString outcome = QStringLiteral("doc.txt: gana la versión de B; la versión de A se conserva como ")
                            + *conflict->keptTargetAs;
    QCOMPARE(ConflictOutcome::describe(*conflict), outcome);
    QVERIFY(lines.contains(QStringLiteral("[CONFLICT - OK] Conflicto resuelto: ") + outcome));
    QCOMPARE(readTree(job.a()).value(QStringLiteral("doc.txt")), QByteArray("version B, longer"));
    QVERIFY(readTree(job.a()).value(QStringLiteral("large.bin")).size() == 11 * 1024 * 1024);
    // Copies pass through temporary files, and none of them may be left behind on either side.
    for (const QString& side : {job.a(), job.b()}) {
        for (const QString& path : readTree(side).keys())
            QVERIFY2(!path.endsWith(QStringLiteral(".corvanetmp")), qPrintable(path));
    }
}

void TwoWayRunsTest::guardsOnBothSides_data()
{
    // The folder named here is also the path the error must carry. The messages are only
    // beginnings, compared with startsWith().
    QTest::addColumn<QString>("emptied");  // the side whose files all go
    QTest::addColumn<QString>("message");
    QTest::newRow("empty A with a snapshot") << "A" << "Directorio de origen vacío";
    QTest::newRow("empty B with a snapshot") << "B" << "Directorio de destino vacío";
}

void TwoWayRunsTest::guardsOnBothSides()
{
    QFETCH(QString, emptied);
    QFETCH(QString, message);

    TwoWayJob job;
    job.tree.writeFile(QStringLiteral("A/a.txt"), "a", t0);
    job.tree.writeFile(QStringLiteral("B/sub/b.txt"), "b", t0);
    job.run();
    // Both sides must hold both files first, so that the snapshot has rows and emptying one side
    // looks like losing everything.
    QCOMPARE(readTree(job.a()).size(), 2);

    // An unmounted drive: an empty folder where the side was. The other side
    // has a change of its own meanwhile.
    QVERIFY(QDir(job.tree.path(emptied)).removeRecursively());
    // The root is created again, because the case is a folder that exists and is empty, not one
    // that is missing.
    QVERIFY(QDir().mkpath(job.tree.path(emptied)));
    const QString other = emptied == QStringLiteral("A") ? job.b() : job.a();
    // The last part of the full path gives back "A" or "B", which the fixture's relative paths
    // start with.
    job.tree.writeFile(QFileInfo(other).fileName() + QStringLiteral("/a.txt"), "edited", t0.addSecs(60));
    const QMap<QString, QByteArray> before = readTree(other);
    try {
        // Only the analysis can throw here. QFAIL records the failure and returns from the
        // function, so the handler below never sees it.
        job.analyze();
        QFAIL("a side without files and a recorded snapshot must stop the analysis");
    } catch (const FileSystemError& error) {
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
        QCOMPARE(error.path(), job.tree.path(emptied));
    }
    // The callback gathered its lines up to the moment of the throw, so the reason also ends up as
    // the last line of the log.
    QVERIFY(job.analysisLines.last().startsWith(QStringLiteral("ERROR: ")));
    QCOMPARE(readTree(other), before);
    QVERIFY(readTree(job.tree.path(emptied)).isEmpty());

    // A job that never ran joins an empty side with the other.
    job.snapshot.clear();
    job.run();
    QCOMPARE(readTree(job.a()), readTree(job.b()));
    QCOMPARE(readTree(job.a()), before);
}

void TwoWayRunsTest::unreadableFolderInA()
{
    TwoWayJob job;
    job.tree.writeFile(QStringLiteral("A/photos/p1.jpg"), "p1", t0);
    job.tree.writeFile(QStringLiteral("A/photos/p2.jpg"), "p2", t0);
    job.tree.writeFile(QStringLiteral("A/a.txt"), "a", t0);
    job.run();
    job.tree.writeFile(QStringLiteral("B/photos/p3.jpg"), "new in B", t0);
    job.tree.writeFile(QStringLiteral("B/photos/p1.jpg"), "edited in B", t0.addSecs(60));
    const QMap<QString, QByteArray> aBefore = readTree(job.a());
    const QMap<QString, QByteArray> bBefore = readTree(job.b());

    // A's photos cannot be listed: none of its files reads as gone, nothing
    // is copied into it, and the folder is reported.
    ScriptedFileSystem fs;
    // Only listing this folder fails, as with missing permissions. An analysis that took the
    // failure for an empty folder would plan to delete both photos in B.
    fs.fail(ScriptedFileSystem::Op::List, QStringLiteral("A/photos"), QStringLiteral("Permission denied"));
    const ChangeAnalysis analysis = job.analyze(fs);
    // One task for the folder and none for its files: B's new p3 and its edit of p1 wait as well,
    // since nobody knows what they would meet in A.
    QCOMPARE(analysis.plan.size(), 1);
    const SyncTask& skipped = *analysis.plan.first();
    QCOMPARE(skipped.taskId, QStringLiteral("photos"));
    QCOMPARE(skipped.status, SyncStatus::skippedLocked);
    QVERIFY2(skipped.errorMessage->contains(QStringLiteral("No se pudo leer en el origen")),
             qPrintable(*skipped.errorMessage));
    QVERIFY(analysis.vanishedPaths.isEmpty());
    job.finish(analysis);
    QCOMPARE(readTree(job.a()), aBefore);
    QCOMPARE(readTree(job.b()), bBefore);
    // The rows of the unread folder survive the run. Without them, these files would count as
    // never synced once the folder can be read again.
    QVERIFY(job.recordedSize(QStringLiteral("photos/p2.jpg")) > 0);
}

void TwoWayRunsTest::nothingIsWrittenThroughALinkInA()
{
    TwoWayJob job;
    TreeFixture outside;
    outside.writeFile(QStringLiteral("report.txt"), "outside, must stay");
    outside.writeFile(QStringLiteral("old.txt"), "outside, must stay too");
    job.tree.writeFile(QStringLiteral("B/sub/report.txt"), "new report", t0);
    job.tree.writeFile(QStringLiteral("B/top.txt"), "top", t0);
    // The link has the same name as B's real folder, so B's sub/report.txt would land on the file
    // of that name outside A.
    QVERIFY(QFile::link(outside.root(), job.tree.path(QStringLiteral("A/sub"))));
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());

    SyncPlan plan = job.analyze().plan;
    // A delete in A through the link, as a stale plan could hold it.
    auto remove = std::make_shared<SyncTask>();
    // Source and target follow the direction of the task, not the names of the sides: from B to A
    // the target is in A, so deleteInTarget would remove the file behind the link.
    remove->taskId = native(QStringLiteral("sub/old.txt"));
    remove->sourceFullPath = platform::joinPath(job.b(), remove->taskId);
    remove->targetFullPath = platform::joinPath(job.a(), remove->taskId);
    remove->action = SyncAction::deleteInTarget;
    remove->direction = TaskDirection::bToA;
    plan.append(remove);
    // Executed directly, not through finish(), because the plan now holds a task that the analysis
    // did not make.
    QVERIFY(job.execute(plan));

    QCOMPARE(readTree(outside.root()), outsideBefore);
    QVERIFY(QFileInfo(job.tree.path(QStringLiteral("A/sub"))).isSymLink());
    // The refusal concerns single tasks; a file beside the link still arrives.
    QCOMPARE(readTree(job.a()).value(QStringLiteral("top.txt")), QByteArray("top"));
    int refused = 0;
    for (const SyncTaskPtr& task : std::as_const(plan)) {
        if (!task->taskId.startsWith(QStringLiteral("sub")))
            continue;
        ++refused;
        QCOMPARE(task->direction, TaskDirection::bToA);
        QVERIFY2(task->status == SyncStatus::skippedLocked || task->status == SyncStatus::failed,
                 qPrintable(task->toString()));
        QVERIFY2(task->errorMessage && task->errorMessage->contains(QStringLiteral("enlace")),
                 qPrintable(task->errorMessage.value_or(QString())));
    }
    // One task from the analysis and the one added by hand. The count keeps the loop from passing
    // without having checked anything.
    QCOMPARE(refused, 2);
}

void TwoWayRunsTest::partialRunReconcilesPathsOfEitherSide()
{
    TwoWayJob job;
    job.options.conflictRule = ConflictRule::overwriteAlways;
    for (const char* name : {"docs/uno.txt", "docs/dos.txt", "fotos/p.jpg", "quieto.txt", "choque.txt"})
        job.tree.writeFile(QStringLiteral("A/") + QLatin1String(name), QByteArray("base ") + name, t0);
    job.run();

    // The watcher of each folder hands over what changed there.
    job.tree.writeFile(QStringLiteral("B/docs/uno.txt"), "edited in B", t0.addSecs(60));
    job.tree.writeFile(QStringLiteral("A/nuevo.txt"), "new in A", t0);
    QVERIFY(QDir(job.tree.path(QStringLiteral("B/fotos"))).removeRecursively());
    job.tree.writeFile(QStringLiteral("A/choque.txt"), "A wins", t0.addSecs(60));
    job.tree.writeFile(QStringLiteral("B/choque.txt"), "B loses, longer", t0.addSecs(120));
    job.tree.writeFile(QStringLiteral("B/quieto.txt"), "not handed over", t0.addSecs(60));
    // "fotos" is handed over as a folder that no longer exists in B. The analysis has to find the
    // files beneath it through A and the snapshot.
    const SyncPlan plan = job.runPaths({native(QStringLiteral("docs/uno.txt")), QStringLiteral("nuevo.txt"),
                                        QStringLiteral("fotos"), QStringLiteral("choque.txt")});

    QCOMPARE(taskOf(plan, QStringLiteral("docs/uno.txt"))->direction, TaskDirection::bToA);
    // A deletion has a direction too: B's removal is carried out in A.
    QCOMPARE(taskOf(plan, QStringLiteral("fotos/p.jpg"))->direction, TaskDirection::bToA);
    QCOMPARE(taskOf(plan, QStringLiteral("fotos/p.jpg"))->action, SyncAction::deleteInTarget);
    // It differs between the sides but was not handed over, so a partial run must not touch it.
    // Both versions are checked further down.
    QVERIFY(!taskOf(plan, QStringLiteral("quieto.txt")));
    QMap<QString, QByteArray> a = readTree(job.a());
    QMap<QString, QByteArray> b = readTree(job.b());
    QCOMPARE(a.value(QStringLiteral("docs/uno.txt")), QByteArray("edited in B"));
    QCOMPARE(b.value(QStringLiteral("nuevo.txt")), QByteArray("new in A"));
    QCOMPARE(b.value(QStringLiteral("choque.txt")), QByteArray("A wins"));
    QCOMPARE(unstamped(b).value(QStringLiteral("choque (conflicto …).txt")), QByteArray("B loses, longer"));
    // A's folder the deletions emptied goes too, as B no longer has it.
    QVERIFY(!QFileInfo::exists(job.tree.path(QStringLiteral("A/fotos"))));
    QCOMPARE(a.take(QStringLiteral("quieto.txt")), QByteArray("base quieto.txt"));
    QCOMPARE(b.take(QStringLiteral("quieto.txt")), QByteArray("not handed over"));
    // Besides quieto.txt, A holds four files and B the same four and the conflict copy. The copy
    // was not among the paths of this run, so it has not crossed yet.
    QCOMPARE(unstamped(b).keys().size(), a.size() + 1);
    QCOMPARE(job.recordedSize(QStringLiteral("fotos/p.jpg")), qint64(-1));
    // The length of "edited in B"; the row of a path that was handed over is renewed even in a
    // partial run.
    QCOMPARE(job.recordedSize(QStringLiteral("docs/uno.txt")), qint64(11));
}

void TwoWayRunsTest::partialDeletionGuardJudgesEachSide()
{
    TwoWayJob job;
    job.tree.writeFile(QStringLiteral("A/uno.txt"), "1", t0);
    job.tree.writeFile(QStringLiteral("A/dos.txt"), "2", t0);
    job.run();

    // B emptied (an unmounted share): the watcher of B hands over both files.
    job.tree.remove(QStringLiteral("B/uno.txt"));
    job.tree.remove(QStringLiteral("B/dos.txt"));
    const QStringList paths{QStringLiteral("uno.txt"), QStringLiteral("dos.txt")};
    // These analyses are never executed, so the snapshot keeps its two rows and every step of this
    // test is judged against the same state.
    const ChangeAnalysis emptiedB = job.analyzePaths(paths);
    QVERIFY(DeletionGuard::deletesFiles(emptiedB.changes));
    const std::optional<QString> refusal =
        DeletionGuard::partialRunRefusal(emptiedB.changes, job.snapshot.size(), systemFileSystem(), job.a(), job.b());
    QVERIFY(refusal.has_value());
    QVERIFY2(refusal->startsWith(QStringLiteral("el destino ya no contiene ningún archivo")), qPrintable(*refusal));

    // One file gone from B while B still holds another: that deletion goes ahead.
    job.tree.writeFile(QStringLiteral("B/dos.txt"), "2", t0);
    // uno.txt is still missing in B, but dos.txt is back. A side that holds a file has not been
    // lost as a whole.
    const ChangeAnalysis oneGone = job.analyzePaths(paths);
    QCOMPARE(DeletionGuard::partialRunRefusal(oneGone.changes, job.snapshot.size(), systemFileSystem(), job.a(),
                                              job.b()),
             std::nullopt);

    // And the same for A.
    job.tree.writeFile(QStringLiteral("B/uno.txt"), "1", t0);
    job.tree.remove(QStringLiteral("A/uno.txt"));
    job.tree.remove(QStringLiteral("A/dos.txt"));
    const ChangeAnalysis emptiedA = job.analyzePaths(paths);
    const std::optional<QString> refusalA =
        DeletionGuard::partialRunRefusal(emptiedA.changes, job.snapshot.size(), systemFileSystem(), job.a(), job.b());
    QVERIFY(refusalA.has_value());
    QVERIFY2(refusalA->startsWith(QStringLiteral("el origen ya no contiene ningún archivo")), qPrintable(*refusalA));
}

void TwoWayRunsTest::randomRoundsAgreeWithTheModel_data()
{
    QTest::addColumn<ConflictRule>("rule");
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make every failure repeatable; the messages below name the seed and the round.
    QTest::newRow("compareTimestamp") << ConflictRule::compareTimestamp << 20261215u;
    QTest::newRow("overwriteAlways") << ConflictRule::overwriteAlways << 4711u;
    QTest::newRow("skipIfExists") << ConflictRule::skipIfExists << 99u;
}

// Random rounds of changes on both sides (edit either or both, delete one
// while the other edits, create on both, sometimes the same version), each
// followed by a run (every third one partial, on the paths changed), checked
// against the reference model.
void TwoWayRunsTest::randomRoundsAgreeWithTheModel()
{
    QFETCH(ConflictRule, rule);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);

    TwoWayJob job;
    job.options.conflictRule = rule;
    // Never edited: neither side ever holds no file.
    job.tree.writeFile(QStringLiteral("A/ancla.txt"), "ancla", t0);
    job.run();

    const QStringList names{QStringLiteral("uno.txt"), QStringLiteral("d/dos.txt"), QStringLiteral("d/tres.txt"),
                            QStringLiteral("d/e/cuatro.txt"), QStringLiteral("cinco.txt")};
    QMap<QString, ModelPath> model;
    // Shared by all paths and rounds, so that a content found on disk points to a single version.
    int nextId = 1;
    // Seconds after t0. It moves by 100 each round while a write adds 0, 10 or 20, so a version of
    // a later round is always newer than those before it.
    qint64 clock = 0;
    const auto sidePath = [&job](char side, const QString& path) {
        return job.tree.path(QString(QLatin1Char(side)) + QLatin1Char('/') + path);
    };

    for (int round = 1; round <= 24; ++round) {
        const QString where = QStringLiteral("seed %1, round %2").arg(seed).arg(round);
        clock += 100;
        QList<Version> written;
        QStringList changed;
        for (const QString& name : names) {
            ModelPath& path = model[name];
            // 0 nothing, 1 write, 2 delete; a write of both sides may be one version.
            const int aMove = int(random.bounded(4)) % 3;
            // Of the four numbers drawn, 3 falls back to 0: half of the moves do nothing, a
            // quarter write and a quarter delete.
            const int bMove = int(random.bounded(4)) % 3;
            const bool sameVersion = aMove == 1 && bMove == 1 && random.bounded(4) == 0;
            // Two different versions with one time, the case that compareTimestamp leaves open.
            // The extra numbers are drawn only when both sides write, which still gives the same
            // sequence for the same seed.
            const bool sameTime = aMove == 1 && bMove == 1 && random.bounded(3) == 0;
            std::optional<Version> aVersion;
            // A has to come first, because B may take over A's version or its time.
            for (const char side : {'A', 'B'}) {
                const int move = side == 'A' ? aMove : bMove;
                std::optional<Version>& current = side == 'A' ? path.a : path.b;
                if (move == 1) {
                    Version version{nextId++, clock + qint64(random.bounded(3)) * 10};
                    if (side == 'B' && sameVersion)
                        version = *aVersion;
                    else if (side == 'B' && sameTime)
                        version.seconds = aVersion->seconds;
                    if (side == 'A')
                        aVersion = version;
                    // The folder may be gone: a run also removes folders that its deletions have
                    // emptied.
                    QDir().mkpath(QFileInfo(sidePath(side, name)).path());
                    QFile file(sidePath(side, name));
                    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                    file.write(version.content());
                    // Closed before the time is set, since writing out buffered data afterwards
                    // would renew it.
                    file.close();
                    job.tree.setModified(QString(QLatin1Char(side)) + QLatin1Char('/') + name,
                                         t0.addSecs(version.seconds));
                    current = version;
                    written.append(version);
                } else if (move == 2 && current) {
                    QVERIFY(QFile::remove(sidePath(side, name)));
                    current.reset();
                } else {
                    // Nothing happened on this side, and that includes deleting a file that was
                    // not there. The path must not count as changed for it.
                    continue;
                }
                if (!changed.contains(name))
                    changed.append(name);
            }
        }
        // What each side held before the run, for the deletions it carries out.
        const QMap<QString, ModelPath> before = model;

        // Rounds 3, 6 and so on up to 24. After each partial round come two full ones, which pick
        // up what it left out.
        const bool partial = round % 3 == 0;
        const SyncPlan plan = partial ? job.runPaths(changed) : job.run();
        for (const SyncTaskPtr& task : plan)
            QVERIFY2(task->status != SyncStatus::failed && task->status != SyncStatus::skippedLocked,
                     qPrintable(where + QStringLiteral(": ") + task->toString()));

        // The model's reading of the same changes.
        QMap<char, QList<Version>> expectedCopies;
        for (auto it = model.begin(); it != model.end(); ++it) {
            // The run was not given these paths, so the model must leave them as they are, open
            // conflicts and copies of earlier rounds included.
            if (partial && !changed.contains(it.key()))
                continue;
            if (const auto kept = reconcile(it.value(), rule))
                expectedCopies[kept->first].append(kept->second);
        }
        // Conflict copies appear under new names: each becomes a path of
        // the model, on its side only, with no row, until the next full
        // run takes it across.
        QSet<QString> newCopies;
        for (const char side : {'A', 'B'}) {
            const QMap<QString, QByteArray> tree = readTree(side == 'A' ? job.a() : job.b());
            // A copy of the list, from which each copy found on disk is struck out below.
            QList<Version> expected = expectedCopies.value(side);
            for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
                // Known paths are compared as whole trees further down; only names the model has
                // never seen are looked at here.
                if (it.key() == QStringLiteral("ancla.txt") || model.contains(it.key()))
                    continue;
                QVERIFY2(conflictCopyStamp().match(it.key()).hasMatch(),
                         qPrintable(where + QStringLiteral(": ") + it.key()));
                // Matched by content, because the name depends on the moment of the run while the
                // content belongs to one version.
                const auto found = std::find_if(expected.begin(), expected.end(), [&](const Version& version) {
                    return version.content() == it.value();
                });
                QVERIFY2(found != expected.end(), qPrintable(where + QStringLiteral(": unexpected ") + it.key()));
                ModelPath copy;
                (side == 'A' ? copy.a : copy.b) = *found;
                model.insert(it.key(), copy);
                // Remembered for this round only, as a fresh copy is rightly on one side and would
                // fail the check that both sides agree.
                newCopies.insert(it.key());
                // Struck out, so that two files with the same content cannot both pass for one
                // expected copy.
                expected.erase(found);
            }
            QVERIFY2(expected.isEmpty(), qPrintable(where + QStringLiteral(": a conflict copy is missing")));
        }

        // Both sides hold what the model says, so they agree on every path
        // but those left in conflict.
        QMap<QString, QByteArray> expectedA{{QStringLiteral("ancla.txt"), "ancla"}};
        QMap<QString, QByteArray> expectedB = expectedA;
        for (auto it = model.cbegin(); it != model.cend(); ++it) {
            if (it->a)
                expectedA.insert(it.key(), it->a->content());
            if (it->b)
                expectedB.insert(it.key(), it->b->content());
            // Skipped after a partial round, when paths that were not handed over may still
            // differ, such as an earlier copy that has not crossed.
            if (!partial && !it->leftInConflict && !newCopies.contains(it.key()))
                QVERIFY2(it->a == it->b, qPrintable(where + QStringLiteral(": sides differ on ") + it.key()));
        }
        // Whole trees are compared, so a stray file or one that should be gone fails as well as a
        // wrong content.
        QCOMPARE(readTree(job.a()), expectedA);
        QCOMPARE(readTree(job.b()), expectedB);

        // Every version written in the round is still somewhere.
        QSet<QByteArray> present;
        for (const QByteArray& content : expectedA)
            present.insert(content);
        for (const QByteArray& content : expectedB)
            present.insert(content);
        for (const Version& version : std::as_const(written))
            QVERIFY2(present.contains(version.content()), qPrintable(where + QStringLiteral(": a version was lost")));

        // Every deletion carried out removed a file nobody had touched since
        // the last run: the version the snapshot recorded.
        for (const SyncTaskPtr& task : plan) {
            if (task->action != SyncAction::deleteInTarget || task->status != SyncStatus::completed)
                continue;
            const ModelPath& earlier = before.value(task->taskId);
            // A task from B to A deletes A's file. The state is from after the round's edits but
            // before the run, so an edited file would differ from its row here.
            const std::optional<Version>& deleted = task->direction == TaskDirection::bToA ? earlier.a : earlier.b;
            QVERIFY2(deleted && earlier.row && *deleted == *earlier.row,
                     qPrintable(where + QStringLiteral(": deleted an edited file ") + task->taskId));
        }
        // The snapshot records exactly the model's rows.
        QMap<QString, qint64> rows;
        for (const FileSnapshot& row : job.snapshot)
            rows.insert(row.relativePath, row.fileSize);
        // The anchor is outside the model; its content "ancla" is 5 bytes long.
        QMap<QString, qint64> modelRows{{QStringLiteral("ancla.txt"), 5}};
        for (auto it = model.cbegin(); it != model.cend(); ++it) {
            if (it->row)
                modelRows.insert(it.key(), it->row->content().size());
        }
        // Equal maps rule out rows left over from deleted files and rows written too early for
        // open conflicts or fresh copies.
        QCOMPARE(rows, modelRows);
    }
}

void TwoWayRunsTest::oneWayJobsNeverWriteIntoA()
{
    TwoWayJob job;
    job.options.direction = SyncDirection::oneWay;
    job.tree.writeFile(QStringLiteral("A/a.txt"), "a", t0);
    job.run();
    // Two temptations to write into A: a file only B has, and a newer version in B of a file that
    // A has. A two-way job would carry both across.
    job.tree.writeFile(QStringLiteral("B/b.txt"), "only in B", t0);
    job.tree.writeFile(QStringLiteral("B/a.txt"), "edited in B, longer", t0.addSecs(60));
    const QMap<QString, QByteArray> aBefore = readTree(job.a());
    const SyncPlan plan = job.run();
    // Holds for every task in the plan, whatever its action, so a task that was planned towards A
    // but not carried out fails too.
    for (const SyncTaskPtr& task : plan)
        QCOMPARE(task->direction, TaskDirection::aToB);
    QCOMPARE(readTree(job.a()), aBefore);
}

// Runs the tests under a QCoreApplication, so they need no display. The moc output is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TwoWayRunsTest)
#include "tst_two_way_runs.moc"
