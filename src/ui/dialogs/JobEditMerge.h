#pragma once

#include "store/SyncJob.h"

namespace corvane {

// The record a settings save stores: the job as stored now, with only the
// fields the person changed in the dialog (those that differ between
// `opened`, the job when the dialog opened, and `edited`, its working copy).
// A run that ended while the dialog was open keeps its status and last sync
// time, and a setting nobody touched is never written back with an old value.
// The cron expression is one of those fields: the schedule fields write it.
SyncJob mergeDialogEdits(const SyncJob& opened, const SyncJob& edited, const SyncJob& stored);

}  // namespace corvane
