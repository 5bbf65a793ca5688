/*
 * Exercises the sync log viewer as a user meets it: opening it, selecting and copying text,
 * emptying the log, and its handling of missing, empty, broken and linked files. The dialog tests
 * create a fixture, put the wanted content at the path given by SyncLogger::reportLogPath(), and
 * only then open the viewer through the launcher, since the helper waits for loading and scrolling
 * to end before anything is compared. That path on disk is the state shared between the helpers,
 * the viewer and the assertions. Two tests skip the dialog and call the reportLogFile functions
 * directly.
 */
#include "DialogTestFixture.h"

#include "engine/SyncLogger.h"
#include "engine/SyncResult.h"
#include "ui/dialogs/ConfirmationDialog.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/LogsViewerDialog.h"
#include "ui/dialogs/ReportLogFile.h"
#include "ui/dialogs/TerminalTextView.h"

#include <QCoro/QCoroTask>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace corvane;
using corvane::test::child;
using corvane::test::FakeFolderPicker;
using corvane::test::openDialog;
using corvane::test::Start;

namespace {

// Expected both when no log file exists and in the viewer that has just cleared one. A viewer
// opened on an existing but empty file shows an empty string instead.
const QString noRecords = QStringLiteral("No hay registros de sincronización disponibles aún.");

// Writes the reports one after another, waiting for each coroutine to finish, so they lie in the
// file in numeric order. Report i starts i minutes after 08:00 and lasts five seconds: number 300
// starts at 13:00:00 and ends at 13:00:05.
void writeReports(int count)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0));
    for (int i = 1; i <= count; ++i)
        QCoro::waitFor(SyncLogger::writeSyncResult(
            SyncResult{QStringLiteral("Informe %1").arg(i), start.addSecs(i * 60), start.addSecs(i * 60 + 5), i, 0, 0, {}}));
}

// Puts raw bytes in the log without going through the logger, so content the logger would not
// produce can be tested. A failing QVERIFY leaves only this helper; the calling test goes on,
// though it is marked as failed.
void writeBytes(const QByteArray& bytes)
{
    // The parent folder has to exist first, because QFile::open creates a file but no folders.
    QDir().mkpath(QFileInfo(SyncLogger::reportLogPath()).path());
    QFile file(SyncLogger::reportLogPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Opens the viewer the way the dashboard does and waits until it has shown
// the file and finished scrolling.
LogsViewerDialog* openViewer(DialogLauncher& launcher)
{
    // The helper returns a pointer, so QVERIFY, which expands to a plain return, cannot be used
    // here; qFatal ends the run instead of handing a null dialog to the caller.
    launcher.showLogsViewer(nullptr);
    LogsViewerDialog* dialog = openDialog<LogsViewerDialog>();
    if (!dialog)
        qFatal("the logs viewer did not open");
    if (!QTest::qWaitFor([dialog] { return !dialog->isLoading(); }, 5000))
        qFatal("the logs viewer never finished loading");
    // Runs the events already pending, so that a scroll queued when loading ended can begin before
    // isScrolling() is polled. Without it the next wait could succeed before the scroll has
    // started.
    QTest::qWait(0);
    if (!QTest::qWaitFor([dialog] { return !dialog->isScrolling(); }, 5000))
        qFatal("the scroll never ended");
    return dialog;
}

// The question the bin asks, open over the viewer; fails the test when missing.
ConfirmationDialog* clearQuestion(LogsViewerDialog* dialog)
{
    child<QToolButton>(dialog, "clearButton")->click();
    ConfirmationDialog* question = openDialog<ConfirmationDialog>();
    if (!question)
        qFatal("the bin asked nothing");
    if (question->parentWidget() != dialog)
        qFatal("the question is not over the viewer");
    return question;
}

// The bin, confirmed.
void clickClear(LogsViewerDialog* dialog)
{
    // The spy must exist before the click. wait() then succeeds only if clearFinished arrives
    // while the event loop runs, within five seconds.
    QSignalSpy finished(dialog, &LogsViewerDialog::clearFinished);
    ConfirmationDialog* question = clearQuestion(dialog);
    QCOMPARE(question->windowTitle(), QStringLiteral("¿Vaciar el registro de respaldos?"));
    QCOMPARE(question->confirmButton()->text(), QStringLiteral("Vaciar registro"));
    question->confirmButton()->click();
    QVERIFY(finished.wait(5000));
}

}  // namespace

// Private slots are run by Qt Test as separate tests; one ending in _data only supplies rows for
// the slot of the same name. Locals are destroyed in reverse order, so the launcher goes before
// the picker and the fixture whose notifier it was given. Keep that declaration order in new
// tests.
class TestLogsViewerDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noReportYetShowsTheNoRecordsText()
    {
        Start start;
        FakeFolderPicker picker;
        std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        LogsViewerDialog* dialog = openViewer(*launcher);
        QCOMPARE(dialog->logContent(), noRecords);
        QCOMPARE(dialog->view()->verticalScrollBar()->value(), 0);
        // Clearing a log that does not exist creates nothing and shows the same.
        clickClear(dialog);
        // Neither the file nor its folder may appear, so this test must not use the writing
        // helpers beforehand.
        QVERIFY(!QFile::exists(SyncLogger::reportLogPath()));
        QVERIFY(!QDir(QFileInfo(SyncLogger::reportLogPath()).path()).exists());
        QCOMPARE(dialog->logContent(), noRecords);
        dialog->close();
    }

    void manyReportsEndScrolledToTheNewest()
    {
        Start start;
        writeReports(300);
        FakeFolderPicker picker;
        std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        LogsViewerDialog* dialog = openViewer(*launcher);
        QFile file(SyncLogger::reportLogPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(dialog->logContent(), QString::fromUtf8(file.readAll()));
        const QScrollBar* bar = dialog->view()->verticalScrollBar();
        // Without a positive maximum the next comparison would also pass as 0 == 0 on a log short
        // enough to need no scrolling.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        TerminalTextView* view = dialog->view();
        // The last report's name line is in view.
        const qsizetype nameLine = view->lineCount() - 11;
        // The name stands ten lines above the last line: with 100 lines it has index 89 and the
        // last has 99. Both checks together mean that the end of the newest report is visible from
        // its name downwards.
        QVERIFY(view->firstVisibleLine() <= nameLine);
        QCOMPARE(view->lastVisibleLine(), view->lineCount() - 1);
        QVERIFY(dialog->logContent().contains(QStringLiteral("REPORTE DE SINCRONIZACIÓN: Informe 300\n")));
        dialog->close();
    }

    // Text is selected with the mouse and copied with Ctrl+C or the menu.
    void selectionWithTheMouseIsCopied()
    {
        Start start;
        writeReports(3);
        FakeFolderPicker picker;
        std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        LogsViewerDialog* dialog = openViewer(*launcher);
        TerminalTextView* view = dialog->view();
        // The points computed below assume an unscrolled view, and opening has left it at the
        // bottom.
        view->verticalScrollBar()->setValue(0);
        view->horizontalScrollBar()->setValue(0);
        const QStringList lines = dialog->logContent().split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 20);
        const QFontMetrics metrics(view->font());
        const int padding = 12;
        const auto pointAt = [&](int line, int column) {
            return QPoint(padding + metrics.horizontalAdvance(lines.at(line).left(column)) + 1,
                          padding + line * metrics.lineSpacing() + metrics.lineSpacing() / 2);
        };
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();

        std::unique_ptr<QMenu> menu(view->makeContextMenu());
        QVERIFY(!menu->actions().at(0)->isEnabled());  // "Copiar": nothing selected

        // Within one line: from its 3rd character to its 9th.
        const int line = 2;
        QVERIFY(lines.at(line).size() > 10);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, pointAt(line, 2));
        QTest::mouseMove(view->viewport(), pointAt(line, 9));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, pointAt(line, 9));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // The end column is exclusive: from 2 to 9 gives the seven characters at indexes 2 to 8.
        QCOMPARE(clipboard->text(), lines.at(line).mid(2, 7));

        // Across lines, extended with Shift: from the start of line 1 to the
        // 4th character of line 5, line breaks included.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pointAt(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, pointAt(5, 4));
        const QString across = lines.mid(1, 4).join(QLatin1Char('\n')) + QLatin1Char('\n') + lines.at(5).left(4);
        QCOMPARE(view->selectedText(), across);
        // A new menu is built because the earlier one was made with nothing selected; reset() also
        // deletes that one.
        menu.reset(view->makeContextMenu());
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Copiar"));
        menu->actions().at(0)->trigger();
        QCOMPARE(clipboard->text(), across);

        // A double click takes a whole line; "Copiar todo" the whole log.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, pointAt(3, 2));
        QCOMPARE(view->selectedText(), lines.at(3));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("Copiar todo"));
        menu->actions().at(1)->trigger();
        QCOMPARE(clipboard->text(), dialog->logContent());
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->selectedText(), dialog->logContent());
        dialog->close();
    }

    // A stray click on the bin empties nothing: "Cancelar" and Escape leave
    // the file and the view as they were.
    void clearCancelledKeepsTheHistory_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Escape") << true;
    }

    void clearCancelledKeepsTheHistory()
    {
        QFETCH(bool, escape);
        Start start;
        writeReports(3);
        QFile file(SyncLogger::reportLogPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        // Closed so that the same QFile object can be opened again after the cancellation; open()
        // fails on a file that is already open.
        file.close();
        FakeFolderPicker picker;
        std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        LogsViewerDialog* dialog = openViewer(*launcher);
        const QString shown = dialog->logContent();
        QSignalSpy finished(dialog, &LogsViewerDialog::clearFinished);

        // QPointer turns null when the question is destroyed, which is what the QTRY_VERIFY below
        // waits for.
        QPointer<ConfirmationDialog> question = clearQuestion(dialog);
        if (escape)
            QTest::keyClick(question, Qt::Key_Escape);
        else
            question->cancelButton()->click();
        QTRY_VERIFY(!question);
        // Keeps the event loop running for 200 ms and expects no clearFinished in that time,
        // before the file is compared byte for byte.
        QVERIFY(!finished.wait(200));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(dialog->logContent(), shown);
        dialog->close();
    }

    void clearEmptiesTheFileAndTheNextOpeningShowsAnEmptyBox()
    {
        Start start;
        writeReports(3);
        FakeFolderPicker picker;
        std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        QPointer<LogsViewerDialog> dialog = openViewer(*launcher);
        clickClear(dialog);
        QCOMPARE(dialog->logContent(), noRecords);
        QFileInfo log(SyncLogger::reportLogPath());
        QVERIFY(log.exists());
        QCOMPARE(log.size(), 0);
        child<QToolButton>(dialog, "closeButton")->click();
        // The closed viewer must be gone before the next opening, so that the dialog found then is
        // the new one.
        QTRY_VERIFY(!dialog);

        LogsViewerDialog* again = openViewer(*launcher);
        QCOMPARE(again->logContent(), QString());
        QVERIFY(again->view()->isVisible());
        again->close();
    }

    // A link put where the report log belongs is never followed by the
    // clearing: what it points to keeps its content.
    void clearingNeverEmptiesThroughALink()
    {
        Start start;
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("ajeno.txt"));
        {
            // The inner scope closes the file, which flushes its text to disk before the link is
            // made and the clearing is tried.
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("contenido ajeno\n");
        }
        QVERIFY(QDir().mkpath(QFileInfo(SyncLogger::reportLogPath()).path()));
        QVERIFY(QFile::link(victim, SyncLogger::reportLogPath()));

        QCOMPARE(reportLogFile::clear(SyncLogger::reportLogPath()), reportLogFile::Clearing::failed);
        // "contenido ajeno" is 15 bytes and the line break makes 16. The link itself must also
        // remain, as the next check shows.
        QCOMPARE(QFileInfo(victim).size(), qint64(16));
        QVERIFY(QFileInfo(SyncLogger::reportLogPath()).isSymLink());
    }

    void invalidUtf8ShowsTheError()
    {
        Start start;
        // The bytes FF and FE never occur in valid UTF-8, so the viewer has to show its error in
        // place of the text.
        writeBytes(QByteArray("REPORTE \xff\xfe roto\n"));
        FakeFolderPicker picker;
        std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        LogsViewerDialog* dialog = openViewer(*launcher);
        QVERIFY2(dialog->logContent().startsWith(QStringLiteral("Error al cargar los logs: ")),
                 qPrintable(dialog->logContent()));
        QCOMPARE(dialog->view()->verticalScrollBar()->value(), 0);
        dialog->close();
    }

    void readingChecksTheWholeFileIsUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        const QByteArray mib(1 << 20, 'a');
        QTest::newRow("accents and a four-byte sign") << QByteArray("Sincronización \xF0\x9F\x93\x81\n") << true;
        // The four-byte sign starts two bytes before the 1,048,576-byte mark, so two of its bytes
        // fall on each side. A reader that checked blocks of that size separately would wrongly
        // reject it.
        QTest::newRow("sign across the first MiB") << mib.left((1 << 20) - 2) + "\xF0\x9F\x93\x81" + mib << true;
        // The bad byte comes after two full MiB, so checking only the beginning of the file would
        // miss it.
        QTest::newRow("bad byte after the first MiB") << mib + mib + "\xFF" << false;
        // C3 announces a two-byte sequence, but the file ends before the second byte.
        QTest::newRow("sequence cut by the end") << QByteArray("fin \xC3") << false;
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false;
        // This would encode U+110000, one past the limit; the "last code point" row holds
        // U+10FFFF, which must still be accepted.
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("stray continuation byte") << QByteArray("abc\x80") << false;
        QTest::newRow("last code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("empty") << QByteArray() << true;
    }

    void readingChecksTheWholeFileIsUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("sync_history.log"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const reportLogFile::Reading reading = reportLogFile::read(path);
        QCOMPARE(reading.kind, valid ? reportLogFile::Reading::Kind::text : reportLogFile::Reading::Kind::error);
        if (valid) {
            QCOMPARE(reading.utf8, bytes);
            // A line starts at the beginning and after each line break: one break gives two
            // starts, and the empty file still has one.
            QCOMPARE(reading.lineStarts.size(), bytes.count('\n') + 1);
        }
    }

    void unreadableFileShowsTheError()
    {
        Start start;
        // A folder where the file should be cannot be read as text.
        QVERIFY(QDir().mkpath(SyncLogger::reportLogPath()));
        FakeFolderPicker picker;
        std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        LogsViewerDialog* dialog = openViewer(*launcher);
        QVERIFY2(dialog->logContent().startsWith(QStringLiteral("Error al cargar los logs: ")),
                 qPrintable(dialog->logContent()));
        dialog->close();
    }
};

// Supplies main() with an application object. The moc file included after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLogsViewerDialog)
#include "tst_logs_viewer_dialog.moc"
