/*
 * Sets up the main window with its title, starting size, dark colours and a single centred label.
 */
#include "ui/MainWindow.h"

#include <QLabel>
#include <QPalette>

namespace corvane {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Corvane Desktop"));
    resize(1280, 800);
    // Starts from the current palette, so the colour roles not set here keep their values.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(0xFF0F111A));
    dark.setColor(QPalette::WindowText, Qt::white);
    setPalette(dark);
    setAutoFillBackground(true);
    auto* label = new QLabel(QStringLiteral("Corvane Desktop"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}

}  // namespace corvane
