#include "platform/HeapTuning.h"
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
        shell.start();
        status = app.exec();
    }
    // Waits for the statements already given to the store, then closes it.
    corvane::disposeDatabaseProvider();
    return status;
}
