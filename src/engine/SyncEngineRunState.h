#pragma once

#include "engine/EnvironmentProfile.h"
#include "engine/MessagePort.h"
#include "engine/OneShotSignal.h"
#include "engine/ReplyPort.h"
#include "engine/SyncEngine.h"
#include "engine/SyncRun.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>

#include <memory>

namespace corvane {

// The values that belong to one run (the process-wide ones are members of
// SyncEngine). Lives on the coordinating thread.
struct SyncEngine::RunState {
    QSharedPointer<SyncRun> stream;
    EnvironmentProfile profile;

    int total = 0;
    int processed = 0;
    qint64 bytes = 0;
    QElapsedTimer stopwatch;
    qint64 stoppedAtMs = -1;

    // Parallel phase.
    int workersStarted = 0;
    int smallTasksLeft = 0;
    std::unique_ptr<ReplyPort> replyPort;
    std::unique_ptr<OneShotSignal> parallelDone;
    struct Worker {
        QPointer<QThread> thread;
        MessagePort inbox;
    };
    QList<Worker> workers;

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
