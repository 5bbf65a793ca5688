#include "platform/HeapTuning.h"
#include "platform/TerminationRequests.h"
#include "state/SyncAppNotifier.h"
#include "store/DatabaseProvider.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/shell/AppAssets.h"
#include "ui/shell/CorvaneApp.h"
#include "ui/shell/FontLoader.h"
#include "ui/shell/ThemeStyle.h"
#include "ui/widgets/QtFolderPicker.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv)
{
    corvane::platform::useOneHeapForAllThreads();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane Desktop"));
    // The toolkit's own texts in English (United States); the program's are Spanish.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The program lives on in the tray with its window hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    corvane::fonts::loadBundledFonts();
    corvane::theme::applyDarkTheme(app);

    int status = 0;
    {
        corvane::SyncAppNotifier notifier(corvane::databaseProvider());
        corvane::QtFolderPicker folderPicker;
        const std::unique_ptr<corvane::DialogLauncher> dialogs = corvane::makeDashboardDialogs(notifier, folderPicker);
        corvane::CorvaneApp shell(notifier, *dialogs, folderPicker,
                                  {corvane::assets::trayIconPath(), corvane::assets::logoPath()},
                                  [](int code) { QCoreApplication::exit(code); });
        // The end of a session (SIGHUP), a polite kill (SIGTERM) or Ctrl+C in
        // the terminal that started the program ends it like "Salir
        // completamente": the run in progress is cancelled and its temporary
        // files removed, the engine goes idle, the holder is disposed, and the
        // store is closed below. A second request changes nothing; the
        // sequence's own time limit still holds.
        using corvane::platform::TerminationRequests;
        TerminationRequests termination(
            {TerminationRequests::Kind::interrupt, TerminationRequests::Kind::terminate,
             TerminationRequests::Kind::hangUp});
        QObject::connect(&termination, &TerminationRequests::requested, &shell, &corvane::CorvaneApp::quit);
        shell.start();
        status = app.exec();
    }
    // Waits for the statements already given to the store, then closes it.
    corvane::disposeDatabaseProvider();
    return status;
}
