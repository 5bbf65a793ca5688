#pragma once

#include <QMainWindow>

namespace corvane {

// The program's one window. The dashboard fills it in a later step; for now
// it carries the title, size and dark background of the product.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace corvane
