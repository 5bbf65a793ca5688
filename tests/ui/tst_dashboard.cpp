#include "DashboardFixture.h"

#include "support/TreeFixture.h"
#include "ui/dashboard/AlertsButton.h"
#include "ui/dashboard/EmptyState.h"
#include "ui/dashboard/FolderCard.h"
#include "ui/dashboard/FolderPanels.h"
#include "ui/dashboard/JobTab.h"
#include "ui/dashboard/JobTabBar.h"
#include "ui/dashboard/RunHeader.h"
#include "ui/dashboard/TopBar.h"
#include "ui/panels/ConfigOverview.h"
#include "ui/panels/ConsoleLogModel.h"
#include "ui/panels/IncidentCard.h"
#include "ui/panels/IncidentDrawer.h"
#include "ui/panels/ProgressConsole.h"
#include "ui/panels/Snackbar.h"
#include "ui/panels/TelemetryPanel.h"
#include "ui/widgets/InfoTag.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QAbstractItemView>
#include <QPushButton>
#include <QTest>

#include <SQLiteCpp/Database.h>

using namespace corvane;
using corvane::test::DashboardFixture;
using corvane::test::TreeFixture;

namespace {

QMessageBox* visibleStoreNotice()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->objectName() == QStringLiteral("storeFailureNotice"))
            return box;
    }
    return nullptr;
}

void tap(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QStringList tabNames(const DashboardScreen& screen)
{
    QStringList names;
    for (const JobTab* tab : screen.jobTabBar()->tabs())
        names.append(tab->name());
    return names;
}


}  // namespace

class TestDashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyStoreShowsTheEmptyStateAboveTheConsole()
    {
        DashboardFixture f;
        QVERIFY(f.screen.showsEmptyState());
        QVERIFY(!f.screen.jobTabBar()->isVisible());
        ProgressConsole* console = f.screen.progressConsole();
        QVERIFY(console->isVisible());
        QVERIFY(console->showsEmptyText());
        QCOMPARE(console->statusText(), QStringLiteral("Consola del Sistema Lista. Esperando comandos..."));
        QCOMPARE(console->progressText(), QStringLiteral("Progreso: 0.0%"));
        QVERIFY(!console->showsSpinner());
        // With no job at all, the empty state itself offers the first one.
        QVERIFY(f.screen.emptyState()->newJobButton()->isVisible());
        tap(f.screen.emptyState()->newJobButton());
        QCOMPARE(f.dialogs.calls, QStringList{QStringLiteral("createJob")});
    }

    // A store that cannot be read is not shown as an empty one: the main
    // area says the store failed and why (the file named), a notice the
    // person must acknowledge says it too, and no "Nuevo Trabajo" invitation.
    void anUnreadableStoreIsShownAsSuchNotAsEmpty()
    {
        test::UserFolders folders;
        const QString file = folders.dataFolder() + QStringLiteral("/corvane.sqlite");
        {
            AppDatabase first([dir = folders.dataFolder()] { return dir; });
            QCoro::waitFor(first.insertJob(SyncJobsCompanion::insert(QStringLiteral("Guardado"), QStringLiteral("/a"),
                                                                     QStringLiteral("/b"), SyncDirection::oneWay,
                                                                     ConflictRule::compareTimestamp, false, false)));
        }
        QVERIFY(QFile::resize(file, 2048));
        AppDatabase database([dir = folders.dataFolder()] { return dir; });
        SyncAppNotifier notifier(database, {.startTriggers = false});
        test::RecordingDialogs dialogs;
        test::FakeFolderPicker picker;
        DashboardScreen screen(notifier, dialogs, picker, QString());
        screen.resize(1280, 760);
        screen.show();
        QSignalSpy finished(&notifier, &SyncAppNotifier::startupFinished);
        QVERIFY(finished.wait(10000));

        QVERIFY(screen.showsStoreFailure());
        QVERIFY(!screen.showsEmptyState());
        QVERIFY(!screen.jobTabBar()->isVisible());
        QVERIFY(!screen.emptyState()->newJobButton()->isVisible());
        QCOMPARE(screen.emptyState()->title()->text(), QStringLiteral("No se pudo leer el almacén de trabajos."));
        QVERIFY2(screen.emptyState()->detail()->text().contains(file), qPrintable(screen.emptyState()->detail()->text()));
        QMessageBox* notice = visibleStoreNotice();
        QVERIFY(notice);
        QVERIFY(notice->text().startsWith(QStringLiteral("No se pudieron leer los trabajos: el archivo del almacén está dañado")));
        QVERIFY(notice->text().contains(file));
        QCOMPARE(screen.progressConsole()->lineView()->model()->rowCount(), 1);
        QVERIFY(notifier.state().consoleLogs.newest().contains(QStringLiteral("[STORE - ERROR]")));
        notice->close();
    }

    // A removal or an edit the store refuses: a notice says so, and the job
    // stays as stored.
    void refusedRemovalAndEditAreToldAndChangeNothing()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        {
            SQLite::Database raw((f.folders.dataFolder() + QStringLiteral("/corvane.sqlite")).toStdString(),
                                 SQLite::OPEN_READWRITE);
            raw.exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON sync_jobs BEGIN SELECT RAISE(ABORT, 'solo lectura'); END;");
            raw.exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON sync_jobs BEGIN SELECT RAISE(ABORT, 'solo lectura'); END;");
        }
        const QList<SyncJob> before = f.notifier.state().jobs;
        tap(f.screen.jobTabBar()->tabFor(id)->closeButton());
        QTRY_VERIFY(visibleStoreNotice());
        QMessageBox* notice = visibleStoreNotice();
        QVERIFY2(notice->text().startsWith(QStringLiteral("No se pudo eliminar el trabajo: el almacén rechazó el cambio"))
                     && notice->text().contains(QStringLiteral("solo lectura")),
                 qPrintable(notice->text()));
        notice->close();
        QTRY_VERIFY(!visibleStoreNotice());

        f.screen.folderPanels()->directionButton()->click();
        QTRY_VERIFY(visibleStoreNotice());
        QVERIFY(visibleStoreNotice()->text().startsWith(QStringLiteral("No se pudo guardar el trabajo: ")));
        visibleStoreNotice()->close();
        QTRY_VERIFY(!visibleStoreNotice());

        // The real-time switch says "activated" at the tap; a refusal takes that back.
        tap(f.screen.configOverview()->realTimeTag());
        QTRY_VERIFY(visibleStoreNotice());
        QVERIFY(!f.screen.snackbar()->isVisible());
        visibleStoreNotice()->close();
        QCOMPARE(f.notifier.state().jobs, before);
        QCOMPARE(QCoro::waitFor(f.database.getAllJobs()), before);
        QVERIFY(f.notifier.state().consoleLogs.newest().contains(QStringLiteral("[STORE - ERROR] No se pudo guardar el trabajo Uno")));
    }

    void jobsWithoutSelectionShowTabsAndTheEmptyState()
    {
        DashboardFixture f;
        f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.addJob(QStringLiteral("Dos"), QStringLiteral("/c"), QStringLiteral("/d"));
        // Created jobs are not selected.
        QVERIFY(!f.notifier.state().activeJob);
        QVERIFY(f.screen.jobTabBar()->isVisible());
        QCOMPARE(tabNames(f.screen), (QStringList{QStringLiteral("Uno"), QStringLiteral("Dos")}));
        QVERIFY(f.screen.showsEmptyState());
        for (const JobTab* tab : f.screen.jobTabBar()->tabs()) {
            QVERIFY(!tab->isSelected());
            QVERIFY(!tab->closeButton()->isVisibleTo(tab));
            QCOMPARE(tab->statusLabel(), QStringLiteral("Idle"));
        }
    }

    void tappingATabSelectsItsJob()
    {
        DashboardFixture f;
        f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        const qint64 two = f.addJob(QStringLiteral("Dos"), QStringLiteral("/c"), QStringLiteral("/d"));
        tap(f.screen.jobTabBar()->tabFor(two));
        QCOMPARE(f.notifier.state().activeJob->id(), two);
        QVERIFY(!f.screen.showsEmptyState());
        QCOMPARE(f.screen.header()->title(), QStringLiteral("Dos"));
        QCOMPARE(f.screen.header()->subtitle(), QStringLiteral("Copia Unidireccional - Sin sincronizaciones previas"));
        QVERIFY(f.screen.jobTabBar()->tabFor(two)->isSelected());
        QVERIFY(f.screen.jobTabBar()->tabFor(two)->closeButton()->isVisible());
        QCOMPARE(f.screen.progressConsole()->lineView()->model()->rowCount(), 4);
    }

    void closingTheSelectedTabSelectsTheFirstAndTheLastLeavesTheEmptyState()
    {
        DashboardFixture f;
        const qint64 one = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        const qint64 two = f.addJob(QStringLiteral("Dos"), QStringLiteral("/c"), QStringLiteral("/d"));
        f.notifier.selectJob(two);
        tap(f.screen.jobTabBar()->tabFor(two)->closeButton());
        QVERIFY(f.waitForState([](const SyncAppState& s) { return s.jobs.size() == 1 && s.activeJob; }));
        QCOMPARE(f.notifier.state().activeJob->id(), one);
        QCOMPARE(tabNames(f.screen), QStringList{QStringLiteral("Uno")});

        tap(f.screen.jobTabBar()->tabFor(one)->closeButton());
        QVERIFY(f.waitForState([](const SyncAppState& s) { return s.jobs.isEmpty(); }));
        QVERIFY(f.screen.showsEmptyState());
        QVERIFY(!f.screen.jobTabBar()->isVisible());
        QVERIFY(f.screen.progressConsole()->showsEmptyText());
    }

    void topBarButtonsOpenTheirDialogs()
    {
        DashboardFixture f;
        tap(f.screen.topBar()->newJobButton());
        tap(f.screen.topBar()->logsButton());
        tap(f.screen.topBar()->helpButton());
        QCOMPARE(f.dialogs.calls,
                 (QStringList{QStringLiteral("createJob"), QStringLiteral("logs"), QStringLiteral("help")}));
    }

    void advancedPropertiesOpenTheSettingsAndSaveThroughTheHolder()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        tap(f.screen.configOverview()->settingsTag());
        QCOMPARE(f.dialogs.calls, QStringList{QStringLiteral("jobSettings")});
        QCOMPARE(f.dialogs.settingsJob->id(), id);
        f.dialogs.settingsSave(f.dialogs.settingsJob->copyWith({.name = QStringLiteral("Renombrado")}));
        QVERIFY(f.waitForState([](const SyncAppState& s) { return s.activeJob->name() == QStringLiteral("Renombrado"); }));
        QCOMPARE(f.screen.header()->title(), QStringLiteral("Renombrado"));
    }

    void threeDirectionPressesBringATwoWayJobBack()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"),
                                   SyncDirection::biDirectional);
        f.notifier.selectJob(id);
        FolderPanels* panels = f.screen.folderPanels();
        QCOMPARE(panels->directionIcon(), QStringLiteral("two-way"));
        const QStringList icons{QStringLiteral("arrow-right"), QStringLiteral("arrow-left"), QStringLiteral("two-way")};
        for (int press = 0; press < 3; ++press) {
            const QString expected = icons[press];
            tap(panels->directionButton());
            QVERIFY(f.waitForState([&](const SyncAppState& s) {
                return dashboard::directionIconName(*s.activeJob) == expected;
            }));
            QCOMPARE(panels->directionIcon(), expected);
            // Each card keeps its folder whichever way the copy goes.
            QCOMPARE(panels->cardA()->path(), QStringLiteral("/a"));
            QCOMPARE(panels->cardB()->path(), QStringLiteral("/b"));
            // In one-way mode the source is always the folder that sends.
            QCOMPARE(f.notifier.state().activeJob->sourcePath(), press == 1 ? QStringLiteral("/b") : QStringLiteral("/a"));
        }
        const SyncJob back = f.job(id);
        QCOMPARE(back.direction(), SyncDirection::biDirectional);
        QCOMPARE(back.sourcePath(), QStringLiteral("/a"));
        QCOMPARE(back.targetPath(), QStringLiteral("/b"));
        QCOMPARE(f.screen.header()->subtitle(),
                 QStringLiteral("Sincronización Bidireccional - Sin sincronizaciones previas"));
    }

    void pickingFolderAInTheReversedStateChangesTheTarget()
    {
        DashboardFixture f;
        TreeFixture a, b, chosen;
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());
        QCoro::waitFor(f.notifier.updateJob(dashboard::withNextDirection(f.job(id))));  // A ← B
        f.notifier.selectJob(id);
        QVERIFY(f.job(id).isReversedUi());
        QCOMPARE(f.screen.folderPanels()->cardA()->path(), a.root());

        f.picker.answer = chosen.root();
        tap(f.screen.folderPanels()->cardA()->browseButton());
        QCOMPARE(f.picker.titles, QStringList{QStringLiteral("Seleccionar Carpeta para Carpeta A")});
        QCOMPARE(f.picker.initialFolders, QStringList{a.root()});
        QVERIFY(f.waitForState([&](const SyncAppState& s) { return s.activeJob->targetPath() == chosen.root(); }));
        QCOMPARE(f.screen.folderPanels()->cardA()->path(), chosen.root());
        QCOMPARE(f.screen.folderPanels()->cardB()->path(), b.root());
        QCOMPARE(f.job(id).sourcePath(), b.root());
    }

    void aCancelledPickerOrAMissingFolderChangesNothing()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/no/existe"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        QSignalSpy changes(&f.notifier, &SyncAppNotifier::stateChanged);
        f.picker.answer = std::nullopt;
        tap(f.screen.folderPanels()->cardB()->browseButton());
        tap(f.screen.folderPanels()->cardA()->browseButton());
        QCOMPARE(f.picker.titles, (QStringList{QStringLiteral("Seleccionar Carpeta para Carpeta B"),
                                               QStringLiteral("Seleccionar Carpeta para Carpeta A")}));
        // A stored path that does not exist is shown, but not offered as the start.
        QCOMPARE(f.picker.initialFolders, (QStringList{QString(), QString()}));
        QCOMPARE(f.screen.folderPanels()->cardA()->path(), QStringLiteral("/no/existe"));
        QTest::qWait(100);
        QCOMPARE(changes.count(), 0);
    }

    void threeConflictRuleTapsNotifyEachAndComeBack()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        InfoTag* tag = f.screen.configOverview()->conflictRuleTag();
        QCOMPARE(tag->value(), QStringLiteral("Mantener Más Reciente"));
        const QStringList labels{QStringLiteral("Omitir existentes"), QStringLiteral("Sobreescribir Siempre"),
                                 QStringLiteral("Mantener Más Reciente")};
        for (const QString& label : labels) {
            tap(tag);
            // The notice shows at once, before the store has answered.
            QVERIFY(f.screen.snackbar()->isVisible());
            QCOMPARE(f.screen.snackbar()->text(), QStringLiteral("Regla de conflicto cambiada a: ") + label);
            QVERIFY(f.waitForState([&](const SyncAppState&) { return tag->value() == label; }));
        }
        QCOMPARE(f.job(id).conflictRule(), ConflictRule::compareTimestamp);
    }

    void realTimeTagSwitchesMonitoring()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        InfoTag* tag = f.screen.configOverview()->realTimeTag();
        QCOMPARE(tag->value(), QStringLiteral("Inactivo"));
        tap(tag);
        QCOMPARE(f.screen.snackbar()->text(), QStringLiteral("Monitoreo en Tiempo Real Activado"));
        QVERIFY(f.waitForState([](const SyncAppState& s) { return s.activeJob->isRealTimeActive(); }));
        QCOMPARE(tag->value(), QStringLiteral("Activo (Escuchando...)"));
        tap(tag);
        QCOMPARE(f.screen.snackbar()->text(), QStringLiteral("Monitoreo en Tiempo Real Desactivado"));
        QVERIFY(f.waitForState([](const SyncAppState& s) { return !s.activeJob->isRealTimeActive(); }));
    }

    void anEditStartsFromTheStoredJobNotAStaleSelection()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        // Another part of the program stores a status; the selection still holds the old record.
        QCoro::waitFor(f.database.updateJob(f.job(id).copyWith({.status = JobStatus::error})));
        QCoro::waitFor(f.notifier.updateJob(f.job(id).copyWith({.status = JobStatus::error})));
        tap(f.screen.configOverview()->conflictRuleTag());
        QVERIFY(f.waitForState([](const SyncAppState& s) {
            return s.activeJob->conflictRule() == ConflictRule::skipIfExists;
        }));
        QCOMPARE(f.job(id).status(), JobStatus::error);
    }

    void alertsButtonBadgeAndDrawer()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        AlertsButton* alerts = f.screen.header()->alertsButton();
        QCOMPARE(alerts->badgeText(), QString());
        QCOMPARE(alerts->colour(), QColor::fromRgba(0xFF00E676));

        tap(alerts->button());
        QVERIFY(f.screen.incidentDrawerOpen());
        IncidentDrawer* drawer = f.screen.incidentDrawer();
        QVERIFY(drawer->isVisible());
        QVERIFY(drawer->showsAllClear());
        // Over the right edge, from below the tabs to the bottom (console included).
        QCOMPARE(drawer->geometry().right(), drawer->parentWidget()->width() - 1);
        QCOMPARE(drawer->height(), drawer->parentWidget()->height());
        tap(drawer->closeIconButton());
        QVERIFY(!f.screen.incidentDrawerOpen());
        QVERIFY(!drawer->isVisible());
    }

    void drawerListsIncidentsWithTheirOwnMessages()
    {
        DashboardFixture f;
        TreeFixture a, b;
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        // Edited on both sides since the last run: two conflicts.
        a.writeFile(QStringLiteral("docs/informe.txt"), "a", old);
        b.writeFile(QStringLiteral("docs/informe.txt"), "b", old.addSecs(60));
        a.writeFile(QStringLiteral("nota.txt"), "a", old);
        b.writeFile(QStringLiteral("nota.txt"), "bb", old.addSecs(120));
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());
        QCoro::waitFor(f.database.replaceSnapshotsForJob(
            id, {FileSnapshotsCompanion::row(id, QStringLiteral("docs/informe.txt"), 1, old.addDays(-1)),
                 FileSnapshotsCompanion::row(id, QStringLiteral("nota.txt"), 1, old.addDays(-1))}));
        f.notifier.selectJob(id);
        a.setModified(QStringLiteral("docs/informe.txt"), old.addSecs(30));
        a.setModified(QStringLiteral("nota.txt"), old.addSecs(30));
        QCoro::waitFor(f.notifier.runAnalysis(id));
        const int conflicts = int(f.notifier.state().incidents.size());
        QVERIFY2(conflicts == 2, qPrintable(f.notifier.state().consoleLogs.newestFirst().join('\n')));

        AlertsButton* alerts = f.screen.header()->alertsButton();
        QCOMPARE(alerts->badgeText(), QStringLiteral("2"));
        QCOMPARE(alerts->colour(), QColor::fromRgba(0xFFFF1744));
        tap(alerts->button());
        IncidentDrawer* drawer = f.screen.incidentDrawer();
        QVERIFY(!drawer->showsAllClear());
        QCOMPARE(drawer->cards().size(), 2);
        QStringList names;
        for (const IncidentCard* card : drawer->cards()) {
            names.append(card->fileName());
            QCOMPARE(card->reason(), QStringLiteral("Edición independiente paralela en ambos lados (Colisión)"));
        }
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("informe.txt"), QStringLiteral("nota.txt")}));

        // An incident that carries its own error shows that message.
        f.notifier.state().incidents.first()->errorMessage = QStringLiteral("Acceso denegado por el sistema");
        tap(drawer->closeButton());
        QVERIFY(!f.screen.incidentDrawerOpen());
        tap(alerts->button());
        QCOMPARE(drawer->cards().first()->reason(), QStringLiteral("Acceso denegado por el sistema"));
    }

    void anAnalysisWithoutChangesStartsNoSync()
    {
        DashboardFixture f;
        TreeFixture a, b;
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());  // two empty folders
        f.notifier.selectJob(id);
        QSignalSpy changes(&f.notifier, &SyncAppNotifier::stateChanged);
        tap(f.screen.header()->runButton());
        QCOMPARE(f.screen.header()->runButton()->text(), QStringLiteral("Analizando..."));
        QVERIFY(!f.screen.header()->runButton()->isEnabled());
        QVERIFY(f.screen.header()->showsRunSpinner());
        QCOMPARE(f.screen.progressConsole()->statusText(),
                 QStringLiteral("Discovery: Analizando marcas de tiempo y metadatos..."));
        QVERIFY(f.waitForState([](const SyncAppState& s) { return !s.isAnalyzing; }));
        QTest::qWait(100);
        bool synced = false;
        for (const QList<QVariant>& change : changes)
            synced = synced || change.first().value<SyncAppState>().isSyncing;
        QVERIFY(!synced);
        QCOMPARE(f.screen.header()->runButton()->text(), QStringLiteral("Analizar y Sincronizar"));
        QVERIFY(f.screen.header()->runButton()->isEnabled());
        QVERIFY(f.notifier.state().consoleLogs.newest().contains(
            QStringLiteral("[ANALYZE - OK] Archivos analizados: 1. Cambios mapeados: 0.")));
    }

    void consoleFollowsNewLinesWithoutResettingTheModel()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        ConsoleLogModel* model = f.screen.progressConsole()->lineModel();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
        QCoro::waitFor(f.notifier.runAnalysis(id));  // fails: "/a" does not exist
        QVERIFY(resets.isEmpty());
        QVERIFY(!inserts.isEmpty());
        QCOMPARE(inserts.first().at(1).toInt(), 0);  // new lines come in at the top
        QCOMPARE(model->rowCount(), f.notifier.state().consoleLogs.size());
        const QModelIndex newest = model->index(0);
        QVERIFY(newest.data().toString().contains(QStringLiteral("[ANALYZE - ERROR]")));
        QCOMPARE(newest.data(Qt::ForegroundRole).value<QBrush>().color(), QColor::fromRgba(0xFFFF1744));
        const QModelIndex connect = model->index(model->rowCount() - 1);
        QCOMPARE(connect.data(Qt::ForegroundRole).value<QBrush>().color(), QColor::fromRgba(0xFF00E5FF));
        // Selecting a job replaces the console: a reset, not an insert.
        f.notifier.selectJob(id);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model->rowCount(), 4);
    }

    void telemetryShowsDashesBeforeTheFirstAnalysis()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        TelemetryPanel* telemetry = f.screen.telemetryPanel();
        QCOMPARE(telemetry->analysisText(), QStringLiteral("--:--:-- - --:--:-- (--)"));
        QCOMPARE(telemetry->syncText(), QStringLiteral("--:--:-- - --:--:-- (--)"));
        QCOMPARE(telemetry->affectedText(), QStringLiteral("0 archivos"));
    }

    void aRunningPhaseCountsUpFromTheInjectedClock()
    {
        QDateTime now(QDate(2026, 1, 2), QTime(10, 0, 0));
        TelemetryPanel panel(nullptr, [&now] { return now; });
        SyncAppState state;
        state.lastAnalysisStartTime = now;
        panel.showState(state);
        QCOMPARE(panel.analysisText(), QStringLiteral("10:00:00 - --:--:-- (0s)"));
        now = now.addSecs(61);
        panel.showState(state);
        QCOMPARE(panel.analysisText(), QStringLiteral("10:00:00 - --:--:-- (1m 1s)"));
        state.lastAnalysisEndTime = now;
        panel.showState(state);
        QCOMPARE(panel.analysisText(), QStringLiteral("10:00:00 - 10:01:01 (1m 1s)"));
    }
};

QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
