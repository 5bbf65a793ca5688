#include "DashboardFixture.h"

#include "engine/SyncEngine.h"
#include "support/TriggeredRuns.h"
#include "support/TreeFixture.h"
#include "ui/shell/CorvaneApp.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ShutdownSequence.h"
#include "ui/shell/TrayController.h"

#include <QAction>
#include <QDirIterator>
#include <QTest>

using namespace corvane;
using corvane::test::Holder;
using corvane::test::RecordingDialogs;
using corvane::test::FakeFolderPicker;
using corvane::test::TreeFixture;

namespace {

QStringList temporaryFiles(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".corvanetmp")))
            found.append(path);
    }
    return found;
}

JobStatus storedStatus(Holder& holder, qint64 id)
{
    for (const SyncJob& job : QCoro::waitFor(holder.database.getAllJobs())) {
        if (job.id() == id)
            return job.status();
    }
    return JobStatus::error;
}

// The program on a desktop whose tray cannot be used (the icon cannot be read).
struct AppWithoutTray {
    AppWithoutTray()
        : app(holder.notifier, dialogs, picker, {QStringLiteral("/no/such/cvicon.ico"), QString()},
              [this](int code) { exitCodes.append(code); })
    {
        app.start();
    }
    Holder holder;
    RecordingDialogs dialogs;
    FakeFolderPicker picker;
    QList<int> exitCodes;
    CorvaneApp app;
};

}  // namespace

class TestShutdown : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Quitting during a sync stops the run cleanly instead of abandoning it.
    void quittingDuringASyncCancelsItAndStoresTheJobIdle()
    {
        Holder holder;
        TreeFixture a, b;
        for (int i = 0; i < 400; ++i)
            a.writeSizedFile(QStringLiteral("pequeños/f%1.bin").arg(i), 8000, i);
        for (int i = 0; i < 3; ++i)
            a.writeSizedFile(QStringLiteral("grandes/g%1.bin").arg(i), 24 * 1024 * 1024, i);
        const qint64 id = holder.addJob(QStringLiteral("Grande"), a.root(), b.root());
        holder.notifier.selectJob(id);

        int exits = 0;
        ShutdownSequence shutdown(holder.notifier, [&exits] { ++exits; }, std::chrono::seconds(10));
        connect(&holder.notifier, &SyncAppNotifier::stateChanged, this, [&](const SyncAppState& state) {
            if (state.isSyncing && !state.activeFile.isEmpty())
                shutdown.start();
        });
        holder.notifier.runScheduler().request(RunRequest{id, RunOrigin::manual, {}, std::nullopt});
        QTRY_COMPARE_WITH_TIMEOUT(exits, 1, 15000);

        QVERIFY(!SyncEngine::instance().isBusy());
        QCOMPARE(storedStatus(holder, id), JobStatus::idle);
        QCOMPARE(temporaryFiles(b.root()), QStringList());
        QCOMPARE(holder.notifier.state().activeFile, QStringLiteral("Cancelado"));
        // Not everything was copied: the run was really cut short.
        QVERIFY(corvane::test::readTreeSizes(b.root()).size() < 403);
        QTest::qWait(50);
        QCOMPARE(exits, 1);
    }

    // A background (partial) run is cancelled as well, and a trigger held
    // back for its job does not start a new run behind the sequence's back:
    // once the sequence has ended, nothing more is written into B.
    void quittingStopsBackgroundRunsAndTheRunsTheyHeldBack()
    {
        Holder holder;
        TreeFixture a, b;
        QStringList firstPaths, heldPaths;
        for (int i = 0; i < 4; ++i) {
            a.writeSizedFile(QStringLiteral("g%1.bin").arg(i), 24 * 1024 * 1024, i);
            firstPaths.append(QStringLiteral("g%1.bin").arg(i));
        }
        for (int i = 0; i < 200; ++i) {
            a.writeSizedFile(QStringLiteral("p%1.bin").arg(i), 8000, i);
            heldPaths.append(QStringLiteral("p%1.bin").arg(i));
        }
        const qint64 id = holder.addJob(QStringLiteral("Parcial"), a.root(), b.root());
        const SyncJob job = holder.job(id);
        corvane::test::TriggeredRuns runs{holder.notifier};

        int exits = 0;
        ShutdownSequence shutdown(holder.notifier, [&exits] { ++exits; }, std::chrono::seconds(10));
        QCoro::waitFor(runs.triggerPartialSync(job, firstPaths));
        QVERIFY(runs.hasRunFor(id));
        QCoro::waitFor(runs.triggerPartialSync(job, heldPaths));  // held: the job is busy
        QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isBusy(), 10000);
        shutdown.start();
        QTRY_COMPARE_WITH_TIMEOUT(exits, 1, 15000);
        const auto atTheEnd = corvane::test::readTreeSizes(b.root());

        QTest::qWait(1500);
        QVERIFY(!SyncEngine::instance().isBusy());
        QVERIFY(!runs.hasRunsUnderWay());
        QCOMPARE(temporaryFiles(b.root()), QStringList());
        QCOMPARE(corvane::test::readTreeSizes(b.root()), atTheEnd);
        QVERIFY(atTheEnd.size() < 204);
    }

    // Without a tray to come back from, the close button ends the program
    // (exit code 0) instead of hiding the window for good.
    void withoutATrayTheCloseButtonQuits()
    {
        AppWithoutTray f;
        QVERIFY(f.app.window().isVisible());
        QCOMPARE(f.app.window().size(), QSize(1280, 800));
        QCOMPARE(f.app.window().windowTitle(), QStringLiteral("Corvane Desktop"));
        QVERIFY(!f.app.tray().isUsable());
        f.app.window().close();
        QTRY_COMPARE(f.exitCodes, QList<int>{0});
        QVERIFY(!f.app.window().isVisible());
    }

    void exitFromTheTrayMenuEndsWithZero()
    {
        AppWithoutTray f;
        f.app.tray().exitAction()->trigger();
        QTRY_COMPARE(f.exitCodes, QList<int>{0});
        // Once is enough: a second request does not run the sequence again.
        f.app.tray().exitAction()->trigger();
        QTest::qWait(50);
        QCOMPARE(f.exitCodes, QList<int>{0});
    }
};

QTEST_MAIN(TestShutdown)
#include "tst_shutdown.moc"
