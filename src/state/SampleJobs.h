#pragma once

#include "store/SyncJobsCompanion.h"

#include <QList>
#include <QString>

namespace corvane {

// The jobs a new store starts with, so that a first start shows what a job
// looks like. The store inserts them in the transaction that creates its
// file (AppDatabase::setJobsForNewStore): a store gets them once, and a
// person who removed them keeps an empty list.

// The three jobs of the program's first design: drive-letter folders, one
// job on a five-minute schedule and two on drive triggers. Only where such
// paths can exist.
QList<SyncJobsCompanion> driveLetterSampleJobs();

// The user folders the samples of other platforms copy from.
struct SampleFolders {
    QString home;
    QString documents;
    QString desktop;
    QString pictures;
};

// The platform's user folders (the XDG folders on Linux).
SampleFolders platformSampleFolders();

// Where drive-letter paths cannot exist: one-way copies of the user's own
// folders into "Respaldo" in the home folder, named after them (for
// example ~/Documentos → ~/Respaldo/Documentos), with every automation off
// (no schedule, no real time, no drive trigger), so that no sample ever runs,
// or fails, by itself. A folder that is missing from `folders`, is not
// strictly inside the home folder, or is another sample's folder gives no
// job; without a home folder there are none, and the screen then offers
// "Nuevo Trabajo" on its empty state.
QList<SyncJobsCompanion> homeFolderSampleJobs(const SampleFolders& folders);

// The samples of the platform the program runs on.
QList<SyncJobsCompanion> sampleJobsForThisPlatform();

}  // namespace corvane
