#pragma once

#include "platform/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace corvane {

class AppDatabase;

// What a run needs from the program that holds it: the store, where the run
// locks live, the console, and the holder's reactions to what the run
// writes. The state holder gives one to its scheduler; each JobRun and its
// RunFinish use it, and nothing else of the holder.
struct RunContext {
    // The holder. Nobody awaits a trigger's run and its waits may outlast the
    // holder (a share that does not answer): after each wait a run goes on
    // only while the owner is there.
    QPointer<QObject> owner;
    AppDatabase* database = nullptr;
    QString lockFolder;
    const Clock* clock = nullptr;  // the time-left estimate's
    // A console line (the tag included).
    std::function<void(const QString& line)> log;
    // The run stored a status: the holder reads the jobs again.
    std::function<QCoro::Task<>()> reloadJobs;
    // The job's folders were changed by another process: the holder follows
    // the store (schedules, watches, the selected job).
    std::function<void()> foldersChangedElsewhere;
    // Test seam: awaited after the job is stored as syncing and before the
    // engine's run is requested, so tests can hold a run in that window.
    std::function<QCoro::Task<>()> beforeEngineStart;
};

}  // namespace corvane
