#pragma once

#include "engine/ChangeAnalyzer.h"
#include "engine/SyncTask.h"
#include "store/FileSnapshot.h"

#include <QList>
#include <QStringList>

namespace corvane::test {

// Gives a task made by hand what an analysis would have seen of its files on
// the disk now: the source's size and exact time (when the task carries a
// source time) and the target's file (SyncTask::targetSeen), so that the run's
// checks at the moment it acts pass for files nobody touched since.
void seenOnDisk(SyncTask& task);

// Carries a plan out through the engine with two workers, as a run of the
// program does; the console lines of its events go to `consoleLines` when
// given. True once the run has ended (at most 30 s).
bool executePlan(const SyncPlan& plan, QStringList* consoleLines = nullptr);

// The job's snapshot after a run of the analysis' plan, as the program writes
// it (SnapshotUpdate), in whole seconds like the store keeps it.
QList<FileSnapshot> snapshotAfterRun(const ChangeAnalysis& analysis, const QList<FileSnapshot>& before,
                                     qint64 jobId);

}  // namespace corvane::test
