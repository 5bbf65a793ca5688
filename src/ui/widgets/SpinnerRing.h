#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace corvane {

// A small spinning progress ring. It only animates while shown.
class SpinnerRing : public QWidget {
    Q_OBJECT
public:
    explicit SpinnerRing(QColor colour, int size = 16, QWidget* parent = nullptr);

    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_colour;
    int m_angle = 0;
    QTimer m_timer;
};

}  // namespace corvane
