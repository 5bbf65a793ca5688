#pragma once

#include "state/SyncAppState.h"
#include "store/SyncJob.h"

#include <QColor>
#include <QString>

namespace corvane::dashboard {

// The texts, colours and job edits of the dashboard's frame, as plain
// functions so that the widgets only place them.

QString jobStatusLabel(JobStatus status);
QColor jobStatusColour(JobStatus status);
// A tab's label and colour: the job's status, except that a stopped
// real-time watch shows instead of anything but a run under way.
QString jobTabLabel(JobStatus status, bool watchStopped);
QColor jobTabColour(JobStatus status, bool watchStopped);

// "{mode} - {last}" under the job's name.
QString headerSubtitle(const SyncJob& job);

// Which of the two folder cards.
enum class FolderCardSide { a, b };

QString folderCardLabel(FolderCardSide side);
// The stored path a card shows: "Carpeta A" keeps the same folder while the
// copy direction changes.
QString folderCardPath(const SyncJob& job, FolderCardSide side);
QString folderCardStatus(const SyncJob& job, FolderCardSide side);
// "Seleccionar Carpeta para {label}".
QString folderPickerTitle(FolderCardSide side);
// The job with `folder` in place of the path the card shows.
SyncJob withCardFolder(const SyncJob& job, FolderCardSide side, const QString& folder);

// The three ways a job can copy, as the direction control offers them.
// "A" and "B" are the cards, which keep their folders whichever way the
// copy goes.
enum class DirectionChoice { aToB, bToA, twoWay };

DirectionChoice directionChoiceOf(const SyncJob& job);
QString directionChoiceLabel(DirectionChoice choice);
// The job copying the chosen way. How it is stored: a one-way job copies
// from `sourcePath` to `targetPath`, and `isReversedUi` says that card A
// shows the target. B → A therefore exchanges the stored folders; two-way
// keeps them as they are (no exchange, so the conflict rule's "A" stays
// the folder it was).
SyncJob withDirectionChoice(const SyncJob& job, DirectionChoice choice);
// The choice makes the other folder the source: what the next run copies
// over, and deletes from, changes sides.
bool exchangesFolders(const SyncJob& job, DirectionChoice choice);
// The icon of the direction control for the job's present direction.
QString directionIconName(const SyncJob& job);

// A run of this job is under way: its folders, direction and tab must not
// change under it (the run ends by storing a snapshot of the folders it
// started with).
bool jobIsRunning(const SyncAppState& state, const SyncJob& job);

}  // namespace corvane::dashboard
