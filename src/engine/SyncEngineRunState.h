#pragma once

#include "engine/EnvironmentProfile.h"
#include "engine/MessagePort.h"
#include "engine/OneShotSignal.h"
#include "engine/ReplyPort.h"
#include "engine/SecurityAttributes.h"
#include "engine/SyncEngine.h"
#include "engine/SyncRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>

#include <algorithm>
#include <memory>

namespace corvane {

// The values that belong to one run (the process-wide ones are members of
// SyncEngine). Owned by the coordinating thread; see the parallel phase for
// what the reply handling touches.
struct SyncEngine::RunState {
    QSharedPointer<SyncRun> stream;
    EnvironmentProfile profile;
    CopyRules copyRules;
    SyncPlan plan;  // the tasks as handed over (shared, not copied)
    // The first file whose target kept none of its security attributes:
    // told once, at the end of the run.
    SecurityAttributes::Notice unkeptAttributes;
    // The writer of the ACLs and extended attributes with the security
    // option, shared by the run's copies; nullptr without it.
    std::shared_ptr<SecurityAttributes> securityAttributes;

    int total = 0;
    int processed = 0;
    qint64 bytes = 0;
    qint64 bytesToCopy = 0;  // stamped on every event
    QElapsedTimer stopwatch;
    // When the run began (local time): the stamp of its conflict copies.
    QDateTime startedAt;
    qint64 stoppedAtMs = -1;

    // Parallel phase. The counters above and the two below are written by
    // the reply handling under the engine's dispatch lock while the phase
    // runs, and read on the coordinating thread once it has ended.
    int workersStarted = 0;
    int smallTasksLeft = 0;
    qint64 chunkSmall = 0;
    // The copies each worker has been given and not yet answered.
    QHash<MessagePort, int> inFlight;
    // From listen() until the phase's completion or a cancel, under the
    // dispatch lock: replies may still dispatch work.
    bool acceptingReplies = false;
    std::unique_ptr<ReplyPort> replyPort;
    std::unique_ptr<OneShotSignal> parallelDone;
    struct Worker {
        QPointer<QThread> thread;
        MessagePort inbox;
    };
    // Started on the coordinating thread (also ahead of the run, see
    // startWorkersAhead); the reply handling only reads the list, and only
    // while the reply port listens.
    QList<Worker> workers;
    // How many workers the starts under way go on to; lowered to end them.
    int workerTarget = 0;
    // The spacing after the last start, while it runs; firing it cuts it
    // short for a worker the run will not use.
    OneShotSignal* spacing = nullptr;
    // Fired when the starts begun ahead of the run have ended.
    std::unique_ptr<OneShotSignal> startsAhead;

    bool hasWorker(const MessagePort& inbox) const
    {
        return std::any_of(workers.cbegin(), workers.cend(), [&](const Worker& worker) { return worker.inbox == inbox; });
    }

    double fraction() const { return total > 0 ? double(processed) / double(total) : 0.0; }
    qint64 elapsedMs() const { return stoppedAtMs >= 0 ? stoppedAtMs : stopwatch.elapsed(); }
    // The average over the whole run so far, the delete and folder steps included.
    double speed() const
    {
        const double seconds = double(elapsedMs()) / 1000.0;
        return seconds > 0 ? double(bytes) / seconds : 0.0;
    }
};

}  // namespace corvane
