#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// A thin horizontal progress bar: `fraction` of its width filled.
class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit ProgressStrip(QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    void setFillColour(const QColor& colour);
    QColor fillColour() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction = 0.0;
    QColor m_fill;
};

}  // namespace corvane
