#include "DashboardFixture.h"

#include "platform/JobLock.h"
#include "state/RunScheduler.h"
#include "support/TreeFixture.h"
#include "ui/dashboard/FolderCard.h"
#include "ui/dashboard/FolderPanels.h"
#include "ui/dashboard/JobTab.h"
#include "ui/dashboard/JobTabBar.h"
#include "ui/dashboard/RunHeader.h"
#include "ui/panels/ConsoleLineView.h"
#include "ui/panels/ProgressConsole.h"
#include "ui/panels/Snackbar.h"
#include "ui/panels/TelemetryPanel.h"

#include <QAbstractItemView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace corvane;
using corvane::test::DashboardFixture;
using corvane::test::TreeFixture;

namespace {

// What the header and the console showed at one state.
struct Seen {
    QString runText;
    bool runEnabled = false;
    bool pauseShown = false;
    QString pauseText;
    QString status;
    QString transfer;
    QString affected;
    bool syncing = false;
};

}  // namespace

class TestDashboardRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A job on two temporary folders, run from the header's button.
    void runFromTheScreenMirrorsAIntoB()
    {
        DashboardFixture f;
        TreeFixture a, b;
        for (int i = 0; i < 300; ++i)
            a.writeSizedFile(QStringLiteral("carpeta%1/archivo%2.bin").arg(i % 7).arg(i), 2000 + i, i);
        const qint64 id = f.addJob(QStringLiteral("Espejo"), a.root(), b.root());
        f.notifier.selectJob(id);

        QList<Seen> seen;
        RunHeader* header = f.screen.header();
        ProgressConsole* console = f.screen.progressConsole();
        int stage = 0;  // 0: not paused yet, 1: pause asked, 2: resume asked
        connect(&f.notifier, &SyncAppNotifier::stateChanged, this, [&](const SyncAppState& state) {
            seen.append({header->runButton()->text(), header->runButton()->isEnabled(),
                         header->pauseResumeButton()->isVisibleTo(header), header->pauseResumeButton()->text(),
                         console->statusText(), console->transferText(),
                         f.screen.telemetryPanel()->affectedText(), state.isSyncing});
            // Pause once, at the sync's first event, and resume from the screen.
            if ((stage == 0 && state.isSyncing && !state.activeFile.isEmpty()) || (stage == 1 && state.isPaused)) {
                ++stage;
                QMetaObject::invokeMethod(header->pauseResumeButton(), &QPushButton::click, Qt::QueuedConnection);
            }
        });

        QTest::mouseClick(header->runButton(), Qt::LeftButton);
        // Until the run has ended, its finishing steps included.
        QVERIFY(f.waitForState([id](const SyncAppState& s) {
            return !s.isSyncing && !s.isAnalyzing && s.lastSyncEndTime.has_value() && !s.runningJobIds.contains(id);
        }, 60000));

        // The header went through its states: analysing, syncing, paused, back to idle.
        auto any = [&](auto predicate) { return std::any_of(seen.cbegin(), seen.cend(), predicate); };
        QVERIFY(any([](const Seen& s) { return s.runText == QStringLiteral("Analizando...") && !s.runEnabled; }));
        QVERIFY(any([](const Seen& s) { return s.pauseShown && s.pauseText == QStringLiteral("Pausar"); }));
        QVERIFY(any([](const Seen& s) { return s.pauseShown && s.pauseText == QStringLiteral("Reanudar"); }));
        QVERIFY(any([](const Seen& s) { return s.status.startsWith(QStringLiteral("Copia Atómica: Transfiriendo [")); }));
        QVERIFY(any([](const Seen& s) { return s.status.startsWith(QStringLiteral("Copia Atómica: [PAUSADO] - ")); }));
        // Paused, the bytes say so instead of a time left.
        for (const Seen& s : std::as_const(seen)) {
            if (s.status.startsWith(QStringLiteral("Copia Atómica: [PAUSADO] - ")))
                QVERIFY2(s.transfer.endsWith(QStringLiteral(" - En pausa")), qPrintable(s.transfer));
        }
        // The affected files count up while the run goes on.
        QVERIFY(any([](const Seen& s) {
            return s.syncing && s.affected != QStringLiteral("0 archivos") && s.affected != QStringLiteral("300 archivos");
        }));
        QCOMPARE(header->runButton()->text(), QStringLiteral("Analizar y Sincronizar"));
        QVERIFY(header->runButton()->isVisible());
        QVERIFY(header->runButton()->isEnabled());
        QVERIFY(!header->pauseResumeButton()->isVisible());
        QCOMPARE(console->statusText(), QStringLiteral("Consola del Sistema Lista. Esperando comandos..."));

        // The console filled, newest line at the top.
        const int rows = console->lineView()->model()->rowCount();
        QVERIFY2(rows > 10, qPrintable(f.notifier.state().consoleLogs.newestFirst().join('\n')));
        QCOMPARE(rows, f.notifier.state().consoleLogs.size());
        QCOMPARE(console->lineView()->model()->index(0, 0).data().toString().mid(11),
                 QStringLiteral("[SYNC - OK] Respaldo finalizado y base de datos auditada."));

        // Telemetry shows both phases with their times and the affected files.
        const QRegularExpression phase(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - \\d\\d:\\d\\d:\\d\\d \\(\\d+s\\)$"));
        QVERIFY2(phase.match(f.screen.telemetryPanel()->analysisText()).hasMatch(),
                 qPrintable(f.screen.telemetryPanel()->analysisText()));
        QVERIFY2(phase.match(f.screen.telemetryPanel()->syncText()).hasMatch(),
                 qPrintable(f.screen.telemetryPanel()->syncText()));
        QCOMPARE(f.screen.telemetryPanel()->affectedText(), QStringLiteral("300 archivos"));
        QVERIFY(header->subtitle().startsWith(QStringLiteral("Copia Unidireccional - Última sincronización: ")));
        QCOMPARE(f.screen.jobTabBar()->tabFor(id)->statusLabel(), QStringLiteral("Al día"));

        QCOMPARE(corvane::test::readTree(b.root()), corvane::test::readTree(a.root()));
    }

    // The console shows the bytes copied of the plan's bytes to copy and,
    // once the run has enough data, the time left; idle, neither.
    void theConsoleShowsTheBytesAndTheTimeLeft()
    {
        // Every state change moves the run's clock on by 700 ms.
        class SteppedClock final : public Clock {
        public:
            qint64 nowMs() const override { return ms; }
            qint64 ms = 1'000'000;
        } clock;
        DashboardFixture f(false, {.startTriggers = false, .clock = &clock});
        TreeFixture a, b;
        // Two files above 10 MiB are copied one after the other, each with its
        // start and end lines: the run's bytes pass 0, then part, then all.
        for (int i = 0; i < 10; ++i)
            a.writeSizedFile(QStringLiteral("pequeños/p%1.bin").arg(i), 100 * 1024, i);
        a.writeSizedFile(QStringLiteral("grande1.bin"), 10 * 1024 * 1024 + 1, 11);
        a.writeSizedFile(QStringLiteral("grande2.bin"), 10 * 1024 * 1024 + 1, 12);
        const qint64 id = f.addJob(QStringLiteral("Bytes"), a.root(), b.root());
        f.notifier.selectJob(id);

        ProgressConsole* console = f.screen.progressConsole();
        QStringList shown;
        connect(&f.notifier, &SyncAppNotifier::stateChanged, this, [&](const SyncAppState& state) {
            clock.ms += 700;
            if (state.isSyncing)
                shown.append(console->transferText());
        });
        QTest::mouseClick(f.screen.header()->runButton(), Qt::LeftButton);
        // Until the run has ended, its finishing steps included.
        QVERIFY(f.waitForState([id](const SyncAppState& s) {
            return !s.isSyncing && !s.isAnalyzing && s.lastSyncEndTime.has_value() && !s.runningJobIds.contains(id);
        }, 60000));

        // 20 MiB and 2 bytes of large files, 1000 KiB of small ones.
        const QString total = QStringLiteral("21 MiB");
        QVERIFY2(shown.contains(QStringLiteral("0 B de ") + total), qPrintable(shown.join('\n')));
        QVERIFY2(shown.contains(total + QStringLiteral(" de ") + total), qPrintable(shown.join('\n')));
        const QRegularExpression form(
            QStringLiteral("^\\d+(,\\d)? (B|KiB|MiB) de 21 MiB( - quedan ~\\d+ (s|min|h)( \\d+ min)?)?$"));
        bool timeLeftShown = false;
        for (const QString& text : std::as_const(shown)) {
            QVERIFY2(text.isEmpty() || form.match(text).hasMatch(), qPrintable(text));
            timeLeftShown = timeLeftShown || text.contains(QStringLiteral(" - quedan ~"));
        }
        QVERIFY2(timeLeftShown, qPrintable(shown.join('\n')));
        QVERIFY(console->transferText().isEmpty());
        QCOMPARE(corvane::test::readTree(b.root()), corvane::test::readTree(a.root()));
    }

    // While its run goes on, a job's folders, direction and tab stay as they are.
    void aRunningJobCannotBeChangedUnderIt()
    {
        DashboardFixture f;
        TreeFixture a, b;
        for (int i = 0; i < 200; ++i)
            a.writeSizedFile(QStringLiteral("f%1.bin").arg(i), 4000, i);
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());
        f.notifier.selectJob(id);
        bool checked = false;
        bool lockedDuringSync = false;
        connect(&f.notifier, &SyncAppNotifier::stateChanged, this, [&](const SyncAppState& state) {
            if (checked || !state.isSyncing)
                return;
            checked = true;
            FolderPanels* panels = f.screen.folderPanels();
            lockedDuringSync = !panels->cardA()->browseButton()->isEnabled()
                && !panels->cardB()->browseButton()->isEnabled() && !panels->directionButton()->isEnabled()
                && !f.screen.jobTabBar()->tabFor(id)->closeButton()->isEnabled();
        });
        QTest::mouseClick(f.screen.header()->runButton(), Qt::LeftButton);
        // During the analysis already.
        QVERIFY(!f.screen.folderPanels()->cardA()->browseButton()->isEnabled());
        QVERIFY(!f.screen.folderPanels()->directionButton()->isEnabled());
        QVERIFY(!f.screen.jobTabBar()->tabFor(id)->closeButton()->isEnabled());
        QVERIFY(f.waitForState([id](const SyncAppState& s) {
            return s.lastSyncEndTime.has_value() && !s.isSyncing && !s.runningJobIds.contains(id);
        }, 60000));
        QVERIFY(checked);
        QVERIFY(lockedDuringSync);
        QVERIFY(f.screen.folderPanels()->cardA()->browseButton()->isEnabled());
        QVERIFY(f.screen.folderPanels()->directionButton()->isEnabled());
        QVERIFY(f.screen.jobTabBar()->tabFor(id)->closeButton()->isEnabled());
    }

    // A run the triggers started (here a real-time partial run of the
    // selected job) locks the folders, the direction and the tab's close
    // control as the screen's own run does: a folder changed under it would
    // have its end record the old pair's files for the new pair.
    void aRunOfTheTriggersLocksTheJobToo()
    {
        DashboardFixture f;
        TreeFixture a, b;
        a.writeFile(QStringLiteral("uno.txt"), "uno");
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());
        f.notifier.selectJob(id);
        const auto locked = [&f, id] {
            FolderPanels* panels = f.screen.folderPanels();
            return !panels->cardA()->browseButton()->isEnabled() && !panels->cardB()->browseButton()->isEnabled()
                && !panels->directionButton()->isEnabled()
                && !f.screen.jobTabBar()->tabFor(id)->closeButton()->isEnabled();
        };
        QVERIFY(!locked());
        bool checked = false;
        bool lockedDuringRun = false;
        connect(&f.notifier, &SyncAppNotifier::stateChanged, this, [&](const SyncAppState& state) {
            if (!checked && state.runningJobIds.contains(id)) {
                checked = true;
                lockedDuringRun = locked();
            }
        });
        QSignalSpy ended(&f.notifier, &SyncAppNotifier::runEnded);
        f.notifier.runScheduler().submit(f.job(id), RunRequest{id, RunOrigin::realTime, {QStringLiteral("uno.txt")}, std::nullopt});
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY(checked);
        QVERIFY(lockedDuringRun);
        QVERIFY(!locked());
        QCOMPARE(corvane::test::readTree(b.root()), corvane::test::readTree(a.root()));
    }

    // A run of another process shows nowhere on the screen: the controls
    // are there, and removing the job or choosing another folder says why it
    // cannot be done, on the console and in a notice.
    void changingAJobRunElsewhereSaysWhyNot_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("close control") << true;
        QTest::newRow("folder A") << false;
    }

    void changingAJobRunElsewhereSaysWhyNot()
    {
        QFETCH(bool, remove);
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        f.dialogs.confirmAnswer = true;
        f.picker.answer = QStringLiteral("/otra");
        QWidget* control = remove ? static_cast<QWidget*>(f.screen.jobTabBar()->tabFor(id)->closeButton())
                                  : static_cast<QWidget*>(f.screen.folderPanels()->cardA()->browseButton());
        platform::JobLock::Taken held = platform::JobLock::tryAcquire(f.folders.dataFolder(), id);
        QVERIFY(held.lock);
        QTest::mouseClick(control, Qt::LeftButton);
        const QString notice = (remove ? QStringLiteral("No se puede eliminar \"Uno\"")
                                       : QStringLiteral("No se pueden cambiar las carpetas de \"Uno\""))
            + QStringLiteral(": se está sincronizando en el proceso %1. Espere a que termine.")
                  .arg(QCoreApplication::applicationPid());
        QTRY_COMPARE(f.screen.snackbar()->text(), notice);
        QVERIFY(f.screen.snackbar()->isVisible());
        QVERIFY(f.notifier.state().consoleLogs.newest().endsWith(QStringLiteral("[JOB - ERROR] ") + notice));
        QCOMPARE(f.notifier.state().jobs.size(), 1);
        QCOMPARE(f.job(id).sourcePath(), QStringLiteral("/a"));

        held.lock.reset();
        QTest::mouseClick(control, Qt::LeftButton);
        if (remove)
            QVERIFY(f.waitForState([](const SyncAppState& s) { return s.jobs.isEmpty(); }));
        else
            QVERIFY(f.waitForState([](const SyncAppState& s) {
                return !s.jobs.isEmpty() && s.jobs.first().sourcePath() == QLatin1String("/otra");
            }));
    }
};

QTEST_MAIN(TestDashboardRun)
#include "tst_dashboard_run.moc"
