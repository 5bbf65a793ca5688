#pragma once

#include "engine/SyncResult.h"

#include <QCoro/QCoroTask>

namespace corvane {

// Appends report blocks to "sync_history.log" in the "Corvane" folder of the
// user's documents. Writes happen off the calling thread, one after the
// other, and never fail towards the caller.
class SyncLogger {
public:
    static QString reportLogPath();
    static QCoro::Task<> writeSyncResult(SyncResult result);
};

}  // namespace corvane
