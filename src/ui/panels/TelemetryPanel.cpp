/*
 * Shows start, end and duration of the analysis and sync phases, and the number of affected files.
 * showState stores the four times, and refreshTimes turns them into text, both on each new state
 * and on a one-second timer. The timer runs only while a phase is open, so an idle panel causes no
 * wakeups.
 */
#include "ui/panels/TelemetryPanel.h"

#include "ui/panels/PanelTexts.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/InfoTag.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

// An empty now falls back to the system clock; passing a function lets the caller control the time
// used for open phases.
TelemetryPanel::TelemetryPanel(QWidget* parent, Now now)
    : QFrame(parent),
      m_now(now ? std::move(now) : Now([] { return QDateTime::currentDateTime(); })),
      m_analysis(new InfoTag(QStringLiteral("search"), QStringLiteral("Análisis (Fase 1)"), false)),
      m_sync(new InfoTag(QStringLiteral("sync"), QStringLiteral("Respaldo (Fase 2)"), false)),
      m_affected(new InfoTag(QStringLiteral("file-copy"), QStringLiteral("Archivos Afectados"), false))
{
    setObjectName(QStringLiteral("card"));
    auto* icon = new QLabel;
    icon->setPixmap(icons::pixmap(QStringLiteral("speed"), QColor::fromRgba(theme::primary), 20));
    auto* title = new QLabel(QStringLiteral("Telemetría de Rendimiento"));
    title->setObjectName(QStringLiteral("cardTitle"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);

    auto* tags = new QHBoxLayout;
    tags->setSpacing(12);
    for (InfoTag* tag : {m_analysis, m_sync, m_affected})
        tags->addWidget(tag, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    column->addLayout(titleRow);
    column->addLayout(tags);

    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &TelemetryPanel::refreshTimes);
    showState(SyncAppState{});
}

void TelemetryPanel::showState(const SyncAppState& state)
{
    // The times are copied so that a timer tick can redraw without a new state.
    m_analysisStart = state.lastAnalysisStartTime;
    m_analysisEnd = state.lastAnalysisEndTime;
    m_syncStart = state.lastSyncStartTime;
    m_syncEnd = state.lastSyncEndTime;
    refreshTimes();
    m_affected->setValue(panels::affectedFilesText(state.lastAffectedFiles));
    // A phase is running when it has a start but no end. An active timer is left alone, because
    // start() would begin its interval again and push back the next tick.
    const bool phaseRunning = (m_analysisStart && !m_analysisEnd) || (m_syncStart && !m_syncEnd);
    if (phaseRunning && !m_tick.isActive())
        m_tick.start();
    else if (!phaseRunning && m_tick.isActive())
        m_tick.stop();
}

void TelemetryPanel::refreshTimes()
{
    // The clock is read once so that both phases are measured against the same moment.
    const QDateTime now = m_now();
    m_analysis->setValue(panels::phaseText(m_analysisStart, m_analysisEnd, now));
    m_sync->setValue(panels::phaseText(m_syncStart, m_syncEnd, now));
}

QString TelemetryPanel::analysisText() const
{
    return m_analysis->value();
}

QString TelemetryPanel::syncText() const
{
    return m_sync->value();
}

QString TelemetryPanel::affectedText() const
{
    return m_affected->value();
}

}  // namespace corvane
