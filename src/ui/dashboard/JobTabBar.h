#pragma once

#include "state/SyncAppState.h"

#include <QHash>
#include <QScrollArea>

class QHBoxLayout;

namespace corvane {

class JobTab;

// One tab per job, in the state's order, in a row that scrolls sideways.
// Tabs are kept per job id and only re-ordered or updated on a new state.
class JobTabBar : public QScrollArea {
    Q_OBJECT
public:
    explicit JobTabBar(QWidget* parent = nullptr);

    void showState(const SyncAppState& state);

    QList<JobTab*> tabs() const;
    JobTab* tabFor(qint64 jobId) const { return m_tabs.value(jobId); }

Q_SIGNALS:
    void selectRequested(qint64 jobId);
    void removeRequested(qint64 jobId);

private:
    QWidget* m_row;
    QHBoxLayout* m_layout;
    QHash<qint64, JobTab*> m_tabs;
    QList<qint64> m_order;
};

}  // namespace corvane
