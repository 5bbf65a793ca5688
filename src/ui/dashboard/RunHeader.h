#pragma once

#include "state/SyncAppState.h"

#include <QFrame>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace corvane {

class ElidedLabel;

class AlertsButton;
class SpinnerRing;

// The selected job's name and mode line, the alerts button and the run
// controls: "Analizar y Sincronizar" (busy: "Analizando..."), or while a sync
// runs "Pausar"/"Reanudar" and "Cancelar".
class RunHeader : public QFrame {
    Q_OBJECT
public:
    explicit RunHeader(QWidget* parent = nullptr);

    void showState(const SyncAppState& state, const SyncJob& job);

    QString title() const;
    QString subtitle() const;
    AlertsButton* alertsButton() const { return m_alerts; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* pauseResumeButton() const { return m_pauseResume; }
    QPushButton* cancelButton() const { return m_cancel; }
    bool showsRunSpinner() const;

Q_SIGNALS:
    void alertsToggled();
    void runRequested();
    void pauseRequested();
    void resumeRequested();
    void cancelRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QWidget* m_left;
    QWidget* m_right;
    QBoxLayout* m_layout;
    ElidedLabel* m_title;
    QLabel* m_subtitle;
    AlertsButton* m_alerts;
    QPushButton* m_pauseResume;
    QPushButton* m_cancel;
    QPushButton* m_run;
    SpinnerRing* m_runSpinner;
    bool m_paused = false;
};

}  // namespace corvane
