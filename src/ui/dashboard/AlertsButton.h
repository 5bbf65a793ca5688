#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

// "Registro de Alertas": green with a check while there are no incidents,
// red with a warning sign and a count badge over its top-right corner
// otherwise.
class AlertsButton : public QWidget {
    Q_OBJECT
public:
    explicit AlertsButton(QWidget* parent = nullptr);

    void showIncidentCount(int count);

    QPushButton* button() const { return m_button; }
    // The badge's text, or empty when no badge is shown.
    QString badgeText() const;
    QColor colour() const;

Q_SIGNALS:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBadge();

    QPushButton* m_button;
    QLabel* m_badge;
    int m_count = -1;
};

}  // namespace corvane
