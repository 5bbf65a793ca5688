/*
 * Drives a complete dashboard screen with simulated clicks and checks what it shows against the
 * notifier's state and the rows in its SQLite file. A typical test builds its own fixture, adds
 * jobs, selects one, acts on a widget and then compares. A click is handled before the call
 * returns, but saves, folder checks and analyses finish later through the event loop, so their
 * results are awaited with waitForState or the QTRY macros. Answers for the recorded dialogs and
 * the folder picker must be set before the click that asks for them. Clipboard, tooltip and the
 * replaceable root status belong to the whole process, so a test that uses them has to allow for
 * what was left there.
 */
#include "DashboardFixture.h"

#include "platform/MountedVolumes.h"
#include "platform/RootStatus.h"
#include "platform/SlowRootStatus.h"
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
#include "ui/panels/IncidentCardDelegate.h"
#include "ui/panels/IncidentListModel.h"
#include "ui/panels/ConsoleLineView.h"
#include "ui/panels/IncidentDrawer.h"
#include "ui/panels/ProgressConsole.h"
#include "ui/panels/Snackbar.h"
#include "ui/panels/TelemetryPanel.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/CopyableRowsView.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/InfoTag.h"
#include "ui/widgets/LongText.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace corvane;
using corvane::test::DashboardFixture;
using corvane::test::TreeFixture;

namespace {

// Finds the notice by its object name among the application's top-level widgets, or returns null.
// Hidden boxes are skipped, so a notice that was closed counts as gone even while its object still
// exists. That lets QTRY_VERIFY poll this both for a notice to appear and for it to disappear. The
// caller does not own the box.
QMessageBox* visibleStoreNotice()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->objectName() == QStringLiteral("storeFailureNotice"))
            return box;
    }
    return nullptr;
}

// Clicks the middle of the widget and returns after the event has been handled. What the screen
// changes directly in its click handler can be checked on the next line; what passes through the
// store cannot.
void tap(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Collects the names in the order the tab bar returns its tabs, so comparing the list checks the
// order as well as the names.
QStringList tabNames(const DashboardScreen& screen)
{
    QStringList names;
    for (const JobTab* tab : screen.jobTabBar()->tabs())
        names.append(tab->name());
    return names;
}

// A tooltip's text without its markup and the breaks it is wrapped at.
QString plainToolTip(const QString& tip)
{
    QString plain = QTextDocumentFragment::fromHtml(tip).toPlainText();
    // The breaks are dropped without putting a space in their place, because a long path may be
    // wrapped in the middle of a word. Two paragraphs therefore come back joined directly, which
    // is why a test may expect a path followed at once by its reason.
    plain.remove(QLatin1Char('\n')).remove(QChar(QChar::LineSeparator)).remove(QChar(QChar::ParagraphSeparator));
    return plain;
}

// Asks `view` for the tooltip at a point of its viewport, as a hover does;
// returns the tooltip's text without the breaks it is wrapped at, or nothing
// when none is shown.
QString showToolTipAt(QAbstractItemView* view, const QPoint& pos)
{
    // The position is given twice, relative to the viewport and on the screen, as a real hover
    // event carries it. It goes to the viewport rather than the view because item views handle the
    // tooltips of their rows there.
    QHelpEvent event(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(view->viewport(), &event);
    // QToolTip holds one text for the whole application. Callers hide the tip when they are done,
    // so that a later call does not read an old one as its answer.
    return plainToolTip(QToolTip::text());
}

// Looks for an exact match of the entry's text, so a changed label or an added suffix counts as
// not found. In that case qFatal ends the whole test program, and callers can use the result
// without a null check.
QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    qFatal("no menu entry %s", qPrintable(text));
}

// The right edge of `widget` in `screen`'s coordinates.
int rightEdgeIn(const QWidget* widget, const QWidget* screen)
{
    // The point at x = width lies one pixel past the widget's last column. A widget that starts at
    // 0 and fills a 1280 pixel screen gives 1280, so callers compare with <= and not <. `screen`
    // must be an ancestor of `widget`, as mapTo requires.
    return widget->mapTo(screen, QPoint(widget->width(), 0)).x();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it fills the table of the slot with the same name, which then runs once
// for each row.
class TestDashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyStoreShowsTheEmptyStateAboveTheConsole()
    {
        // The fixture waits for the notifier's start-up and removes the sample jobs before it
        // builds the screen, so the empty state can be checked without a wait.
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
        // The launcher is a recorder, so no dialog opens and nothing blocks. The exact comparison
        // below also shows that one press asks for one dialog.
        tap(f.screen.emptyState()->newJobButton());
        QCOMPARE(f.dialogs.calls, QStringList{QStringLiteral("createJob")});
    }

    // A store that cannot be read is not shown as an empty one: the main
    // area says the store failed and why (the file named), a notice the
    // person must acknowledge says it too, and no "Nuevo Trabajo" invitation.
    void anUnreadableStoreIsShownAsSuchNotAsEmpty()
    {
        // Set up by hand because DashboardFixture waits for start-up in its constructor. Here the
        // file has to be damaged before the notifier opens it, and the screen has to exist while
        // the start-up fails. The folders are declared first so that they outlive the databases
        // using them.
        test::UserFolders folders;
        const QString file = folders.dataFolder() + QStringLiteral("/corvane.sqlite");
        {
            // This database lives in its own scope to create a real store with one job in it and
            // to be destroyed before the file is cut short.
            AppDatabase first([dir = folders.dataFolder()] { return dir; });
            QCoro::waitFor(first.insertJob(SyncJobsCompanion::insert(QStringLiteral("Guardado"), QStringLiteral("/a"),
                                                                     QStringLiteral("/b"), SyncDirection::oneWay,
                                                                     ConflictRule::compareTimestamp, false, false)));
        }
        // Cuts the file down to its first 2048 bytes. Deleting or emptying it would not do: SQLite
        // takes a file of zero length for a new, empty database, and the test would see an empty
        // store instead of an unreadable one.
        QVERIFY(QFile::resize(file, 2048));
        AppDatabase database([dir = folders.dataFolder()] { return dir; });
        SyncAppNotifier notifier(database, {.startTriggers = false});
        test::RecordingDialogs dialogs;
        test::FakeFolderPicker picker;
        DashboardScreen screen(notifier, dialogs, picker, QString());
        screen.resize(1280, 760);
        screen.show();
        // The spy's wait succeeds on a signal that arrives while it is waiting, so the spy has to
        // be in place before the event loop gets to finish the start-up.
        QSignalSpy finished(&notifier, &SyncAppNotifier::startupFinished);
        QVERIFY(finished.wait(10000));

        QVERIFY(screen.showsStoreFailure());
        QVERIFY(!screen.showsEmptyState());
        QVERIFY(!screen.jobTabBar()->isVisible());
        // The failure is shown in the same widget as the empty state, with other texts. Its button
        // therefore has to be checked for itself: the widget being in use says nothing about
        // whether the invitation is hidden.
        QVERIFY(!screen.emptyState()->newJobButton()->isVisible());
        QCOMPARE(screen.emptyState()->title()->text(), QStringLiteral("No se pudo leer el almacén de trabajos."));
        QVERIFY2(screen.emptyState()->detail()->text().contains(file), qPrintable(screen.emptyState()->detail()->text()));
        QMessageBox* notice = visibleStoreNotice();
        QVERIFY(notice);
        QVERIFY(notice->text().startsWith(QStringLiteral("No se pudieron leer los trabajos: el archivo del almacén está dañado")));
        QVERIFY(notice->text().contains(file));
        // Exactly one console line, so the failure is logged once and nothing else is written
        // during this start-up.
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
        // Makes the recorder run the confirmed action inside the tap. The default answer is no,
        // with which neither the removal nor the exchange of folders would reach the store.
        f.dialogs.confirmAnswer = true;
        {
            // A second connection to the same file plants the refusal from outside the program.
            // OPEN_READWRITE without the create flag fails if the path is wrong instead of making
            // a new file, and the scope closes the connection before the screen writes.
            SQLite::Database raw((f.folders.dataFolder() + QStringLiteral("/corvane.sqlite")).toStdString(),
                                 SQLite::OPEN_READWRITE);
            // RAISE(ABORT) makes SQLite undo the statement and report the given text as its error.
            // Reads still work, so the jobs stay visible while deletes, and with the second
            // trigger updates, are refused.
            raw.exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON sync_jobs BEGIN SELECT RAISE(ABORT, 'solo lectura'); END;");
            raw.exec("CREATE TRIGGER refuse_update BEFORE UPDATE ON sync_jobs BEGIN SELECT RAISE(ABORT, 'solo lectura'); END;");
        }
        const QList<SyncJob> before = f.notifier.state().jobs;
        tap(f.screen.jobTabBar()->tabFor(id)->closeButton());
        QTRY_VERIFY(visibleStoreNotice());
        QMessageBox* notice = visibleStoreNotice();
        // Both halves matter: the program's own sentence says what failed, and the store's words
        // say why.
        QVERIFY2(notice->text().startsWith(QStringLiteral("No se pudo eliminar el trabajo: el almacén rechazó el cambio"))
                     && notice->text().contains(QStringLiteral("solo lectura")),
                 qPrintable(notice->text()));
        notice->close();
        // The old notice must be gone before the next action. Otherwise the next wait for a
        // visible notice would be met at once by this one.
        QTRY_VERIFY(!visibleStoreNotice());

        // Turning A→B into B→A also asks a question, which confirmAnswer still answers with yes.
        // The notice that follows comes from the refused save.
        f.screen.folderPanels()->directionAction(dashboard::DirectionChoice::bToA)->trigger();
        QTRY_VERIFY(visibleStoreNotice());
        QVERIFY(visibleStoreNotice()->text().startsWith(QStringLiteral("No se pudo guardar el trabajo: ")));
        visibleStoreNotice()->close();
        QTRY_VERIFY(!visibleStoreNotice());

        // The real-time switch says "activated" at the tap; a refusal takes that back.
        tap(f.screen.configOverview()->realTimeTag());
        QTRY_VERIFY(visibleStoreNotice());
        QVERIFY(!f.screen.snackbar()->isVisible());
        visibleStoreNotice()->close();
        // Memory and file are compared separately. A change kept in the notifier but refused by
        // the store would fail here, and a partial write would fail on the next line.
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
            // isVisibleTo asks whether the button would show if its tab did, so the result depends
            // on the button's own hiding and not on the state of the window around it.
            QVERIFY(!tab->closeButton()->isVisibleTo(tab));
            QCOMPARE(tab->statusLabel(), QStringLiteral("Idle"));
        }
    }

    void tappingATabSelectsItsJob()
    {
        DashboardFixture f;
        f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        const qint64 two = f.addJob(QStringLiteral("Dos"), QStringLiteral("/c"), QStringLiteral("/d"));
        // Selecting needs no wait: the checks below read the new state, header and tab right after
        // the tap.
        tap(f.screen.jobTabBar()->tabFor(two));
        QCOMPARE(f.notifier.state().activeJob->id(), two);
        QVERIFY(!f.screen.showsEmptyState());
        QCOMPARE(f.screen.header()->title(), QStringLiteral("Dos"));
        QCOMPARE(f.screen.header()->subtitle(), QStringLiteral("Copia Unidireccional - Sin sincronizaciones previas"));
        QVERIFY(f.screen.jobTabBar()->tabFor(two)->isSelected());
        QVERIFY(f.screen.jobTabBar()->tabFor(two)->closeButton()->isVisible());
        // Selecting a job fills the console with four lines. Other tests here rely on the same
        // number.
        QCOMPARE(f.screen.progressConsole()->lineView()->model()->rowCount(), 4);
    }

    void closingTheSelectedTabSelectsTheFirstAndTheLastLeavesTheEmptyState()
    {
        DashboardFixture f;
        const qint64 one = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        const qint64 two = f.addJob(QStringLiteral("Dos"), QStringLiteral("/c"), QStringLiteral("/d"));
        f.notifier.selectJob(two);
        f.dialogs.confirmAnswer = true;
        tap(f.screen.jobTabBar()->tabFor(two)->closeButton());
        // Waits for the shorter list and a selection together, because activeJob is dereferenced
        // on the next line and must not be empty by then.
        QVERIFY(f.waitForState([](const SyncAppState& s) { return s.jobs.size() == 1 && s.activeJob; }));
        QCOMPARE(f.notifier.state().activeJob->id(), one);
        QCOMPARE(tabNames(f.screen), QStringList{QStringLiteral("Uno")});

        tap(f.screen.jobTabBar()->tabFor(one)->closeButton());
        QVERIFY(f.waitForState([](const SyncAppState& s) { return s.jobs.isEmpty(); }));
        QVERIFY(f.screen.showsEmptyState());
        QVERIFY(!f.screen.jobTabBar()->isVisible());
        // With the last job gone the console goes back to its empty text, so the lines of the
        // removed job do not linger.
        QVERIFY(f.screen.progressConsole()->showsEmptyText());
    }

    void topBarButtonsOpenTheirDialogs()
    {
        DashboardFixture f;
        tap(f.screen.topBar()->newJobButton());
        tap(f.screen.topBar()->logsButton());
        tap(f.screen.topBar()->helpButton());
        // The whole list is compared, so a button that opened the wrong dialog, two dialogs or
        // none would fail, as would a changed order.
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
        // settingsSave is the callback the screen handed over when it asked for the settings.
        // Calling it stands for pressing save in the dialog. copyWith changes the name and keeps
        // the id, so the same row is updated.
        f.dialogs.settingsSave(f.dialogs.settingsJob->copyWith({.name = QStringLiteral("Renombrado")}));
        // activeJob can be dereferenced because the job was selected above and nothing here
        // removes it.
        QVERIFY(f.waitForState([](const SyncAppState& s) { return s.activeJob->name() == QStringLiteral("Renombrado"); }));
        QCOMPARE(f.screen.header()->title(), QStringLiteral("Renombrado"));
    }

    // Each choice of the direction menu, confirmed and cancelled, on real
    // folders: only a choice that makes the other folder the source asks, a
    // cancel stores nothing, and no choice touches a file.
    void directionMenuStoresTheChoice_data()
    {
        // The first two columns describe the stored job, `choice` is the menu entry taken and
        // `confirm` the answer waiting in the recorder. `asks` and `stored` are the expected
        // results: whether a question comes up, and whether the job changes.
        QTest::addColumn<SyncDirection>("direction");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<dashboard::DirectionChoice>("choice");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("stored");
        using C = dashboard::DirectionChoice;
        const auto one = SyncDirection::oneWay;
        const auto two = SyncDirection::biDirectional;
        // From A→B, choosing B→A makes B the source, so a question is expected. With yes the
        // exchange is stored; the next row takes the same choice with no and expects the job
        // unchanged.
        QTest::newRow("A→B to B→A, confirmed") << one << false << C::bToA << true << true << true;
        QTest::newRow("A→B to B→A, cancelled") << one << false << C::bToA << false << true << false;
        QTest::newRow("B→A to A→B, confirmed") << one << true << C::aToB << true << true << true;
        QTest::newRow("B→A to A→B, cancelled") << one << true << C::aToB << false << true << false;
        QTest::newRow("two-way to B→A, confirmed") << two << false << C::bToA << true << true << true;
        QTest::newRow("two-way to B→A, cancelled") << two << false << C::bToA << false << true << false;
        // Where no question is expected, the prepared answer is no. If the screen asked after all,
        // the change would be dropped and the row would fail on `stored` as well as on `asks`.
        QTest::newRow("A→B to two-way") << one << false << C::twoWay << false << false << true;
        QTest::newRow("B→A to two-way") << one << true << C::twoWay << false << false << true;
        QTest::newRow("two-way to A→B") << two << false << C::aToB << false << false << true;
        // Choosing the direction the job already has changes nothing, even with a yes prepared, so
        // the row expects neither a question nor a different job.
        QTest::newRow("A→B again") << one << false << C::aToB << true << false << false;
    }

    void directionMenuStoresTheChoice()
    {
        QFETCH(SyncDirection, direction);
        QFETCH(bool, reversed);
        QFETCH(dashboard::DirectionChoice, choice);
        QFETCH(bool, confirm);
        QFETCH(bool, asks);
        QFETCH(bool, stored);
        DashboardFixture f;
        TreeFixture a, b;
        // The two folders hold files with different names and contents, so a copy or a delete in
        // either direction would show in the trees compared at the end.
        a.writeFile(QStringLiteral("original.txt"), "A");
        b.writeFile(QStringLiteral("copia.txt"), "B");
        // In the reversed state folder B is the source and A the target. The paths are therefore
        // passed the other way round, while card A must still show the folder of `a`.
        const qint64 id = reversed ? f.addJob(QStringLiteral("Uno"), b.root(), a.root(), direction)
                                   : f.addJob(QStringLiteral("Uno"), a.root(), b.root(), direction);
        // addJob has no parameter for the reversed flag, so a second save sets it. This has to
        // come before the selection and before the copy in `before`, which is the base for the
        // expected result.
        if (reversed)
            QCoro::waitFor(f.notifier.updateJob(f.job(id).copyWith({.isReversedUi = true})));
        f.notifier.selectJob(id);
        const SyncJob before = f.job(id);
        FolderPanels* panels = f.screen.folderPanels();
        QCOMPARE(panels->cardA()->path(), a.root());
        QVERIFY(panels->directionAction(dashboard::directionChoiceOf(before))->isChecked());
        // The item that would exchange the folders says so before it is chosen.
        QCOMPARE(panels->directionAction(choice)->text().endsWith(QStringLiteral(" (intercambiar carpetas)")), asks);

        tap(panels->directionButton());
        QTRY_VERIFY(panels->directionMenu()->isVisible());
        // The answer must be in place before the trigger, because the recorder answers during the
        // call.
        f.dialogs.confirmAnswer = confirm;
        panels->directionAction(choice)->trigger();
        // Triggering an action from code does not close its menu as a click on the entry would, so
        // the open popup is closed by hand.
        panels->directionMenu()->hide();

        QCOMPARE(f.dialogs.questions.size(), asks ? 1 : 0);
        // The expected job comes from withDirectionChoice. This test thus checks that the screen
        // stores that function's result, and the checks on cards and files below do not depend on
        // it.
        const SyncJob expected = stored ? dashboard::withDirectionChoice(before, choice) : before;
        if (asks) {
            // The question names the folders as they would be after the exchange. From A→B to B→A
            // the text must begin with B's folder as Origen and A's as Destino.
            const Confirmation& question = f.dialogs.questions.first();
            QCOMPARE(question.title, QStringLiteral("¿Intercambiar origen y destino de \"Uno\"?"));
            QVERIFY2(question.text.startsWith(QStringLiteral("Origen: %1\nDestino: %2\n")
                                                  .arg(dashboard::withDirectionChoice(before, choice).sourcePath(),
                                                       dashboard::withDirectionChoice(before, choice).targetPath())),
                     qPrintable(question.text));
        }
        if (stored)
            QVERIFY(f.waitForState([&](const SyncAppState& s) { return s.activeJob == expected; }));
        else
            QTest::qWait(50);  // room for a save that must not come
        // Whole jobs are compared, in the file and in memory, so a save that altered some other
        // field or added a job would fail too.
        QCOMPARE(QCoro::waitFor(f.database.getAllJobs()), QList<SyncJob>{expected});
        QCOMPARE(f.notifier.state().jobs, QList<SyncJob>{expected});
        QCOMPARE(panels->directionIcon(), dashboard::directionIconName(expected));
        QVERIFY(panels->directionAction(dashboard::directionChoiceOf(expected))->isChecked());
        // Each card keeps its folder whichever way the copy goes.
        QCOMPARE(panels->cardA()->path(), a.root());
        QCOMPARE(panels->cardB()->path(), b.root());
        QCOMPARE(test::readTree(a.root()), (QMap<QString, QByteArray>{{QStringLiteral("original.txt"), "A"}}));
        QCOMPARE(test::readTree(b.root()), (QMap<QString, QByteArray>{{QStringLiteral("copia.txt"), "B"}}));
    }

    // A confirmation answered after the job changed (here its folder B, by
    // corvane-cli or the settings) exchanges nothing: the question named
    // other folders.
    void exchangeConfirmedAfterAChangeIsDropped()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        // An empty answer keeps the question open: the recorder stores the callback instead of
        // running it. The default of false would have cancelled at once.
        f.dialogs.confirmAnswer.reset();
        f.screen.folderPanels()->directionAction(dashboard::DirectionChoice::bToA)->trigger();
        QVERIFY(f.dialogs.pendingConfirmation);
        // Changes the target from /b to /c while the question is still open, so the answer given
        // below belongs to folders the job no longer has.
        QCoro::waitFor(f.notifier.updateJob(f.job(id).copyWith({.targetPath = QStringLiteral("/c")})));
        const SyncJob changed = f.job(id);

        f.dialogs.pendingConfirmation();
        // The late yes must cause no save, and there is no signal to wait for when nothing
        // happens. The pause gives an unwanted save time to reach the store before it is read.
        QTest::qWait(50);
        QCOMPARE(QCoro::waitFor(f.database.getAllJobs()), QList<SyncJob>{changed});
        QCOMPARE(changed.sourcePath(), QStringLiteral("/a"));
    }

    // The tab's × asks first, naming the job; its folders and files stay
    // whatever the answer.
    void removingAJobAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void removingAJobAsksFirst()
    {
        QFETCH(bool, confirm);
        DashboardFixture f;
        TreeFixture a, b;
        // The same file lies on both sides in a subfolder, so removing either copy, or the folder
        // around it, would change the trees compared below.
        a.writeFile(QStringLiteral("docs/informe.txt"), "A");
        b.writeFile(QStringLiteral("docs/informe.txt"), "A");
        const qint64 id = f.addJob(QStringLiteral("Fotos"), a.root(), b.root());
        f.notifier.selectJob(id);
        const QList<SyncJob> before = f.notifier.state().jobs;
        f.dialogs.confirmAnswer = confirm;
        tap(f.screen.jobTabBar()->tabFor(id)->closeButton());

        QCOMPARE(f.dialogs.questions.size(), 1);
        const Confirmation& question = f.dialogs.questions.first();
        QCOMPARE(question.title, QStringLiteral("¿Eliminar el trabajo \"Fotos\"?"));
        // The question has to name both folders by their full paths, so the person can see which
        // ones are left alone.
        QVERIFY2(question.text.contains(QStringLiteral("Las carpetas y sus archivos no se tocan:\n%1\n%2").arg(a.root(), b.root())),
                 qPrintable(question.text));
        QCOMPARE(question.confirmLabel, QStringLiteral("Eliminar trabajo"));
        if (confirm)
            QVERIFY(f.waitForState([](const SyncAppState& s) { return s.jobs.isEmpty(); }));
        else
            QTest::qWait(50);
        QCOMPARE(QCoro::waitFor(f.database.getAllJobs()), confirm ? QList<SyncJob>{} : before);
        // This was the only job, so the empty state appears exactly when the removal was
        // confirmed.
        QCOMPARE(f.screen.showsEmptyState(), confirm);
        const QMap<QString, QByteArray> files{{QStringLiteral("docs/informe.txt"), "A"}};
        QCOMPARE(test::readTree(a.root()), files);
        QCOMPARE(test::readTree(b.root()), files);
    }

    void pickingFolderAInTheReversedStateChangesTheTarget()
    {
        DashboardFixture f;
        TreeFixture a, b, chosen;
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());
        // Starts as A→B and is turned to B→A. From here the stored source is b.root() and the
        // stored target is a.root(), while the cards keep their places.
        QCoro::waitFor(f.notifier.updateJob(dashboard::withDirectionChoice(f.job(id), dashboard::DirectionChoice::bToA)));
        f.notifier.selectJob(id);
        QVERIFY(f.job(id).isReversedUi());
        QCOMPARE(f.screen.folderPanels()->cardA()->path(), a.root());

        f.picker.answer = chosen.root();
        tap(f.screen.folderPanels()->cardA()->browseButton());
        // Opens once the folder's status has come back from its thread.
        QTRY_COMPARE(f.picker.titles, QStringList{QStringLiteral("Seleccionar Carpeta para Carpeta A")});
        QCOMPARE(f.picker.initialFolders, QStringList{a.root()});
        // Card A shows the target in this state, so the picked folder has to land in targetPath.
        // Writing it to sourcePath, as for a job that is not reversed, would replace folder B
        // instead.
        QVERIFY(f.waitForState([&](const SyncAppState& s) { return s.activeJob->targetPath() == chosen.root(); }));
        QCOMPARE(f.screen.folderPanels()->cardA()->path(), chosen.root());
        QCOMPARE(f.screen.folderPanels()->cardB()->path(), b.root());
        QCOMPARE(f.job(id).sourcePath(), b.root());
        // The picked folder's volume is recorded with it; the other folder's
        // record went through the exchange untouched.
        QStringList recorded;
        for (const FolderVolume& volume : QCoro::waitFor(f.database.getFolderVolumes(id))) {
            // Each record splits a folder into its mount point and the path below it. Joining the
            // two parts has to give back the same folder.
            QCOMPARE(platform::joinedPath(volume.mountPoint, volume.pathBelow), volume.folderPath);
            recorded.append(volume.folderPath);
        }
        // Two records are expected, the source's and then the new target's. One for a.root() would
        // mean that the replaced folder's record had stayed behind.
        QCOMPARE(recorded, (QStringList{b.root(), chosen.root()}));
    }

    // A folder picked on a card that no run may use (here A itself for B) is
    // refused with the run's words in the notice, and the job keeps its folders.
    void aPickedFolderNoRunMayUseIsRefusedWithANotice()
    {
        DashboardFixture f;
        TreeFixture a, b;
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());
        f.notifier.selectJob(id);

        // Folder A is offered for card B, which would make source and target the same directory.
        f.picker.answer = a.root();
        tap(f.screen.folderPanels()->cardB()->browseButton());
        // The refusal comes after the picker, which itself opens later than the click, so the
        // notice has to be waited for.
        QTRY_VERIFY(f.screen.snackbar()->isVisible());
        QCOMPARE(f.screen.snackbar()->text(),
                 QStringLiteral("No se pudo guardar el trabajo: Origen y destino son el mismo directorio: ") + a.root());
        QCOMPARE(f.job(id).targetPath(), b.root());
        QCOMPARE(f.screen.folderPanels()->cardB()->path(), b.root());
        for (const SyncJob& stored : QCoro::waitFor(f.database.getAllJobs())) {
            if (stored.id() == id)
                QCOMPARE(stored.targetPath(), b.root());
        }
    }

    void aCancelledPickerOrAMissingFolderChangesNothing()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/no/existe"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        // Created after the selection, so the change that the selection causes is not counted.
        // From here on, any emitted state would be a mistake.
        QSignalSpy changes(&f.notifier, &SyncAppNotifier::stateChanged);
        f.picker.answer = std::nullopt;
        tap(f.screen.folderPanels()->cardB()->browseButton());
        // Waits for the first picker before pressing the other card, so that the two requests
        // cannot overlap and the order of the titles is certain.
        QTRY_COMPARE(f.picker.titles.size(), 1);
        tap(f.screen.folderPanels()->cardA()->browseButton());
        QTRY_COMPARE(f.picker.titles, (QStringList{QStringLiteral("Seleccionar Carpeta para Carpeta B"),
                                                   QStringLiteral("Seleccionar Carpeta para Carpeta A")}));
        // A stored path that does not exist is shown, but not offered as the start.
        QCOMPARE(f.picker.initialFolders, (QStringList{QString(), QString()}));
        QCOMPARE(f.screen.folderPanels()->cardA()->path(), QStringLiteral("/no/existe"));
        // Allows a late save or reload to show itself before the number of changes is checked.
        QTest::qWait(100);
        QCOMPARE(changes.count(), 0);
    }

    void aFolderThatDoesNotAnswerDelaysThePickerButNotTheWindow()
    {
        DashboardFixture f;
        TreeFixture a, b;
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());
        f.notifier.selectJob(id);
        // Folder A's status takes 600 ms, as on a share that stopped answering.
        const platform::SlowRootStatus slow(platform::rootStatus(), a.root(), 600);
        platform::replaceRootStatus(&slow);
        // The guard is declared after `slow`, so it runs first when the test ends, including when
        // a failed check returns early. Its 700 ms outlast the 600 ms question, so the thread
        // asking it is finished with `slow` before the real status is put back and `slow` is
        // destroyed.
        const auto restore = qScopeGuard([] {
            // The question still under way must end before `slow` goes.
            QTest::qWait(700);
            platform::replaceRootStatus(nullptr);
        });
        int ticks = 0;
        QTimer ticker;
        // Counts turns of the event loop. A window blocked on the folder would let no timer fire,
        // so the ticks show that the thread kept handling events.
        connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
        ticker.start(10);

        f.picker.answer = std::nullopt;
        QElapsedTimer clock;
        clock.start();
        tap(f.screen.folderPanels()->cardA()->browseButton());
        // The click itself must return quickly, so the folder may not be asked inside the click
        // handler.
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
        // A second press while the first waits opens nothing more.
        tap(f.screen.folderPanels()->cardA()->browseButton());
        QTRY_COMPARE(f.picker.titles.size(), 1);
        // Opened without waiting for the answer, and without the folder it could not confirm.
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(f.picker.initialFolders, QStringList{QString()});
        // A 10 ms timer could fire many times before the picker opens. Requiring just 5 leaves
        // room for a slow machine while still ruling out a blocked loop.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QTest::qWait(50);
        QCOMPARE(f.picker.titles.size(), 1);
    }

    void threeConflictRuleTapsNotifyEachAndComeBack()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        InfoTag* tag = f.screen.configOverview()->conflictRuleTag();
        QCOMPARE(tag->value(), QStringLiteral("Mantener Más Reciente"));
        // The labels stand in the order the taps should go through them. addJob stores
        // compareTimestamp, so the third tap has to return to the rule the job began with.
        const QStringList labels{QStringLiteral("Omitir existentes"), QStringLiteral("Sobreescribir Siempre"),
                                 QStringLiteral("Mantener Más Reciente")};
        for (const QString& label : labels) {
            tap(tag);
            // The notice shows at once, before the store has answered.
            QVERIFY(f.screen.snackbar()->isVisible());
            QCOMPARE(f.screen.snackbar()->text(), QStringLiteral("Regla de conflicto cambiada a: ") + label);
            // Waits for the tag rather than for a field of the state. The next tap has to start
            // from the new rule, so the screen must have caught up before the loop goes on.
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
        // The dialog shows the two fields as one switch: they change together.
        QVERIFY(f.waitForState(
            [](const SyncAppState& s) { return s.activeJob->isRealTimeActive() && s.activeJob->autoSyncOnFileChanges(); }));
        // The tag follows the stored job, so it is read after the wait, whereas the notice above
        // was already there right after the tap.
        QCOMPARE(tag->value(), QStringLiteral("Activo (Escuchando...)"));
        tap(tag);
        QCOMPARE(f.screen.snackbar()->text(), QStringLiteral("Monitoreo en Tiempo Real Desactivado"));
        QVERIFY(f.waitForState(
            [](const SyncAppState& s) { return !s.activeJob->isRealTimeActive() && !s.activeJob->autoSyncOnFileChanges(); }));
    }

    // A real-time job whose folder cannot be watched says so on its tab and
    // its card (not "Al día", not "Escuchando") until the watch is back.
    void aStoppedWatchShowsOnTheTabAndTheCard()
    {
        TreeFixture tree;
        // Triggers are on here, with a retry every 100 ms to keep the test short. Neither folder
        // exists yet, so the watch on A cannot start. `tree` is declared before the fixture and
        // therefore outlives the notifier watching it.
        DashboardFixture f(false, {.startTriggers = true, .watchRetryMs = 100});
        const qint64 id = f.addJob(QStringLiteral("Vigilado"), tree.path(QStringLiteral("A")), tree.path(QStringLiteral("B")));
        // The job is stored as synced, a status that would normally show on the tab. The stopped
        // watch has to take precedence over it.
        QCoro::waitFor(f.notifier.updateJob(f.job(id).copyWith({.status = JobStatus::synced, .isRealTimeActive = true})));
        f.notifier.selectJob(id);
        // Known once the watch's first walk has looked for the folder.
        QTRY_VERIFY(f.notifier.state().stoppedWatchJobIds.contains(id));

        // The pointer is used again after the folder has appeared, so it relies on the tab bar
        // keeping the same tab for the job while the state changes.
        const JobTab* tab = f.screen.jobTabBar()->tabs().first();
        InfoTag* realTime = f.screen.configOverview()->realTimeTag();
        QCOMPARE(tab->statusLabel(), QStringLiteral("Vigilancia detenida"));
        QCOMPARE(tab->statusColour(), QColor::fromRgba(theme::warning));
        QCOMPARE(realTime->value(), QStringLiteral("Vigilancia detenida (Reintentando...)"));

        // The folder appears: the retry finds it, and the screen follows.
        tree.makeDir(QStringLiteral("A"));
        QVERIFY(f.waitForState([](const SyncAppState& s) { return s.stoppedWatchJobIds.isEmpty(); }));
        QCOMPARE(realTime->value(), QStringLiteral("Activo (Escuchando...)"));
        // The exact label is left open, because the catch-up run may already have changed the
        // job's status by now. What counts is that the stopped watch is no longer shown.
        QVERIFY(tab->statusLabel() != QStringLiteral("Vigilancia detenida"));
        // The watch's catch-up run ends before the holder goes.
        QVERIFY(f.waitForState([&f, id](const SyncAppState& s) {
            // Both conditions are needed: a run can exist for the job while isSyncing is still
            // false, for example during its analysis.
            return !f.notifier.hasRunFor(id) && !s.isSyncing;
        }));
        f.notifier.dispose();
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
        // skipIfExists follows compareTimestamp in the cycle of rules, so this waits for the
        // single tap above to be stored.
        QVERIFY(f.waitForState([](const SyncAppState& s) {
            return s.activeJob->conflictRule() == ConflictRule::skipIfExists;
        }));
        // The tap changes one field, but the whole job is saved. An edit built on a record from
        // before the failure would write the old status back over the error.
        QCOMPARE(f.job(id).status(), JobStatus::error);
    }

    void alertsButtonBadgeAndDrawer()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        AlertsButton* alerts = f.screen.header()->alertsButton();
        // Without incidents the badge has no text, and the button has a different colour from the
        // one it takes in drawerListsIncidentsWithTheirOwnMessages.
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
        // Writes the record of a last run straight into the store, dated a day before `old`. Both
        // copies of each file are newer than that, which is what makes them count as edited on
        // both sides.
        QCoro::waitFor(f.database.replaceSnapshotsForJob(
            id, {FileSnapshotsCompanion::row(id, QStringLiteral("docs/informe.txt"), 1, old.addDays(-1)),
                 FileSnapshotsCompanion::row(id, QStringLiteral("nota.txt"), 1, old.addDays(-1))}));
        f.notifier.selectJob(id);
        // Both files in A move to 30 seconds after `old`, while B's stay at 60 and 120 seconds.
        // The two sides still differ from each other and from the record. The times must be set
        // before the analysis reads them.
        a.setModified(QStringLiteral("docs/informe.txt"), old.addSecs(30));
        a.setModified(QStringLiteral("nota.txt"), old.addSecs(30));
        QCoro::waitFor(f.notifier.runAnalysis(id));
        const int conflicts = int(f.notifier.state().incidents.size());
        // On failure this prints the console, newest line first, so the reason for a wrong number
        // of conflicts can be read from the test output.
        QVERIFY2(conflicts == 2, qPrintable(f.notifier.state().consoleLogs.newestFirst().join('\n')));

        AlertsButton* alerts = f.screen.header()->alertsButton();
        QCOMPARE(alerts->badgeText(), QStringLiteral("2"));
        QCOMPARE(alerts->colour(), QColor::fromRgba(0xFFFF1744));
        tap(alerts->button());
        IncidentDrawer* drawer = f.screen.incidentDrawer();
        QVERIFY(!drawer->showsAllClear());
        const IncidentListModel* incidents = drawer->incidentModel();
        QCOMPARE(incidents->rowCount(), 2);
        QStringList names;
        for (int row = 0; row < incidents->rowCount(); ++row) {
            const QModelIndex card = incidents->index(row);
            names.append(card.data(IncidentListModel::FileNameRole).toString());
            QCOMPARE(card.data(IncidentListModel::ReasonRole).toString(),
                     QStringLiteral("Edición independiente paralela en ambos lados (Colisión)"));
            QVERIFY(card.data(IncidentListModel::SourcePathRole).toString().startsWith(a.root()));
        }
        // Sorted because the test makes no demand on the order in which the analysis reports the
        // files.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("informe.txt"), QStringLiteral("nota.txt")}));

        // An incident that carries its own error shows that message.
        f.notifier.state().incidents.first()->errorMessage = QStringLiteral("Acceso denegado por el sistema");
        tap(drawer->closeButton());
        QVERIFY(!f.screen.incidentDrawerOpen());
        tap(alerts->button());
        QCOMPARE(incidents->index(0).data(IncidentListModel::ReasonRole).toString(),
                 QStringLiteral("Acceso denegado por el sistema"));
    }

    // Tens of thousands of skipped files: the drawer shows them through one
    // view, with no widget per incident, each card drawn as before.
    void drawerShowsManyIncidentsWithoutAWidgetEach()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        tap(f.screen.header()->alertsButton()->button());
        IncidentDrawer* drawer = f.screen.incidentDrawer();
        // The baseline is taken with the drawer open and no incidents in it. The same number after
        // 50,000 incidents shows that none of them got a widget.
        const qsizetype widgetsWithoutIncidents = drawer->findChildren<QWidget*>().size();

        QList<SyncTaskPtr> incidents;
        for (int i = 0; i < 50000; ++i) {
            auto task = std::make_shared<SyncTask>();
            // Spreads the files over 100 folders. The last one, i = 49999, lies in folder 99 and
            // is called IMG_49999.jpg, the name checked below.
            task->taskId = QStringLiteral("fotos\\%1\\IMG_%2.jpg").arg(i % 100).arg(i);
            task->sourceFullPath = QStringLiteral("/datos/fotos/%1/IMG_%2.jpg").arg(i % 100).arg(i);
            task->action = SyncAction::copyToTarget;
            task->status = SyncStatus::skippedLocked;
            task->errorMessage = QStringLiteral("No se pudo leer: Permission denied");
            incidents.append(task);
        }
        // Goes straight to the drawer and not through the notifier, so the test measures the view
        // without having to produce that many real failures.
        drawer->showIncidents(incidents);
        QVERIFY(!drawer->showsAllClear());
        QCOMPARE(drawer->incidentModel()->rowCount(), 50000);
        QCOMPARE(drawer->findChildren<QWidget*>().size(), widgetsWithoutIncidents);
        QAbstractItemView* view = drawer->incidentView();
        // repaint draws immediately instead of waiting for the event loop, so the cards in view
        // really go through the drawing code.
        view->viewport()->repaint();
        // Uniform cards: the last one is as tall as the first and reachable.
        const QRect first = view->visualRect(drawer->incidentModel()->index(0));
        view->scrollToBottom();
        const QRect last = view->visualRect(drawer->incidentModel()->index(49999));
        QCOMPARE(last.height(), first.height());
        QVERIFY(view->viewport()->rect().contains(last));
        QCOMPARE(drawer->incidentModel()->index(49999).data(IncidentListModel::FileNameRole).toString(),
                 QStringLiteral("IMG_49999.jpg"));

        // A run's growing list adds rows, it does not rebuild the model.
        QSignalSpy resets(drawer->incidentModel(), &QAbstractItemModel::modelReset);
        QList<SyncTaskPtr> more = incidents;
        more.append(incidents.first());
        drawer->showIncidents(more);
        QVERIFY(resets.isEmpty());
        QCOMPARE(drawer->incidentModel()->rowCount(), 50001);
    }

    // A card too narrow for its path and reason cuts both and shows them
    // whole in its tooltip; an incident is copied like a console line.
    void aCutIncidentShowsWholeAndCopies()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        tap(f.screen.header()->alertsButton()->button());
        IncidentDrawer* drawer = f.screen.incidentDrawer();
        auto task = std::make_shared<SyncTask>();
        // Twenty times a 14-character folder name, plus the start and the file name, makes a path
        // of 292 characters. The reason contains the path and is longer still, so neither fits on
        // a card.
        const QString path = QStringLiteral("/datos/") + QStringLiteral("carpeta_larga/").repeated(20) + QStringLiteral("x.bin");
        const QString reason = QStringLiteral("No se pudo escribir el archivo de destino: No space left on device (") +
                               path + QLatin1Char(')');
        task->taskId = QStringLiteral("x.bin");
        task->sourceFullPath = path;
        task->errorMessage = reason;
        drawer->showIncidents({task});
        CopyableRowsView* view = drawer->incidentView();
        const QModelIndex card = drawer->incidentModel()->index(0);
        const auto* delegate = qobject_cast<IncidentCardDelegate*>(view->itemDelegate());
        QVERIFY(delegate);
        // Asks the delegate which texts it would draw at the viewport's present width, so the cut
        // can be checked without reading pixels.
        const IncidentCardDelegate::Shown shown = delegate->shownTexts(card, view->viewport()->width());
        QCOMPARE(shown.fileName, QStringLiteral("x.bin"));
        QVERIFY(shown.path.endsWith(QChar(0x2026)));
        QVERIFY(shown.reason.endsWith(QChar(0x2026)));
        const QString tip = showToolTipAt(view, view->visualRect(card).center());
        // The tip holds the path and then the reason. They meet without a separator here because
        // plainToolTip removes the breaks between them.
        QCOMPARE(tip, path + reason);
        QToolTip::hideText();

        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // The menu is built but not run, so no popup blocks the test and its entries can be
        // triggered directly. The caller owns it, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(view->makeContextMenu(view->visualRect(card).center()));
        menuAction(menu.get(), QStringLiteral("Copiar incidencia"))->trigger();
        QCOMPARE(clipboard->text(), path + QStringLiteral(" - ") + reason);
        // Emptied so that the keyboard copy below cannot pass on the text left by the menu.
        clipboard->clear();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(card).center());
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), path + QStringLiteral(" - ") + reason);
    }
    void anAnalysisWithoutChangesStartsNoSync()
    {
        DashboardFixture f;
        TreeFixture a, b;
        const qint64 id = f.addJob(QStringLiteral("Uno"), a.root(), b.root());  // two empty folders
        f.notifier.selectJob(id);
        QSignalSpy changes(&f.notifier, &SyncAppNotifier::stateChanged);
        // What the screen showed while the analysis ran, taken when the state
        // said so: an analysis of two empty folders may be over before the
        // click returns.
        struct Shown {
            QString runText;
            bool runEnabled = true;
            bool spinner = false;
            QString status;
        };
        // Holds the first state seen with an analysis under way. Later states do not overwrite it,
        // and it stays empty if no analysis was announced.
        std::optional<Shown> whileAnalysing;
        QObject receiver;
        // Qt calls slots in the order they were connected, so this one runs after those the screen
        // connected when it was built, and it reads widgets already updated. `receiver` is
        // destroyed before the fixture, which ends the connection while the captured variables
        // still exist.
        connect(&f.notifier, &SyncAppNotifier::stateChanged, &receiver, [&](const SyncAppState& s) {
            if (s.isAnalyzing && !whileAnalysing)
                whileAnalysing = Shown{f.screen.header()->runButton()->text(), f.screen.header()->runButton()->isEnabled(),
                                       f.screen.header()->showsRunSpinner(), f.screen.progressConsole()->statusText()};
        });
        tap(f.screen.header()->runButton());
        QVERIFY(f.waitForState([](const SyncAppState& s) { return !s.isAnalyzing; }));
        // The wait above would also succeed if no analysis had started, since isAnalyzing is false
        // then too. This check proves that one ran.
        QVERIFY(whileAnalysing);
        QCOMPARE(whileAnalysing->runText, QStringLiteral("Analizando..."));
        QVERIFY(!whileAnalysing->runEnabled);
        QVERIFY(whileAnalysing->spinner);
        QCOMPARE(whileAnalysing->status, QStringLiteral("Discovery: Analizando marcas de tiempo y metadatos..."));
        QTest::qWait(100);
        bool synced = false;
        // Looks through every state recorded since the click, because a short sync could have
        // begun and ended before the final state is read.
        for (const QList<QVariant>& change : changes)
            synced = synced || change.first().value<SyncAppState>().isSyncing;
        QVERIFY(!synced);
        QCOMPARE(f.screen.header()->runButton()->text(), QStringLiteral("Analizar y Sincronizar"));
        QVERIFY(f.screen.header()->runButton()->isEnabled());
        QVERIFY(f.notifier.state().consoleLogs.newest().contains(
            QStringLiteral("[ANALYZE - OK] Archivos analizados: 0. Cambios mapeados: 0.")));
    }

    void consoleFollowsNewLinesWithoutResettingTheModel()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        ConsoleLogModel* model = f.screen.progressConsole()->lineModel();
        // Checks the model's consistency each time it signals a change, and reports a violation as
        // a test failure. It needs no calls of its own but has to live as long as the changes
        // under test.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Both spies start after the selection, so the reset it causes is not counted here.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
        QCoro::waitFor(f.notifier.runAnalysis(id));  // fails: "/a" does not exist
        QVERIFY(resets.isEmpty());
        QVERIFY(!inserts.isEmpty());
        // The arguments of rowsInserted are the parent, the first row and the last row, so at(1)
        // is where the insertion began.
        QCOMPARE(inserts.first().at(1).toInt(), 0);  // new lines come in at the top
        QCOMPARE(model->rowCount(), f.notifier.state().consoleLogs.size());
        const QModelIndex newest = model->index(0);
        QVERIFY(newest.data().toString().contains(QStringLiteral("[ANALYZE - ERROR]")));
        QCOMPARE(newest.data(Qt::ForegroundRole).value<QBrush>().color(), QColor::fromRgba(0xFFFF1744));
        // The newest line is row 0, so the last row is the oldest: the first line written when the
        // job was selected.
        const QModelIndex connect = model->index(model->rowCount() - 1);
        QCOMPARE(connect.data(Qt::ForegroundRole).value<QBrush>().color(), QColor::fromRgba(0xFF00E5FF));
        // Selecting a job replaces the console: a reset, not an insert.
        f.notifier.selectJob(id);
        // The failed analysis added rows without a reset, so the one reset counted here belongs to
        // this second selection, which also brings the console back to its four lines.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model->rowCount(), 4);
    }

    // A line longer than the console is wide can still be read whole (its
    // tooltip) and copied: one line, every line, or the lines selected.
    void consoleLinesShowWholeAndCopy()
    {
        DashboardFixture f;
        // Sixteen times a 26-character folder name after /datos/ gives 423 characters, too long
        // for a console line in a window 1280 pixels wide.
        const QString longSource = QStringLiteral("/datos/") + QStringLiteral("proyecto_con_nombre_largo/").repeated(16);
        const qint64 id = f.addJob(QStringLiteral("Uno"), longSource, QStringLiteral("/b"));
        f.notifier.selectJob(id);
        ConsoleLineView* view = f.screen.progressConsole()->lineView();
        QAbstractItemModel* model = view->model();
        QCOMPARE(model->rowCount(), 4);
        // A copy in the same order as the view, so lines.at(n) is the text of row n. It keeps the
        // old texts when new lines are added further down.
        const QStringList lines = f.notifier.state().consoleLogs.newestFirst();
        const QString origin = QStringLiteral("[CONNECT] Origen: ") + longSource;
        QCOMPARE(lines.at(1), origin);

        // A line that fits has no tooltip; a cut one shows whole in it.
        QCOMPARE(showToolTipAt(view, view->visualRect(model->index(0, 0)).center()), QString());
        QCOMPARE(showToolTipAt(view, view->visualRect(model->index(1, 0)).center()), origin);
        QToolTip::hideText();

        QClipboard* clipboard = QGuiApplication::clipboard();
        std::unique_ptr<QMenu> menu(view->makeContextMenu(view->visualRect(model->index(1, 0)).center()));
        menuAction(menu.get(), QStringLiteral("Copiar línea"))->trigger();
        QCOMPARE(clipboard->text(), origin);
        menuAction(menu.get(), QStringLiteral("Copiar todo"))->trigger();
        QCOMPARE(clipboard->text(), lines.join(QLatin1Char('\n')));
        // Below the last line there is no line to copy.
        menu.reset(view->makeContextMenu(QPoint(10, view->viewport()->height() - 2)));
        QVERIFY(!menuAction(menu.get(), QStringLiteral("Copiar línea"))->isEnabled());

        // A selection made with the mouse: Ctrl+C copies its lines in the view's order.
        const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(model->index(row, 0)).center());
        };
        clickRow(0, {});
        clickRow(2, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // A click on row 0 and a Shift click on row 2 select the whole range, so rows 0, 1 and 2
        // are expected.
        QCOMPARE(clipboard->text(), lines.mid(0, 3).join(QLatin1Char('\n')));
        clickRow(3, {});
        // The plain click on row 3 drops the earlier range, and Ctrl adds row 1 to it. Row 1 is
        // expected first although it was clicked last, because the copy follows the view and not
        // the order of the clicks.
        clickRow(1, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), lines.at(1) + QLatin1Char('\n') + lines.at(3));

        // A new line comes in at the top: the selection stays on the same lines.
        QCoro::waitFor(f.notifier.runAnalysis(id));  // fails: the source does not exist
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), lines.at(1) + QLatin1Char('\n') + lines.at(3));
    }

    // A failed analysis ends its phase: the duration stops at the failure.
    void aFailedAnalysisStopsItsDuration()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/no/existe/a"), QStringLiteral("/no/existe/b"));
        f.notifier.selectJob(id);
        QCoro::waitFor(f.notifier.runAnalysis(id));
        const SyncAppState& state = f.notifier.state();
        QVERIFY(state.consoleLogs.newest().contains(QStringLiteral("[ANALYZE - ERROR]")));
        QVERIFY(!state.isAnalyzing);
        // Both times have to be set. With a start but no end, the panel would take the phase for
        // one still running and keep counting.
        QVERIFY(state.lastAnalysisStartTime && state.lastAnalysisEndTime);
        QVERIFY(*state.lastAnalysisEndTime >= *state.lastAnalysisStartTime);
        QVERIFY(!f.screen.telemetryPanel()->analysisText().contains(QStringLiteral("- --:--:--")));

        // The panel on a clock that moves on shows the same text.
        QDateTime now = *state.lastAnalysisEndTime;
        // The clock captures `now` by reference, so changing the variable moves time for this
        // panel. It has no parent and is destroyed with the test.
        TelemetryPanel panel(nullptr, [&now] { return now; });
        panel.showState(state);
        const QString shown = panel.analysisText();
        // An hour passes on the panel's clock. A running phase would grow by 3600 seconds, while
        // an ended one takes its duration from the two stored times and keeps its text.
        now = now.addSecs(3600);
        panel.showState(state);
        QCOMPARE(panel.analysisText(), shown);
    }

    // A name of ten thousand characters is cut in its tab and the header,
    // whole in their tooltips; the folder cards and tags stay in the window.
    void aVeryLongNameIsCutEverywhere()
    {
        DashboardFixture f;
        // The store takes at most 100 characters from the program; a longer
        // name can still be written into the file by anything else.
        const QString name = QStringLiteral("Respaldo ") + QStringLiteral("W").repeated(10000);
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        {
            // Writes to the file through a connection of its own. The notifier knows nothing of
            // this until the jobs are read again, and the scope closes the connection before the
            // program next writes.
            SQLite::Database store((f.folders.dataFolder() + QStringLiteral("/corvane.sqlite")).toStdString(),
                                   SQLite::OPEN_READWRITE);
            SQLite::Statement update(store, "UPDATE sync_jobs SET name = ? WHERE id = ?");
            update.bind(1, name.toStdString());
            update.bind(2, static_cast<int64_t>(id));
            // exec returns the number of rows changed. Exactly one proves that the id matched,
            // since an update without a match is no error in SQLite.
            QCOMPARE(update.exec(), 1);
        }
        f.addJob(QStringLiteral("Dos"), QStringLiteral("/c"), QStringLiteral("/d"));  // reloads the jobs
        QCOMPARE(f.job(id).name(), name);
        f.notifier.selectJob(id);
        QTest::qWait(0);
        QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
        // Positions are measured below, so the events are processed, the window is exposed and the
        // layout is applied first. Earlier values could be those from before the long name
        // arrived.
        f.screen.layout()->activate();

        const JobTab* tab = f.screen.jobTabBar()->tabFor(id);
        QCOMPARE(tab->name(), name);
        // With a window 1280 pixels wide, a tab has to stay under 426 pixels, whatever the length
        // of its name.
        QVERIFY(tab->width() < f.screen.width() / 3);
        const auto* tabName = tab->findChild<ElidedLabel*>(QStringLiteral("jobTabName"));
        QVERIFY(tabName->shownText().endsWith(QChar(0x2026)));
        // The tooltip holds as much of the name as a screen can show.
        const QString nameTip = name.left(longText::maxToolTipCharacters - 1) + QChar(0x2026);
        QCOMPARE(plainToolTip(tabName->toolTip()), nameTip);
        // The other tab is still in view.
        QVERIFY(rightEdgeIn(f.screen.jobTabBar()->tabFor(f.notifier.state().jobs.last().id()), &f.screen)
                <= f.screen.width());

        RunHeader* header = f.screen.header();
        QCOMPARE(header->title(), name);
        const auto* title = header->findChild<ElidedLabel*>(QStringLiteral("jobTitle"));
        QVERIFY(title->shownText().endsWith(QChar(0x2026)));
        QCOMPARE(plainToolTip(title->toolTip()), nameTip);
        // The casts give the list one common element type, as the widgets are of different
        // classes. On failure the message is the class name, which tells which region reached past
        // the window.
        for (const QWidget* region : {static_cast<const QWidget*>(header), static_cast<const QWidget*>(title),
                                      static_cast<const QWidget*>(header->runButton()),
                                      static_cast<const QWidget*>(f.screen.folderPanels()),
                                      static_cast<const QWidget*>(f.screen.configOverview()),
                                      static_cast<const QWidget*>(f.screen.telemetryPanel())})
            QVERIFY2(rightEdgeIn(region, &f.screen) <= f.screen.width(), region->metaObject()->className());
    }

    void telemetryShowsDashesBeforeTheFirstAnalysis()
    {
        DashboardFixture f;
        const qint64 id = f.addJob(QStringLiteral("Uno"), QStringLiteral("/a"), QStringLiteral("/b"));
        f.notifier.selectJob(id);
        TelemetryPanel* telemetry = f.screen.telemetryPanel();
        // A phase that never started shows dashes for its start, its end and its duration, not a
        // duration of zero.
        QCOMPARE(telemetry->analysisText(), QStringLiteral("--:--:-- - --:--:-- (--)"));
        QCOMPARE(telemetry->syncText(), QStringLiteral("--:--:-- - --:--:-- (--)"));
        QCOMPARE(telemetry->affectedText(), QStringLiteral("0 archivos"));
    }

    void aRunningPhaseCountsUpFromTheInjectedClock()
    {
        // Needs neither store nor screen: a panel, a state filled by hand and a clock that moves
        // when the test moves it, so the expected texts do not depend on real time.
        QDateTime now(QDate(2026, 1, 2), QTime(10, 0, 0));
        TelemetryPanel panel(nullptr, [&now] { return now; });
        SyncAppState state;
        // A start time without an end time is how the panel recognises a running phase.
        state.lastAnalysisStartTime = now;
        panel.showState(state);
        QCOMPARE(panel.analysisText(), QStringLiteral("10:00:00 - --:--:-- (0s)"));
        // 61 seconds later the clock reads 10:01:01, and the running duration is expected as 1m
        // 1s, counted from the start at 10:00:00.
        now = now.addSecs(61);
        panel.showState(state);
        QCOMPARE(panel.analysisText(), QStringLiteral("10:00:00 - --:--:-- (1m 1s)"));
        // Once the end time is set, it replaces the dashes. The duration stays at 1m 1s because
        // the end equals the clock's last value.
        state.lastAnalysisEndTime = now;
        panel.showState(state);
        QCOMPARE(panel.analysisText(), QStringLiteral("10:00:00 - 10:01:01 (1m 1s)"));
    }
};

// Supplies the main function that creates the application object and runs the slots. The moc file
// is included below because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
