#pragma once

#include "engine/SyncProgress.h"
#include "engine/SyncTask.h"

namespace corvane {

// The events of a run, one builder per kind, so that the console texts the
// dashboard colours by their tags are written in one place. `bytes` is the
// run's byte count at the moment of the event.
namespace ProgressEvents {

SyncProgress zeroWork();
SyncProgress deleteStart(const SyncTask& task, double fraction, qint64 bytes);
SyncProgress deleteDone(const SyncTask& task, double fraction, qint64 bytes);
// A delete that failed: the task's errorMessage is the reason.
SyncProgress deleteFailed(const SyncTask& task, double fraction, qint64 bytes);
SyncProgress folderCreation(const QString& perfil, qint64 bytes);
SyncProgress workerProgress(double fraction, double speed, qint64 bytes);
SyncProgress workerCompletion(const SyncTask& task, double fraction, double speed, qint64 bytes);
// The skip of either copy path (worker or large file), or of a path the
// analysis could not read; the task's errorMessage is the system's reason.
// "[SKIP - File Locked]" only for a file that was busy (`fileInUse`): any
// other refusal (no space, a read-only or full disk, no permission) says
// what it was.
SyncProgress copySkipped(const SyncTask& task, bool fileInUse, double fraction, qint64 bytes);
SyncProgress copyFailed(const SyncTask& task, const QString& error, double fraction, qint64 bytes);
// A conflict settled by the job's rule: which version won, where the other is.
SyncProgress conflictSettled(const SyncTask& task, double fraction, qint64 bytes);
// The target changed in the instant between its check and its replacement:
// the copy is in place and that version kept beside it (task.keptTargetAs).
SyncProgress changedTargetKept(const SyncTask& task, double fraction, qint64 bytes);
// The text of that event, also the task's warning for the report.
QString changedTargetKeptText(const SyncTask& task);
SyncProgress largeCopyStart(const SyncTask& task, double fraction, qint64 bytes);
SyncProgress chunkProgress(const SyncTask& task, double fraction, double speed, qint64 bytes);
SyncProgress largeCopyDone(const SyncTask& task, double fraction, double speed, qint64 bytes);
// A file whose content was in sync and whose attributes were set in place,
// or could not be (the task's errorMessage says why; `skipped` for a refusal
// of the file system, reported like a skipped copy).
SyncProgress attributesUpdated(const SyncTask& task, double fraction, qint64 bytes);
SyncProgress attributesNotUpdated(const SyncTask& task, bool skipped, double fraction, qint64 bytes);
// The target's file system keeps no ACLs or extended attributes: told once
// per run, naming it and the first file that lost them.
SyncProgress attributesNotKept(const QString& fileSystem, const QString& firstTaskId, double fraction,
                               qint64 bytes);
SyncProgress done(double speed, qint64 bytes);
SyncProgress cancellation(int processed, int total, qint64 bytes);

}  // namespace ProgressEvents

}  // namespace corvane
