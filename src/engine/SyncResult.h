#pragma once

#include "engine/SyncTask.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace corvane {

// The summary of one finished run, written to the report log.
struct SyncResult {
    QString jobName;
    QDateTime startTime;
    QDateTime endTime;
    int filesSucceeded = 0;
    int filesFailed = 0;
    qint64 totalBytes = 0;
    // What became of each conflict (ConflictOutcome::describeAll).
    QStringList conflicts;
    // The run's warnings (warningsOf), one "Aviso:" line each.
    QStringList warnings{};

    // The warnings the run left on the plan's tasks, in plan order.
    static QStringList warningsOf(const SyncPlan& plan);

    // The ten-line report block, ending with a line feed; a run with
    // conflicts has one "Conflicto:" line for each before the closing rule.
    // The name, conflicts and warnings are escaped (escapedText): whatever
    // they hold, no line of the block comes from them.
    QString toLogString() const;
};

}  // namespace corvane
