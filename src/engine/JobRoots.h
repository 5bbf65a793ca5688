#pragma once

#include "engine/SyncTask.h"
#include "platform/FileSystem.h"

#include <QString>

namespace corvane {

// The two folders of a job, as a run must find them before it touches
// anything. A relative path would be resolved against whatever folder the
// program happens to run in; the same folder twice, or one inside the other,
// would make a run delete or copy into what it reads (a backup inside its
// source gains one more level every run).
namespace JobRoots {

// Throws FileSystemError, with a Spanish message and the offending path, when
// either path is not absolute, the two are the same folder or nested, or the
// target is the root of a file system ("/", "C:\\": a run would mirror the
// source over the whole system). Links are resolved as far as the paths
// exist, so a link to the source used as the target is refused too.
void requireSeparateAbsoluteRoots(const QString& sourcePath, const QString& targetPath);
// The two halves of that check, for a caller that tests the source's
// existence in between (a relative path cannot be tested meaningfully).
void requireAbsoluteRoots(const QString& sourcePath, const QString& targetPath);
void requireSeparateRoots(const QString& sourcePath, const QString& targetPath);

// What a job's folders must be before the job is stored with them (the state
// holder's create and update, so corvane-cli's add and set and the dialogs
// too): requireSeparateRoots, and neither path an existing file or anything
// else that is not a folder (links followed). A path with nothing there is
// accepted: a drive may be unplugged, and every run checks again. A relative
// path is left to the run, which refuses it: resolved here it would mean
// whatever folder the program happens to run in. Asks the disk: never on the
// UI thread.
void requireJobFolders(const QString& sourcePath, const QString& targetPath);
// The part of requireJobFolders that needs no disk: the paths compared as
// written, links not resolved. For when the disk does not answer in time.
void requireJobFoldersAsWritten(const QString& sourcePath, const QString& targetPath);

// The root a task's full path was joined from: the full path without the
// task's relative path; empty when the full path does not end in it.
QString rootOf(const QString& fullPath, const QString& relativePath);

// The target path of a task: its target root and its relative path. Throws
// FileSystemError when the full path is not the root joined with the task id.
TargetPath targetPathOf(const QString& targetFullPath, const QString& taskId);
// The same, with the root of an earlier task of the plan: a path that lies
// directly under it takes it as it is, with no root built.
TargetPath targetPathOf(const QString& targetFullPath, const QString& taskId, const QString& earlierRoot);

// Checks the roots of every task of the plan that touches the disk.
void requireSeparateAbsoluteRoots(const SyncPlan& plan);

}  // namespace JobRoots

}  // namespace corvane
