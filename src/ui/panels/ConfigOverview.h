#pragma once

#include "store/SyncJob.h"

#include <QFrame>

namespace corvane {

class InfoTag;

// The three tappable tags under the folders: advanced properties (the job
// settings dialog), the conflict rule and real-time monitoring. The screen
// acts on the taps.
class ConfigOverview : public QFrame {
    Q_OBJECT
public:
    explicit ConfigOverview(QWidget* parent = nullptr);

    // `watchStopped`: the job's real-time watch has stopped (retried).
    void showJob(const SyncJob& job, bool watchStopped = false);

    InfoTag* settingsTag() const { return m_settings; }
    InfoTag* conflictRuleTag() const { return m_conflictRule; }
    InfoTag* realTimeTag() const { return m_realTime; }

private:
    InfoTag* m_settings;
    InfoTag* m_conflictRule;
    InfoTag* m_realTime;
};

}  // namespace corvane
