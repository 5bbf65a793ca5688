/*
 * Sizes and centres the main window, brings it to the front, and turns its close button into
 * either hiding or a quit request.
 */
#include "ui/shell/MainWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace corvane {

namespace {
constexpr QSize windowSize{1280, 800};
}

QPoint centredPosition(const QSize& size, const QRect& area)
{
    // A 1280 × 800 window in a 1920 × 1080 area at (0, 0) lands at (320, 140). An area smaller
    // than the window gives a negative offset, so it overhangs both sides equally.
    return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2};
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Corvane Desktop"));
    resize(windowSize);
}

void MainWindow::placeOnCursorScreen()
{
    setWindowState(windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    resize(windowSize);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    if (area.isEmpty())
        area = screen->geometry();
    move(centredPosition(windowSize, area));
}

void MainWindow::showAndFocus()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The event is refused in both cases: the window hides itself or stays open until whoever
    // receives quitRequested acts.
    event->ignore();
    if (hidesOnClose()) {
        hide();
        return;
    }
    Q_EMIT quitRequested();
}

}  // namespace corvane
