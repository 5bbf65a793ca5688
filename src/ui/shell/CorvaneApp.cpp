/*
 * Builds the window, dashboard, tray and shutdown sequence and joins them by signals. A quit
 * request from the window or the tray menu ends in quit(), which hands over to the shutdown
 * sequence. The window asks the tray at each close whether it may hide.
 */
#include "ui/shell/CorvaneApp.h"

#include "ui/dashboard/DashboardScreen.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/ShutdownSequence.h"
#include "ui/shell/TrayController.h"

namespace corvane {

CorvaneApp::CorvaneApp(SyncAppNotifier& notifier, DialogLauncher& dialogs, FolderPicker& folderPicker, Paths paths,
                       Exit exit, std::chrono::milliseconds shutdownLimit, QObject* parent)
    : QObject(parent),
      m_window(std::make_unique<MainWindow>()),
      m_dashboard(new DashboardScreen(notifier, dialogs, folderPicker, paths.logo)),
      m_tray(std::make_unique<TrayController>(*m_window, paths.trayIcon)),
      m_shutdown(std::make_unique<ShutdownSequence>(notifier, [exit] { exit(0); }, shutdownLimit))
{
    // The dashboard is created without a parent; from here on the window owns it.
    m_window->setCentralWidget(m_dashboard);
    // Without a tray to come back from (none on this desktop, the icon
    // unreadable, the tray host gone) closing the window ends the program.
    m_window->setTrayCheck([tray = m_tray.get()] { return tray->isUsable(); });
    connect(m_window.get(), &MainWindow::quitRequested, this, &CorvaneApp::quit);
    connect(m_tray.get(), &TrayController::quitRequested, this, &CorvaneApp::quit);
}

CorvaneApp::~CorvaneApp() = default;

void CorvaneApp::start(Start how)
{
    m_window->placeOnCursorScreen();
    // install() must run before isUsable(), which is false until an icon is installed. If either
    // fails, the window opens and the tray is not tried again.
    if (how == Start::inTray && m_tray->install() && m_tray->isUsable())
        return;
    m_window->showAndFocus();
    if (how == Start::shown)
        m_tray->install();
}

void CorvaneApp::offerSessionStart(SessionStartSetting& setting)
{
    m_tray->addSessionStartEntry(setting);
}

void CorvaneApp::quit()
{
    m_window->hide();
    m_shutdown->start();
}

}  // namespace corvane
