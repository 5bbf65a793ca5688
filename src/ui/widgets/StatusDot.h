#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// A small filled circle in a status colour.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(int diameter = 8, QWidget* parent = nullptr);

    void setColour(const QColor& colour);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

}  // namespace corvane
