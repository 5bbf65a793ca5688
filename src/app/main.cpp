#include "state/SyncAppNotifier.h"
#include "store/DatabaseProvider.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));

    // The state holder starts the automations (folder watcher, drive
    // detector, scheduler) once its first job is selected.
    corvane::SyncAppNotifier notifier(corvane::databaseProvider());
    corvane::MainWindow window;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        window.move(area.left() + (area.width() - window.width()) / 2,
                    area.top() + (area.height() - window.height()) / 2);
    }
    window.show();
    const int status = app.exec();
    notifier.dispose();
    return status;
}
