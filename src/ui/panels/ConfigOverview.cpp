/*
 * Lays out three tags in a row and fills two of them from a job. The settings tag's value is set
 * once in the constructor, so showJob leaves it alone.
 */
#include "ui/panels/ConfigOverview.h"

#include "ui/panels/PanelTexts.h"
#include "ui/widgets/InfoTag.h"

#include <QHBoxLayout>

namespace corvane {

ConfigOverview::ConfigOverview(QWidget* parent)
    : QFrame(parent),
      m_settings(new InfoTag(QStringLiteral("settings"), QStringLiteral("Propiedades Avanzadas"), true)),
      m_conflictRule(new InfoTag(QStringLiteral("lock-arrow"), QStringLiteral("Regla de Conflictos"), true)),
      m_realTime(new InfoTag(QStringLiteral("bolt"), QStringLiteral("Monitoreo Real-Time"), true))
{
    m_settings->setValue(QStringLiteral("Programación y Reglas"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Equal stretch shares the width evenly. The tags are created without a parent; adding them to
    // this frame's layout makes the frame their owner.
    for (InfoTag* tag : {m_settings, m_conflictRule, m_realTime})
        row->addWidget(tag, 1);
}

void ConfigOverview::showJob(const SyncJob& job, bool watchStopped)
{
    m_conflictRule->setValue(panels::conflictRuleLabel(job.conflictRule()));
    m_realTime->setValue(panels::realTimeValue(job.isRealTimeActive(), watchStopped));
}

}  // namespace corvane
