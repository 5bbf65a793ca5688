#pragma once

#include "engine/SyncTask.h"
#include "state/SyncAppState.h"
#include "store/JobEnums.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane::panels {

// The texts and colours of the panels below the dashboard's frame, as plain
// functions of the state so that the widgets only place them.

// The console's status row: discovery, ready, paused or transferring.
QString consoleStatusText(const SyncAppState& state);
// "Progreso: 42.0%".
QString progressText(double globalProgress);
// The colour of one console line, by the tags it contains.
QColor consoleLineColour(const QString& line);

// The last component of a path written with / or \ (trailing separators ignored).
QString lastPathComponent(const QString& path);

// "45s", "2m 5s", "1h 3m 0s", or "--" without a start. A missing end stands
// for `now` (a phase still running shows its time so far).
QString formatDuration(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end,
                       const QDateTime& now);
// "HH:mm:ss" or "--:--:--".
QString clockText(const std::optional<QDateTime>& time);
// "{start} - {end} ({duration})" of one phase.
QString phaseText(const std::optional<QDateTime>& start, const std::optional<QDateTime>& end, const QDateTime& now);
// "{n} archivos".
QString affectedFilesText(int count);

QString conflictRuleLabel(ConflictRule rule);
// The rule a tap on "Regla de Conflictos" moves to.
ConflictRule nextConflictRule(ConflictRule rule);
QString conflictRuleNotice(ConflictRule newRule);
// `watchStopped`: real-time sync is on but its watch has stopped and is
// being retried.
QString realTimeValue(bool active, bool watchStopped = false);
// The notice after a tap on "Monitoreo Real-Time", given the value before it.
QString realTimeNotice(bool wasActive);

// The reason an incident card shows.
QString incidentReason(const SyncTask& task);

}  // namespace corvane::panels
