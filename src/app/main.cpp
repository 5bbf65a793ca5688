#include "platform/IdleTime.h"
#include "platform/SessionAutostart.h"
#include "platform/SingleInstance.h"
#include "platform/SystemPaths.h"
#include "platform/TerminationRequests.h"
#include "state/SyncAppNotifier.h"
#include "store/DatabaseProvider.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/shell/AppAssets.h"
#include "ui/shell/CorvaneApp.h"
#include "ui/shell/FontLoader.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SessionStartSetting.h"
#include "ui/shell/ThemeStyle.h"
#include "ui/widgets/QtFolderPicker.h"

#include <QApplication>
#include <QLocale>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane Desktop"));
    // The toolkit's own texts in English (United States); the program's are Spanish.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    // The program lives on in the tray with its window hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    // "--hidden": the start with the session, in the tray only.
    const bool hidden = QCoreApplication::arguments().contains(QStringLiteral("--hidden"));
    // One program per store: a second start brings the first one's window
    // forward (a hidden one only checks that it runs) and ends.
    corvane::platform::SingleInstance instance(corvane::platform::applicationSupportDir());
    const corvane::platform::SingleInstance::Outcome claimed = instance.claim(!hidden);
    if (claimed.claim == corvane::platform::SingleInstance::Claim::handedOver) {
        QTextStream(stdout) << "Corvane ya está abierto (proceso " << claimed.holderPid << ")"
                            << (hidden ? "." : ": se muestra su ventana.") << Qt::endl;
        return 0;
    }
    if (claimed.claim == corvane::platform::SingleInstance::Claim::unanswered) {
        QTextStream(stderr) << "Corvane ya está abierto (proceso " << claimed.holderPid
                            << ") pero no respondió: " << claimed.error << Qt::endl;
        return 1;
    }
    if (!claimed.error.isEmpty()) {
        // This program opens all the same; a later start just cannot reach it.
        QTextStream(stderr) << "Corvane no podrá traer su ventana al frente en un segundo inicio: "
                            << claimed.error << Qt::endl;
    }

    corvane::fonts::loadBundledFonts();
    corvane::theme::applyDarkTheme(app);

    int status = 0;
    {
        // X11 tells how long nobody has used the desktop; Wayland without X
        // and the offscreen platform do not (the idle option says so).
        const std::unique_ptr<corvane::platform::IdleTime> idleTime =
            corvane::platform::desktopIdleTime(QGuiApplication::platformName());
        corvane::SyncAppNotifier::Options options;
        options.runSources.idleTime = idleTime.get();
        corvane::SyncAppNotifier notifier(corvane::databaseProvider(), options);
        corvane::QtFolderPicker folderPicker;
        corvane::SessionStartSetting sessionStart(
            corvane::platform::sessionAutostart(QCoreApplication::applicationFilePath()));
        const std::unique_ptr<corvane::DialogLauncher> dialogs =
            corvane::makeDashboardDialogs(notifier, folderPicker, &sessionStart);
        corvane::CorvaneApp shell(notifier, *dialogs, folderPicker,
                                  {corvane::assets::trayIconPath(), corvane::assets::logoPath()},
                                  [](int code) { QCoreApplication::exit(code); });
        shell.offerSessionStart(sessionStart);
        QObject::connect(&instance, &corvane::platform::SingleInstance::forwardRequested, &shell.window(),
                         &corvane::MainWindow::showAndFocus);
        // The end of a session (SIGHUP), a polite kill (SIGTERM) or Ctrl+C in
        // the terminal that started the program ends it like "Salir
        // completamente": the run in progress is cancelled and its temporary
        // files removed, the engine goes idle, the holder is disposed, and the
        // store is closed below. A second request changes nothing; the
        // sequence's own time limit still holds. Before this point (the
        // single-instance wait) no run can be under way, and the system's
        // default handling ends the program.
        using corvane::platform::TerminationRequests;
        TerminationRequests termination(
            {TerminationRequests::Kind::interrupt, TerminationRequests::Kind::terminate,
             TerminationRequests::Kind::hangUp});
        QObject::connect(&termination, &TerminationRequests::requested, &shell, &corvane::CorvaneApp::quit);
        shell.start(hidden ? corvane::CorvaneApp::Start::inTray : corvane::CorvaneApp::Start::shown);
        status = app.exec();
    }
    // Waits for the statements already given to the store, then closes it.
    corvane::disposeDatabaseProvider();
    return status;
}
