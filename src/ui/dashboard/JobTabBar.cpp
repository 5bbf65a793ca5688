/*
 * Keeps a row of tabs in step with the job list. showState first compares the job ids with the
 * order last shown and, when they differ, deletes, creates and moves tabs; then it passes every
 * job to its tab. Tab signals are forwarded unchanged, so a selection or removal shows here only
 * through a later state.
 */
#include "ui/dashboard/JobTabBar.h"

#include "ui/dashboard/FrameTexts.h"
#include "ui/dashboard/JobTab.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QSet>

namespace corvane {

JobTabBar::JobTabBar(QWidget* parent) : QScrollArea(parent), m_row(new QWidget), m_layout(new QHBoxLayout(m_row))
{
    setObjectName(QStringLiteral("jobTabBar"));
    m_row->setObjectName(QStringLiteral("jobTabRow"));
    m_layout->setContentsMargins(16, 0, 16, 0);
    m_layout->setSpacing(4);
    // Stays last: tabs are inserted before it from index 0 onwards, and it takes the spare width
    // so they sit at the left.
    m_layout->addStretch(1);
    setWidget(m_row);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void JobTabBar::showState(const SyncAppState& state)
{
    QList<qint64> order;
    order.reserve(state.jobs.size());
    for (const SyncJob& job : state.jobs)
        order.append(job.id());

    if (order != m_order) {
        const QSet<qint64> keep(order.cbegin(), order.cend());
        for (auto it = m_tabs.begin(); it != m_tabs.end();) {
            if (!keep.contains(it.key())) {
                delete it.value();
                it = m_tabs.erase(it);
            } else {
                ++it;
            }
        }
        for (int i = 0; i < order.size(); ++i) {
            JobTab* tab = m_tabs.value(order[i]);
            if (!tab) {
                tab = new JobTab(order[i], m_row);
                connect(tab, &JobTab::selectRequested, this, &JobTabBar::selectRequested);
                connect(tab, &JobTab::removeRequested, this, &JobTabBar::removeRequested);
                m_tabs.insert(order[i], tab);
            }
            // Taking the tab out first lets insertWidget put it at i; a new tab is not in the
            // layout yet, and removing it does nothing.
            m_layout->removeWidget(tab);
            m_layout->insertWidget(i, tab);
            tab->show();
        }
        m_order = order;
    }
    const qint64 selected = state.activeJob ? state.activeJob->id() : -1;  // ids start at 1
    // Every id has a tab by now, so the lookup cannot give null.
    for (const SyncJob& job : state.jobs)
        m_tabs.value(job.id())->showJob(job, selected == job.id(), dashboard::jobIsRunning(state, job),
                                        state.stoppedWatchJobIds.contains(job.id()));
    const int height = m_row->sizeHint().height() + (horizontalScrollBar()->isVisible() ? horizontalScrollBar()->height() : 0);
    // setFixedHeight also sets the maximum, which therefore holds the height last applied.
    if (height != maximumHeight())
        setFixedHeight(height);
}

QList<JobTab*> JobTabBar::tabs() const
{
    QList<JobTab*> result;
    for (qint64 id : m_order)
        result.append(m_tabs.value(id));
    return result;
}

}  // namespace corvane
