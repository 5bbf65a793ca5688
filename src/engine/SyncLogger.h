#pragma once

#include "engine/SyncResult.h"

#include <QCoro/QCoroTask>

namespace corvane {

// Appends report blocks to "sync_history.log" in the "Corvane" folder of the
// user's documents. Writes happen off the calling thread, one after the
// other, and never fail towards the caller. The folder and the file are
// created private and never written through a link (platform::OwnFile).
class SyncLogger {
public:
    static QString reportLogPath();
    // The error's text, empty when the block is on disk. The run says it in
    // a console line of its own (failureLine).
    static QCoro::Task<QString> writeSyncResult(SyncResult result);
    // "Error al escribir el log de sincronización: {error}".
    static QString failureLine(const QString& error);
};

}  // namespace corvane
