#pragma once

#include "engine/SyncProgress.h"
#include "engine/SyncTask.h"
#include "platform/JobLock.h"
#include "state/TransferEstimate.h"
#include "store/JobFolders.h"
#include "store/SyncJob.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// What the state holder keeps for the lifetime of one sync started by runSync.
struct ManualSyncRun {
    qint64 jobId = 0;
    SyncJob job;             // the record found in the job list when the run started
    JobFolders folders;      // the job's folders the plan was made for
    SyncPlan plan;           // as given; the engine updates its tasks in place
    SyncPlan actionable;     // the tasks that are not identical, handed to the engine
    QList<SyncTaskPtr> incidents;  // the analysis' conflicts, then the skipped files
    QSet<QString> incidentIds;
    QHash<QString, SyncTaskPtr> actionableById;  // built at the first skip
    std::optional<QString> diagnosticFile;       // set when diagnostic mode was on at the start
    QList<InSyncFile> inSyncFiles;               // what the analysis found identical
    QStringList vanishedPaths;                   // snapshot paths the analysis found on neither side
    std::optional<platform::JobLock> lock;       // one run per job, across processes
    // The latest progress-only event held back by the state's throttle.
    std::optional<SyncProgress> pendingProgress;
    // The bytes copied and the time left, from the events taken.
    TransferEstimate estimate;
    QSet<QString> droppedIds;  // the copies given up, each dropped from the estimate once
    // Asked for before the engine's run existed; handed to it when it starts.
    bool cancelled = false;
    bool pauseRequested = false;
};

}  // namespace corvane
