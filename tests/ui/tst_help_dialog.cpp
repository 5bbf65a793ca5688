/*
 * Drives the help dialog through the launcher that the dashboard uses and checks its texts, its
 * diagnostic switch and the log which that switch governs. Each test builds its own start and
 * launcher, opens the dialog with openHelp and closes it with closeAndWait, so no dialog is
 * carried into the next step. The diagnostic mode is shared by the whole process: a test that
 * turns it on turns it off again before it ends, because the next one counts on finding it off.
 * The last test reads the log back through diagnosticLines to see what an analysis wrote.
 */
#include "DialogTestFixture.h"

#include "engine/DiagnosticLog.h"
#include "support/TreeFixture.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/ProductOwnerDetails.h"
#include "ui/dialogs/ToggleSwitch.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSysInfo>

using namespace corvane;
using corvane::test::child;
using corvane::test::FakeFolderPicker;
using corvane::test::openDialog;
using corvane::test::Start;
using corvane::test::TreeFixture;

namespace {

HelpDialog* openHelp(DialogLauncher& launcher)
{
    launcher.showHelpDialog(nullptr);
    HelpDialog* dialog = openDialog<HelpDialog>();
    // qFatal stands in for QVERIFY here: QVERIFY returns without a value, which does not compile
    // in a function that returns a pointer. Callers can therefore use the result without a null
    // check.
    if (!dialog)
        qFatal("the help dialog did not open");
    return dialog;
}

void closeAndWait(HelpDialog* dialog)
{
    // The QPointer turns null when the dialog is destroyed, which makes the deletion itself
    // observable and not just the hiding.
    QPointer<HelpDialog> watched(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    // A failure here returns from this helper only; the calling test is marked as failed but runs
    // on.
    QVERIFY(QTest::qWaitFor([&] { return !watched; }, 5000));
}

QStringList diagnosticLines(const Start& start)
{
    // Lines still waiting to be written must reach the file before it is read.
    DiagnosticLog::flush();
    QFile file(start.folders.diagnosticLog());
    // A log that does not exist reads as no lines, a normal outcome after an analysis with the
    // mode off.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class TestHelpDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Every start of the program begins with the mode off.
        QVERIFY(!diagnosticMode());
    }

    void showsTheTextsInOrder()
    {
        Start start;
        FakeFolderPicker picker;
        const std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        HelpDialog* dialog = openHelp(*launcher);
        QStringList shown;
        // findChildren walks the object tree, each child followed by its own children, so the
        // order compared is that of the tree. Labels without text, such as one showing a picture,
        // are left out.
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                shown.append(label->text());
        }
        const QStringList expected = {
            QStringLiteral("Acerca de Corvane"),
            QStringLiteral("Corvane Desktop Edition"),
            QStringLiteral("Versión 1.1.3 (Windows Native Core - Pro Edition)"),
            QStringLiteral("Soporte Técnico:"),
            productOwner::supportEmail,
            QStringLiteral("Desarrollador:"), QStringLiteral("Velmont"),
            QStringLiteral("RIF:"), productOwner::taxNumber,
            QStringLiteral("Soporte:"), productOwner::supportEmail,
            QStringLiteral("Entorno:"), QSysInfo::prettyProductName(),
            QStringLiteral("Corvane es un motor de sincronización y replicación transaccional premium diseñado para "
                           "entornos corporativos de alta demanda y resiliencia de datos."),
            QStringLiteral("Modo Diagnóstico"),
            QStringLiteral("Desactivado (sin escritura de logs en disco)"),
        };
        QCOMPARE(shown, expected);
        QVERIFY(child<QLabel>(dialog, "supportAddress")->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The drawn logo beside the executable, or the drawn badge where it is missing.
        QVERIFY(!child<QLabel>(dialog, "logo")->pixmap().isNull());
        closeAndWait(dialog);
    }

    void diagnosticSwitchActsAtOnceAndOutlivesTheDialog()
    {
        Start start;
        FakeFolderPicker picker;
        const std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);
        HelpDialog* dialog = openHelp(*launcher);
        QVERIFY(!dialog->diagnosticSwitch()->isChecked());
        QCOMPARE(dialog->diagnosticAccent(), QColor(0xFF8A8FA3));

        dialog->diagnosticSwitch()->click();
        QVERIFY(diagnosticMode());
        QCOMPARE(dialog->diagnosticSubtitle()->text(), QStringLiteral("Generará Corvane_Debug_Log.txt en el Escritorio"));
        QCOMPARE(dialog->diagnosticAccent(), QColor(0xFFFFC107));
        closeAndWait(dialog);
        // Closing the dialog must leave the mode on, since the mode belongs to the process and not
        // to the dialog.
        QVERIFY(diagnosticMode());

        // A newly built dialog has to take its switch, accent and subtitle from the current mode,
        // without any click.
        HelpDialog* again = openHelp(*launcher);
        QVERIFY(again->diagnosticSwitch()->isChecked());
        QCOMPARE(again->diagnosticAccent(), QColor(0xFFFFC107));
        QCOMPARE(again->diagnosticSubtitle()->text(), QStringLiteral("Generará Corvane_Debug_Log.txt en el Escritorio"));
        // Besides checking the way back, this click restores the off state that the next test
        // starts from.
        again->diagnosticSwitch()->click();
        QVERIFY(!diagnosticMode());
        QCOMPARE(again->diagnosticSubtitle()->text(), QStringLiteral("Desactivado (sin escritura de logs en disco)"));
        QCOMPARE(again->diagnosticAccent(), QColor(0xFF8A8FA3));
        closeAndWait(again);
    }

    void theSwitchDecidesWhetherTheNextAnalysisWritesItsTrace()
    {
        Start start;
        TreeFixture a, b;
        a.writeFile(QStringLiteral("d.txt"), "d", QDateTime::currentDateTime().addDays(-1));
        QCoro::waitFor(start.notifier.createJob(SyncJobsCompanion::insert(
            QStringLiteral("Traza"), a.root(), b.root(), SyncDirection::oneWay, ConflictRule::compareTimestamp, false,
            false)));
        const qint64 job = start.notifier.state().jobs.last().id();
        // The dialog names the Desktop as the place of the log, so that folder has to exist in the
        // temporary home before the first analysis.
        QDir().mkpath(start.folders.home() + QStringLiteral("/Desktop"));
        FakeFolderPicker picker;
        const std::unique_ptr<DialogLauncher> launcher = makeDashboardDialogs(start.notifier, picker);

        HelpDialog* dialog = openHelp(*launcher);
        dialog->diagnosticSwitch()->click();
        closeAndWait(dialog);
        QCoro::waitFor(start.notifier.runAnalysis(job));
        QStringList lines = diagnosticLines(start);
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.first().endsWith(QStringLiteral("] INICIO ANALISIS DE JOB: Traza")));

        dialog = openHelp(*launcher);
        dialog->diagnosticSwitch()->click();
        closeAndWait(dialog);
        // Without this the lines of the first analysis would still be there and be taken for
        // output of the second.
        QFile::remove(start.folders.diagnosticLog());
        QCoro::waitFor(start.notifier.runAnalysis(job));
        lines = diagnosticLines(start);
        // With no lines at all the loop passes; lines with the emergency mark are accepted even
        // while the mode is off.
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(QStringLiteral("[EMERGENCY] ")), qPrintable(line));
    }
};

QTEST_MAIN(TestHelpDialog)
#include "tst_help_dialog.moc"
