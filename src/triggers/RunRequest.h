#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

// What started a run. Every run has one: the person's, the command line's,
// each trigger's, and the catch-up of a run that a killed process left.
enum class RunOrigin {
    manual,     // the dashboard's run button
    cli,        // `corvane-cli run` or `analyze`
    catchUp,    // the desktop program's start found the job's last run interrupted
    schedule,   // the job's cron expression
    interval,   // every N minutes after the job's last run
    network,    // a network connection came up, or a network file system became reachable
    idle,       // nobody has used keyboard or mouse for a while
    appStart,   // once after the program started
    realTime,   // the folder watcher saw changes
    drive,      // a drive the job names was attached
};

// What a run is asked to do: look only, or look and carry the plan out.
enum class RunMode { analyseAndRun, analyseOnly };

// Which job should run, over what, why, and to do what: the one thing every
// source of runs produces (the run button, corvane-cli, each trigger). The
// sources know nothing of runs; the run scheduler holds, merges and starts
// them (one run per job). It lives with the triggers, the lowest layer that
// makes one.
struct RunRequest {
    qint64 jobId = 0;
    RunOrigin origin = RunOrigin::schedule;
    // Relative paths a partial run reconciles; empty for a full run.
    QStringList paths;
    // A drive-started run: the folder the job's drive is now mounted at.
    std::optional<QString> drivePath;
    RunMode mode = RunMode::analyseAndRun;

    bool isFull() const { return paths.isEmpty(); }
};

using RunRequestSink = std::function<void(RunRequest)>;

}  // namespace corvane
