#pragma once

#include "engine/SyncTask.h"

#include <QString>
#include <QStringList>

namespace corvane {

// What became of the conflicts of a plan, in the words of the console, the
// report log and the command line: which version won, and where the other
// was kept (or that both were left as they were).
namespace ConflictOutcome {

// A task that is a conflict, or that settled one (keepTargetVersion).
bool isConflict(const SyncTask& task);

// "{path}: gana la versión de A; la versión de B se conserva como {copy}"
// (of a two-way job also "gana la versión de B; la versión de A ..."),
// "{path}: sin resolver; se dejan ambas versiones", ...
QString describe(const SyncTask& task);

// describe() for every conflict of the plan, in plan order.
QStringList describeAll(const SyncPlan& plan);

}  // namespace ConflictOutcome

}  // namespace corvane
