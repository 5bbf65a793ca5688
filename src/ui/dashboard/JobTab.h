#pragma once

#include "store/SyncJob.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace corvane {

class ElidedLabel;

class StatusDot;

// One job's tab: icon, name, status dot and label; the selected tab also has
// a small red close control.
class JobTab : public QFrame {
    Q_OBJECT
public:
    explicit JobTab(qint64 jobId, QWidget* parent = nullptr);

    // `running`: a run of this job is under way; its close control is then off.
    // `watchStopped`: its real-time watch has stopped (and is retried).
    void showJob(const SyncJob& job, bool selected, bool running, bool watchStopped = false);

    qint64 jobId() const { return m_jobId; }
    bool isSelected() const { return m_selected; }
    QString name() const;
    QString statusLabel() const;
    QColor statusColour() const;
    QPushButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void selectRequested(qint64 jobId);
    void removeRequested(qint64 jobId);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_jobId;
    bool m_selected = false;
    std::optional<JobStatus> m_status;
    bool m_watchStopped = false;
    QLabel* m_icon;
    ElidedLabel* m_name;
    StatusDot* m_dot;
    QLabel* m_statusLabel;
    QPushButton* m_close;
};

}  // namespace corvane
