#pragma once

#include <QAbstractButton>
#include <QColor>

namespace corvane {

// An on/off switch drawn in the dark theme: a rounded track with a knob that
// sits right while on. Checkable; toggled() reports every change.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    // The colour of the track and knob while on (the theme's cyan by default).
    void setOnColor(QColor color);
    QColor onColor() const { return m_onColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_onColor;
};

}  // namespace corvane
