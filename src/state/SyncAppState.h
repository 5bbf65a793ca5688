#pragma once

#include "engine/SyncTask.h"
#include "state/ConsoleLog.h"
#include "state/TransferEstimate.h"
#include "store/OptionalField.h"
#include "store/SyncJob.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSet>

#include <optional>

namespace corvane {

// Everything the dashboard shows, as one immutable value. The state holder
// replaces it as a whole on every change.
struct SyncAppState {
    QList<SyncJob> jobs;
    std::optional<SyncJob> activeJob;
    bool isAnalyzing = false;
    bool isSyncing = false;
    bool isPaused = false;
    // Percent, 0 to 100, of the running sync's bytes copied or given up;
    // of its files handled when it has no bytes to copy (empty files only).
    double globalProgress = 0.0;
    double currentSpeed = 0.0;    // bytes per second
    QString activeFile;
    // The running sync's bytes copied and to copy, with its time left.
    ByteProgress byteProgress;
    ConsoleLog consoleLogs;  // newest first
    SyncPlan discoveredTasks;
    QList<SyncTaskPtr> incidents;
    std::optional<QDateTime> lastAnalysisStartTime;
    std::optional<QDateTime> lastAnalysisEndTime;
    std::optional<QDateTime> lastSyncStartTime;
    std::optional<QDateTime> lastSyncEndTime;
    // During a sync, the files it has handled so far; after one that ended
    // done, all the files of its plan.
    int lastAffectedFiles = 0;
    // Set when the store could not be read at start-up: what went wrong, for
    // the person (storeFailureText). The jobs list is then unknown, not
    // empty, and the screen says so instead of offering the empty state.
    std::optional<QString> storeError;
    // The jobs whose real-time watch has stopped (a folder is gone, the
    // watch could not start) and is being retried; empty while every watch
    // that should run does.
    QSet<qint64> stoppedWatchJobIds;
    // Jobs with a run under way here, whoever started it (RunScheduler). The
    // screen keeps their folders, direction and removal locked.
    QSet<qint64> runningJobIds;

    // Unset members keep their value. Only the two end times can be cleared,
    // by giving them present with nullopt; for every other field, giving
    // nothing and giving "none" are the same.
    struct Changes {
        std::optional<QList<SyncJob>> jobs{};
        std::optional<SyncJob> activeJob{};
        std::optional<bool> isAnalyzing{};
        std::optional<bool> isSyncing{};
        std::optional<bool> isPaused{};
        std::optional<double> globalProgress{};
        std::optional<double> currentSpeed{};
        std::optional<QString> activeFile{};
        std::optional<ByteProgress> byteProgress{};
        std::optional<ConsoleLog> consoleLogs{};
        std::optional<SyncPlan> discoveredTasks{};
        std::optional<QList<SyncTaskPtr>> incidents{};
        std::optional<QDateTime> lastAnalysisStartTime{};
        OptionalField<std::optional<QDateTime>> lastAnalysisEndTime{};
        std::optional<QDateTime> lastSyncStartTime{};
        OptionalField<std::optional<QDateTime>> lastSyncEndTime{};
        std::optional<int> lastAffectedFiles{};
        std::optional<QString> storeError{};
        std::optional<QSet<qint64>> stoppedWatchJobIds{};
        std::optional<QSet<qint64>> runningJobIds{};
    };

    SyncAppState copyWith(const Changes& changes) const;
};

// "[HH:mm:ss] message" at the given local time, the message escaped
// (escapedText): a name or path in it never breaks the line.
QString consoleLine(const QDateTime& when, const QString& message);

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::SyncAppState)
