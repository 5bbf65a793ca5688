#pragma once

#include "state/SyncAppState.h"

#include <QFrame>
#include <QTimer>

#include <functional>

namespace corvane {

class InfoTag;

// "Telemetría de Rendimiento": the times of the last analysis and sync and
// the number of files the last sync touched. While a phase runs its duration
// counts up, renewed by every state and once a second in between.
class TelemetryPanel : public QFrame {
    Q_OBJECT
public:
    using Now = std::function<QDateTime()>;
    explicit TelemetryPanel(QWidget* parent = nullptr, Now now = {});

    void showState(const SyncAppState& state);

    QString analysisText() const;
    QString syncText() const;
    QString affectedText() const;

private:
    void refreshTimes();

    Now m_now;
    InfoTag* m_analysis;
    InfoTag* m_sync;
    InfoTag* m_affected;
    std::optional<QDateTime> m_analysisStart, m_analysisEnd, m_syncStart, m_syncEnd;
    QTimer m_tick;
};

}  // namespace corvane
