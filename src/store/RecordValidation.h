#pragma once

#include "store/FileSnapshot.h"
#include "store/SyncJob.h"
#include "store/SyncJobsCompanion.h"

#include <QList>
#include <QStringList>

namespace corvane {

// The checks every record passes before the store writes it. Each returns one
// line per problem, "<field>: <why>"; an empty list means the record is valid.
QStringList problemsOf(const SyncJobsCompanion& companion);
QStringList problemsOf(const SyncJob& job);
QStringList problemsOf(const FileSnapshotsCompanion& companion);

// Problems of a batch, each line prefixed with the row's position
// ("row 2: lastModified: is required").
QStringList problemsOf(const QList<FileSnapshotsCompanion>& rows);

// The name rule of every job record: 1 to 100 characters (UTF-16 code units).
// The dialogs check it before they close, so a refused name never looks saved.
bool isValidJobName(const QString& name);

// Throws InvalidDataError when `problems` is not empty.
void throwIfInvalid(const QStringList& problems);

}  // namespace corvane
