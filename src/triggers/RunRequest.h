#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

// What started a run that nobody started by hand.
enum class RunOrigin {
    schedule,   // the job's cron expression
    interval,   // every N minutes after the job's last run
    network,    // a network connection came up, or a network file system became reachable
    idle,       // nobody has used keyboard or mouse for a while
    appStart,   // once after the program started
    realTime,   // the folder watcher saw changes
    drive,      // a drive the job names was attached
};

// The one thing a trigger source produces: which job should run, and over
// what. The sources know nothing of runs; the run queue holds, merges and
// starts them (one run per job).
struct RunRequest {
    qint64 jobId = 0;
    RunOrigin origin = RunOrigin::schedule;
    // Relative paths a partial run reconciles; empty for a full run.
    QStringList paths;
    // A drive-started run: the folder the job's drive is now mounted at.
    std::optional<QString> drivePath;

    bool isFull() const { return paths.isEmpty(); }
};

using RunRequestSink = std::function<void(RunRequest)>;

}  // namespace corvane
