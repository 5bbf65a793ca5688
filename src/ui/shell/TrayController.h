#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace corvane {

class MainWindow;
class SessionStartSetting;

// The tray icon and its menu: "Mostrar Corvane", a separator, "Salir
// completamente". A left click shows and raises the window.
class TrayController : public QObject {
    Q_OBJECT
public:
    TrayController(MainWindow& window, const QString& iconPath, QObject* parent = nullptr);
    ~TrayController() override;

    // Installs the icon and the menu. False (with the reason logged as
    // "Error inicializando el System Tray: ...") when the desktop has no tray
    // or the icon cannot be read.
    bool install();
    // The icon is shown in a tray that the window can be brought back from.
    bool isUsable() const;
    // Adds the checkable "Iniciar con la sesión" (key "start_with_session")
    // after "Mostrar Corvane": it shows the autostart entry's state, read
    // again each time the menu opens, and switches it.
    void addSessionStartEntry(SessionStartSetting& setting);

    QMenu* menu() const { return m_menu; }
    QAction* showAction() const { return m_show; }
    QAction* exitAction() const { return m_exit; }
    QAction* sessionStartAction() const { return m_sessionStart; }
    QSystemTrayIcon* icon() const { return m_icon; }

Q_SIGNALS:
    void quitRequested();

private:
    MainWindow& m_window;
    QString m_iconPath;
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
    QAction* m_show;
    QAction* m_exit;
    QAction* m_sessionStart = nullptr;
    bool m_installed = false;
};

}  // namespace corvane
