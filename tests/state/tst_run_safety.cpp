// Whole runs on real folders (analysis, execution, new snapshot, and the next
// run on top of it) for the cases where a run could lose or expose data.

#include "engine/ChangeAnalyzer.h"
#include "engine/ConflictCopies.h"
#include "engine/ConflictOutcome.h"
#include "engine/SyncEngine.h"
#include "platform/SystemPaths.h"
#include "state/SnapshotUpdate.h"
#include "support/EngineRuns.h"
#include "support/TreeFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QDateTime t0(QDate(2024, 5, 2), QTime(9, 0, 0));
constexpr qint64 jobId = 1;

QString native(QString relative)
{
    return relative.replace(QLatin1Char('/'), platform::separator());
}

QString describe(const SyncTask& task)
{
    return QStringLiteral("%1 %2 %3").arg(valueName(task.action), valueName(task.status), task.taskId);
}

QStringList describe(const SyncPlan& plan)
{
    QStringList lines;
    for (const SyncTaskPtr& task : plan)
        lines.append(describe(*task));
    lines.sort();
    return lines;
}

// One job: folders <tmp>/A (source) and <tmp>/B (target) and its snapshot,
// carried from one run to the next as the program does.
struct Job {
    TreeFixture tree;
    QList<FileSnapshot> snapshot;
    AnalysisOptions options{false, true, true};
    QStringList lines;

    QString source() const { return tree.path(QStringLiteral("A")); }
    QString target() const { return tree.path(QStringLiteral("B")); }

    ChangeAnalysis analyze()
    {
        lines.clear();
        return ChangeAnalyzer(systemFileSystem(), options)
            .analyze(snapshot, AnalysisScope::wholeTrees(), source(), target(),
                     [this](const QString& line) { lines.append(line); });
    }

    // Carries a plan out; true once the run has ended.
    static bool execute(const SyncPlan& plan) { return executePlan(plan); }

    // A full run; the plan it carried out.
    SyncPlan run()
    {
        const ChangeAnalysis analysis = analyze();
        if (!execute(analysis.plan))
            qFatal("the run did not end");
        // The store keeps whole seconds, and so does the table it is given.
        snapshot = snapshotAfterRun(analysis, snapshot, jobId);
        return analysis.plan;
    }

    QStringList recordedPaths() const
    {
        QStringList paths;
        for (const FileSnapshot& row : snapshot)
            paths.append(row.relativePath);
        paths.sort();
        return paths;
    }
};

// Runs `work` as an unprivileged user and returns what it produced: in this
// process when it is not privileged, else in a child process that gives the
// tree to 'nobody' (65534) and drops to that user. nullopt when neither works.
std::optional<QByteArray> asUnprivileged(const QString& tree, const std::function<QByteArray()>& work)
{
    if (::geteuid() != 0)
        return work();
    QDirIterator it(tree, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths{tree};
    while (it.hasNext())
        paths.append(it.next());
    for (const QString& path : std::as_const(paths)) {
        if (::lchown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            return std::nullopt;
    }
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        QByteArray result = "SKIP";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0
            && ::setresuid(65534, 65534, 65534) == 0 && ::access(QFile::encodeName(tree).constData(), X_OK) == 0)
            result = "OK\n" + work();
        qsizetype written = 0;
        while (written < result.size()) {
            const ssize_t n = ::write(channel[1], result.constData() + written, size_t(result.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!output.startsWith("OK\n"))
        return std::nullopt;
    return output.mid(3);
}

void setMode(const QString& path, mode_t mode)
{
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        qFatal("cannot change the mode of %s", qPrintable(path));
}

// The tree with each conflict copy's time replaced by "…", once its name
// has been checked to carry a time: the copies' names depend on the clock.
QMap<QString, QByteArray> withCopiesUnstamped(const QMap<QString, QByteArray>& tree)
{
    static const QRegularExpression stamp(QStringLiteral(" \\(conflicto \\d{4}-\\d{2}-\\d{2} \\d{6}\\)"));
    QMap<QString, QByteArray> unstamped;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        QString name = it.key();
        name.replace(stamp, QStringLiteral(" (conflicto …)"));
        unstamped.insert(name, it.value());
    }
    return unstamped;
}

}  // namespace

class RunSafetyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void emptySourceStopsBeforeAnythingIsDeleted();
    void vanishedPathsLeaveTheSnapshot();
    void folderReplacedByFileAndEmptiedFolders();
    void leftoverTemporaryFilesAreRemoved();
    void nothingIsWrittenThroughALink();
    void namesWithoutTextFormAreReportedNotSkippedSilently();
    void unreadableFolders_data();
    void unreadableFolders();
    void conflictRules_data();
    void conflictRules();
    void aConflictCopyNeverReplacesAFile();
    void aConflictCopyIsNeverWrittenThroughALink();

private:
    QTemporaryDir m_home;
};

void RunSafetyTest::initTestCase()
{
    // The engine's trace goes to the desktop of the user profile; keep it here.
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Desktop")));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("USERPROFILE", QFile::encodeName(m_home.path()));
}

void RunSafetyTest::emptySourceStopsBeforeAnythingIsDeleted()
{
    Job job;
    job.tree.writeFile(QStringLiteral("A/a.txt"), "a", t0);
    job.tree.writeFile(QStringLiteral("A/sub/b.txt"), "b", t0);
    job.run();
    QCOMPARE(readTree(job.target()).size(), 2);

    // The source's drive is unmounted: an empty folder where it was.
    QVERIFY(QDir(job.source()).removeRecursively());
    QVERIFY(QDir().mkpath(job.source()));
    const QMap<QString, QByteArray> before = readTree(job.target());
    try {
        job.analyze();
        QFAIL("an empty source with a recorded snapshot must stop the analysis");
    } catch (const FileSystemError& error) {
        QVERIFY2(error.message().startsWith(QStringLiteral("Directorio de origen vacío")), qPrintable(error.message()));
        QCOMPARE(error.path(), job.source());
    }
    QVERIFY2(job.lines.last().startsWith(QStringLiteral("ERROR: El directorio de origen no contiene ningún archivo")),
             qPrintable(job.lines.last()));
    QCOMPARE(readTree(job.target()), before);

    // A job that never ran may start from an empty source.
    job.snapshot.clear();
    const ChangeAnalysis fresh = job.analyze();
    QVERIFY(fresh.plan.isEmpty());
    QCOMPARE(fresh.examinedFiles, 2);  // the target's files, left alone without a snapshot
}

void RunSafetyTest::vanishedPathsLeaveTheSnapshot()
{
    Job job;
    job.tree.writeFile(QStringLiteral("A/keep.txt"), "k", t0);
    job.tree.writeFile(QStringLiteral("A/report.txt"), "r", t0);
    job.run();
    QCOMPARE(job.recordedPaths(), QStringList({QStringLiteral("keep.txt"), QStringLiteral("report.txt")}));

    job.tree.remove(QStringLiteral("A/report.txt"));
    job.tree.remove(QStringLiteral("B/report.txt"));
    job.run();
    QCOMPARE(job.recordedPaths(), QStringList{QStringLiteral("keep.txt")});

    // A new file that only the target has is not the old one: left alone.
    job.tree.writeFile(QStringLiteral("B/report.txt"), "only in B");
    const SyncPlan plan = job.run();
    QCOMPARE(describe(plan), QStringList());
    QCOMPARE(readTree(job.target()).value(QStringLiteral("report.txt")), QByteArray("only in B"));
}

void RunSafetyTest::folderReplacedByFileAndEmptiedFolders()
{
    Job job;
    job.tree.writeFile(QStringLiteral("A/x/f1.txt"), "1", t0);
    job.tree.writeFile(QStringLiteral("A/old/deep/g.txt"), "2", t0);
    job.tree.writeFile(QStringLiteral("A/kept/h.txt"), "3", t0);
    job.tree.writeFile(QStringLiteral("A/top.txt"), "4", t0);
    job.run();

    QVERIFY(QDir(job.tree.path(QStringLiteral("A/x"))).removeRecursively());
    job.tree.writeFile(QStringLiteral("A/x"), "x is a file now", t0);
    QVERIFY(QDir(job.tree.path(QStringLiteral("A/old"))).removeRecursively());
    job.tree.remove(QStringLiteral("A/kept/h.txt"));  // the folder stays in the source
    const SyncPlan plan = job.run();

    for (const SyncTaskPtr& task : plan)
        QVERIFY2(task->status == SyncStatus::completed, qPrintable(task->toString()));
    QCOMPARE(readTree(job.target()), readTree(job.source()));
    QVERIFY(!QFileInfo::exists(job.tree.path(QStringLiteral("B/old"))));
    QVERIFY(QFileInfo(job.tree.path(QStringLiteral("B/kept"))).isDir());
    QVERIFY(QFileInfo(job.tree.path(QStringLiteral("B/x"))).isFile());
}

void RunSafetyTest::leftoverTemporaryFilesAreRemoved()
{
    Job job;
    TreeFixture outside;
    outside.writeFile(QStringLiteral("precious.corvanetmp"), "not ours");
    job.tree.writeFile(QStringLiteral("A/a.txt"), "a", t0);
    job.tree.writeLeftoverTemporary(QStringLiteral("B/gone.txt.corvanetmp"), "half a copy");
    job.tree.writeLeftoverTemporary(QStringLiteral("B/sub/a.txt.corvanetmp"), "half");
    // A person's file that merely has the suffix is not ours to remove.
    job.tree.writeFile(QStringLiteral("B/notes.corvanetmp"), "a person's notes");
    QVERIFY(QFile::link(outside.path(QStringLiteral("precious.corvanetmp")),
                        job.tree.path(QStringLiteral("B/link.corvanetmp"))));
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());

    job.run();
    const QMap<QString, QByteArray> expected{{QStringLiteral("a.txt"), QByteArray("a")},
                                             {QStringLiteral("notes.corvanetmp"), QByteArray("a person's notes")}};
    QCOMPARE(readTree(job.target()), expected);
    QVERIFY(QFileInfo(job.tree.path(QStringLiteral("B/link.corvanetmp"))).isSymLink());
    QCOMPARE(readTree(outside.root()), outsideBefore);
}

void RunSafetyTest::nothingIsWrittenThroughALink()
{
    Job job;
    TreeFixture outside;
    outside.writeFile(QStringLiteral("report.txt"), "outside, must stay");
    outside.writeFile(QStringLiteral("old.txt"), "outside, must stay too");
    job.tree.writeFile(QStringLiteral("A/sub/report.txt"), "new report", t0);
    job.tree.writeFile(QStringLiteral("A/top.txt"), "top", t0);
    job.tree.makeDir(QStringLiteral("B"));
    QVERIFY(QFile::link(outside.root(), job.tree.path(QStringLiteral("B/sub"))));
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());

    SyncPlan plan = job.analyze().plan;
    // A delete through the link, as a stale plan could hold it.
    auto remove = std::make_shared<SyncTask>();
    remove->taskId = native(QStringLiteral("sub/old.txt"));
    remove->sourceFullPath = platform::joinPath(job.source(), remove->taskId);
    remove->targetFullPath = platform::joinPath(job.target(), remove->taskId);
    remove->action = SyncAction::deleteInTarget;
    plan.append(remove);
    QVERIFY(Job::execute(plan));

    QCOMPARE(readTree(outside.root()), outsideBefore);
    QCOMPARE(readTree(job.target()).value(QStringLiteral("top.txt")), QByteArray("top"));
    for (const SyncTaskPtr& task : std::as_const(plan)) {
        if (!task->taskId.startsWith(QStringLiteral("sub")))
            continue;
        QVERIFY2(task->status == SyncStatus::skippedLocked || task->status == SyncStatus::failed,
                 qPrintable(task->toString()));
        QVERIFY2(task->errorMessage && task->errorMessage->contains(QStringLiteral("enlace")),
                 qPrintable(task->errorMessage.value_or(QString())));
    }
}

void RunSafetyTest::namesWithoutTextFormAreReportedNotSkippedSilently()
{
    Job job;
    job.tree.writeFile(QStringLiteral("A/ok.txt"), "ok", t0);
    // "café.txt" in Latin-1: not valid UTF-8.
    // Such a name in B is left alone and not reported: no source name leads to it.
    QVERIFY(QDir().mkpath(job.target()));
    const QByteArray rawName = QFile::encodeName(job.source()) + QByteArray("/caf\xe9.txt");
    const QByteArray rawTargetName = QFile::encodeName(job.target()) + QByteArray("/only in B \xe9.txt");
    for (const QByteArray& name : {rawName, rawTargetName}) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "latin", 5), ssize_t(5));
        ::close(fd);
    }

    const SyncPlan plan = job.run();
    // The temporary folder's own clean-up cannot name these files.
    QCOMPARE(::unlink(rawName.constData()), 0);
    QCOMPARE(::unlink(rawTargetName.constData()), 0);
    QCOMPARE(plan.size(), 2);
    const auto skipped = std::find_if(plan.begin(), plan.end(), [](const SyncTaskPtr& task) {
        return task->status == SyncStatus::skippedLocked;
    });
    QVERIFY(skipped != plan.end());
    QVERIFY2((*skipped)->errorMessage->contains(QStringLiteral("UTF-8")), qPrintable(*(*skipped)->errorMessage));
    const QMap<QString, QByteArray> expected{{QStringLiteral("ok.txt"), QByteArray("ok")}};
    QCOMPARE(readTree(job.target()), expected);
}

void RunSafetyTest::unreadableFolders_data()
{
    QTest::addColumn<QString>("blocked");    // the path made unreadable, relative to the job's folder
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("expected");   // the sorted plan, or "ERROR: {message}"

    QTest::newRow("source folder not listable")
        << "A/photos" << 0000 << false
        << "copyToTarget pending docs/new.txt|copyToTarget skippedLocked photos|deleteInTarget pending gone.txt";
    QTest::newRow("source folder listable, not searchable")
        << "A/photos" << 0444 << false
        << "copyToTarget pending docs/new.txt|copyToTarget skippedLocked photos/p1.jpg"
           "|copyToTarget skippedLocked photos/p2.jpg|deleteInTarget pending gone.txt";
    QTest::newRow("source root") << "A" << 0000 << false << "ERROR: No se puede leer el directorio de origen";
    QTest::newRow("target folder not listable")
        << "B/docs" << 0000 << false << "copyToTarget skippedLocked docs|deleteInTarget pending gone.txt";
    QTest::newRow("target root") << "B" << 0000 << false << "ERROR: No se puede leer el directorio de destino";
    QTest::newRow("partial, source folder not searchable")
        << "A/photos" << 0000 << true << "copyToTarget skippedLocked photos/p1.jpg";
}

void RunSafetyTest::unreadableFolders()
{
    QFETCH(QString, blocked);
    QFETCH(int, mode);
    QFETCH(bool, partial);
    QFETCH(QString, expected);

    // In sync after an earlier run: photos on both sides, a file that the
    // source deleted since, and a new source file for a target folder.
    Job job;
    for (const char* file : {"photos/p1.jpg", "photos/p2.jpg", "a.txt", "docs/old.txt"}) {
        job.tree.writeFile(QStringLiteral("A/") + QLatin1String(file), "same", t0);
        job.tree.writeFile(QStringLiteral("B/") + QLatin1String(file), "same", t0);
        FileSnapshot row;
        row.relativePath = native(QLatin1String(file));
        row.fileSize = 4;
        row.lastModified = t0;
        job.snapshot.append(row);
    }
    job.tree.writeFile(QStringLiteral("B/gone.txt"), "gone", t0);
    job.snapshot.append(FileSnapshot{0, jobId, QStringLiteral("gone.txt"), 4, t0, std::nullopt});
    job.tree.writeFile(QStringLiteral("A/docs/new.txt"), "new", t0);
    setMode(job.tree.path(blocked), mode_t(mode));

    const std::optional<QByteArray> output = asUnprivileged(job.tree.root(), [&job, partial]() -> QByteArray {
        try {
            const ChangeAnalysis analysis =
                partial ? ChangeAnalyzer(systemFileSystem(), job.options)
                              .analyze(job.snapshot, AnalysisScope::paths({native(QStringLiteral("photos/p1.jpg"))}),
                                       job.source(), job.target())
                        : job.analyze();
            QStringList out = describe(analysis.plan);
            for (const SyncTaskPtr& task : analysis.plan) {
                if (task->status == SyncStatus::skippedLocked)
                    out.append(QStringLiteral("REASON ") + task->errorMessage.value_or(QString()));
            }
            for (const QString& line : std::as_const(job.lines)) {
                if (line.startsWith(QStringLiteral("AVISO")))
                    out.append(line);
            }
            return out.join(QLatin1Char('\n')).toUtf8();
        } catch (const FileSystemError& error) {
            return "ERROR: " + error.message().toUtf8();
        }
    });
    setMode(job.tree.path(blocked), 0755);
    if (!output)
        QSKIP("no unprivileged user to run as (needs root to drop to 'nobody', or an unprivileged test user)");

    const QStringList lines = QString::fromUtf8(*output).split(QLatin1Char('\n'));
    if (expected.startsWith(QLatin1String("ERROR: "))) {
        QCOMPARE(lines, QStringList{expected});
        return;
    }
    QStringList plan;
    QStringList reasons;
    QStringList warnings;
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("REASON ")))
            reasons.append(line);
        else if (line.startsWith(QStringLiteral("AVISO")))
            warnings.append(line);
        else
            plan.append(line);
    }
    QCOMPARE(plan.join(QLatin1Char('|')), QString(expected).replace(QLatin1Char('/'), platform::separator()));
    // The system's reason travels with every skipped path, and the console
    // of a full run names each one.
    QVERIFY(!reasons.isEmpty());
    for (const QString& reason : std::as_const(reasons)) {
        QVERIFY2(reason.contains(QStringLiteral("No se pudo leer en el")) && !reason.endsWith(QStringLiteral(": ")),
                 qPrintable(reason));
    }
    if (!partial) {
        QCOMPARE(warnings.size(), reasons.size());
        QVERIFY2(warnings.first().contains(QStringLiteral("photos")) || warnings.first().contains(QStringLiteral("docs")),
                 qPrintable(warnings.first()));
    }
}

void RunSafetyTest::conflictRules_data()
{
    QTest::addColumn<ConflictRule>("rule");
    QTest::addColumn<QString>("edit");  // how the two sides changed since the last run
    QTest::addColumn<bool>("sourceWins");

    struct Row {
        const char* edit;
        bool compareTimestamp, overwriteAlways;
    };
    // Which rule gives the conflict to A (skipIfExists never does).
    const Row rows[] = {
        {"A newer", true, true},
        {"B newer", false, true},
        {"equal times", false, true},
        {"deleted in A, edited in B", false, true},
    };
    for (const Row& row : rows) {
        const QString edit = QString::fromLatin1(row.edit);
        QTest::addRow("compareTimestamp, %s", row.edit) << ConflictRule::compareTimestamp << edit << row.compareTimestamp;
        QTest::addRow("overwriteAlways, %s", row.edit) << ConflictRule::overwriteAlways << edit << row.overwriteAlways;
        QTest::addRow("skipIfExists, %s", row.edit) << ConflictRule::skipIfExists << edit << false;
    }
}

void RunSafetyTest::conflictRules()
{
    QFETCH(ConflictRule, rule);
    QFETCH(QString, edit);
    QFETCH(bool, sourceWins);

    Job job;
    job.options.conflictRule = rule;
    job.tree.writeFile(QStringLiteral("A/docs/informe.txt"), "base", t0);
    job.tree.writeFile(QStringLiteral("A/otro.txt"), "otro", t0);
    job.run();

    const bool deleted = edit.startsWith(QStringLiteral("deleted"));
    const QDateTime aTime = edit == QStringLiteral("A newer") ? t0.addSecs(7200) : t0.addSecs(3600);
    const QDateTime bTime = edit == QStringLiteral("B newer") ? t0.addSecs(7200) : t0.addSecs(3600);
    // The whole folder goes from A: a deletion that keeps B's version must
    // not count as emptying B's folder.
    if (deleted)
        QVERIFY(QDir(job.tree.path(QStringLiteral("A/docs"))).removeRecursively());
    else
        job.tree.writeFile(QStringLiteral("A/docs/informe.txt"), "version A", aTime);
    job.tree.writeFile(QStringLiteral("B/docs/informe.txt"), "version B, longer", bTime);
    const QMap<QString, QByteArray> sourceBefore = readTree(job.source());
    const QMap<QString, QByteArray> targetBefore = readTree(job.target());

    const SyncPlan plan = job.run();

    // The source is never touched by a one-way run.
    QCOMPARE(readTree(job.source()), sourceBefore);
    QList<SyncTaskPtr> conflicts;
    for (const SyncTaskPtr& task : plan) {
        if (ConflictOutcome::isConflict(*task))
            conflicts.append(task);
    }
    QCOMPARE(conflicts.size(), 1);
    const SyncTask& conflict = *conflicts.first();
    if (!sourceWins) {
        QCOMPARE(conflict.action, SyncAction::conflict);
        QCOMPARE(conflict.status, SyncStatus::pending);
        QCOMPARE(readTree(job.target()), targetBefore);
        QCOMPARE(ConflictOutcome::describe(conflict),
                 native(QStringLiteral("docs/informe.txt")) + QStringLiteral(": sin resolver; se dejan ambas versiones"));
        // Left alone, it stays a conflict for the next run too.
        const SyncPlan next = job.run();
        QCOMPARE(describe(next), QStringList{QStringLiteral("conflict pending ") + native(QStringLiteral("docs/informe.txt"))});
        return;
    }

    QCOMPARE(conflict.status, SyncStatus::completed);
    QMap<QString, QByteArray> expected{{QStringLiteral("otro.txt"), "otro"},
                                       {QStringLiteral("docs/informe (conflicto …).txt"), "version B, longer"}};
    if (!deleted)
        expected.insert(QStringLiteral("docs/informe.txt"), "version A");
    QCOMPARE(withCopiesUnstamped(readTree(job.target())), expected);
    for (const QString& path : readTree(job.target()).keys())
        QVERIFY2(!path.endsWith(QStringLiteral(".corvanetmp")), qPrintable(path));
    QVERIFY(conflict.keptTargetAs.has_value());
    QVERIFY(QFileInfo(platform::joinPath(job.target(), *conflict.keptTargetAs)).isFile());
    const QString winner = deleted ? QStringLiteral("gana el borrado de A") : QStringLiteral("gana la versión de A");
    QCOMPARE(ConflictOutcome::describe(conflict), QStringLiteral("%1: %2; la versión de B se conserva como %3")
                                                      .arg(conflict.taskId, winner, *conflict.keptTargetAs));

    // The winner is in sync and the copy is the target's own file: the next
    // run finds nothing to do and leaves the copy where it is.
    QStringList recorded{QStringLiteral("otro.txt")};
    if (!deleted)
        recorded.prepend(native(QStringLiteral("docs/informe.txt")));
    QCOMPARE(job.recordedPaths(), recorded);
    const QMap<QString, QByteArray> settled = readTree(job.target());
    const SyncPlan next = job.run();
    QCOMPARE(describe(next), QStringList());
    QCOMPARE(readTree(job.target()), settled);
}

void RunSafetyTest::aConflictCopyNeverReplacesAFile()
{
    TreeFixture tree;
    const QDateTime start(QDate(2026, 12, 15), QTime(18, 3, 4));
    tree.writeFile(QStringLiteral("B/f/a.tar.gz"), "old");
    tree.writeFile(QStringLiteral("B/f/a.tar (conflicto 2026-12-15 180304).gz"), "taken");
    tree.writeFile(QStringLiteral("B/f/.oculto"), "hidden name");
    const QString root = tree.path(QStringLiteral("B"));

    QCOMPARE(ConflictCopies::keepAside(systemFileSystem(), TargetPath{root, native(QStringLiteral("f/a.tar.gz"))}, start),
             native(QStringLiteral("f/a.tar (conflicto 2026-12-15 180304 2).gz")));
    QCOMPARE(ConflictCopies::keepAside(systemFileSystem(), TargetPath{root, native(QStringLiteral("f/.oculto"))}, start),
             native(QStringLiteral("f/.oculto (conflicto 2026-12-15 180304)")));
    // A file that went meanwhile leaves nothing to keep, and no error.
    QCOMPARE(ConflictCopies::keepAside(systemFileSystem(), TargetPath{root, native(QStringLiteral("f/gone.txt"))}, start),
             QString());
    const QMap<QString, QByteArray> expected{
        {QStringLiteral("f/a.tar (conflicto 2026-12-15 180304).gz"), "taken"},
        {QStringLiteral("f/a.tar (conflicto 2026-12-15 180304 2).gz"), "old"},
        {QStringLiteral("f/.oculto (conflicto 2026-12-15 180304)"), "hidden name"},
    };
    QCOMPARE(readTree(root), expected);
}

void RunSafetyTest::aConflictCopyIsNeverWrittenThroughALink()
{
    Job job;
    job.options.conflictRule = ConflictRule::overwriteAlways;
    job.tree.writeFile(QStringLiteral("A/sub/doc.txt"), "base", t0);
    job.run();
    job.tree.writeFile(QStringLiteral("A/sub/doc.txt"), "version A", t0.addSecs(3600));
    job.tree.writeFile(QStringLiteral("B/sub/doc.txt"), "version B, longer", t0.addSecs(3600));
    SyncPlan plan = job.analyze().plan;
    QCOMPARE(plan.size(), 1);
    QVERIFY(plan.first()->keepTargetVersion);

    // Between the analysis and the run the target's folder becomes a link.
    TreeFixture outside;
    outside.writeFile(QStringLiteral("doc.txt"), "outside, must stay");
    QVERIFY(QDir(job.tree.path(QStringLiteral("B/sub"))).removeRecursively());
    QVERIFY(QFile::link(outside.root(), job.tree.path(QStringLiteral("B/sub"))));
    QVERIFY(Job::execute(plan));

    QCOMPARE(readTree(outside.root()), (QMap<QString, QByteArray>{{QStringLiteral("doc.txt"), "outside, must stay"}}));
    QCOMPARE(plan.first()->status, SyncStatus::skippedLocked);
    QVERIFY(!plan.first()->keptTargetAs);
}

QTEST_GUILESS_MAIN(RunSafetyTest)
#include "tst_run_safety.moc"
