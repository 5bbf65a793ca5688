// Renders each dialog once into a PNG, off screen, for the documentation:
//   dialog_screenshots OUTPUT_FOLDER
// The program runs on throw-away user folders (a temporary HOME), so the
// store, the report log and the diagnostic switch of the real user are never
// touched.

#include "engine/DiagnosticLog.h"
#include "engine/SyncLogger.h"
#include "support/UserFolders.h"
#include "engine/SyncResult.h"
#include "state/SampleJobs.h"
#include "state/SyncAppNotifier.h"
#include "store/AppDatabase.h"
#include "ui/dashboard/DashboardQuestions.h"
#include "ui/dialogs/ConfirmationDialog.h"
#include "ui/dialogs/HelpDialog.h"
#include "ui/dialogs/JobSettingsDialog.h"
#include "ui/dialogs/LogsViewerDialog.h"
#include "ui/dialogs/NewJobDialog.h"
#include "ui/dialogs/TimePickerDialog.h"
#include "platform/SessionAutostart.h"
#include "ui/shell/FontLoader.h"
#include "ui/shell/SessionStartSetting.h"
#include "ui/shell/ThemeStyle.h"
#include "ui/widgets/FolderPicker.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>

using namespace corvane;

namespace {

// NewJobDialog takes a FolderPicker by reference. This one answers at once with an empty optional,
// so it opens no folder window that could hold up the run.
class NoFolderPicker : public FolderPicker {
public:
    std::optional<QString> pickFolder(QWidget*, const QString&, const QString&) override { return std::nullopt; }
};

// Keeps the event loop turning for at least `ms` milliseconds, so that queued show, layout and
// paint work is handled before a grab. A plain sleep would block this thread and leave that work
// undone.
void settle(int ms = 150)
{
    QElapsedTimer clock;
    clock.start();
    // The 10 ms limit bounds one pass, so a steady stream of events cannot carry the loop far past
    // `ms`. With nothing pending the call returns early and the loop just polls the clock.
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Shows the dialog, lets it settle, then has the widget paint itself into a pixmap. The dialog is
// closed even when the file could not be written, and the result goes back to the caller, which
// carries on with the next picture.
bool save(QWidget* dialog, const QString& folder, const QString& name)
{
    dialog->show();
    settle();
    const QString path = QDir(folder).filePath(name);
    const bool ok = dialog->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    dialog->close();
    return ok;
}

// Fills the report log for the logs viewer picture. Each write is waited for before the next
// begins, so the reports are written in order.
void writeReports()
{
    const QDateTime start(QDate(2026, 3, 2), QTime(21, 0));
    const QStringList names = {QStringLiteral("Sync Respaldo SSD"), QStringLiteral("Servidor Código"),
                               QStringLiteral("Fotografías USB")};
    for (int i = 0; i < 12; ++i) {
        // Starts are 3700 seconds apart: i = 1 begins at 22:01:40, and i = 3 at 00:05:00 on the
        // next day, so the sample spans two dates.
        const QDateTime begun = start.addSecs(i * 3700);
        // Names repeat every 3 reports and the value 2 every 4 (i = 0, 4 and 8), so each name gets
        // it exactly once. Durations grow from 65 to 142 seconds.
        QCoro::waitFor(SyncLogger::writeSyncResult(SyncResult{names[i % 3], begun, begun.addSecs(65 + i * 7),
                                                              120 + i * 13, i % 4 == 0 ? 2 : 0,
                                                              qint64(1610612736) / (i + 1), {}}));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes first so that the temporary folders are in place before anything looks up a user path.
    // Locals are destroyed in reverse order, so it also outlives the database, the notifier and
    // the dialogs.
    const test::UserFolders home;
    QApplication app(argc, argv);
    // The faces and the theme of the real program, so the pictures show what a person sees.
    fonts::loadBundledFonts();
    theme::applyDarkTheme(app);
    // QApplication has already removed the options it knows from argc: with "-platform offscreen
    // OUT" the count drops from 4 to 2 and passes.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Saving a pixmap does not create missing folders, so the output folder has to exist before
    // the first picture.
    QDir().mkpath(out);

    AppDatabase database([dir = home.dataFolder()] { return dir; });
    // The drive-letter samples: the settings picture shows the one on a schedule.
    SyncAppNotifier notifier(database, {.startTriggers = false, .sampleJobs = driveLetterSampleJobs()});
    // The blocks below read jobs.at(0) and jobs.at(1), so the job list must be loaded before they
    // run.
    QCoro::waitFor(notifier.initialized());
    NoFolderPicker picker;
    // Gathered with &=, which does not short-circuit: after a failed picture the remaining ones
    // are still made, and the exit status becomes 1.
    bool ok = true;

    {
        NewJobDialog dialog(notifier, picker);
        // The fields are found by object name and widget type. Renaming one in the dialog needs
        // the same change here, because findChild returns null when nothing matches.
        dialog.findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("Respaldo Contabilidad"));
        dialog.findChild<QLineEdit*>(QStringLiteral("source"))->setText(QStringLiteral("/srv/datos/Contabilidad"));
        dialog.findChild<QLineEdit*>(QStringLiteral("target"))->setText(QStringLiteral("/mnt/backup/Contabilidad"));
        dialog.findChild<QCheckBox*>(QStringLiteral("usbTrigger"))->setChecked(true);
        dialog.findChild<QLineEdit*>(QStringLiteral("usbLabel"))->setText(QStringLiteral("SSD_EXT"));
        ok &= save(&dialog, out, QStringLiteral("dialog-new-job.png"));
    }
    {
        const SyncJob job = notifier.state().jobs.at(1).copyWith(
            {.scheduleType = std::optional<ScheduleType>(ScheduleType::weekly),
             .scheduleStartTime = std::optional<QString>(QStringLiteral("07:05")),
             .scheduleDaysOfWeek = std::optional<QString>(QStringLiteral("1,3,5"))});
        // The callback does nothing, so the altered schedule stays in this local copy of the job.
        JobSettingsDialog dialog(job, [](const SyncJob&) {});
        dialog.findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(1);
        ok &= save(&dialog, out, QStringLiteral("dialog-job-settings.png"));
    }
    {
        TimePickerDialog dialog(QTime(7, 5));
        ok &= save(&dialog, out, QStringLiteral("dialog-time-picker.png"));
    }
    {
        // Written before the viewer is built, so the reports are already there when it loads.
        writeReports();
        LogsViewerDialog dialog;
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        // Waits until loading and scrolling are both over, but at least 100 ms so that they have
        // time to begin, and at most 5 seconds so that a stuck load cannot hang the program. If
        // both end at 40 ms the loop leaves at about 100; if scrolling ends at 900, it leaves
        // then.
        while ((dialog.isLoading() || dialog.isScrolling() || clock.elapsed() < 100) && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ok &= save(&dialog, out, QStringLiteral("dialog-logs-viewer.png"));
    }
    {
        // The questions asked before a loss, with folder paths long enough to wrap.
        const SyncJob job = notifier.state().jobs.at(0).copyWith(
            {.sourcePath = QStringLiteral("/srv/datos/Contabilidad/Ejercicios cerrados/2025/Facturas emitidas"),
             .targetPath = QStringLiteral("/media/respaldo/SSD_EXT/Contabilidad/Ejercicios_cerrados/2025")});
        ConfirmationDialog exchange(dashboard::exchangeQuestion(job, dashboard::DirectionChoice::bToA));
        ok &= save(&exchange, out, QStringLiteral("dialog-confirm-exchange.png"));
        ConfirmationDialog removal(dashboard::removalQuestion(job));
        ok &= save(&removal, out, QStringLiteral("dialog-confirm-remove-job.png"));
        ConfirmationDialog clearing(LogsViewerDialog::clearQuestion());
        ok &= save(&clearing, out, QStringLiteral("dialog-confirm-clear-logs.png"));
    }
    // "Iniciar con la sesión" as the program shows it, on the throw-away folders.
    SessionStartSetting sessionStart(platform::sessionAutostart(QStringLiteral("/usr/bin/corvane")));
    {
        // Both help dialogs point to the same setting, which is declared outside their blocks so
        // that it outlives them.
        HelpDialog dialog(nullptr, &sessionStart);
        ok &= save(&dialog, out, QStringLiteral("dialog-about-help.png"));
    }
    {
        // The same dialog with the diagnostic mode on: the amber look.
        setDiagnosticMode(true);
        HelpDialog dialog(nullptr, &sessionStart);
        ok &= save(&dialog, out, QStringLiteral("dialog-about-help-diagnostic.png"));
        // Switched back only after the picture is saved, so the dialog is grabbed while the mode
        // is still on.
        setDiagnosticMode(false);
    }
    notifier.dispose();
    return ok ? 0 : 1;
}
