// Whole runs on real folders where a path holds different kinds of entry on
// the two sides: a symbolic link or special file where the other side has a
// file, and a file on one side where the other has a folder.

#include "engine/ChangeAnalyzer.h"
#include "engine/ConflictCopies.h"
#include "engine/ConflictOutcome.h"
#include "engine/SyncEngine.h"
#include "platform/SystemPaths.h"
#include "support/EngineRuns.h"
#include "support/TreeFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QDateTime t0(QDate(2024, 5, 2), QTime(9, 0, 0));
constexpr qint64 jobId = 1;

QString native(QString relative)
{
    return relative.replace(QLatin1Char('/'), platform::separator());
}

// One job on <tmp>/A and <tmp>/B with its snapshot, carried from one run to
// the next as the program does.
struct Job {
    TreeFixture tree;
    QList<FileSnapshot> snapshot;
    AnalysisOptions options{false, true, true, ConflictRule::compareTimestamp, SyncDirection::oneWay};
    QStringList consoleLines;

    Job()
    {
        tree.makeDir(QStringLiteral("A"));
        tree.makeDir(QStringLiteral("B"));
    }

    QString a() const { return tree.path(QStringLiteral("A")); }
    QString b() const { return tree.path(QStringLiteral("B")); }

    ChangeAnalysis analyze() const
    {
        return ChangeAnalyzer(systemFileSystem(), options).analyze(snapshot, AnalysisScope::wholeTrees(), a(), b());
    }

    // A full run, or with `paths` a partial one on those paths.
    SyncPlan run(const QStringList& paths = {})
    {
        const ChangeAnalysis analysis =
            paths.isEmpty()
                ? analyze()
                : ChangeAnalyzer(systemFileSystem(), options).analyze(snapshot, AnalysisScope::paths(paths), a(), b());
        consoleLines.clear();
        if (!executePlan(analysis.plan, &consoleLines))
            qFatal("the run did not end");
        snapshot = snapshotAfterRun(analysis, snapshot, jobId);
        return analysis.plan;
    }
};

QMap<QString, QByteArray> unstamped(const QMap<QString, QByteArray>& tree)
{
    static const QRegularExpression stamp(QStringLiteral(" \\(conflicto \\d{4}-\\d{2}-\\d{2} \\d{6}( \\d+)?\\)"));
    QMap<QString, QByteArray> result;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        result.insert(QString(it.key()).replace(stamp, QStringLiteral(" (conflicto …)")), it.value());
    return result;
}

// The tasks of a plan at `path` or below it.
SyncPlan tasksAt(const SyncPlan& plan, const QString& path)
{
    SyncPlan found;
    const QString relative = native(path);
    for (const SyncTaskPtr& task : plan) {
        if (task->taskId == relative || task->taskId.startsWith(relative + platform::separator()))
            found.append(task);
    }
    return found;
}

void setFolderTime(const QString& path, const QDateTime& modified)
{
    const qint64 ms = modified.toMSecsSinceEpoch();
    // Access and modification time, whole seconds, in the type stat reports them in.
    const decltype(stat::st_mtim) times[2] = {{time_t(ms / 1000), 0}, {time_t(ms / 1000), 0}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        qFatal("cannot set the time of %s", qPrintable(path));
}

}  // namespace

class KindChangesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void entriesInTheWayAreLeftAlone_data();
    void entriesInTheWayAreLeftAlone();
    void fileAgainstFolder_data();
    void fileAgainstFolder();
    void partialAnalysesLeaveFileAgainstFolderToAFullRun_data();
    void partialAnalysesLeaveFileAgainstFolderToAFullRun();
    void anEntryKeptAsideIsWhatTheAnalysisSaw_data();
    void anEntryKeptAsideIsWhatTheAnalysisSaw();

private:
    QTemporaryDir m_home;
};

void KindChangesTest::initTestCase()
{
    // The engine's trace goes to the desktop of the user profile; keep it here.
    QVERIFY(m_home.isValid());
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Desktop")));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("USERPROFILE", QFile::encodeName(m_home.path()));
    SyncEngine::Seams seams;
    seams.workerStartSpacing = std::chrono::milliseconds(1);
    SyncEngine::instance().setSeams(seams);
}

// A link (to a file or a folder outside both trees) or a pipe stands on one
// side where the other side has a file, or a folder with files. It is never
// replaced, deleted or written through, and the run reports it once, unless
// it is a link in A of a one-way job, which the job ignores.
void KindChangesTest::entriesInTheWayAreLeftAlone_data()
{
    QTest::addColumn<bool>("twoWay");
    QTest::addColumn<QString>("side");     // where the link or pipe stands
    QTest::addColumn<QString>("kind");     // "file link", "folder link", "pipe"
    QTest::addColumn<bool>("synced");      // the path was a synced file before the link came
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("partial");     // a partial run on the path, as a watch hands it over

    QTest::newRow("two-way, link at a file's path in A") << true << "A" << "file link" << false << true << false;
    QTest::newRow("two-way, link in A replaced a synced file") << true << "A" << "file link" << true << true << false;
    QTest::newRow("two-way, link at a file's path in B") << true << "B" << "file link" << false << true << false;
    QTest::newRow("two-way, link in A at a folder of B") << true << "A" << "folder link" << false << true << false;
    QTest::newRow("two-way, pipe at a file's path in A") << true << "A" << "pipe" << false << true << false;
    QTest::newRow("one-way, link in B where A has a file") << false << "B" << "file link" << false << true << false;
    QTest::newRow("one-way, link in B replaced a synced file") << false << "B" << "file link" << true << true << false;
    QTest::newRow("one-way, link in B at a folder of A") << false << "B" << "folder link" << false << true << false;
    QTest::newRow("one-way, pipe in B where A has a file") << false << "B" << "pipe" << false << true << false;
    QTest::newRow("one-way, link in A is ignored") << false << "A" << "file link" << false << false << false;
    QTest::newRow("partial two-way, link in A replaced a synced file")
        << true << "A" << "file link" << true << true << true;
    QTest::newRow("partial two-way, link in B at a folder of A") << true << "B" << "folder link" << false << true << true;
    QTest::newRow("partial one-way, link in B where A has a file")
        << false << "B" << "file link" << false << true << true;
}

void KindChangesTest::entriesInTheWayAreLeftAlone()
{
    QFETCH(bool, twoWay);
    QFETCH(QString, side);
    QFETCH(QString, kind);
    QFETCH(bool, synced);
    QFETCH(bool, reported);
    QFETCH(bool, partial);

    Job job;
    job.options.direction = twoWay ? SyncDirection::biDirectional : SyncDirection::oneWay;
    const QString other = side == QStringLiteral("A") ? QStringLiteral("B") : QStringLiteral("A");
    const bool folder = kind == QStringLiteral("folder link");
    const QString name = folder ? QStringLiteral("docs") : QStringLiteral("f.txt");
    TreeFixture outside;
    outside.writeFile(QStringLiteral("secret.txt"), "outside", t0);
    outside.writeFile(QStringLiteral("docs/inner.txt"), "outside folder", t0);
    job.tree.writeFile(QStringLiteral("A/anchor.txt"), "anchor", t0);
    job.tree.writeFile(QStringLiteral("B/anchor.txt"), "anchor", t0);
    if (synced) {
        // The other side keeps the synced file as it was: its "missing"
        // counterpart would read as a deletion.
        job.tree.writeFile(QStringLiteral("A/") + name, "synced", t0);
        job.run();
        QCOMPARE(readTree(job.b()), readTree(job.a()));
        job.tree.remove(side + QLatin1Char('/') + name);
    } else if (folder) {
        job.tree.writeFile(other + QStringLiteral("/docs/new.txt"), "new", t0.addSecs(60));
    } else {
        job.tree.writeFile(other + QStringLiteral("/f.txt"), "other side's file", t0.addSecs(60));
    }
    const QString entry = job.tree.path(side + QLatin1Char('/') + name);
    if (kind == QStringLiteral("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(folder ? outside.path(QStringLiteral("docs")) : outside.path(QStringLiteral("secret.txt")),
                            entry));
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());
    const QMap<QString, QByteArray> otherBefore = readTree(job.tree.path(other));

    const SyncPlan plan = partial ? job.run({name}) : job.run();

    QCOMPARE(readTree(outside.root()), outsideBefore);
    const QFileInfo after(entry);
    if (kind == QStringLiteral("pipe"))
        QVERIFY(after.exists() && !after.isSymLink() && !after.isDir());
    else
        QVERIFY(after.isSymLink());
    QCOMPARE(readTree(job.tree.path(other)), otherBefore);
    int skips = 0;
    for (const SyncTaskPtr& task : plan) {
        if (task->status != SyncStatus::skippedLocked)
            continue;
        ++skips;
        QCOMPARE(task->taskId, name);
        QVERIFY2(task->errorMessage->contains(kind == QStringLiteral("pipe") ? QStringLiteral("archivo especial")
                                                                              : QStringLiteral("enlace simbólico")),
                 qPrintable(*task->errorMessage));
        QVERIFY2(job.consoleLines.contains(QStringLiteral("[SKIP - ERROR] No se pudo copiar%1 %2: %3")
                                               .arg(side == QStringLiteral("A") ? QStringLiteral(" (B → A)")
                                                                                : QString(),
                                                    name, *task->errorMessage)),
                 qPrintable(job.consoleLines.join(QLatin1Char('\n'))));
    }
    QCOMPARE(skips, reported ? 1 : 0);
    // Nothing else is planned for the path: no copy over the entry, and no
    // deletion of the other side's file that its absence would suggest.
    for (const SyncTaskPtr& task : tasksAt(plan, name))
        QVERIFY2(task->status == SyncStatus::skippedLocked || (!twoWay && side == QStringLiteral("A")),
                 qPrintable(task->toString()));
}

// A path that is a file on one side and a folder with files on the other:
// a conflict the rule settles with no version lost (the loser's whole entry
// kept on its side under the conflict-copy name, the winner copied into the
// free path), or leaves alone; the next run plans nothing for the path.
void KindChangesTest::fileAgainstFolder_data()
{
    QTest::addColumn<bool>("twoWay");
    QTest::addColumn<QString>("fileSide");  // the side with the file "datos"; the other has the folder
    QTest::addColumn<ConflictRule>("rule");
    QTest::addColumn<int>("fileAgeSeconds");  // the file's time after the folder's (negative: older)
    QTest::addColumn<QString>("winner");      // "A", "B", "" for both left alone
    QTest::addColumn<bool>("syncedFile");     // "datos" was a synced file before the folder came

    const auto ts = ConflictRule::compareTimestamp;
    const auto ow = ConflictRule::overwriteAlways;
    const auto skip = ConflictRule::skipIfExists;
    QTest::newRow("one-way, A file, compareTimestamp") << false << "A" << ts << -600 << "A" << false;
    QTest::newRow("one-way, A folder, compareTimestamp") << false << "B" << ts << 600 << "A" << false;
    QTest::newRow("one-way, A file, overwriteAlways") << false << "A" << ow << -600 << "A" << false;
    QTest::newRow("one-way, A folder, overwriteAlways") << false << "B" << ow << 600 << "A" << false;
    QTest::newRow("one-way, A file, skipIfExists") << false << "A" << skip << 600 << "" << false;
    QTest::newRow("one-way, A folder, skipIfExists") << false << "B" << skip << 600 << "" << false;
    QTest::newRow("two-way, A file newer") << true << "A" << ts << 600 << "A" << false;
    QTest::newRow("two-way, A file older") << true << "A" << ts << -600 << "B" << false;
    QTest::newRow("two-way, B file newer") << true << "B" << ts << 600 << "B" << false;
    QTest::newRow("two-way, B file older") << true << "B" << ts << -600 << "A" << false;
    QTest::newRow("two-way, equal times") << true << "A" << ts << 0 << "" << false;
    QTest::newRow("two-way, overwriteAlways, B file newer") << true << "B" << ow << 600 << "A" << false;
    QTest::newRow("two-way, overwriteAlways, A file older") << true << "A" << ow << -600 << "A" << false;
    QTest::newRow("two-way, skipIfExists") << true << "A" << skip << 600 << "" << false;
    QTest::newRow("two-way, skipIfExists, B file") << true << "B" << skip << -600 << "" << false;
    // The side that replaced a synced file by a folder wins by the ordinary
    // rules: the file, unchanged since, is deleted; no conflict.
    QTest::newRow("one-way, A's synced file became a folder") << false << "B" << skip << 0 << "A" << true;
    QTest::newRow("two-way, B's synced file became a folder") << true << "A" << skip << 0 << "B" << true;
}

void KindChangesTest::fileAgainstFolder()
{
    QFETCH(bool, twoWay);
    QFETCH(QString, fileSide);
    QFETCH(ConflictRule, rule);
    QFETCH(int, fileAgeSeconds);
    QFETCH(QString, winner);
    QFETCH(bool, syncedFile);

    Job job;
    job.options.direction = twoWay ? SyncDirection::biDirectional : SyncDirection::oneWay;
    job.options.conflictRule = rule;
    const QString folderSide = fileSide == QStringLiteral("A") ? QStringLiteral("B") : QStringLiteral("A");
    job.tree.writeFile(QStringLiteral("A/anchor.txt"), "anchor", t0);
    job.tree.writeFile(QStringLiteral("B/anchor.txt"), "anchor", t0);
    if (syncedFile) {
        job.tree.writeFile(QStringLiteral("A/datos"), "synced file", t0);
        job.run();
        QCOMPARE(readTree(job.b()), readTree(job.a()));
        job.tree.remove(folderSide + QStringLiteral("/datos"));
    } else {
        job.tree.writeFile(fileSide + QStringLiteral("/datos"), "the file's version", t0.addSecs(3600 + fileAgeSeconds));
    }
    const QString folder = folderSide + QStringLiteral("/datos");
    job.tree.writeFile(folder + QStringLiteral("/uno.txt"), "uno", t0);
    job.tree.writeFile(folder + QStringLiteral("/sub/dos.txt"), "dos", t0);
    setFolderTime(job.tree.path(folder), t0.addSecs(3600));
    const QMap<QString, QByteArray> aBefore = readTree(job.a());
    const QMap<QString, QByteArray> bBefore = readTree(job.b());
    const QMap<QString, QByteArray> fileSideBefore = fileSide == QStringLiteral("A") ? aBefore : bBefore;
    const QMap<QString, QByteArray> folderSideBefore = fileSide == QStringLiteral("A") ? bBefore : aBefore;

    const SyncPlan plan = job.run();
    for (const SyncTaskPtr& task : plan)
        QVERIFY2(task->status != SyncStatus::failed && task->status != SyncStatus::skippedLocked,
                 qPrintable(task->toString()));

    if (winner.isEmpty()) {
        QCOMPARE(readTree(job.a()), aBefore);
        QCOMPARE(readTree(job.b()), bBefore);
        const SyncPlan left = tasksAt(plan, QStringLiteral("datos"));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first()->action, SyncAction::conflict);
        QVERIFY2(ConflictOutcome::describe(*left.first()).contains(QStringLiteral("sin resolver")),
                 qPrintable(ConflictOutcome::describe(*left.first())));
    } else {
        const QString loser = winner == QStringLiteral("A") ? QStringLiteral("B") : QStringLiteral("A");
        const bool fileWins = winner == fileSide;
        // The winner's side is as it was; the loser's holds the winner's
        // entry at the path and its own under the conflict-copy name, content
        // intact (none when the ordinary rules deleted an unchanged file).
        QMap<QString, QByteArray> expectedLoser = fileWins ? folderSideBefore : fileSideBefore;
        QMap<QString, QByteArray> expectedWinner = fileWins ? fileSideBefore : folderSideBefore;
        QMap<QString, QByteArray> expected;
        for (auto it = expectedLoser.cbegin(); it != expectedLoser.cend(); ++it) {
            if (it.key() == QStringLiteral("datos") || it.key().startsWith(QStringLiteral("datos/"))) {
                if (!syncedFile)
                    expected.insert(QString(it.key()).replace(0, 5, QStringLiteral("datos (conflicto …)")), it.value());
            } else {
                expected.insert(it.key(), it.value());
            }
        }
        for (auto it = expectedWinner.cbegin(); it != expectedWinner.cend(); ++it) {
            if (it.key() == QStringLiteral("datos") || it.key().startsWith(QStringLiteral("datos/")))
                expected.insert(it.key(), it.value());
        }
        QCOMPARE(readTree(winner == QStringLiteral("A") ? job.a() : job.b()),
                 winner == QStringLiteral("A") ? aBefore : bBefore);
        QCOMPARE(unstamped(readTree(loser == QStringLiteral("A") ? job.a() : job.b())), expected);
        if (!syncedFile) {
            const QString line = QStringLiteral("[CONFLICT - OK] Conflicto resuelto: datos: gana %1 de %2; %3 de %4 se "
                                                "conserva como ")
                                     .arg(fileWins ? QStringLiteral("el archivo") : QStringLiteral("la carpeta"), winner,
                                          fileWins ? QStringLiteral("la carpeta") : QStringLiteral("el archivo"), loser);
            QVERIFY2(std::any_of(job.consoleLines.cbegin(), job.consoleLines.cend(),
                                 [&line](const QString& logged) { return logged.startsWith(line); }),
                     qPrintable(job.consoleLines.join(QLatin1Char('\n'))));
        }
    }

    // The next run: nothing for the path once settled (a two-way job carries
    // the conflict copy across, under its own name); left alone, it is the
    // same conflict again and nothing moves.
    const QMap<QString, QByteArray> aSettled = readTree(job.a());
    const QMap<QString, QByteArray> bSettled = readTree(job.b());
    const SyncPlan next = job.run();
    const SyncPlan again = tasksAt(next, QStringLiteral("datos"));
    if (winner.isEmpty()) {
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.first()->action, SyncAction::conflict);
        QCOMPARE(readTree(job.a()), aSettled);
        QCOMPARE(readTree(job.b()), bSettled);
        return;
    }
    QVERIFY2(again.isEmpty(), qPrintable(again.isEmpty() ? QString() : again.first()->toString()));
    for (const SyncTaskPtr& task : next)
        QVERIFY2(task->status != SyncStatus::failed && task->status != SyncStatus::skippedLocked,
                 qPrintable(task->toString()));
    if (twoWay) {
        QCOMPARE(readTree(job.a()), readTree(job.b()));
    } else {
        QCOMPARE(readTree(job.a()), aSettled);
        QCOMPARE(readTree(job.b()), bSettled);
        QVERIFY2(next.isEmpty(), qPrintable(next.isEmpty() ? QString() : next.first()->toString()));
    }
}

// A partial analysis sees only the handed-over paths: a file that meets a
// file of the other side on its way is named for a full run (whose run
// hands over), unless its deletion takes it away anyway.
void KindChangesTest::partialAnalysesLeaveFileAgainstFolderToAFullRun_data()
{
    QTest::addColumn<bool>("twoWay");
    QTest::addColumn<QString>("fileSide");
    QTest::addColumn<bool>("recordedFolderFile");  // the folder's file is the synced version
    QTest::addColumn<QStringList>("named");

    QTest::newRow("one-way, A folder, B file") << false << "B" << false << QStringList{"datos/uno.txt"};
    QTest::newRow("two-way, A file, B folder") << true << "A" << false << QStringList{"datos/uno.txt"};
    QTest::newRow("one-way, A file, B's synced folder goes") << false << "A" << true << QStringList{};
}

void KindChangesTest::partialAnalysesLeaveFileAgainstFolderToAFullRun()
{
    QFETCH(bool, twoWay);
    QFETCH(QString, fileSide);
    QFETCH(bool, recordedFolderFile);
    QFETCH(QStringList, named);

    Job job;
    job.options.direction = twoWay ? SyncDirection::biDirectional : SyncDirection::oneWay;
    const QString folderSide = fileSide == QStringLiteral("A") ? QStringLiteral("B") : QStringLiteral("A");
    if (recordedFolderFile) {
        // Synced from A, whose folder then becomes a file.
        job.tree.writeFile(QStringLiteral("A/datos/uno.txt"), "uno", t0);
        job.run();
        job.tree.remove(fileSide + QStringLiteral("/datos"));
    } else {
        job.tree.writeFile(folderSide + QStringLiteral("/datos/uno.txt"), "uno", t0);
    }
    job.tree.writeFile(fileSide + QStringLiteral("/datos"), "the file", t0);

    const ChangeAnalysis analysis =
        ChangeAnalyzer(systemFileSystem(), job.options)
            .analyze(job.snapshot, AnalysisScope::paths({QStringLiteral("datos")}), job.a(), job.b());
    QStringList expected;
    for (const QString& path : named)
        expected.append(native(path));
    QCOMPARE(analysis.kindClashes, expected);
    for (const QString& path : std::as_const(expected))
        QVERIFY(tasksAt(analysis.plan, path).isEmpty());
}

// The run keeps the loser's entry aside only while it is the kind the
// analysis saw: a folder moves whole under a name whose dots are no
// extension, and anything else standing there now (a link to elsewhere, the
// other kind) is left as it is, with the reason.
void KindChangesTest::anEntryKeptAsideIsWhatTheAnalysisSaw_data()
{
    QTest::addColumn<bool>("expectFolder");  // what the analysis saw
    QTest::addColumn<QString>("found");      // "folder", "file", "link", "nothing"
    QTest::addColumn<QString>("keptAs");     // the copy's name, "" for nothing to keep, "error"

    QTest::newRow("a folder, its first name taken")
        << true << "folder" << "fotos.2024 (conflicto 2026-12-15 180304 2)";
    QTest::newRow("a file") << false << "file" << "fotos (conflicto 2026-12-15 180304).2024";
    QTest::newRow("a link where a folder was") << true << "link" << "error";
    QTest::newRow("a folder where a file was") << false << "folder" << "error";
    QTest::newRow("a file where a folder was") << true << "file" << "error";
    QTest::newRow("nothing any more") << true << "nothing" << "";
}

void KindChangesTest::anEntryKeptAsideIsWhatTheAnalysisSaw()
{
    QFETCH(bool, expectFolder);
    QFETCH(QString, found);
    QFETCH(QString, keptAs);

    const QDateTime start(QDate(2026, 12, 15), QTime(18, 3, 4));
    TreeFixture outside;
    outside.writeFile(QStringLiteral("inner.txt"), "outside");
    TreeFixture tree;
    tree.writeFile(QStringLiteral("B/otro.txt"), "otro");
    const QString name = QStringLiteral("fotos.2024");
    if (found == QStringLiteral("folder")) {
        tree.writeFile(QStringLiteral("B/fotos.2024/a.jpg"), "a");
        tree.writeFile(QStringLiteral("B/fotos.2024/sub/b.jpg"), "b");
        tree.makeDir(QStringLiteral("B/fotos.2024 (conflicto 2026-12-15 180304)"));
    } else if (found == QStringLiteral("file")) {
        tree.writeFile(QStringLiteral("B/fotos.2024"), "file");
    } else if (found == QStringLiteral("link")) {
        QVERIFY(QFile::link(outside.root(), tree.path(QStringLiteral("B/fotos.2024"))));
    }
    const QString root = tree.path(QStringLiteral("B"));
    const QMap<QString, QByteArray> before = readTree(root);
    const QMap<QString, QByteArray> outsideBefore = readTree(outside.root());

    QString kept;
    try {
        kept = ConflictCopies::keepEntryAside(systemFileSystem(), TargetPath{root, name}, start,
                                              expectFolder ? EntryKind::Directory : EntryKind::File);
    } catch (const FileSystemError& error) {
        kept = QStringLiteral("error");
        QVERIFY2(error.message().contains(QStringLiteral("no se toca")), qPrintable(error.message()));
    }
    QCOMPARE(kept, keptAs);
    QCOMPARE(readTree(outside.root()), outsideBefore);
    if (keptAs == QStringLiteral("error") || keptAs.isEmpty()) {
        QCOMPARE(readTree(root), before);
        if (found == QStringLiteral("link"))
            QVERIFY(QFileInfo(tree.path(QStringLiteral("B/fotos.2024"))).isSymLink());
        return;
    }
    // Moved whole, content intact, the path free.
    QMap<QString, QByteArray> expected;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        expected.insert(QString(it.key()).replace(name, keptAs), it.value());
    QCOMPARE(readTree(root), expected);
    QVERIFY(!QFileInfo::exists(tree.path(QStringLiteral("B/fotos.2024"))));
}

QTEST_GUILESS_MAIN(KindChangesTest)
#include "tst_kind_changes.moc"
