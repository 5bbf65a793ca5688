#pragma once

#include "engine/SyncTask.h"
#include "platform/FileSystem.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// What stops a run from emptying a target because its source looks empty or
// nearly so (an unmounted drive or share, a folder emptied by mistake). The
// full analysis refuses a source without files while the snapshot lists some;
// a partial run, which sees only the paths the folder watcher handed over,
// cannot judge that from its own paths, so it asks here before it deletes
// anything and hands over to a full run when refused.
//
// A share of deletions "a person would notice": more than half of the files
// the snapshot lists and more than `noticeableDeletions` files. Below that a
// partial run deletes as asked (a folder of a few files removed on purpose).
namespace DeletionGuard {

inline constexpr qsizetype noticeableDeletions = 100;

// Why a partial run must not carry out `deletions` deletions, or nothing when
// it may. `snapshotRows` is the number of files the job's snapshot lists;
// `sourceHoldsFiles` whether the source folder still holds any file.
std::optional<QString> partialRunRefusal(qsizetype deletions, qsizetype snapshotRows, bool sourceHoldsFiles);

// Whether the folder holds at least one file a full scan would see (its name
// rules; links are not followed). Stops at the first one found. A folder that
// cannot be listed holds nothing that counts: the caller then refuses, and a
// full run looks again with its own, stricter checks.
bool holdsAnyFile(FileSystem& fileSystem, const QString& root);

// Whether the plan deletes any file (not a folder that holds none), in
// either folder.
bool deletesFiles(const SyncPlan& plan);

// The refusal for a whole partial plan. Deletions follow the folder the
// other side is read from: those in B (from A into B) need A to hold a
// file, those in A (a two-way job's, from B into A) need B to; the share
// "a person would notice" counts the deletions of both folders together.
std::optional<QString> partialRunRefusal(const SyncPlan& plan, qsizetype snapshotRows, FileSystem& fileSystem,
                                         const QString& sourceRoot, const QString& targetRoot);

// That with the platform's file system, on a pool thread.
QCoro::Task<std::optional<QString>> partialRunRefusalInBackground(SyncPlan plan, qsizetype snapshotRows,
                                                                  QString sourceRoot, QString targetRoot);

}  // namespace DeletionGuard

}  // namespace corvane
