#pragma once

#include <QLabel>
#include <QTimer>

namespace corvane {

// A short notice at the bottom of the window, on blue, that goes away by
// itself. A new notice replaces the one shown.
class Snackbar : public QLabel {
    Q_OBJECT
public:
    explicit Snackbar(QWidget* parent, std::chrono::milliseconds shownFor = std::chrono::milliseconds(4000));

    void showMessage(const QString& text);
    // Keeps the notice at the bottom centre of the parent.
    void place();

private:
    QTimer m_hide;
};

}  // namespace corvane
