#pragma once

#include "state/JobRun.h"
#include "state/RunScheduler.h"
#include "state/SyncAppNotifier.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QPointer>

#include <chrono>
#include <optional>

namespace corvane::test {

// What the triggers hand the holder's scheduler, for tests that play a
// trigger: a full run (a drive's with the folder it is mounted at) or a
// partial one of the watcher's paths. Each completes when the run is
// carrying its plan out, has ended, or is held behind another run of the job.
struct TriggeredRuns {
    SyncAppNotifier& notifier;

    QCoro::Task<> triggerAutoSync(SyncJob job, std::optional<QString> drivePath)
    {
        RunRequest request{job.id(), drivePath ? RunOrigin::drive : RunOrigin::schedule, {}, drivePath};
        co_await untilUnderWay(notifier.runScheduler().submit(std::move(job), std::move(request)));
    }

    QCoro::Task<> triggerPartialSync(SyncJob job, QStringList paths)
    {
        RunRequest request{job.id(), RunOrigin::realTime, std::move(paths), std::nullopt};
        co_await untilUnderWay(notifier.runScheduler().submit(std::move(job), std::move(request)));
    }

    bool hasRunFor(qint64 jobId) const { return notifier.hasRunFor(jobId); }
    bool hasRunsUnderWay() const { return notifier.runScheduler().hasRunsUnderWay(); }

    static QCoro::Task<> untilUnderWay(QPointer<JobRun> run)
    {
        while (run && !run->hasEnded() && run->phase() != JobRun::Phase::waiting
               && run->phase() != JobRun::Phase::executing)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    }
};

}  // namespace corvane::test
