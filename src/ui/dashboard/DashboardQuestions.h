#pragma once

#include "ui/dashboard/FrameTexts.h"
#include "ui/dialogs/Confirmation.h"

namespace corvane::dashboard {

// The questions the dashboard asks before a change that can lose files or
// settings, written from the job as it is stored.

// Before `choice` makes the other folder the source (only a one-way choice
// does, see withDirectionChoice): names both folders as they will be and
// what the next run will do to the new target.
Confirmation exchangeQuestion(const SyncJob& job, DirectionChoice choice);
// Before the job is removed: names it and says its folders stay as they are.
Confirmation removalQuestion(const SyncJob& job);

}  // namespace corvane::dashboard
