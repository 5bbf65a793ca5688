/*
 * Keeps the tray icon and its menu, and turns clicks into calls on the window or a quitRequested
 * signal. The constructor builds the menu, but nothing appears until install() succeeds. The
 * session entry is optional and stays in step with its setting through signals in both directions.
 */
#include "ui/shell/TrayController.h"

#include "ui/shell/MainWindow.h"
#include "ui/shell/SessionStartSetting.h"

#include <QAction>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace corvane {

TrayController::TrayController(MainWindow& window, const QString& iconPath, QObject* parent)
    : QObject(parent),
      m_window(window),
      m_iconPath(iconPath),
      m_icon(new QSystemTrayIcon(this)),
      m_menu(new QMenu),
      m_show(m_menu->addAction(QStringLiteral("Mostrar Corvane"))),
      m_exit(nullptr)
{
    m_show->setData(QStringLiteral("show_window"));
    m_menu->addSeparator();
    m_exit = m_menu->addAction(QStringLiteral("Salir completamente"));
    m_exit->setData(QStringLiteral("exit_app"));
    connect(m_show, &QAction::triggered, &m_window, &MainWindow::showAndFocus);
    connect(m_exit, &QAction::triggered, this, &TrayController::quitRequested);
    // Only a plain click counts here; other reasons, such as the context menu request, are left to
    // Qt.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_window.showAndFocus();
    });
}

TrayController::~TrayController()
{
    // The menu has no parent, since a QMenu accepts only a widget as one and this controller is
    // none. The icon is a child and goes with it.
    delete m_menu;
}

bool TrayController::install()
{
    QString error;
    const QIcon picture(m_iconPath);
    // A QIcon made from an unreadable file need not be null, so having no sizes is the sign that
    // no picture was loaded.
    if (!QFileInfo::exists(m_iconPath) || picture.availableSizes().isEmpty())
        error = QStringLiteral("no se pudo leer el icono %1").arg(m_iconPath);
    else if (!QSystemTrayIcon::isSystemTrayAvailable())
        error = QStringLiteral("el escritorio no ofrece bandeja del sistema");
    if (!error.isEmpty()) {
        qDebug().noquote() << "Error inicializando el System Tray:" << error;
        return false;
    }
    m_icon->setIcon(picture);
    m_icon->setContextMenu(m_menu);
    m_icon->show();
    m_installed = true;
    return true;
}

void TrayController::addSessionStartEntry(SessionStartSetting& setting)
{
    if (m_sessionStart)
        return;
    m_sessionStart = new QAction(QStringLiteral("Iniciar con la sesión"), m_menu);
    m_sessionStart->setData(QStringLiteral("start_with_session"));
    m_sessionStart->setCheckable(true);
    m_sessionStart->setChecked(setting.isOn());
    // The actions are show, separator, exit; inserting before index 1 puts the entry between show
    // and the separator.
    m_menu->insertAction(m_menu->actions().at(1), m_sessionStart);
    // `triggered` only: it comes from the person, not from showing the state.
    connect(m_sessionStart, &QAction::triggered, &setting, &SessionStartSetting::switchTo);
    connect(&setting, &SessionStartSetting::changed, m_sessionStart, [this, &setting] {
        // The click has already flipped the tick, so this sets it to the state really found, which
        // takes the flip back when the write did not succeed.
        m_sessionStart->setChecked(setting.isOn());
        if (!setting.error().isEmpty())
            qWarning().noquote() << "No se pudo cambiar el inicio con la sesión:" << setting.error();
    });
    // The read runs in the background: the menu opens with the last known state, and the tick may
    // change a moment later.
    connect(m_menu, &QMenu::aboutToShow, &setting, &SessionStartSetting::refresh);
}

bool TrayController::isUsable() const
{
    return m_installed && m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace corvane
