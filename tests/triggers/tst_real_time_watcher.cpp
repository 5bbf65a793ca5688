/*
 * Runs a RealTimeWatcher against real folders in a temporary tree and compares the lists of
 * relative paths it hands over, and their timing, with what was changed on disk. Most tests go
 * through start(), which waits until the whole tree is watched, then change files and read the
 * result with nextHandOver(). The callbacks append to m_handOvers, which is also what the tests
 * check to show that nothing was handed over. Notifications and callbacks need the event loop, so
 * a test decides by its waits when the watcher gets to work. The tests with a slow root swap the
 * platform's root status for one that delays its answer.
 */
#include "platform/RootStatus.h"
#include "platform/SlowRootStatus.h"
#include "support/TreeFixture.h"
#include "triggers/RealTimeWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace corvane;
using corvane::test::TreeFixture;

namespace {

// Short delays keep the suite quick; the tests only rely on their order.
constexpr RealTimeWatcher::Timing kTiming{300, 30000};

// Gives -1 when the file cannot be opened and 0 when its text is not a number; the caller turns
// both away with one test for values up to zero.
int readProcInt(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : -1;
}

// A 10 ms timer on the test's (UI) thread: how often it fired, and its
// longest gap.
struct Ticker {
    QTimer timer;
    QElapsedTimer clock;
    int ticks = 0;
    // Clock reading at the previous tick. It starts at 0, so the first gap is counted from the
    // construction.
    qint64 last = 0;
    qint64 longestGapMs = 0;

    Ticker()
    {
        clock.start();
        // The lambda keeps a pointer to this object, so a Ticker has to stay where it was built.
        // Ticks arrive only while the thread's event loop runs, which is why a blocked thread
        // shows up as few ticks and a long gap.
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const qint64 now = clock.elapsed();
            longestGapMs = qMax(longestGapMs, now - last);
            last = now;
            ++ticks;
        });
        timer.start(10);
    }
};

}  // namespace

class RealTimeWatcherTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init and cleanup around each test function, and around each data row of
    // ignoreRules.
    void init();
    void cleanup();
    void ignoreRules_data();
    void ignoreRules();
    void repeatedSavesGiveOneHandOver();
    void changesThatKeepComingPostponeTheHandOver();
    void aBusyTreeIsHandedOverAtTheLongestWait();
    void onlyAcceptedPathsAreCollected();
    void newFoldersAreWatchedWithWhatTheyHold();
    void movesCollectBothEnds();
    void stopDiscardsPendingPaths();
    void missingFolderLeavesTheWatcherIdle();
    void removedRootEndsTheWatch();
    void overflowIsReported();
    void aStopNeverWaitsForABlockedWalk();
    void aRootThatDoesNotAnswerHoldsUpNothing();
    void aLargeFolderMovedInIsReportedWhole();

private:
    // Returns once the first walk is done, so that a change made afterwards is seen through a
    // watch and not found by that walk.
    void start(RealTimeWatcher::Timing timing = kTiming);
    // Waits for the next hand-over and returns it.
    QStringList nextHandOver(int timeoutMs = 5000);

    std::unique_ptr<TreeFixture> m_tree;
    std::unique_ptr<RealTimeWatcher> m_watcher;
    // Lists in the order they arrived. Nothing locks this, so the tests count on the callbacks
    // running on their own thread.
    QList<QStringList> m_handOvers;
};

void RealTimeWatcherTest::init()
{
    m_tree = std::make_unique<TreeFixture>();
    m_handOvers.clear();
}

void RealTimeWatcherTest::cleanup()
{
    // The watcher goes first: its callback writes to m_handOvers, and the tree it watches must not
    // disappear under it.
    m_watcher.reset();
    m_tree.reset();
}

void RealTimeWatcherTest::start(RealTimeWatcher::Timing timing)
{
    m_watcher = std::make_unique<RealTimeWatcher>(timing);
    m_watcher->startMonitoring(m_tree->root(), [this](const QStringList& paths) { m_handOvers.append(paths); });
    // Watching is already true when startMonitoring returns, but the walk of the tree is still
    // under way; the next line runs the event loop until it has ended.
    QVERIFY(m_watcher->isWatching());
    QTRY_VERIFY(m_watcher->isWatchingWholeTree());
}

QStringList RealTimeWatcherTest::nextHandOver(int timeoutMs)
{
    // Only hand-overs that arrive after this call count. With one list already there, seen is 1
    // and the result is entry 1, even if a further list follows it. A test must therefore not run
    // the event loop for long between its change and this call.
    const qsizetype seen = m_handOvers.size();
    QElapsedTimer waited;
    waited.start();
    while (m_handOvers.size() == seen && waited.elapsed() < timeoutMs)
        QTest::qWait(10);
    // On a timeout the placeholder makes the caller's comparison fail with a readable text, where
    // an index past the end would abort.
    return m_handOvers.size() > seen ? m_handOvers[seen] : QStringList{QStringLiteral("(no hand-over)")};
}

void RealTimeWatcherTest::ignoreRules_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ignored");
    // Only the last part of the path is judged: a dot file is ignored, while the next row's file
    // inside a dot folder is not.
    QTest::newRow("dot file") << "/w/src/.gitignore" << true;
    QTest::newRow("file in a dot folder") << "/w/src/.cache/data.bin" << false;
    QTest::newRow("Thumbs.db") << "/w/src/Thumbs.db" << true;
    QTest::newRow("THUMBS.DB") << "/w/src/fotos/THUMBS.DB" << true;
    QTest::newRow("DeskTop.Ini") << "/w/src/DeskTop.Ini" << true;
    QTest::newRow("System Volume Information") << "/w/src/System Volume Information" << true;
    // This name and the recycle folder below are matched with exact case, unlike Thumbs.db and
    // desktop.ini.
    QTest::newRow("system volume information") << "/w/src/system volume information" << false;
    QTest::newRow("$RECYCLE.BIN") << "/w/src/$RECYCLE.BIN" << true;
    QTest::newRow("$recycle.bin") << "/w/src/$recycle.bin" << false;
    QTest::newRow("copy in progress") << "/w/src/informe.pdf.corvanetmp" << true;
    // The suffix of a copy in progress counts in lower case only.
    QTest::newRow("CORVANETMP is a name") << "/w/src/informe.CORVANETMP" << false;
    // The whole name has to match, so a longer name that begins with thumbs.db is an ordinary
    // file.
    QTest::newRow("thumbs.db.txt") << "/w/src/thumbs.db.txt" << false;
    QTest::newRow("ordinary file") << "/w/src/docs/informe.pdf" << false;
}

void RealTimeWatcherTest::ignoreRules()
{
    QFETCH(QString, path);
    QFETCH(bool, ignored);
    QCOMPARE(RealTimeWatcher::isIgnored(path), ignored);
}

void RealTimeWatcherTest::repeatedSavesGiveOneHandOver()
{
    start();
    // The saves are about 30 ms apart, far less than the quiet time of 300 ms, so they fall into
    // one wait.
    for (int i = 0; i < 3; ++i) {
        m_tree->writeFile(QStringLiteral("docs.txt"), QByteArray::number(i));
        QTest::qWait(30);
    }
    QCOMPARE(nextHandOver(), QStringList{QStringLiteral("docs.txt")});
    // Two more quiet periods, 600 ms, give a wrong second hand-over time to appear.
    QTest::qWait(2 * kTiming.quietMs);
    QCOMPARE(m_handOvers.size(), 1);
}

void RealTimeWatcherTest::changesThatKeepComingPostponeTheHandOver()
{
    // Twenty writes 50 ms apart take at least 1000 ms, longer than the quiet time of 600 ms. A
    // wait counted from the first change would end inside the loop and fail the check there.
    start({600, 30000});
    QStringList written;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        m_tree->writeFile(name, "x");
        written.append(name);
        QTest::qWait(50);
        QVERIFY2(m_handOvers.isEmpty(), "handed over while changes were still arriving");
    }
    // The comparison includes the order: paths are listed as they were first changed.
    QCOMPARE(nextHandOver(), written);
}

void RealTimeWatcherTest::aBusyTreeIsHandedOverAtTheLongestWait()
{
    // Writes every 50 ms never leave 400 ms of quiet, so only the longest wait of 1000 ms can end
    // this. The loop's limit of 2500 ms leaves room for a slow machine.
    start({400, 1000});
    QElapsedTimer busy;
    busy.start();
    int i = 0;
    while (busy.elapsed() < 2500 && m_handOvers.isEmpty()) {
        m_tree->writeFile(QStringLiteral("download.part"), QByteArray::number(i++));
        QTest::qWait(50);
    }
    QVERIFY2(!m_handOvers.isEmpty(), "a file rewritten without pause was never handed over");
    QCOMPARE(m_handOvers.first(), QStringList{QStringLiteral("download.part")});
}

void RealTimeWatcherTest::onlyAcceptedPathsAreCollected()
{
    // Made before the watch starts, so the folder itself is not collected and is already watched
    // when data.bin is written.
    m_tree->makeDir(QStringLiteral(".cache"));
    start();
    for (int i = 0; i < 5; ++i)
        m_tree->writeFile(QStringLiteral("informe.pdf.corvanetmp"), QByteArray::number(i));
    m_tree->writeFile(QStringLiteral(".hidden"), "x");
    m_tree->writeFile(QStringLiteral("THUMBS.DB"), "x");
    // Ignored paths must not lead to a hand-over at all, not even an empty one, which would also
    // be appended to the list.
    QTest::qWait(3 * kTiming.quietMs);
    QVERIFY(m_handOvers.isEmpty());

    m_tree->writeFile(QStringLiteral(".cache/data.bin"), "x");
    m_tree->makeDir(QStringLiteral("system volume information"));
    m_tree->makeDir(QStringLiteral("Fotos"));
    QCOMPARE(nextHandOver(), (QStringList{QStringLiteral(".cache/data.bin"), QStringLiteral("system volume information"),
                                          QStringLiteral("Fotos")}));
}

void RealTimeWatcherTest::newFoldersAreWatchedWithWhatTheyHold()
{
    start();
    // Made faster than the watcher can add a watch for x and then x/y.
    QVERIFY(QDir(m_tree->root()).mkpath(QStringLiteral("x/y/z")));
    // These files may be written before their folders have a watch. Then only a look into the new
    // folder can find them.
    m_tree->writeFile(QStringLiteral("x/y/f.txt"), "f");
    m_tree->writeFile(QStringLiteral("x/y/z/g.txt"), "g");
    QStringList collected = nextHandOver();
    // The order is left open, since it depends on how far the watcher had got when each entry was
    // made.
    for (const char* expected : {"x", "x/y", "x/y/z", "x/y/f.txt", "x/y/z/g.txt"})
        QVERIFY2(collected.contains(QString::fromLatin1(expected)), qPrintable(collected.join(QLatin1Char('|'))));
    // A file can be both found in a new folder and announced by its watch; removeDuplicates
    // returns how many it removed, so 0 means that each path was listed once.
    QCOMPARE(collected.removeDuplicates(), 0);

    // Heard only if the deepest of the new folders got its own watch.
    m_tree->writeFile(QStringLiteral("x/y/z/later.txt"), "later");
    QCOMPARE(nextHandOver(), QStringList{QStringLiteral("x/y/z/later.txt")});
}

void RealTimeWatcherTest::movesCollectBothEnds()
{
    QTemporaryDir outside;
    m_tree->writeFile(QStringLiteral("A/a.txt"), "a");
    m_tree->writeFile(QStringLiteral("d/inner.txt"), "i");
    m_tree->writeFile(QStringLiteral("leaving.txt"), "l");
    QVERIFY(QDir(outside.path()).mkpath(QStringLiteral("arriving")));
    // Put in place before the move, so n.txt is inside the folder when it arrives.
    QFile::copy(m_tree->path(QStringLiteral("leaving.txt")), outside.path() + QStringLiteral("/arriving/n.txt"));
    start();

    QVERIFY(QFile::rename(m_tree->path(QStringLiteral("A/a.txt")), m_tree->path(QStringLiteral("A/b.txt"))));
    QCOMPARE(nextHandOver(), (QStringList{QStringLiteral("A/a.txt"), QStringLiteral("A/b.txt")}));

    // A renamed folder is still watched under its new name.
    QVERIFY(QDir(m_tree->root()).rename(QStringLiteral("d"), QStringLiteral("e")));
    // Only the folder's two names are listed; inner.txt moved along with it and is not reported.
    QCOMPARE(nextHandOver(), (QStringList{QStringLiteral("d"), QStringLiteral("e")}));
    m_tree->writeFile(QStringLiteral("e/inner.txt"), "changed");
    QCOMPARE(nextHandOver(), QStringList{QStringLiteral("e/inner.txt")});

    QVERIFY(QFile::rename(m_tree->path(QStringLiteral("leaving.txt")), outside.path() + QStringLiteral("/gone.txt")));
    QVERIFY(QDir().rename(outside.path() + QStringLiteral("/arriving"), m_tree->path(QStringLiteral("arrived"))));
    // A move out of the tree leaves just the old path. A move into it gives the folder and also
    // what it holds, because those files are new to the tree.
    QCOMPARE(nextHandOver(), (QStringList{QStringLiteral("leaving.txt"), QStringLiteral("arrived"),
                                          QStringLiteral("arrived/n.txt")}));
}

void RealTimeWatcherTest::stopDiscardsPendingPaths()
{
    start();
    m_tree->writeFile(QStringLiteral("a.txt"), "a");
    // Long enough for the change to be noticed, and well short of the 300 ms quiet time, so the
    // path is still pending when the stop comes.
    QTest::qWait(50);
    m_watcher->stopMonitoring();
    QVERIFY(!m_watcher->isWatching());
    QTest::qWait(3 * kTiming.quietMs);
    QVERIFY(m_handOvers.isEmpty());
}

void RealTimeWatcherTest::missingFolderLeavesTheWatcherIdle()
{
    // Built here and not by start(), which would insist on a tree that gets watched.
    RealTimeWatcher watcher(kTiming);
    QStringList failures;
    watcher.setStartFailedAction([&](const QString& folder, const QString& error, bool folderMissing) {
        failures.append(QStringLiteral("%1|%2|%3").arg(folder, error).arg(folderMissing));
    });
    const QString missing = m_tree->path(QStringLiteral("no-existe"));
    watcher.startMonitoring(missing, [this](const QStringList& paths) { m_handOvers.append(paths); });
    // Found out by the first walk, off this thread.
    QTRY_VERIFY(!watcher.isWatching());
    // The folder, an empty error text and true, written as 1: a missing folder is told by the
    // flag, not by a message.
    QCOMPARE(failures, QStringList{missing + QStringLiteral("||1")});
    // The failed watcher still names its folder; stopMonitoring is what clears it.
    QCOMPARE(watcher.rootPath(), missing);
    QVERIFY(QDir().mkpath(missing));
    m_tree->writeFile(QStringLiteral("no-existe/a.txt"), "a");
    watcher.stopMonitoring();
    QVERIFY(watcher.rootPath().isEmpty());
    QTest::qWait(2 * kTiming.quietMs);
    QVERIFY(m_handOvers.isEmpty());
}

void RealTimeWatcherTest::removedRootEndsTheWatch()
{
    // A subfolder is watched, so it can be removed while the fixture's own root stays.
    const QString root = m_tree->path(QStringLiteral("src"));
    m_tree->writeFile(QStringLiteral("src/a.txt"), "a");
    m_watcher = std::make_unique<RealTimeWatcher>(kTiming);
    m_watcher->startMonitoring(root, [this](const QStringList& paths) { m_handOvers.append(paths); });
    QVERIFY(m_watcher->isWatching());
    QVERIFY(QDir(root).removeRecursively());
    QTRY_VERIFY(!m_watcher->isWatching());
    QTest::qWait(2 * kTiming.quietMs);
    // The deletion of a.txt is not handed over either: it goes with the watch.
    QVERIFY(m_handOvers.isEmpty());
}

void RealTimeWatcherTest::overflowIsReported()
{
    const int queueLimit = readProcInt("/proc/sys/fs/inotify/max_queued_events");
    // Covers an unreadable or zero limit, and one so large that filling the queue would need over
    // 100000 files.
    if (queueLimit <= 0 || queueLimit > 200000)
        QSKIP("the notification queue limit is unknown or too large to overflow here");
    start();
    QList<platform::FolderWatchProblem> problems;
    m_watcher->setProblemAction([&](const platform::FolderWatchProblem& problem) { problems.append(problem); });
    // Each new empty file queues a creation and a close; the event loop is
    // not run meanwhile, so the queue overflows.
    for (int i = 0; i <= queueLimit / 2 + 100; ++i) {
        // With a limit of 16384 the loop makes 8293 files, which is 16586 notifications. The file
        // is closed at the end of each pass, which queues the second one.
        QFile file(m_tree->path(QStringLiteral("f%1").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Made while the queue is full: its creation is lost, and only the walk
    // of the whole tree after the overflow watches it.
    QVERIFY(QDir(m_tree->root()).mkpath(QStringLiteral("late/deeper")));
    QTRY_VERIFY(!problems.isEmpty());
    QCOMPARE(problems.first().kind, platform::FolderWatchProblem::Kind::queueOverflow);
    QCOMPARE(problems.first().folder, m_tree->root());
    QVERIFY(m_watcher->isWatching());
    // The action refers to the local list, while m_watcher lives on until cleanup, so it has to be
    // taken out before this test returns.
    m_watcher->setProblemAction(nullptr);

    // Reported once the tree is watched again: a change there is heard.
    m_tree->writeFile(QStringLiteral("late/deeper/after.txt"), "a");
    // The many files may come in several hand-overs, in no fixed order. All lists are merged again
    // on each pass, and the set absorbs the repeats.
    QSet<QString> collected;
    QElapsedTimer waited;
    waited.start();
    while (!collected.contains(QStringLiteral("late/deeper/after.txt")) && waited.elapsed() < 10000) {
        QTest::qWait(20);
        for (const QStringList& handOver : std::as_const(m_handOvers))
            collected.unite(QSet<QString>(handOver.cbegin(), handOver.cend()));
    }
    QVERIFY(collected.contains(QStringLiteral("late/deeper/after.txt")));
}

void RealTimeWatcherTest::aStopNeverWaitsForABlockedWalk()
{
    // The root's status takes 300 ms, as on a share that stopped answering:
    // the first walk is stuck in it.
    const platform::SlowRootStatus slow(platform::rootStatus(), m_tree->root(), 300);
    platform::replaceRootStatus(&slow);
    // Declared after slow, so it takes the replacement out before slow is destroyed.
    const auto restore = qScopeGuard([] { platform::replaceRootStatus(nullptr); });
    m_watcher = std::make_unique<RealTimeWatcher>(kTiming);
    QStringList failures;
    m_watcher->setStartFailedAction([&](const QString& folder, const QString&, bool) { failures.append(folder); });

    QElapsedTimer held;
    // Covers the start, the stop and the destructor together.
    held.start();
    m_watcher->startMonitoring(m_tree->root(), [this](const QStringList& paths) { m_handOvers.append(paths); });
    QVERIFY(m_watcher->isWatching());
    QVERIFY(!m_watcher->isWatchingWholeTree());
    m_tree->writeFile(QStringLiteral("a.txt"), "a");
    m_watcher->stopMonitoring();
    m_watcher.reset();
    // Half of the 300 ms delay: had one of the calls waited for the walk, the time would be above
    // this.
    QVERIFY2(held.elapsed() < 150, qPrintable(QString::number(held.elapsed())));

    // The walk ends later; what it found is dropped.
    QTest::qWait(600);
    // The wait was twice the delay, so the walk has ended by now, while slow still existed to
    // serve it.
    QVERIFY(failures.isEmpty());
    QVERIFY(m_handOvers.isEmpty());
}

void RealTimeWatcherTest::aRootThatDoesNotAnswerHoldsUpNothing()
{
    m_tree->writeFile(QStringLiteral("slow/a.txt"), "a");
    m_tree->writeFile(QStringLiteral("quick/b.txt"), "b");
    const platform::SlowRootStatus slow(platform::rootStatus(), m_tree->path(QStringLiteral("slow")), 300);
    platform::replaceRootStatus(&slow);
    const auto restore = qScopeGuard([] { platform::replaceRootStatus(nullptr); });

    Ticker ticker;
    QList<QStringList> quickHandOvers;
    // Both watchers are declared after the guard and quickHandOvers, so they are gone before the
    // replacement ends and before the list they write to.
    RealTimeWatcher slowWatcher(kTiming);
    RealTimeWatcher quickWatcher(kTiming);
    QElapsedTimer held;
    held.start();
    slowWatcher.startMonitoring(m_tree->path(QStringLiteral("slow")),
                                [this](const QStringList& paths) { m_handOvers.append(paths); });
    quickWatcher.startMonitoring(m_tree->path(QStringLiteral("quick")),
                                 [&](const QStringList& paths) { quickHandOvers.append(paths); });
    QVERIFY2(held.elapsed() < 100, qPrintable(QString::number(held.elapsed())));

    // The other folder's watch does not wait for the blocked one.
    QTRY_VERIFY(quickWatcher.isWatchingWholeTree());
    QVERIFY(!slowWatcher.isWatchingWholeTree());
    m_tree->writeFile(QStringLiteral("quick/b.txt"), "changed");
    // Paths are relative to the watcher's own root, hence b.txt without the folder quick.
    QTRY_COMPARE(quickHandOvers, QList<QStringList>{QStringList{QStringLiteral("b.txt")}});

    QTRY_VERIFY(slowWatcher.isWatchingWholeTree());
    // Shows that the delay really took place; 20 ms are allowed for timer precision.
    QVERIFY2(held.elapsed() >= 280, qPrintable(QString::number(held.elapsed())));
    // The UI thread's timer went on firing while the status was awaited.
    QVERIFY2(ticker.ticks >= 10, qPrintable(QString::number(ticker.ticks)));
    m_tree->writeFile(QStringLiteral("slow/a.txt"), "changed");
    QCOMPARE(nextHandOver(), QStringList{QStringLiteral("a.txt")});
}

void RealTimeWatcherTest::aLargeFolderMovedInIsReportedWhole()
{
    // More entries than one turn of the event loop reports, in nested folders.
    QTemporaryDir outside;
    QSet<QString> expected{QStringLiteral("lote")};
    // Three folders with 1200 files each make 3603 expected paths, counting the folders
    // themselves.
    for (const QString& folder : {QStringLiteral("lote"), QStringLiteral("lote/uno"), QStringLiteral("lote/uno/dos")}) {
        QVERIFY(QDir(outside.path()).mkpath(folder));
        if (folder != QLatin1String("lote"))
            expected.insert(folder);
        for (int i = 0; i < 1200; ++i) {
            const QString file = QStringLiteral("%1/f%2.txt").arg(folder).arg(i);
            QFile created(outside.path() + QLatin1Char('/') + file);
            QVERIFY(created.open(QIODevice::WriteOnly));
            expected.insert(file);
        }
    }
    start();
    // One rename brings the whole folder in, so the system announces only lote; the rest has to be
    // found by walking it.
    QVERIFY(QDir().rename(outside.path() + QStringLiteral("/lote"), m_tree->path(QStringLiteral("lote"))));
    const QStringList collected = nextHandOver(10000);
    // Compared before the sets, since a path listed twice would vanish in a set.
    QCOMPARE(collected.size(), expected.size());
    QCOMPARE(QSet<QString>(collected.cbegin(), collected.cend()), expected);

    // Its folders are watched.
    m_tree->writeFile(QStringLiteral("lote/uno/dos/nuevo.txt"), "n");
    QCOMPARE(nextHandOver(), QStringList{QStringLiteral("lote/uno/dos/nuevo.txt")});
}

// Runs with a QCoreApplication, enough for timers and the event loop. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RealTimeWatcherTest)
#include "tst_real_time_watcher.moc"
