#pragma once

#include "engine/SyncTask.h"
#include "state/RunContext.h"
#include "state/RunOutcome.h"
#include "state/RunPolicy.h"
#include "store/JobFolders.h"
#include "store/JobEnums.h"
#include "store/SyncJob.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>

namespace corvane {

// The one place where a run's results are written: its report, the job's
// snapshot, and the job's status. Every run ends through here.
class RunFinish {
public:
    // What the run was and did.
    struct Ran {
        SyncJob job;            // the record the run was made for
        JobFolders folders;     // the job's stored folders the analysis read
        RunPolicy policy;
        ChangeAnalysis analysis;
        QDateTime started;
        qint64 bytesCopied = 0;
        // The run's file lines were not shown (a background run): a
        // conflict its rule settled is still told, with where the other
        // version went.
        bool tellSettledConflicts = false;
    };

    // After the execution (or with nothing to do, for a policy that records
    // it): the report, then the snapshot (only when something was carried
    // out), then the status, `synced` or `error` with the time. Returns how
    // the run ended; never throws (a failing step ends it as failed, said on
    // the console, with the status `error`).
    static QCoro::Task<RunOutcome::Ending> recordRun(RunContext context, Ran ran, bool carriedOut);

    // The status of a run that ended without results (refused, failed,
    // cancelled after it stored the job as syncing), or of one about to
    // begin (`syncing`), onto the job as it is stored now: a setting changed
    // meanwhile stays. A line, and no write, when the job is gone.
    static QCoro::Task<> storeStatus(RunContext context, qint64 jobId, QString jobName, JobStatus status,
                                     std::optional<QDateTime> lastSyncTime = std::nullopt);
};

}  // namespace corvane
