#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane {

class DashboardScreen;
class DialogLauncher;
class FolderPicker;
class MainWindow;
class SessionStartSetting;
class ShutdownSequence;
class SyncAppNotifier;
class TrayController;

// The root of the desktop program: the window with the dashboard, the tray
// icon and menu, and the way out. "Salir completamente" (or the close
// button where there is no tray) ends the program through the shutdown
// sequence, which calls `exit` with 0 at its end.
class CorvaneApp : public QObject {
    Q_OBJECT
public:
    struct Paths {
        QString trayIcon;
        QString logo;
    };
    using Exit = std::function<void(int code)>;

    CorvaneApp(SyncAppNotifier& notifier, DialogLauncher& dialogs, FolderPicker& folderPicker, Paths paths,
               Exit exit, std::chrono::milliseconds shutdownLimit = std::chrono::seconds(5),
               QObject* parent = nullptr);
    ~CorvaneApp() override;

    enum class Start {
        shown,   // the window opens, as a person starting the program expects
        inTray,  // "--hidden", the start with the session: only the tray icon
    };
    // Places, shows and focuses the window, then installs the tray. In the
    // tray only when asked, and only when a tray took the icon: a hidden
    // window without one could never be shown, so it opens after all.
    void start(Start how = Start::shown);
    // Puts "Iniciar con la sesión" into the tray menu.
    void offerSessionStart(SessionStartSetting& setting);
    void quit();

    MainWindow& window() const { return *m_window; }
    DashboardScreen& dashboard() const { return *m_dashboard; }
    TrayController& tray() const { return *m_tray; }

private:
    std::unique_ptr<MainWindow> m_window;
    DashboardScreen* m_dashboard;  // owned by the window
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<ShutdownSequence> m_shutdown;
};

}  // namespace corvane
